// The RF window and the debug monitor on the Qt renderer against the
// simulated modem: remotes reported, polled and one gone invalid; a local
// counter scan, a remote one and the host counters.
#include <QApplication>

#include <gtest/gtest.h>

#include <functional>

#include "link/hdebug.h"
#include "support/qt_screenshot.h"
#include "tools/dlgdb.h"
#include "tools/dlgrfmain.h"
#include "tools/support_monitor_rig.h"

namespace {

// Runs the event loop until `done` holds; false after `ms`.
bool ProcessUntil(const std::function<bool()>& done, int ms = 10000) { return medrana_test::SettleUntil(done, ms); }

// The window of `form` from its creation to the end of the scope.
struct Created {
  // Ties the window to a scope, so it is destroyed even when a failed ASSERT returns early.
  // Declare it after the form: locals are destroyed in reverse order, and the window has to go
  // before the form it refers to.
  Created(ui::qt::QtUi& u, ui::Form& f) : ui(u), form(f) { ui.CreateModeless(form); }
  ~Created() { ui.DestroyModeless(form); }
  ui::qt::QtUi& ui;
  ui::Form& form;
};

class MonitorShots : public ::testing::Test {
 protected:
  // Members are built in the order they are declared. argc_, name_ and argv_ come before app_
  // because QApplication keeps using them, and app_ comes before ui_, which needs a running
  // application.
  MonitorShots() : app_(argc_, argv_) {}

  // Writes the modem's net and node numbers into entries 81 and 82 of table 2. The RF window shows
  // them in its title.
  void SetAddress(uint16_t net, uint16_t node) {
    rig_.link.modem().WithState([&](sim::SimState& s) {
      s.tables.Set(2, 81, net);
      s.tables.Set(2, 82, node);
      return 0;
    });
  }

  int argc_ = 1;
  // Thirteen characters and the closing zero.
  char name_[14] = "test_tools_qt";
  char* argv_[2] = {name_, nullptr};
  QApplication app_;
  ui::qt::QtUi ui_;
  MonitorRig rig_;
};

TEST_F(MonitorShots, RfWindowWithRemotesBehindThreePlcNodes) {
  ASSERT_TRUE(rig_.link.Ok()) << rig_.link.Error();
  SetAddress(12, 1);
  DlgRFMain window(ui_);
  Created created(ui_, window);
  window.Initialize(rig_.irec.get(), rig_.htx.get(), rig_.cfg.get(), rig_.hcmd.get());
  // Each row holds the PLC node, the link id, the serial number and the counter that a poll
  // returns.
  const sim::SimRfRemote remotes[] = {
      {5, 1, 0x1A2B3C4D, 412}, {5, 2, 0x1A2B3C77, 9}, {14, 1, 0x00C0FFEE, 65535}, {23, 4, 0x7F000001, 1200}};
  for (const auto& r : remotes) {
    rig_.rf->AddRemote(r);
    rig_.rf->SendReport(r.plcNode, 0, r.linkId, r.serial);
  }
  // The fifth remote is only reported and never added to the simulation, so it is left out of the
  // poll below. The second report marks it invalid.
  rig_.rf->SendReport(23, 0, 5, 0x7F000002);
  rig_.rf->SendReport(23, 1, 5, 0x7F000002);  // gone invalid
  // Five rows are expected: a remote gone invalid stays in the list.
  ASSERT_TRUE(ProcessUntil([&] { return window.Get<ui::ListView>("remotes").ItemCount() == 5; }));
  ASSERT_TRUE(window.UserSelectsMany("remotes", {0, 2, 3}));
  ASSERT_TRUE(window.UserClicks("poll"));
  // Row 3 is the last one selected, and 1200 is its counter, so the wait ends when its poll has
  // been answered.
  ASSERT_TRUE(ProcessUntil([&] { return window.Get<ui::ListView>("remotes").ItemText(3, 4) == "1200"; }));
  window.Show();
  ASSERT_TRUE(ProcessUntil([&] { return window.Title() == "RF Main - NetID: 12, NodeID: 1"; }));
  EXPECT_TRUE(medrana_test::SaveFormScreenshot(ui_, window, "DlgRFMain"));
  // Stopped while the window and the rig it was initialised with still exist.
  window.Stop();
}

TEST_F(MonitorShots, DebugMonitorAfterLocalAndRemoteScans) {
  ASSERT_TRUE(rig_.link.Ok()) << rig_.link.Error();
  rig_.network->AddNode(7, {0x70, 0x07});
  rig_.network->WithNode(7, [](sim::RemoteNodeState& s) {
    // Gives the remote node 40, 43, 46 and 49, values unlike the local counters, so the two scans
    // can be told apart in the log.
    for (uint16_t i = 0; i < 4; ++i) s.modem.tables.Set(11, i, 40u + 3u * i);
    s.modem.tables.Set(10, 0, 2);
    s.modem.tables.Set(10, 1, 0);
  });
  rig_.counters->SetCounters(11, {1520, 3, 0, 17, 260, 0, 9, 1, 0, 0, 44, 5});
  rig_.counters->SetCounters(10, {12, 0, 3});
  // Declared before the window, which keeps a pointer to it, so it is destroyed after the window.
  // Four counters give the indexes 0 to 3.
  HDebug host(4);
  host.Increment(1);
  host.Increment(3);
  DlgDb window(ui_);
  Created created(ui_, window);
  window.SetHostCounters(&host);
  window.AddLogLine("started successfully");
  window.SetCommandChannels(rig_.hcmd.get(), rig_.remote.get());
  ASSERT_TRUE(window.UserClicks("read"));
  // The read button is enabled again when a scan ends; the remote scan must not start before that.
  ASSERT_TRUE(ProcessUntil([&] { return window.Ctl("read").Enabled(); }));
  window.UserChecks("remote", true);
  window.UserTypes("node", "7");
  // The counts match the four entries set in table 11 and the two in table 10 of node 7.
  window.UserTypes("ramcount", "4");
  window.UserTypes("nvcount", "2");
  ASSERT_TRUE(window.UserClicks("read"));
  ASSERT_TRUE(ProcessUntil([&] { return window.Ctl("read").Enabled(); }));
  ASSERT_TRUE(window.UserClicks("hostcounters"));
  medrana_test::SettleEvents();
  // The single Increment(3) above gives the value 1 at index 3.
  EXPECT_NE(window.Text("log").find("0029 HostCnt[03] = 1"), std::string::npos) << window.Text("log");
  EXPECT_TRUE(medrana_test::SaveFormScreenshot(ui_, window, "DlgDb"));
}

}  // namespace
