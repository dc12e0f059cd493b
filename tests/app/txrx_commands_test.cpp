// The main window's transmitter and receiver dialogs against the simulated
// modem: TX Settings hands the edited profile to the engine only on OK, the
// receive list and statistics show what the modem reported, and Versions
// reads the modem.
#include <gtest/gtest.h>

#include <string>

#include "app/hostcfg.h"
#include "link/hostframe.h"
#include "resources/main_window.h"
#include "sim/sim_rx.h"
#include "sim_window_fixture.h"

namespace {

namespace cmd = resources::cmd;

class TxRxCommands : public SimWindowFixture {
 public:
  TxRxCommands() : SimWindowFixture("txrx_commands") {}
  // A fatal failure in the base SetUp returns only from that function, so it has to be checked
  // here before going on. Level 3 goes into Host.cfg now because the test builds its window from
  // that file.
  void SetUp() override {
    SimWindowFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(HostCfg(P("Host.cfg")).SaveUserLevel(3, kCom, 115200));
  }
};

TEST_F(TxRxCommands, DialogsOfTheConnectedWindow) {
  window_ = std::make_unique<CQelDlg>(ui_, CQelDlg::Environment{*settings_, *ports_, P("Host.cfg")});
  CQelDlg& w = *window_;
  ui_.ScriptModal("", [&](ui::Form& f) {
    // Start-up being done is not enough: the link must also be idle before the dialogs are opened.
    ASSERT_TRUE(RunUntil([&] { return w.Startup() == StartupState::Done && !w.LinkBusy(); }));
    ui_.DrainPosted();

    // TX Settings: Cancel keeps the engine's profile, OK replaces it.
    int runs = 0;
    // The first of three passes over one value. 7 is typed and cancelled here, so the second pass
    // must still find 100; it types 7 again and accepts, and the third must find 7.
    ui_.ScriptModal("TX Settings", [&](ui::Form& d) {
      ++runs;
      EXPECT_EQ(d.Text("packets"), "100");
      d.UserTypes("packets", "7");
      d.UserClicks("cancel");
    });
    ASSERT_TRUE(f.UserPressesKey("Ctrl+E"));
    // The counter proves that the scripted dialog really opened; without it, a key or command that
    // opened nothing would go unnoticed. It is raised first in each script, so a failed check
    // inside the dialog does not stall this wait.
    ASSERT_TRUE(RunUntil([&] { return runs == 1; }));
    ui_.ScriptModal("TX Settings", [&](ui::Form& d) {
      ++runs;
      EXPECT_EQ(d.Text("packets"), "100");
      d.UserTypes("packets", "7");
      d.UserClicks("ok");
    });
    ASSERT_TRUE(f.UserChoosesMenu(cmd::kTxSettings));
    ASSERT_TRUE(RunUntil([&] { return runs == 2; }));
    ui_.ScriptModal("TX Settings", [&](ui::Form& d) {
      ++runs;
      EXPECT_EQ(d.Text("packets"), "7");
      d.UserClicks("cancel");
    });
    ASSERT_TRUE(f.UserChoosesMenu(cmd::kTxSettings));
    ASSERT_TRUE(RunUntil([&] { return runs == 3; }));

    // Receiver > More and Receiver > Statistics.
    SendRxPacket("first", 21);
    SendRxPacket("second", 22);
    // rfind with position 0 matches only at the start of the text, so this waits until the first
    // line reads exactly 2, one for each packet sent above.
    ASSERT_TRUE(RunUntil([&] { return f.Text("rxvalues").rfind("2\r\n", 0) == 0; })) << f.Text("rxvalues");
    ui_.ScriptModal("Received Packets", [](ui::Form& d) {
      auto& list = d.Get<ui::ListView>("list");
      // Fatal, because the rows read next exist only if both packets are listed.
      ASSERT_EQ(list.ItemCount(), 2);
      // This list runs newest first: the second packet is in row 0, and the 21 sent with the first
      // one is in row 1. The statistics list below has the opposite order, with 21 in row 0 and 22
      // in row 1.
      EXPECT_EQ(list.ItemText(0, 20), "second");
      EXPECT_EQ(list.ItemText(1, 8), "21");
      d.UserCloses();
    });
    ASSERT_TRUE(f.UserPressesKey("Ctrl+M"));
    ui_.ScriptModal("Receiver Statistics", [&](ui::Form& d) {
      // Lets work already posted run before the rows are read.
      ui_.DrainPosted();
      auto& list = d.Get<ui::ListView>("list");
      EXPECT_EQ(list.Columns().size(), 7u);
      EXPECT_EQ(list.ItemText(0, 2), "21");
      EXPECT_EQ(list.ItemText(1, 2), "22");
      d.UserClicks("ok");
    });
    ASSERT_TRUE(f.UserChoosesMenu(cmd::kRxStatistics));

    // More Functions > Versions.
    ui_.ScriptModal("Versions", [&](ui::Form& d) {
      // The fields are compared only once the refresh button is enabled; reading them earlier
      // could catch them before the modem's answers are in.
      ASSERT_TRUE(RunUntil([&] { return d.Ctl("refresh").Enabled(); }));
      EXPECT_EQ(d.Text("lintrova"), "4.01.18");
      EXPECT_EQ(d.Text("app"), "5.02.01");
      EXPECT_EQ(d.Text("phy"), "1.00.00");
      d.UserClicks("ok");
    });
    ASSERT_TRUE(f.UserChoosesMenu(cmd::kVersions));
    EXPECT_TRUE(f.UserChoosesMenu(cmd::kQuit));
  });
  ScriptPort();
  // Quit, the script's last step, ends the modal run, and the window then returns IDCANCEL.
  EXPECT_EQ(ui_.RunModal(w), ui::IDCANCEL);
}

}  // namespace
