// The console's node and parameter windows on the Qt renderer (offscreen),
// against a simulated base station with a small network: saves
// DlgZVLTopology.png, DlgNodeInfoList.png, DlgNLMngVirtualDistance.png,
// DlgZVLNodeID.png and CDlg_ZVLv3Params.png.
#include <QApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include "link/hcfg.h"
#include "link/hcmd.h"
#include "link/remotehcmd.h"
#include "netlayer/dlgzvlmain.h"
#include "netlayer/zvlparams.h"
#include "sim/sim_netlayer.h"
#include "sim/sim_nodetable.h"
#include "support/qt_screenshot.h"
#include "support/sim_link.h"

namespace {

struct ToolsScreen {
  int argc = 1;
  char name[17] = "test_netlayer_qt";
  char* argv[2] = {name, nullptr};
  QApplication app{argc, argv};
  ui::qt::QtUi ui;
};

template <typename Pred>
bool WaitOnScreen(Pred done, int ms = 20000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// A base station (node 1) with twelve remotes on three levels, two in ERM.
void FillNetwork(sim::SimModem& modem, sim::SimNetLayer& layer, sim::SimNodeTable& table) {
  const struct {
    uint16_t id, parent;
    uint8_t state, link;
  } nodes[] = {{2, 1, 3, 12},  {3, 1, 3, 9},  {4, 2, 3, 7},  {5, 2, 2, 0},  {6, 3, 3, 15}, {7, 4, 3, 3},
               {8, 4, 3, 4},   {9, 6, 2, 0},  {10, 1, 3, 11}, {11, 10, 3, 6}, {12, 11, 3, 2}, {13, 1, 3, 14}};
  std::vector<sim::SimNetLayer::SnEntry> sn(13);
  std::lock_guard guard(table.mutex);
  for (const auto& n : nodes) {
    sim::SimNodeTable::Node node;
    node.nodeId = n.id;
    node.parentId = n.parent;
    node.state = n.state;
    node.link = n.link;
    for (uint8_t k = 0; k < 16; ++k) node.serial[k] = static_cast<uint8_t>(0x11 * n.id + k);
    table.nodes.push_back(node);
    auto& e = sn[n.id - 1];
    e.serial = node.serial;
    e.age = static_cast<uint8_t>(20 + n.id * 3);
  }
  table.routeCount = static_cast<uint16_t>(table.nodes.size());
  table.rank = 1240;
  sim::SetSnTable(modem, layer, sn);
}

TEST(ZvlToolsOnScreen, TopologyNodeInfoAndParameterWindows) {
  ToolsScreen screen;
  ui::qt::QtUi& ui = screen.ui;
  SimLink link(sim::SimOptions{sim::Generation::Mirot, 0, 6, 188});
  ASSERT_TRUE(link.Ok()) << link.Error();
  auto layer = sim::AttachNetLayer(link.modem());
  auto table = sim::AttachNodeTable(link.modem());
  link.modem().WithState([](sim::SimState& s) {
    s.tables.Set(6, zvlword::kOperationMode, zvlword::kBaseMode);
    s.tables.Set(6, zvlword::kSerialBytes, 8);
    s.tables.Set(4, 47, 8);
    s.tables.Set(2, 81, 17);
    s.tables.Set(2, 82, 1);
    for (uint16_t k = 0; k < 16; ++k) {
      s.tables.Set(6, static_cast<uint16_t>(62 + k), static_cast<uint16_t>((k % 8) | ((k % 3) << 4) | ((90 + 10 * k) << 8)));
      s.tables.Set(6, static_cast<uint16_t>(168 + k), static_cast<uint16_t>((40 * k) | ((k % 8) << 13)));
    }
    for (uint16_t i = 153; i < 188; ++i) {
      if (i < 168 || i > 183) s.tables.Set(6, i, static_cast<uint16_t>(i * 7 % 500));
    }
    for (uint16_t k = 0; k < 8; ++k) s.tables.Set(6, static_cast<uint16_t>(78 + k), static_cast<uint16_t>(0x3C + 17 * k));
    return 0;
  });
  FillNetwork(link.modem(), *layer, *table);
  uint32_t sendRxAck = 0, rvd = 0;
  uint8_t chip = 1, dll = 2;
  int level = 3;
  {
    HCmd hcmd(&link.port(), &sendRxAck, &chip);
    HCfg cfg(&hcmd, &chip, &dll, &rvd);
    RemoteHCmd remote(&hcmd, &cfg, nullptr, nullptr);
    DlgZVLMain console(ui);
    ui.CreateModeless(console);
    struct Closer {
      ui::qt::QtUi& ui;
      DlgZVLMain& console;
      ~Closer() {
        console.Stop();
        ui.DestroyModeless(console);
      }
    } closer{ui, console};
    console.Init(nullptr, nullptr, &cfg, &hcmd, &level, &remote);
    console.Show();
    ASSERT_TRUE(WaitOnScreen([&] { return !console.StationStatusShown().text.empty(); }));
    ZvlToolWindows& tools = console.Tools();

    tools.Topology().Show();
    ASSERT_TRUE(WaitOnScreen([&] { return tools.Topology().BuildsEnded() == 1 && !tools.Topology().Building(); }));
    EXPECT_TRUE(medrana_test::SaveFormScreenshot(ui, tools.Topology(), "DlgZVLTopology", QSize(760, 560)));

    tools.NodeInfo().Show();
    tools.NodeInfo().RefreshList();
    ASSERT_TRUE(WaitOnScreen([&] { return tools.NodeInfo().Get<ui::ListView>("list").ItemCount() == 12; }));
    EXPECT_TRUE(medrana_test::SaveFormScreenshot(ui, tools.NodeInfo(), "DlgNodeInfoList"));

    tools.VirtualDistance().Show();
    ASSERT_TRUE(WaitOnScreen([&] { return tools.VirtualDistance().Text("status") == "Got Virtual Distance Table"; }));
    EXPECT_TRUE(medrana_test::SaveFormScreenshot(ui, tools.VirtualDistance(), "DlgNLMngVirtualDistance"));

    tools.NodeKey().Show();
    ASSERT_TRUE(WaitOnScreen([&] { return tools.NodeKey().Text("key0") == "3C"; }));
    EXPECT_TRUE(medrana_test::SaveFormScreenshot(ui, tools.NodeKey(), "DlgZVLNodeID"));

    tools.V3Params().Show();
    ASSERT_TRUE(WaitOnScreen([&] { return tools.V3Params().Text("status") == "Got Parameters"; }));
    EXPECT_TRUE(medrana_test::SaveFormScreenshot(ui, tools.V3Params(), "CDlg_ZVLv3Params"));
  }
}

}  // namespace
