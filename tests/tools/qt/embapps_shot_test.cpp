// The embedded-applications sheet (each page) and the CCP dialog on the Qt
// renderer (offscreen), filled from the simulated modem and saved as
// <build>/screenshots/<Class>.png.
#include <QApplication>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "link/hcmd.h"
#include "sim/sim_ccp.h"
#include "sim/sim_cmd.h"
#include "sim/sim_embedded.h"
#include "support/qt_screenshot.h"
#include "support/sim_link.h"
#include "tools/dlgccp.h"
#include "tools/propsheetsubband.h"

namespace {

using medrana_test::SaveFormScreenshot;
using medrana_test::SettleEvents;

// Gives each test a fresh simulated modem with its network, embedded applications and CCP, while
// one QApplication serves the whole suite.
class EmbShots : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // QApplication keeps references to argc and argv, so they must live as long as it does; locals
    // would dangle.
    static int argc = 1;
    static char name[] = "test_tools_qt";
    static char* argv[] = {name, nullptr};
    // Qt allows one application object per process. If one already exists it is used, app_ stays
    // null, and the delete at teardown does nothing.
    if (QApplication::instance() == nullptr) app_ = new QApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete app_;
    app_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(link_.Ok()) << link_.Error();
    table_ = sim::RegisterWrapperHandlers(link_.modem());
    {
      // The table is shared with the modem's handlers, so it is changed only under its mutex.
      std::lock_guard guard(table_->mutex);
      table_->nodes.clear();
      for (uint16_t id : {12, 14, 23, 31}) {
        table_->nodes.push_back({id, 1, std::array<uint8_t, 16>{static_cast<uint8_t>(id)}, 2, 0});
        table_->routes[1].push_back({id, 1, 0});
      }
    }
    apps_ = sim::AttachEmbeddedApps(link_.modem());
    ccp_ = sim::AttachCcpNetwork(link_.modem(), nullptr);
    // HCmd gets the addresses of the two members, so they must outlive it.
    hcmd_ = std::make_unique<HCmd>(&link_.port(), &send_rx_ack_, &generation_);
  }
  // The members it points to are declared after hcmd_ and would end their lives before it.
  // Resetting here destroys it while they and the link still exist.
  void TearDown() override { hcmd_.reset(); }

  // Pumps events until the condition holds or 20 seconds pass. The condition is tested once more
  // after a last 50 ms, so one that became true and then false again counts as a failure.
  bool SettleUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < end) SettleEvents(20);
    SettleEvents(50);
    return done();
  }

  static QApplication* app_;
  ui::qt::QtUi ui_;
  SimLink link_{sim::SimOptions{sim::Generation::Mirot}};
  std::shared_ptr<sim::SimNetwork> table_;
  std::shared_ptr<sim::EmbeddedState> apps_;
  std::shared_ptr<sim::SimCcpNetwork> ccp_;
  std::unique_ptr<HCmd> hcmd_;
  uint32_t send_rx_ack_ = 0;
  uint8_t generation_ = 1;
  uint32_t written_ = 0;
};

QApplication* EmbShots::app_ = nullptr;

TEST_F(EmbShots, EveryPageOfTheSheet) {
  // The callback stands for a step that succeeds at once, so no test waits on it.
  emb::EmbContext context{hcmd_.get(), &written_, [](uint32_t, std::stop_token) { return true; }};
  emb::EmbeddedApplications apps(ui_, context, true);
  auto& sheet = apps.Sheet();
  ui_.CreateModeless(sheet);
  // Creating the sheet starts the first page's read. Being initialised is not enough: the page
  // must also be idle before a button is pressed.
  ASSERT_TRUE(SettleUntil([&] { return apps.SubBand().Initialized() && !apps.SubBand().Busy(); }));
  // The controller runs as master: its events fill the log.
  apps.SubBand().UserClicks("startmaster");
  ASSERT_TRUE(SettleUntil([&] { return apps.SubBand().Get<ui::ListBox>("log").Count() >= 4; }));
  EXPECT_TRUE(SaveFormScreenshot(ui_, sheet, "CPropSheetSubBand"));
  // The first page is still in front, so the same view is saved under the sheet's name and the
  // page's own.
  EXPECT_TRUE(SaveFormScreenshot(ui_, sheet, "CDlg_SubBand"));

  struct Shot {
    int page;
    emb::EmbPage* form;
    const char* name;
    const char* button;  // pressed once the page has read
  };
  // The numbers are the pages' places in the sheet. Each page is selected, read to the end and
  // checked for success before its optional button is pressed.
  for (const Shot& s : {Shot{1, &apps.DataBase(), "CDlg_SubBandDB", "freespace"},
                        Shot{2, &apps.Collector(), "CDlg_StatsCollect", nullptr},
                        Shot{3, &apps.Traffic(), "CDlg_TrafficGen", "starttx"}}) {
    ASSERT_TRUE(sheet.UserSelectsPage(s.page));
    ASSERT_TRUE(SettleUntil([&] { return s.form->Initialized() && !s.form->Busy(); }));
    EXPECT_EQ(s.form->Text("status"), "Success");
    if (s.button != nullptr) {
      s.form->UserClicks(s.button);
      ASSERT_TRUE(SettleUntil([&] { return !s.form->Busy(); }));
    }
    EXPECT_TRUE(SaveFormScreenshot(ui_, sheet, s.name));
  }
  // The window goes first, while the applications object that owns the sheet is still alive.
  ui_.DestroyModeless(sheet);
}

TEST_F(EmbShots, CcpDialog) {
  CcpSettings settings;
  CDlg_CCP dlg(ui_, hcmd_.get(), nullptr, &settings);
  ui_.CreateModeless(dlg);
  // The later selection of row 4 needs all five entries in the list.
  ASSERT_TRUE(SettleUntil([&] { return dlg.Tested().size() == 5 && !dlg.Busy(); }));
  dlg.UserSelects("tested", 4);
  dlg.UserClicks("tonottested");
  dlg.UserClicks("startccp");
  // Each command runs in the background, so the next click waits until the dialog is idle.
  ASSERT_TRUE(SettleUntil([&] { return !dlg.Busy(); }));
  dlg.UserClicks("ccpstatus");
  ASSERT_TRUE(SettleUntil([&] { return !dlg.Busy(); }));
  EXPECT_TRUE(SaveFormScreenshot(ui_, dlg, "CDlg_CCP"));
  ui_.DestroyModeless(dlg);
}

}  // namespace
