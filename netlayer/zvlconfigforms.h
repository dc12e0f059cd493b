// Layouts of the network-layer configuration windows.
#pragma once

#include "ui/layout.h"

namespace netlayer {

ui::FormSpec ZvlConfigForm();      // "NL Mng Configuration" (expert)
ui::FormSpec ZvlConfigUserForm();  // "NL Mng Configuration" (other levels)
ui::FormSpec DistParamsForm();     // "NLMng Dist. Par"

// The sixteen management indications of the "Debug Options" list, bit 0 first.
extern const char* const kDebugOptions[16];

}  // namespace netlayer
