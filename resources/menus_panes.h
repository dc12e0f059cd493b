// The main window's statistics panes as a layout fragment for dialog 102:
// label/value pairs of static controls, named as app/panes.h lists them
// (template ids in brackets):
//   "Receiver Statistics"  rxlabels (1342) / rxvalues (1343)
//   statsgroup (1784, "Routed Statistics" or "PHY Rates")
//                          routedlabels (1346) / routedvalues (1347)
//   "Latency"              latencylabels (1515) / latencyvalues (1516)
//   "Rx Bit Rate"          bitratelabels (1517) / bitratevalues (1518)
//   "Transmitter"          txlabels (1344) / txvalues (1345)
//   "Total Tx Packet Rate" txratelabels (1521) / txratevalues (1522)
#pragma once

#include "ui/layout.h"

namespace resources {

ui::LayoutNode StatisticsPanes();

}  // namespace resources
