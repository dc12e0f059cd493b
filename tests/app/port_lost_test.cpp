// The main window when the device behind its port goes away, headless,
// against the simulated modem on a pseudo-terminal: the loss is said in the
// status log and the title at once, the modem is no longer ready and Connect
// is offered; a command caught by the loss reads "not connected". Plugged
// back, the device is seen by the port's own watch with the window idle (or
// by the next command, the window's or a dialog's): the return is shown
// before any frame goes to the modem, then the modem is read again, never
// restarted, once no dialog's job runs on the link. Also: the port dialog
// cancelled while the port is closed leaves Connect enabled.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "app/hostcfg.h"
#include "app/qeldlg.h"
#include "config/dlgv2dparuser.h"
#include "link/hcmd.h"
#include "link/hostframe.h"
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

  // `divisor` scales the link's time-outs (and so its horizons).
  CQelDlg& MakeWindow(uint32_t divisor = 1) {
    EXPECT_TRUE(HostCfg(P("Host.cfg")).SaveUserLevel(2, kCom, 115200));
    CQelDlg::Environment env{*settings_, *ports_, P("Host.cfg")};
    env.linkTimeoutDivisor = divisor;
    window_ = std::make_unique<CQelDlg>(ui_, env);
    return *window_;
  }
  bool Ready(const CQelDlg& w) {
    return (w.Startup() == StartupState::Done || w.Startup() == StartupState::Closed) && !w.LinkBusy() &&
           w.ModemReady();
  }
  // Ready, and the modem owes nothing: a device pulled now loses no answer
  // (one lost would stay owed, the port's loss being no proof, and the
  // update after the return would wait for it).
  bool Idle(const CQelDlg& w) { return Ready(w) && w.Link() != nullptr && w.Link()->OwedAnswers() == 0; }
  static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
  std::string LostLine() const { return "Port COM7 (" + pty_->LinkPath() + ") lost"; }
  std::string BackLine() const { return "Port COM7 (" + pty_->LinkPath() + ") back"; }

  // The modem's resets and restarts so far (type 1 op 0 and op 4).
  uint32_t Restarts() {
    return modem_.WithState([](sim::SimState& s) { return s.resets + s.restarts; });
  }
  // From now on: whether the window's status log told the return before the
  // first frame the modem got (the host tap sees every byte before the modem).
  enum FirstFrame : int { kNoFrameYet, kAfterTheReturnWasTold, kBeforeTheReturnWasTold };
  std::shared_ptr<std::atomic<int>> WatchFirstFrame(CQelDlg& w) {
    auto first = std::make_shared<std::atomic<int>>(kNoFrameYet);
    modem_.SetHostTap([this, &w, first](std::span<const uint8_t>) {
      int none = kNoFrameYet;
      first->compare_exchange_strong(none, Has(w.StatusLines(), BackLine()) ? kAfterTheReturnWasTold
                                                                             : kBeforeTheReturnWasTold);
      return false;
    });
    return first;
  }
  // Init, and its update's end: reset-on-start is set from here on.
  void InitAndWait(CQelDlg& w, Form& f) {
    const uint32_t before = Restarts();
    EXPECT_TRUE(f.UserChoosesMenu(cmd::kInit));
    ASSERT_TRUE(RunUntil([&] { return Idle(w) && Restarts() > before; })) << f.Text("status");
  }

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

// Pulled and plugged back with the window idle: within 2 s of the plug the
// return is said, the title drops "lost" and the lists are usable again, and
// the modem got no frame before the return was told. The update that reads
// the modem again restarts nothing, though Init left reset-on-start set; the
// next Init still restarts it.
TEST_F(PortLostRun, DeviceBackWhileIdleIsShownWithinTwoSecondsAndTheModemIsReadNotRestarted) {
  CQelDlg& w = MakeWindow();
  ui_.ScriptModal("", [&](Form& f) {
    ASSERT_TRUE(RunUntil([&] { return Ready(w); }));
    InitAndWait(w, f);
    const uint32_t restarts = Restarts();
    const auto removed = Clock::now();
    pty_->Close();
    ExpectLossShown(w, f, removed);
    EXPECT_FALSE(f.Ctl("txmode").Enabled());

    const auto told = WatchFirstFrame(w);
    const auto plugged = Clock::now();
    pty_->Reopen();
    ASSERT_TRUE(RunUntil([&] { return Ready(w) && f.Ctl("txmode").Enabled(); })) << f.Text("status");
    EXPECT_LT(Clock::now() - plugged, std::chrono::seconds(2)) << "the return was shown late";
    EXPECT_TRUE(Has(f.Text("status"), BackLine())) << f.Text("status");
    EXPECT_EQ(told->load(), kAfterTheReturnWasTold) << "a frame went to the modem before the return was told";
    EXPECT_EQ(f.Title().rfind("Lintrova  COM7 115200 bps NID:", 0), 0u) << f.Title();
    EXPECT_FALSE(Has(f.Title(), "lost")) << f.Title();
    EXPECT_EQ(w.MainMenu().State(cmd::kConnect), MenuItemState::Grayed);
    EXPECT_EQ(w.MainMenu().State(cmd::kDisconnect), MenuItemState::Enabled);
    EXPECT_EQ(Restarts(), restarts) << "the port's return restarted the modem";
    modem_.SetHostTap({});

    InitAndWait(w, f);  // reset-on-start stayed set
    EXPECT_EQ(Restarts(), restarts + 1);
    f.UserCloses();
  });
  ScriptPort();
  ui_.RunModal(w);
}

