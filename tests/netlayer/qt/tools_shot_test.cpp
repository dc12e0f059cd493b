// The console's node and parameter windows on the Qt renderer (offscreen),
// against a simulated base station with a small network: saves
// DlgZVLTopology.png, DlgNodeInfoList.png, DlgNLMngVirtualDistance.png,
// DlgZVLNodeID.png and CDlg_ZVLv3Params.png.

#include <gtest/gtest.h>

#include "netlayer/dlgzvlmain.h"
#include "netlayer/qt/console_on_screen.h"
#include "netlayer/zvlparams.h"
#include "sim/sim_netlayer.h"
#include "sim/sim_nodetable.h"
#include "support/qt_screenshot.h"
#include "support/sim_link.h"

namespace {

using netlayer_test::ConsoleOnScreen;
using netlayer_test::QtScreen;
using netlayer_test::SettleUntil;

// A base station (node 1) with twelve remotes on three levels, two in ERM.
void FillNetwork(sim::SimModem& modem, sim::SimNetLayer& layer, sim::SimNodeTable& table) {
  // Four remotes sit on each level. Node 8, for example, reaches the base through 4 and 2, and
  // node 12 through 11 and 10. A parent is listed before its children, and the two nodes in state
  // 2 have link 0.
  const struct {
    uint16_t id, parent;
    uint8_t state, link;
  } nodes[] = {{2, 1, 3, 12},  {3, 1, 3, 9},  {4, 2, 3, 7},  {5, 2, 2, 0},  {6, 3, 3, 15}, {7, 4, 3, 3},
               {8, 4, 3, 4},   {9, 6, 2, 0},  {10, 1, 3, 11}, {11, 10, 3, 6}, {12, 11, 3, 2}, {13, 1, 3, 14}};
  // Thirteen places for twelve remotes: node n uses place n - 1, and place 0, the base station's
  // own, keeps its default.
  std::vector<sim::SimNetLayer::SnEntry> sn(13);
  std::lock_guard guard(table.mutex);
  for (const auto& n : nodes) {
    const sim::SimNodeTable::Node node = sim::MakeTableNode(n.id, n.parent, n.state, n.link);
    table.nodes.push_back(node);
    auto& e = sn[n.id - 1];
    // The same serial goes into both tables, so a node has one identity whichever of them a window
    // reads.
    e.serial = node.serial;
    e.age = static_cast<uint8_t>(20 + n.id * 3);
  }
  // Taken from the filled table, so it must come after the loop; here it is 12.
  table.routeCount = static_cast<uint16_t>(table.nodes.size());
  table.rank = 1240;
  sim::SetSnTable(modem, layer, sn);
}

TEST(ZvlToolsOnScreen, TopologyNodeInfoAndParameterWindows) {
  QtScreen screen;
  ui::qt::QtUi& ui = screen.ui;
  SimLink link(sim::SimOptions{sim::Generation::Mirot, 0, 6, 188});
  ASSERT_TRUE(link.Ok()) << link.Error();
  auto layer = sim::AttachNetLayer(link.modem());
  auto table = sim::AttachNodeTable(link.modem());
  link.modem().WithState([](sim::SimState& s) {
    s.tables.Set(6, zvlword::kOperationMode, zvlword::kBaseMode);
    // The serial size is set to 8 here and in word 47 of table 4 below; the two are kept equal.
    s.tables.Set(6, zvlword::kSerialBytes, 8);
    s.tables.Set(4, 47, 8);
    s.tables.Set(2, 81, 17);
    s.tables.Set(2, 82, 1);
    for (uint16_t k = 0; k < 16; ++k) {
      // Distance in the low bits, flags from bit 4, SQ in the high byte: k = 5 gives 5, 2 and 140,
      // stored as 0x8C25. The largest SQ is 90 + 150 = 240, which still fits its byte.
      s.tables.Set(6, static_cast<uint16_t>(62 + k), static_cast<uint16_t>((k % 8) | ((k % 3) << 4) | ((90 + 10 * k) << 8)));
      // The threshold part goes no higher than 600, well inside 13 bits, so it cannot run into the
      // distance in the top three: k = 9 gives 360 + 8192 = 8552.
      s.tables.Set(6, static_cast<uint16_t>(168 + k), static_cast<uint16_t>((40 * k) | ((k % 8) << 13)));
    }
    for (uint16_t i = 153; i < 188; ++i) {
      // Skips words 168 to 183, which the loop above has just filled. The others get small varied
      // values: word 153 becomes 1071 % 500 = 71.
      if (i < 168 || i > 183) s.tables.Set(6, i, static_cast<uint16_t>(i * 7 % 500));
    }
    // The values run from 0x3C to 0x3C + 119 = 0xB3, so a key word always fits the byte its field
    // can show.
    for (uint16_t k = 0; k < 8; ++k) s.tables.Set(6, static_cast<uint16_t>(78 + k), static_cast<uint16_t>(0x3C + 17 * k));
    return 0;
  });
  // The network is in place before the console starts, so the first topology build finds all the
  // nodes.
  FillNetwork(link.modem(), *layer, *table);
  {
    ConsoleOnScreen onScreen(ui, link);
    DlgZVLMain& console = onScreen.console();
    console.Show();
    ASSERT_TRUE(SettleUntil([&] { return !console.StationStatusShown().text.empty(); }));
    ZvlToolWindows& tools = console.Tools();

    tools.Topology().Show();
    // Show alone starts the build. Requiring one finished build and none running keeps a
    // half-drawn tree out of the picture.
    ASSERT_TRUE(SettleUntil([&] { return tools.Topology().BuildsEnded() == 1 && !tools.Topology().Building(); }));
    EXPECT_TRUE(medrana_test::SaveFormScreenshot(ui, tools.Topology(), "DlgZVLTopology", QSize(760, 560)));

    tools.NodeInfo().Show();
    // The list is asked for explicitly here, while the topology and parameter windows load when
    // shown.
    tools.NodeInfo().RefreshList();
    // One row for each of the twelve remotes; the base station is not an entry of the table.
    ASSERT_TRUE(SettleUntil([&] { return tools.NodeInfo().Get<ui::ListView>("list").ItemCount() == 12; }));
    EXPECT_TRUE(medrana_test::SaveFormScreenshot(ui, tools.NodeInfo(), "DlgNodeInfoList"));

    tools.VirtualDistance().Show();
    ASSERT_TRUE(SettleUntil([&] { return tools.VirtualDistance().Text("status") == "Got Virtual Distance Table"; }));
    EXPECT_TRUE(medrana_test::SaveFormScreenshot(ui, tools.VirtualDistance(), "DlgNLMngVirtualDistance"));

    tools.NodeKey().Show();
    // 0x3C is the value planted for k = 0, so seeing it means the key was read from the modem.
    ASSERT_TRUE(SettleUntil([&] { return tools.NodeKey().Text("key0") == "3C"; }));
    EXPECT_TRUE(medrana_test::SaveFormScreenshot(ui, tools.NodeKey(), "DlgZVLNodeID"));

    tools.V3Params().Show();
    ASSERT_TRUE(SettleUntil([&] { return tools.V3Params().Text("status") == "Got Parameters"; }));
    EXPECT_TRUE(medrana_test::SaveFormScreenshot(ui, tools.V3Params(), "CDlg_ZVLv3Params"));
  }
}

}  // namespace
