// The noise window on the Qt renderer after a read from the simulated
// Novar modem, pointing at a cell of the SNR map.
#include <QApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "link/hcmd.h"
#include "support/qt_screenshot.h"
#include "support/sim_link.h"
#include "tools/dlgnoisepattern.h"

namespace {

TEST(NoisePatternOnScreen, AfterAReadWithAToneMapSimulation) {
  int argc = 1;
  char name[] = "test_tools_qt";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  ui::qt::QtUi ui;
  SimLink link({sim::Generation::Novar});
  ASSERT_TRUE(link.Ok()) << link.Error();
  link.modem().WithState([](sim::SimState& s) { return s.tables.Set(13, 29, 0xFFF0); });
  uint32_t ack = 0;
  uint8_t generation = 2;
  {
    HCmd hcmd(&link.port(), &ack, &generation);
    DlgNoisePattern dlg(ui, nullptr);
    ui.CreateModeless(dlg);
    std::thread([&] { dlg.Initialize(&hcmd, nullptr, nullptr); }).join();  // on the link worker in the program
    medrana_test::SettleEvents(50);
    ASSERT_TRUE(dlg.UserClicks("read"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (dlg.Busy() && std::chrono::steady_clock::now() < deadline) medrana_test::SettleEvents(20);
    medrana_test::SettleEvents(50);
    EXPECT_EQ(dlg.Text("status"), "Reading Pattern...Done");
    dlg.UserMovesMouse("snrmap", {7 * 15 + 3, 30 * 3 + 1});
    EXPECT_TRUE(medrana_test::SaveFormScreenshot(ui, dlg, "DlgNoisePattern", QSize(1100, 560)));
    dlg.FreeRows();
    ui.DestroyModeless(dlg);
  }
}

}  // namespace
