// Layouts of the network-layer console and of the windows built with it.
#pragma once

#include "ui/layout.h"

namespace netlayer {

ui::FormSpec ZvlMainForm();       // "Management"
ui::FormSpec ZvlLoggerForm();     // "ZVL External Interface Logger"
ui::FormSpec ZvlAdmissionForm();  // "Admission List"
ui::FormSpec ZvlDebugCountersForm();  // "NMng Debug"
ui::FormSpec ZvlNetworksForm();       // "Neighbor Networks"
ui::FormSpec ZvlSnTableForm();        // "S/N Table"

// Names of the sixteen serial-byte edits of the admission list, left to right.
const char* AdmissionByteEdit(int i);

}  // namespace netlayer
