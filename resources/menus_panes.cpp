#include "resources/menus_panes.h"

namespace resources {

using namespace ui::lay;

namespace {

ui::LayoutNode Pair(const char* labels, int labelsId, const char* values, int valuesId) {
  return Row({Text("", labels, labelsId).Width(12), Text("", values, valuesId).Width(14)});
}

}  // namespace

ui::LayoutNode StatisticsPanes() {
  ui::LayoutNode routed = Group("Routed Statistics", Pair("routedlabels", 1346, "routedvalues", 1347)).Id(1784);
  routed.control.name = "statsgroup";
  return Row({Group("Receiver Statistics", Pair("rxlabels", 1342, "rxvalues", 1343)), routed,
              Group("Latency", Pair("latencylabels", 1515, "latencyvalues", 1516)),
              Group("Rx Bit Rate", Pair("bitratelabels", 1517, "bitratevalues", 1518)),
              Group("Transmitter", Pair("txlabels", 1344, "txvalues", 1345)),
              Group("Total Tx Packet Rate", Pair("txratelabels", 1521, "txratevalues", 1522))});
}

}  // namespace resources
