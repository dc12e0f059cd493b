// Layouts of the embedded-applications sheet's pages and of the CCP dialog.
#pragma once

#include "ui/layout.h"

namespace resources {

// "Sub Band Controller": controller parameters, local and remote commands,
// the configuration block, the event log and the manual sub-band choice.
ui::FormSpec SubBandPageForm();
// "Data Base": its place in flash, clearing, free space and copies to a file.
ui::FormSpec SubBandDbPageForm();
// "Pattern Collector": the three save periods and an immediate save.
ui::FormSpec StatsCollectPageForm();
// "Traffic Analyzer": the traffic generator's transmit parameters and its
// start, stop and statistics buttons.
ui::FormSpec TrafficGenPageForm();

// "CCP" (dialog 292): test parameters, single commands to one node, the two
// node lists and the network run. Rate check boxes are "rate<bit>" (bits 23
// and 24 have none), power boxes "power1" to "power7".
ui::FormSpec CcpForm();
// The caption of the rate check box of `bit` ("" for the bits without one).
const char* CcpRateCaption(int bit);

}  // namespace resources
