// A start-up against a modem that answers no parameter read, headless, on
// the simulated modem: while the start-up waits on the modem the title
// already shows the open port and the modem found (ids unknown), Disconnect
// is available and ends the start-up at once (its commands see the stop),
// and the window is as after any Disconnect: the port closed, Connect the
// way back. Both for the first connect's start-up and for Init's update.
#include <gtest/gtest.h>

#include <string>

#include "app/hostcfg.h"
#include "app/qeldlg.h"
#include "link/hostframe.h"
#include "resources/main_window.h"
#include "sim/simfault.h"
#include "tests/app/sim_window_fixture.h"

namespace {

namespace cmd = resources::cmd;
using namespace ui;

class StartupDisconnect : public SimWindowFixture {
 public:
  StartupDisconnect() : SimWindowFixture("startup_disconnect") {}

  CQelDlg& MakeWindow() {
    EXPECT_TRUE(HostCfg(P("Host.cfg")).SaveUserLevel(3, kCom, 115200));
    window_ = std::make_unique<CQelDlg>(ui_, CQelDlg::Environment{*settings_, *ports_, P("Host.cfg")});
    return *window_;
  }
  static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
  void SilenceParameterReads() { modem_.SetFault({sim::FaultMode::NoReply, 0, hostframe::CommandByte(2, 2)}); }

  // The start-up a Disconnect ended: over within a bound far below the
  // minutes a silent modem would cost, and the window as after Disconnect.
  void ExpectDisconnected(CQelDlg& w, Form& f) {
    ASSERT_TRUE(medrana_test::RunUntil(ui_, [&] {
      return w.Startup() == StartupState::Done && !w.LinkBusy() &&
             w.MainMenu().State(cmd::kConnect) == MenuItemState::Enabled;
    }, 20000)) << w.StatusLines();
    ui_.DrainPosted();
    EXPECT_EQ(w.MainMenu().State(cmd::kDisconnect), MenuItemState::Grayed);
    EXPECT_FALSE(w.ModemReady());
    EXPECT_EQ(f.Title().rfind("Lintrova No COM port      User Mode: R&D Expert", 0), 0u) << f.Title();
    EXPECT_FALSE(Has(w.StatusLines(), "OK Update")) << w.StatusLines();
  }

  // Connect with the modem answering again: the modem back as ever.
  void ConnectAgain(CQelDlg& w, Form& f) {
    modem_.SetFault({});
    ScriptPort();
    EXPECT_TRUE(f.UserChoosesMenu(cmd::kConnect));
    ASSERT_TRUE(RunUntil([&] { return w.ModemReady() && !w.LinkBusy() && Has(w.StatusLines(), "OK Update"); }))
        << w.StatusLines();
    ASSERT_TRUE(RunUntil([&] { return Has(f.Title(), "COM7 115200 bps NID:"); })) << f.Title();
    EXPECT_EQ(w.MainMenu().State(cmd::kDisconnect), MenuItemState::Enabled);
  }
};

// The first connect: the ping answered, every parameter read unanswered.
// From "Modem found" on, the title names the port and the modem (its ids
// not read), not "no interface  PLC Modem not found".
TEST_F(StartupDisconnect, FirstConnectShowsThePortAndTheModemAndDisconnectEndsItsStartUpAtOnce) {
  SilenceParameterReads();
  CQelDlg& w = MakeWindow();
  ui_.ScriptModal("", [&](Form& f) {
    ASSERT_TRUE(RunUntil([&] { return Has(w.StatusLines(), "Modem found"); })) << w.StatusLines();
    ASSERT_TRUE(RunUntil([&] {
      return f.Title().rfind("Lintrova  COM7 115200 bps NID:unknown SID:unknown      User Mode: R&D Expert", 0) == 0;
    })) << f.Title();
    EXPECT_NE(w.Startup(), StartupState::Done) << "the start-up waits on the modem";
    ASSERT_TRUE(RunUntil([&] { return w.MainMenu().State(cmd::kDisconnect) == MenuItemState::Enabled; }));
    ASSERT_TRUE(f.UserChoosesMenu(cmd::kDisconnect));
    ExpectDisconnected(w, f);
    ConnectAgain(w, f);
    f.UserCloses();
  });
  ScriptPort();
  ui_.RunModal(w);
}

// Init against a modem that stopped answering parameter reads: its update
// waits on the modem; Disconnect ends it at once, and the status pane says
// that Disconnect stopped it, not a step of the modem's.
TEST_F(StartupDisconnect, DisconnectEndsInitsUpdateAtOnce) {
  CQelDlg& w = MakeWindow();
  ui_.ScriptModal("", [&](Form& f) {
    ASSERT_TRUE(RunUntil([&] { return w.Startup() == StartupState::Done && w.ModemReady() && !w.LinkBusy(); }))
        << w.StatusLines();
    SilenceParameterReads();
    ASSERT_TRUE(f.UserChoosesMenu(cmd::kInit));
    ASSERT_TRUE(RunUntil([&] { return w.LinkBusy(); }));
    EXPECT_EQ(w.MainMenu().State(cmd::kDisconnect), MenuItemState::Enabled);
    ASSERT_TRUE(f.UserChoosesMenu(cmd::kDisconnect));
    ExpectDisconnected(w, f);
    const std::string lines = w.StatusLines();
    EXPECT_TRUE(Has(lines, "ERROR Update")) << lines;
    EXPECT_TRUE(Has(lines, "stopped by Disconnect")) << lines;
    f.UserCloses();
  });
  ScriptPort();
  ui_.RunModal(w);
}

}  // namespace
