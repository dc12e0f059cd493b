// The main window's console end to end, headless, with the simulated modem on
// a pseudo-terminal: after the connection the label panes are written, the
// menu gate holds back a grayed command's accelerator, and packets the modem
// reports reach the received-packet view (once switched on) and the
// receive panes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/hostcfg.h"
#include "app/qeldlg.h"
#include "link/hostframe.h"
#include "platform/portmap.h"
#include "platform/settings.h"
#include "resources/main_window.h"
#include "sim/sim_rx.h"
#include "sim/simmodem.h"
#include "sim/simpty.h"
#include "ui/control.h"
#include "ui/testui_gtest.h"
#include "tests/app/sim_window_fixture.h"

namespace {

namespace cmd = resources::cmd;

class ConsoleWindowRun : public SimWindowFixture {
 public:
  ConsoleWindowRun() : SimWindowFixture("rxview_window") {}
  void SetUp() override {
    SimWindowFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(HostCfg(P("Host.cfg")).SaveUserLevel(3, kCom, 115200));
  }
};

TEST_F(ConsoleWindowRun, PacketsReachTheViewAndPanesOfTheConnectedWindow) {
  window_ = std::make_unique<CQelDlg>(ui_, CQelDlg::Environment{*settings_, *ports_, P("Host.cfg")});
  CQelDlg& w = *window_;
  ui_.ScriptModal("", [&](ui::Form& f) {
    ASSERT_TRUE(RunUntil([&] { return f.Text("status").find("OK Update") != std::string::npos; }))
        << f.Text("status");
    ASSERT_TRUE(RunUntil([&] { return !f.Text("rxlabels").empty(); }));
    EXPECT_EQ(f.Text("rxlabels"), "Total\r\nMine\r\nOther\r\nBad\r\nAvg BR\r\nCur BR\r\n");
    EXPECT_EQ(f.Text("latencylabels"), "Last\r\nMin\r\nMax\r\nAverage\r\nCurrent\r\n");

    // Connected: Connect is grayed, and its accelerator is held back too.
    ASSERT_TRUE(RunUntil([&] { return w.Startup() == StartupState::Done; }));
    ui_.DrainPosted();
    EXPECT_EQ(w.MainMenu().State(cmd::kConnect), ui::MenuItemState::Grayed);
    EXPECT_FALSE(f.UserPressesKey("Ctrl+C"));
    // The last layout of the start-up grays Break: nothing is being sent.
    EXPECT_EQ(w.MainMenu().State(cmd::kBreak), ui::MenuItemState::Grayed);
    EXPECT_FALSE(f.UserPressesKey("Ctrl+B"));

    // The view starts off: a packet now shows nothing.
    SendRxPacket("early");
    ASSERT_TRUE(RunUntil([&] { return f.Text("rxvalues").rfind("1\r\n", 0) == 0; })) << f.Text("rxvalues");
    EXPECT_EQ(f.Text("rxview"), "");

    EXPECT_TRUE(f.UserChoosesMenu(cmd::kShowRxWindow));
    EXPECT_TRUE(w.MainMenu().IsChecked(cmd::kShowRxWindow));
    SendRxPacket("second");
    SendRxPacket("third\r\n");
    ASSERT_TRUE(RunUntil([&] { return f.Text("rxview").find("third..") != std::string::npos; })) << f.Text("rxview");
    const std::string& view = f.Text("rxview");
    EXPECT_EQ(view.rfind("num  time", 0), 0u);
    EXPECT_LT(view.find("third.."), view.find("second"));
    EXPECT_LT(view.find("second"), view.find("early"));
    EXPECT_EQ(f.Text("rxvalues").rfind("3\r\n", 0), 0u);

    EXPECT_TRUE(f.UserChoosesMenu(cmd::kQuit));
  });
  ScriptPort();
  EXPECT_EQ(ui_.RunModal(w), ui::IDCANCEL);
}

}  // namespace
