#include "resources/menus_panes.h"

namespace resources {

using namespace ui::lay;

namespace {

// `lines`: the most lines the pane shows (its longest label list). The
// widths hold a short label and a count with its unit; a longer text asks
// for its own width. Six panes side by side fit a 1366 pixel screen in the
// widest font.
ui::LayoutNode Pair(const char* labels, int labelsId, const char* values, int valuesId, int lines) {
  return Row({Text("", labels, labelsId).Width(9).Lines(lines), Text("", values, valuesId).Width(12).Lines(lines)});
}

}  // namespace

ui::LayoutNode StatisticsPanes() {
  ui::LayoutNode routed = Group("Routed Statistics", Pair("routedlabels", 1346, "routedvalues", 1347, 6)).Id(1784);
  routed.control.name = "statsgroup";
  return Row({Group("Receiver Statistics", Pair("rxlabels", 1342, "rxvalues", 1343, 6)), routed,
              Group("Latency", Pair("latencylabels", 1515, "latencyvalues", 1516, 5)),
              Group("Rx Bit Rate", Pair("bitratelabels", 1517, "bitratevalues", 1518, 2)),
              Group("Transmitter", Pair("txlabels", 1344, "txvalues", 1345, 10)),
              Group("Total Tx Packet Rate", Pair("txratelabels", 1521, "txratevalues", 1522, 2))});
}

}  // namespace resources
