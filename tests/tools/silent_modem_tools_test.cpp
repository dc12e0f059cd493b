// The RF window and the debug monitor against a modem that falls silent:
// the packet or read a click starts waits on the window's worker, the GUI
// thread runs what is posted to it meanwhile, and the owner's close (the
// main window's shut-down: Stop, then the window goes) ends the wait
// instead of sitting out the command's tries.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "support/silent_modem.h"
#include "tools/dlgdb.h"
#include "tools/dlgrfmain.h"
#include "tools/support_monitor_rig.h"
#include "ui/testui_gtest.h"

namespace {

using medrana_test::kCloseBound;
using medrana_test::kGuiTaskBound;
using medrana_test::PostedTaskDelay;
using medrana_test::SteadyClock;

// A window the case opened on the rig, ready for the click.
struct Opened {
  ui::Form& form;
  std::function<bool()> busy;   // a command of the window waits (null: the window does not say)
  std::function<void()> close;  // the owner's close: the window stops and goes
};

struct ToolCase {
  const char* name;
  // Opens the window against the answering modem and readies the click;
  // the window lives in `keep` until the case closes it.
  std::function<Opened(ui::GTestUi&, MonitorRig&, std::shared_ptr<void>& keep)> open;
  const char* click;
};
void PrintTo(const ToolCase& c, std::ostream* os) { *os << c.name; }

Opened OpenRf(ui::GTestUi& ui, MonitorRig& rig, std::shared_ptr<void>& keep) {
  auto window = std::make_shared<DlgRFMain>(ui);
  keep = window;
  ui.CreateModeless(*window);
  window->Initialize(rig.irec.get(), rig.htx.get(), rig.cfg.get(), rig.hcmd.get());
  // A remote to poll: its report is listed (and acknowledged) first.
  rig.rf->AddRemote({5, 3, 0x01020304, 11});
  rig.rf->SendReport(5, 0, 3, 0x01020304);
  auto& list = window->Get<ui::ListView>("remotes");
  EXPECT_TRUE(RunUntil(ui, [&] { return list.ItemCount() == 1; }));
  EXPECT_TRUE(rig.rf->WaitReceived(1, 10000));
  EXPECT_TRUE(window->UserSelectsMany("remotes", {0}));
  DlgRFMain* w = window.get();
  return {*window, nullptr,
          [&ui, w, &keep] {
            w->Stop();
            ui.DestroyModeless(*w);
            keep.reset();
          }};
}

Opened OpenDebugMonitor(ui::GTestUi& ui, MonitorRig& rig, std::shared_ptr<void>& keep) {
  auto window = std::make_shared<DlgDb>(ui);
  keep = window;
  ui.CreateModeless(*window);
  window->SetCommandChannels(rig.hcmd.get(), rig.remote.get());
  DlgDb* w = window.get();
  return {*window, [w] { return w->Busy(); },
          [&ui, w, &keep] {
            w->UserCloses();  // the close box hides it; the scan goes on
            ui.DestroyModeless(*w);
            keep.reset();
          }};
}

const ToolCase kCases[] = {
    {"RfWindowPoll", OpenRf, "poll"},
    {"DebugMonitorLocalScan", OpenDebugMonitor, "read"},
};

class SilentModemTools : public ::testing::TestWithParam<ToolCase> {};

TEST_P(SilentModemTools, TheGuiRunsWhileTheCommandWaitsAndClosingEndsTheWait) {
  const ToolCase& c = GetParam();
  ui::GTestUi ui;
  MonitorRig rig;
  std::shared_ptr<void> keep;
  const Opened w = c.open(ui, rig, keep);
  const uint32_t before = rig.link.modem().RequestCount();
  rig.link.modem().SetFault({sim::FaultMode::NoReply});
  EXPECT_LT(medrana_test::GuiFreeAfter(ui, [&] { w.form.UserClicks(c.click); }), kGuiTaskBound) << "the click";
  ASSERT_TRUE(RunUntil(ui, [&] { return rig.link.modem().RequestCount() > before; }));
  if (w.busy) {
    EXPECT_TRUE(w.busy()) << "the command waits for its reply (seconds per try)";
  }
  EXPECT_LT(PostedTaskDelay(ui), kGuiTaskBound) << "while the command waits";
  const auto closing = SteadyClock::now();
  w.close();
  EXPECT_LT(SteadyClock::now() - closing, kCloseBound) << "the close waited for the modem";
  EXPECT_EQ(keep, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Windows, SilentModemTools, ::testing::ValuesIn(kCases),
                         [](const auto& tested) { return std::string(tested.param.name); });

}  // namespace