// The device pulled under an update, after it had read the node's ids: the
// ids it read are of a link that is gone (another modem may come back), so
// the tray tip says them unknown while the port is lost; plugged back, the
// failed update is followed by a read of the modem, which shows them again
// (once the answer owed to the read the loss cut short is past its horizon:
// the link's clock is scaled).
TEST_F(PortLostRun, IdsReadByAnUpdateThatTheLossCutShortAreNotShownAsCurrent) {
  CQelDlg& w = MakeWindow(10);
  ui_.ScriptModal("", [&](Form& f) {
    ASSERT_TRUE(RunUntil([&] { return Idle(w); }));
    ASSERT_FALSE(Has(w.TrayTip(), "unknown")) << w.TrayTip();
    // The eighth parameter read of Init's update, well after the ids.
    modem_.SetFault({sim::FaultMode::RemovedDevice, 8, hostframe::CommandByte(2, 2)});
    ASSERT_TRUE(f.UserChoosesMenu(cmd::kInit));
    ASSERT_TRUE(RunUntil([&] { return Has(f.Text("status"), LostLine()) && !w.LinkBusy(); })) << f.Text("status");
    EXPECT_TRUE(RunUntil([&] { return Has(w.TrayTip(), "NetID: unknown, NodeID: unknown"); })) << w.TrayTip();

    modem_.SetFault({});
    modem_.PlugBack();
    ASSERT_TRUE(RunUntil([&] { return Ready(w); })) << f.Text("status");
    EXPECT_TRUE(RunUntil([&] { return !Has(w.TrayTip(), "unknown"); })) << w.TrayTip();
    f.UserCloses();
  });
  ScriptPort();
  ui_.RunModal(w);
}

// The adapter pulled, and plugged back as the users' parameters dialog sends
// and saves: the dialog's writes reopen the port (or the watch does), and
// the update that reads the modem again waits until the dialog's job has
// ended: its first read comes after the dialog's last commit, and nothing
// restarts the modem while the dialog is open (reset-on-start is set), so
// nothing the dialog wrote is lost to the return.
TEST_F(PortLostRun, DeviceBackWhileAPageWritesWaitsForThePageAndNeverRestartsTheModem) {
  CQelDlg& w = MakeWindow();
  ui_.ScriptModal("", [&](Form& f) {
    ASSERT_TRUE(RunUntil([&] { return Ready(w); }));
    InitAndWait(w, f);
    const uint32_t restarts = Restarts();
    bool seen = false;
    ui_.ScriptModal("Configurable  Parameters", [&](Form& page) {
      ASSERT_TRUE(RunUntil([&] { return page.Text("status") == v2user::kRead; })) << page.Text("status");
      pty_->Close();
      ASSERT_TRUE(RunUntil([&] { return Has(w.StatusLines(), LostLine()); })) << w.StatusLines();
      modem_.ClearLog();
      pty_->Reopen();
      page.UserClicks("sendsave");
      ASSERT_TRUE(RunUntil([&] { return Ready(w) && Has(w.StatusLines(), BackLine()); })) << w.StatusLines();
      EXPECT_EQ(page.Text("status").rfind("Success: ", 0), 0u) << page.Text("status");
      EXPECT_EQ(Restarts(), restarts) << "the modem was restarted under the dialog";
      // The host's frames in order: the dialog's writes and commits, then
      // the update's reads (its first: the reset type, table 6 index 517).
      std::optional<std::size_t> lastCommit, firstUpdateRead;
      std::size_t at = 0;
      for (const sim::LoggedFrame& frame : modem_.Log()) {
        if (frame.direction != sim::Direction::HostToModem || frame.bytes.size() < 5) continue;
        const uint8_t command = frame.bytes[4];
        if (command == hostframe::CommandByte(2, 3)) lastCommit = at;
        if (command == hostframe::CommandByte(2, 2) && frame.bytes.size() >= 8 && frame.bytes[5] == 6 &&
            frame.bytes[6] == (517 & 0xFF) && frame.bytes[7] == (517 >> 8) && !firstUpdateRead) {
          firstUpdateRead = at;
        }
        ++at;
      }
      ASSERT_TRUE(lastCommit.has_value());
      ASSERT_TRUE(firstUpdateRead.has_value()) << "the modem was never read again";
      EXPECT_LT(*lastCommit, *firstUpdateRead) << "the update read the modem under the dialog's write";
      seen = true;
      page.UserCloses();
    });
    EXPECT_TRUE(f.UserChoosesMenu(cmd::kSystemParameters));
    EXPECT_TRUE(seen);
    // The dialog saved what it sent and asked for its restart as it closed.
    ASSERT_TRUE(RunUntil([&] { return Ready(w) && Restarts() == restarts + 1; })) << f.Text("status");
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
// of that dialog (not a command of the window) finds the port open again,
// by its own re-open or by the watch, and the window shows it back at once:
// the status log says so, the title drops "lost", and the modem comes back
// as after Connect (the transmit-mode list usable again).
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
    EXPECT_EQ(dialogRead(), 1) << "the read after the return";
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
