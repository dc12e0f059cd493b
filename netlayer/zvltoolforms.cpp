/*
 * Describes the layouts of five network-layer tool windows as trees of rows, columns, groups and
 * grids. Each function builds a fresh FormSpec and holds no behaviour: controls carry a name and
 * mostly a number, and contents and button actions are not set here. Tables are filled cell by
 * cell, so the order in which children are added decides where they appear. V3Fields is the one
 * shared piece, a fixed list from which the parameter window makes its labels and value controls.
 */
#include "netlayer/zvltoolforms.h"

#include "netlayer/zvlcodecs.h"

namespace netlayer {

using namespace ui::lay;

// Built on the first call and kept for the whole run, so the returned reference stays valid. The
// order of the rows is the order on screen; the numbers don't follow it, as 186 and 187 stand
// between 159 and 160.
const std::vector<V3Field>& V3Fields() {
  static const std::vector<V3Field> fields = {
      {"rankfactor", 153, "Rank Factor", V3Kind::kWord},
      {"rankstretch", 154, "Rank Stretch", V3Kind::kWord},
      {"rankunit", 155, "Rank Unit", V3Kind::kWord},
      {"w1", 156, "Margin weight (W1)", V3Kind::kWord},
      {"w2", 157, "Rate weight (W2)", V3Kind::kWord},
      {"w3", 158, "SQ weight (W3)", V3Kind::kWord},
      {"w4", 159, "Distance weight (W4)", V3Kind::kWord},
      {"w5", 186, "# sons weight (W5)", V3Kind::kWord},
      {"whis", 187, "Historic weight (WHis)", V3Kind::kWord},
      {"wtd", 160, "TD weight (WTD)", V3Kind::kWord},
      {"upratio", 161, "Uplink Ratio  [%]", V3Kind::kWord},
      {"probehigh", 162, "Probing High Delta", V3Kind::kWord},
      {"probelow", 163, "Probing Low Delta", V3Kind::kWord},
      {"maxup", 164, "Max Up Mng. Rate", V3Kind::kRate},
      {"minup", 165, "Min Up Mng. Rate", V3Kind::kRate},
      {"maxdown", 184, "Max Down Mng. Rate", V3Kind::kRate},
      {"mindown", 185, "Min Down Mng. Rate", V3Kind::kRate},
      {"findparent", 166, "Find Alter. Parent [Sec]", V3Kind::kLong},
      {"myrank", 0, "My Rank", V3Kind::kMemory},
  };
  return fields;
}

// Control numbers are not unique across these windows: 1538 is the statistics line here but the
// status line in others, so a number means something only together with its form.
ui::FormSpec ZvlTopologyForm() {
  return {"Network  Topology",
          Col({Tree("tree", 1443).Lines(24).Width(90).Grow(1),
               Edit("statistics", 1538).ReadOnly().FixedPitch(),
               Row({Check("autorefresh", "Auto Refresh", 1414), Check("autosave", "Auto Save", 1415), Stretch(),
                    Button("save", "Save Topology", 1320), Button("refresh", "Refresh", 1472)}),
               Edit("status", 1539).ReadOnly()})};
}

ui::FormSpec ZvlNodeInfoForm() {
  return {"Node Info",
          Col({Report("list", 1554)
                   .Columns({{"Index", 60, ui::Align::Right},
                             {"NodeID", 60, ui::Align::Right},
                             {"Parent ID", 60, ui::Align::Right},
                             {"Serial Number", 200},
                             {"Age", 50},
                             {"Link to BS", 80, ui::Align::Right}})
                   .FixedPitch()
                   .Lines(14)
                   .Width(84)
                   .Grow(1),
               Row({Check("autorefresh", "Auto Refresh", 1414), Stretch(), Button("refresh", "Refresh", 1472)}),
               Row({Text("Index"), Edit("index", 1556).Styled(ui::kDigitsOnly).Limit(6).Width(8),
                    Button("deleteitem", "Delete Item", 1557), Stretch(), Button("deleteall", "Delete All", 1558)}),
               Edit("status", 1538).ReadOnly()})};
}

// The grid has 17 columns, a label and 16 values, and five rows including the heading. Each row
// must add exactly 17 children, or every later cell slips sideways.
ui::FormSpec ZvlVirtualDistanceForm() {
  ui::LayoutNode grid = Grid(17, {});
  auto add = [&grid](ui::LayoutNode n) { grid.children.push_back(std::move(n)); };
  // An empty corner cell above the row labels; without it the headings 0..15 would start one
  // column too far left.
  add(Text(""));
  for (int k = 0; k < 16; ++k) add(Text(std::to_string(k)));
  add(Text("Distance"));
  for (int k = 0; k < 16; ++k) add(Edit(Cell("dist", k)).Width(4).FixedWidth().FixedPitch());
  add(Text("Use Alternative Gain"));
  for (int k = 0; k < 16; ++k) add(Check(Cell("altgain", k), ""));
  add(Text("User ERM"));
  for (int k = 0; k < 16; ++k) add(Check(Cell("userm", k), ""));
  add(Text("SQ"));
  for (int k = 0; k < 16; ++k) add(Edit(Cell("sq", k)).Width(4).FixedWidth().FixedPitch());
  return {"Virtual Distance Table",
          Col({Group("Virtual Distance", grid),
               Row({Stretch(), Button("get", "Get", 1472), Button("set", "Set", 1473)}),
               Edit("status", 1538).ReadOnly()})};
}

ui::FormSpec ZvlNodeKeyForm() {
  ui::LayoutNode keys = Row({});
  // Counts down, so key cell 7 is leftmost and cell 0 rightmost. The index must stay signed for
  // the loop to end after 0.
  for (int k = 7; k >= 0; --k) keys.children.push_back(Edit(Cell("key", k)).Width(4).FixedWidth().FixedPitch());
  keys.children.push_back(Stretch());
  return {"NLMng Node Key",
          Col({Group("Node Key", keys), Edit("nodeid", 1480).Hidden(),
               Row({Stretch(), Button("get", "Get", 1472), Button("set", "Set", 1473)}),
               Edit("status").ReadOnly()})};
}

// Two tables side by side, each with a stretch below it so that the shorter one keeps its height,
// above a common button row and status line.
ui::FormSpec ZvlV3ParamsForm() {
  ui::LayoutNode table = Grid(7, {Text("#"), Text("Downlink Rate"), Text("Uplink Rate"), Text("SQ Th."),
                                  Text("Margin"), Text("Rank Th."), Text("Distance Th.")});
  // Each pass adds seven children in the order of the headings above. The two rate combos get no
  // items here, so they need filling before use.
  for (int r = 0; r < 16; ++r) {
    table.children.push_back(Text(std::to_string(r)));
    table.children.push_back(Combo(Cell("down", r)).Width(14));
    table.children.push_back(Combo(Cell("up", r)).Width(14));
    table.children.push_back(Edit(Cell("sqth", r)).Width(5).FixedWidth().FixedPitch());
    table.children.push_back(Check(Cell("margin", r), ""));
    table.children.push_back(Edit(Cell("rankth", r)).Width(6).FixedWidth().FixedPitch());
    table.children.push_back(Edit(Cell("distth", r)).Width(3).FixedWidth().FixedPitch());
  }
  // The fields in two columns of labels and values, read down the left one
  // first, so the window is no taller than its table.
  const std::vector<V3Field>& all = V3Fields();
  // Rounds up so the left column takes the odd field: 19 fields give 10 on the left and 9 on the
  // right.
  const std::size_t half = (all.size() + 1) / 2;
  ui::LayoutNode fields = Grid(4, {});
  for (std::size_t row = 0; row < half; ++row) {
    // Pairs a field with the one half a list further on, since the grid fills across while the
    // list reads down. Row 0 takes fields 0 and 10, "Rank Factor" and "Uplink Ratio  [%]".
    for (std::size_t i : {row, row + half}) {
      // With 19 fields the last row asks for index 19, which doesn't exist. The gap is harmless to
      // the grid because it falls at the very end.
      if (i >= all.size()) continue;
      const V3Field& f = all[i];
      fields.children.push_back(Text(f.label));
      fields.children.push_back(f.kind == V3Kind::kRate ? Combo(f.name).Width(14)
                                                        : Edit(f.name).Width(11).FixedPitch());
    }
  }
  return {"ZVL v.3 Parameters",
          Col({Row({Col({Group("Virtual Rank Table", table), Stretch()}),
                    Col({Group("Non Volatile Parameters", fields), Stretch()})}),
               Row({Stretch(), Button("get", "Get", 1472), Button("set", "Set", 1473)}),
               Edit("status", 1538).ReadOnly()})};
}

}  // namespace netlayer
