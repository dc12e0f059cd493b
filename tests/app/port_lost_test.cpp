// The main window when the device behind its port goes away, headless,
// against the simulated modem on a pseudo-terminal: the loss is said in the
// status log and the title at once, the modem is no longer ready and Connect
// is offered; a command caught by the loss reads "not connected"; plugging
// back and Connect (or the next command, the window's or a dialog's) brings
// the modem back. Also: the
// port dialog cancelled while the port is closed leaves Connect enabled.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/hostcfg.h"
#include "app/qeldlg.h"
#include "link/hcmd.h"
#include "resources/main_window.h"
#include "sim/simfault.h"
#include "tests/app/sim_window_fixture.h"

namespace {

namespace cmd = resources::cmd;
using namespace ui;
using Clock = std::chrono::steady_clock;

class PortLostRun : public SimWindowFixture {
 public:
  PortLostRun() : SimWindowFixture("portlost") {}

  CQelDlg& MakeWindow() {
    EXPECT_TRUE(HostCfg(P("Host.cfg")).SaveUserLevel(2, kCom, 115200));
    CQelDlg::Environment env{*settings_, *ports_, P("Host.cfg")};
    window_ = std::make_unique<CQelDlg>(ui_, env);
    return *window_;
  }
  bool Ready(const CQelDlg& w) {
    return (w.Startup() == StartupState::Done || w.Startup() == StartupState::Closed) && !w.LinkBusy() &&
           w.ModemReady();
  }
  static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
  std::string LostLine() const { return "Port COM7 (" + pty_->LinkPath() + ") lost"; }

  // Within 2 s of the loss: said in the log and the title, the modem not
  // ready, Connect enabled and Disconnect grayed.
  void ExpectLossShown(CQelDlg& w, Form& f, Clock::time_point since) {
    ASSERT_TRUE(RunUntil([&] { return Has(f.Text("status"), LostLine()); })) << f.Text("status");
    EXPECT_LT(Clock::now() - since, std::chrono::seconds(2)) << "the loss was said late";
    ASSERT_TRUE(RunUntil([&] { return w.MainMenu().State(cmd::kConnect) == MenuItemState::Enabled; }));
    EXPECT_EQ(w.MainMenu().State(cmd::kDisconnect), MenuItemState::Grayed);
    EXPECT_FALSE(w.ModemReady());
    EXPECT_EQ(f.Title().rfind("Lintrova No COM port: COM7 lost", 0), 0u) << f.Title();
  }
};

TEST_F(PortLostRun, DeviceRemovedWhileIdleIsSaidAtOnceAndConnectBringsTheModemBack) {
  CQelDlg& w = MakeWindow();
  ui_.ScriptModal("", [&](Form& f) {
    ASSERT_TRUE(RunUntil([&] { return Ready(w); }));
    EXPECT_EQ(w.MainMenu().State(cmd::kConnect), MenuItemState::Grayed);
    const auto removed = Clock::now();
    pty_->Close();
    ExpectLossShown(w, f, removed);

    pty_->Reopen();  // plugged back
    ScriptPort();
    EXPECT_TRUE(f.UserChoosesMenu(cmd::kConnect));
    ASSERT_TRUE(RunUntil([&] { return Ready(w); })) << f.Text("status");
    EXPECT_EQ(f.Title().rfind("Lintrova  COM7 115200 bps", 0), 0u) << f.Title();
    EXPECT_EQ(w.MainMenu().State(cmd::kConnect), MenuItemState::Grayed);
    EXPECT_EQ(w.MainMenu().State(cmd::kDisconnect), MenuItemState::Enabled);
    f.UserCloses();
  });
  ScriptPort();
  ui_.RunModal(w);
}

TEST_F(PortLostRun, DeviceRemovedDuringACommandFailsItAsNotConnectedAndTheNextCommandBringsTheModemBack) {
  CQelDlg& w = MakeWindow();
  ui_.ScriptModal("", [&](Form& f) {
    ASSERT_TRUE(RunUntil([&] { return Ready(w); }));
    modem_.SetFault({sim::FaultMode::RemovedDevice, 1});
    const auto removed = Clock::now();
    EXPECT_TRUE(f.UserChoosesMenu(cmd::kGoOnline));
    ExpectLossShown(w, f, removed);
    ASSERT_TRUE(RunUntil([&] { return Has(f.Text("status"), "Go online: NOT CONNECTED"); })) << f.Text("status");
    EXPECT_FALSE(Has(f.Text("status"), "TIMED OUT")) << f.Text("status");

    modem_.PlugBack();
    EXPECT_TRUE(f.UserChoosesMenu(cmd::kInit));  // the next command opens the port again
    ASSERT_TRUE(RunUntil([&] { return Ready(w); })) << f.Text("status");
    ASSERT_TRUE(RunUntil([&] { return Has(f.Title(), "COM7 115200 bps"); })) << f.Title();
    EXPECT_FALSE(Has(f.Title(), "lost")) << f.Title();
    f.UserCloses();
  });
  ScriptPort();
  ui_.RunModal(w);
}

// The adapter pulled during a dialog's read and plugged back: the next read
// of that dialog (not a command of the window) opens the port again, and the
// window shows it back at once: the status log says so, the title drops
// "lost", and the modem comes back as after Connect (the transmit-mode list
// usable again).
TEST_F(PortLostRun, DevicePluggedBackForADialogsReadIsShownBackWithoutACommandOfTheWindow) {
  CQelDlg& w = MakeWindow();
  ui_.ScriptModal("", [&](Form& f) {
    ASSERT_TRUE(RunUntil([&] { return Ready(w); }));
    const auto dialogRead = [&] {
      int16_t got = -1;
      EXPECT_TRUE(ui_.RunOnWorker([&](std::stop_token) {
        uint16_t word = 0;
        got = w.Link()->GetParam(6, 24, &word, 1, 7000, 0, 1);
      }));
      return got;
    };
    modem_.SetFault({sim::FaultMode::RemovedDevice, 1});
    const auto removed = Clock::now();
    EXPECT_LT(dialogRead(), 1);
    ExpectLossShown(w, f, removed);
    EXPECT_FALSE(f.Ctl("txmode").Enabled());

    modem_.PlugBack();
    EXPECT_EQ(dialogRead(), 1) << "the read opened the port again";
    ASSERT_TRUE(RunUntil([&] { return Has(f.Text("status"), "Port COM7 (" + pty_->LinkPath() + ") back"); }))
        << f.Text("status");
    ASSERT_TRUE(RunUntil([&] { return Ready(w) && f.Ctl("txmode").Enabled(); })) << f.Text("status");
    EXPECT_EQ(f.Title().rfind("Lintrova  COM7 115200 bps NID:", 0), 0u) << f.Title();
    EXPECT_FALSE(Has(f.Title(), "lost")) << f.Title();
    EXPECT_EQ(w.MainMenu().State(cmd::kConnect), MenuItemState::Grayed);
    EXPECT_EQ(w.MainMenu().State(cmd::kDisconnect), MenuItemState::Enabled);
    f.UserCloses();
  });
  ScriptPort();
  ui_.RunModal(w);
}

// Enter Lintrova Mode closes the port and asks for one: cancelled, the port
// stays closed, and Connect is the way back.
TEST_F(PortLostRun, PortDialogCancelledAfterEnterLintrovaModeLeavesConnectEnabled) {
  CQelDlg& w = MakeWindow();
  ui_.ScriptModal("", [&](Form& f) {
    ASSERT_TRUE(RunUntil([&] { return Ready(w); }));
    ui_.answerAnyBox = true;  // whether the modem entered the mode or not
    ui_.ScriptModal("Connect", [](Form& port) { port.UserClicks("cancel"); });
    w.OnEnterLintrovaMode();
    ASSERT_TRUE(RunUntil([&] { return w.MainMenu().State(cmd::kConnect) == MenuItemState::Enabled; })) << f.Title();
    EXPECT_EQ(w.MainMenu().State(cmd::kDisconnect), MenuItemState::Grayed);
    EXPECT_EQ(f.Title().rfind("Lintrova No COM port", 0), 0u) << f.Title();
    EXPECT_FALSE(w.ModemReady());
    EXPECT_EQ(ui_.boxes.size(), 1u);
    f.UserCloses();
  });
  ScriptPort();
  ui_.RunModal(w);
}

}  // namespace
