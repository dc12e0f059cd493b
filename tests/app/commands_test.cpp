// The main window's command handlers, headless, against the simulated modem
// on a pseudo-terminal: status lines and link calls of the General,
// Transmitter and Receiver commands, the transmit sequence, the transmit-mode
// combo box in the real window's menus, the receiver panel's range checks,
// the tray, and the order in which the link objects are wired.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "app/hostcfg.h"
#include "app/qeldlg.h"
#include "link/htx.h"
#include "link/irec.h"
#include "platform/dbgconsole.h"
#include "resources/main_window.h"
#include "sim/sim_data.h"
#include "sim/sim_rx.h"
#include "tests/app/sim_window_fixture.h"
#include "ui/control.h"

namespace {

namespace cmd = resources::cmd;
using namespace ui;

class Commands : public SimWindowFixture {
 public:
  Commands() : SimWindowFixture("commands") {}

  // Starts the window at `level` (from Host.cfg) against the modem, lets the
  // first configuration update end, runs `body` in the window and closes it.
  void Connected(int level, const std::function<void(CQelDlg&, Form&)>& body) {
    CQelDlg& w = MakeWindow(level);
    ui_.ScriptModal("", [&](Form& f) {
      ASSERT_TRUE(RunUntil([&] {
        return w.Startup() == StartupState::Done && !w.LinkBusy() && w.ModemReady() &&
               f.Text("status").find("OK Update") != std::string::npos;
      })) << f.Text("status");
      body(w, f);
      f.UserCloses();
    });
    ScriptPort();
    ui_.RunModal(w);
  }

  // The status log holds `line` (waiting for the link worker). The log, not
  // its pane: a go-online refusal shows the error code alone in the pane.
  ::testing::AssertionResult Logged(Form&, const std::string& line) {
    if (RunUntil([&] { return window_->StatusLines().find(line) != std::string::npos; })) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "\"" << line << "\" not in " << window_->StatusLines();
  }
};

// ---- Go online / offline: the modem's answer decides the status line.

struct LinkAnswer {
  const char* name;
  int command;
  std::function<void(sim::SimModem&)> modem;
  const char* line;
  const char* pane;  // what the status pane shows at last; null: the line
};
void PrintTo(const LinkAnswer& c, std::ostream* os) { *os << c.name; }

class LinkCommands : public Commands, public ::testing::WithParamInterface<LinkAnswer> {};

TEST_P(LinkCommands, TheModemsAnswerBecomesTheStatusLine) {
  const LinkAnswer& c = GetParam();
  Connected(3, [&](CQelDlg&, Form& f) {
    c.modem(modem_);
    ASSERT_TRUE(f.UserChoosesMenu(c.command));
    EXPECT_TRUE(Logged(f, c.line));
    if (c.pane != nullptr) {
      EXPECT_TRUE(RunUntil([&] { return f.Text("status") == c.pane; })) << f.Text("status");
    }
  });
}

INSTANTIATE_TEST_SUITE_P(
    Answers, LinkCommands,
    ::testing::Values(
        LinkAnswer{"OnlineDone", cmd::kGoOnline, [](sim::SimModem&) {}, "Go online: success", nullptr},
        LinkAnswer{"OnlineRefusedShowsTheErrorCode", cmd::kGoOnline,
                   [](sim::SimModem& m) { m.WithState([](sim::SimState& s) { s.goOnlineStatus = 0; }); },
                   "Go online: FAILURE", "7"},
        // Refusals for the band are failures, not successes.
        LinkAnswer{"OnlineBandNotSet", cmd::kGoOnline,
                   [](sim::SimModem& m) { m.WithState([](sim::SimState& s) { s.goOnlineStatus = 2; }); },
                   "Go online: FAILURE, band not set", nullptr},
        LinkAnswer{"OnlineInvalidBand", cmd::kGoOnline,
                   [](sim::SimModem& m) { m.WithState([](sim::SimState& s) { s.goOnlineStatus = 3; }); },
                   "Go online: FAILURE, invalid band set", nullptr},
        LinkAnswer{"OfflineDone", cmd::kGoOffline, [](sim::SimModem&) {}, "Go offline: success", nullptr},
        LinkAnswer{"OfflineRefused", cmd::kGoOffline,
                   [](sim::SimModem& m) { m.SetHandler(0x23, [](sim::SimCall&) { return sim::SimReply::Status(0); }); },
                   "Go offline: FAILURE", nullptr}),
    [](const ::testing::TestParamInfo<LinkAnswer>& answer) { return std::string(answer.param.name); });

// ---- Sending: Send, Break, the session's end; Send All Length.

TEST_F(Commands, SendRunsASessionThatBreakStopsAndTheMenusFollow) {
  Connected(3, [&](CQelDlg& w, Form& f) {
    ASSERT_NE(w.Transmitter(), nullptr);
    ASSERT_EQ(w.MainMenu().State(cmd::kSend), MenuItemState::Enabled);
    // The modem holds every packet's result: the session runs until Break.
    const std::shared_ptr<sim::SimDataService> data = sim::AttachDataService(modem_);
    data->SetDefault(sim::DataAnswer::AcceptedResultHeld());
    ASSERT_TRUE(f.UserChoosesMenu(cmd::kSend));
    EXPECT_TRUE(Logged(f, "Send Packets"));
    EXPECT_TRUE(w.Transmitter()->IsRunning());
    EXPECT_FALSE(f.Ctl("setcur").Enabled());
    EXPECT_FALSE(f.Ctl("curpackets").Enabled());
    // The busy overlay: Break is the one sending command left.
    EXPECT_EQ(w.MainMenu().State(cmd::kSend), MenuItemState::Grayed);
    EXPECT_EQ(w.MainMenu().State(cmd::kInit), MenuItemState::Grayed);
    EXPECT_EQ(w.MainMenu().State(cmd::kBreak), MenuItemState::Enabled);
    ASSERT_TRUE(f.UserChoosesMenu(cmd::kBreak));
    EXPECT_TRUE(Logged(f, "Break"));
    EXPECT_FALSE(w.Transmitter()->IsRunning());
    EXPECT_EQ(w.MainMenu().State(cmd::kBreak), MenuItemState::Grayed);
    data->SetDefault(sim::DataAnswer::Accepted());
    // The session's end gives the panel back and the menus their layout.
    ASSERT_TRUE(RunUntil([&] { return f.Ctl("setcur").Enabled(); }));
    EXPECT_TRUE(f.Ctl("curpackets").Enabled());
    // The progress bar is empty once the session ended (broken off or not),
    // and the transmitter's Clear, which refreshes its summary, leaves it so.
    auto& bar = f.Get<ui::RangeControl>("progress");
    EXPECT_TRUE(RunUntil([&] { return bar.Pos() == 0; })) << bar.Pos() << " of " << bar.Max();
    ASSERT_TRUE(f.UserChoosesMenu(cmd::kTxClear));
    ui_.DrainPosted();
    EXPECT_EQ(bar.Pos(), 0) << "of " << bar.Max();
    ASSERT_TRUE(RunUntil([&] { return w.MainMenu().State(cmd::kSend) == MenuItemState::Enabled; }));
    // Send All Length runs a session of its own.
    ASSERT_TRUE(f.UserChoosesMenu(cmd::kSendAllLength));
    EXPECT_TRUE(RunUntil([&] {
      return f.Text("status").find("Send Packets") != f.Text("status").rfind("Send Packets");
    })) << f.Text("status");
    if (w.Transmitter()->IsRunning()) {
      EXPECT_TRUE(f.UserChoosesMenu(cmd::kBreak));
    }
  });
}

// Without the link objects the commands that need them say so; the
// program-invoked path (not the grayed menu) reaches the handlers.
TEST_F(Commands, WithoutAModemTheCommandsSayWhatIsMissing) {
  CQelDlg& w = MakeWindow(3);
  ui_.ScriptModal("", [&](Form& f) {
    ASSERT_TRUE(RunUntil([&] { return w.Startup() == StartupState::Done; }));
    EXPECT_FALSE(f.UserChoosesMenu(cmd::kSend));  // grayed: the menu refuses it
    ui_.ExpectMessageBox({"No transmitter", IDOK});
    EXPECT_TRUE(f.RouteCommand(cmd::kSend, CommandSource::Code));
    EXPECT_TRUE(Logged(f, "Send Packets"));  // logged all the same
    ui_.ExpectMessageBox({"No transmitter", IDOK});
    EXPECT_TRUE(f.RouteCommand(cmd::kBreak, CommandSource::Code));
    EXPECT_TRUE(Logged(f, "Break"));
    for (int id : {cmd::kGoOnline, cmd::kGoOffline, cmd::kClearRestoreFlag, cmd::kEnterLintrovaMode}) {
      SCOPED_TRACE(id);
      ui_.ExpectMessageBox({"No comport selected", IDOK, "Error"});
      EXPECT_TRUE(f.RouteCommand(id, CommandSource::Code));
    }
    f.UserCloses();
  });
  ui_.ScriptModal("Connect", [](Form& f) { f.UserClicks("cancel"); });
  ui_.RunModal(w);
}

// ---- The transmit-mode combo box, in the real window.

TEST_F(Commands, TheTransmitModeReGatesTheMenuAndTheSummaryFollowsIt) {
  Connected(3, [&](CQelDlg& w, Form& f) {
    auto& mode = f.Get<ListBox>("txmode");
    ASSERT_TRUE(RunUntil([&] { return f.Text("txtext").find("Multisession mode") == std::string::npos; }));
    EXPECT_EQ(w.MainMenu().State(cmd::kMultisessionStatistics), MenuItemState::Grayed);
    ASSERT_TRUE(f.UserSelects("txmode", 1));
    EXPECT_FALSE(w.TransmitSingleSession());
    ASSERT_TRUE(RunUntil([&] { return f.Text("txtext").rfind("Multisession mode", 0) == 0; })) << f.Text("txtext");
    // Enabled when the multisession results window is built; never an
    // enabled item that does nothing.
    EXPECT_EQ(w.MainMenu().State(cmd::kMultisessionStatistics),
              w.HasCommand(cmd::kMultisessionStatistics) ? MenuItemState::Enabled : MenuItemState::Grayed);
    ASSERT_TRUE(f.UserSelects("txmode", 0));
    EXPECT_EQ(mode.CurSel(), 0);
    EXPECT_TRUE(w.TransmitSingleSession());
    ASSERT_TRUE(RunUntil([&] { return f.Text("txtext").find("Multisession mode") == std::string::npos; }));
    EXPECT_EQ(w.MainMenu().State(cmd::kMultisessionStatistics), MenuItemState::Grayed);
  });
}

// Every item a layout leaves enabled runs something.
TEST_F(Commands, NoEnabledMenuItemIsWithoutAHandler) {
  for (int level : {1, 3, 5}) {
    SCOPED_TRACE(level);
    Connected(level, [&](CQelDlg& w, Form&) {
      std::function<void(const std::vector<Menu::Node>&)> walk = [&](const std::vector<Menu::Node>& nodes) {
        for (const auto& n : nodes) {
          if (n.id != 0 && !n.deleted && n.state == MenuItemState::Enabled) {
            EXPECT_TRUE(w.HasCommand(n.id)) << n.text;
          }
          walk(n.children);
        }
      };
      walk(w.MainMenu().Items());
    });
    window_.reset();
  }
}

// ---- Disconnect, Connect and Init.

TEST_F(Commands, DisconnectConnectAndInitRunTheirSequences) {
  Connected(3, [&](CQelDlg& w, Form& f) {
    HCmd* link = w.Link();
    ASSERT_TRUE(RunUntil([&] { return w.MainMenu().State(cmd::kDisconnect) == MenuItemState::Enabled; }));
    ASSERT_TRUE(f.UserChoosesMenu(cmd::kDisconnect));
    EXPECT_FALSE(w.ModemReady());
    EXPECT_EQ(w.MainMenu().State(cmd::kConnect), MenuItemState::Enabled);
    EXPECT_EQ(w.MainMenu().State(cmd::kDisconnect), MenuItemState::Grayed);
    EXPECT_EQ(w.MainMenu().State(cmd::kSend), MenuItemState::Grayed);  // not-ready layout

    // Connect with the port dialog cancelled: the port stays closed, so
    // Connect stays the way back and no update runs.
    auto updates = [&] {
      const std::string lines = w.StatusLines();
      int n = 0;
      for (std::size_t at = lines.find(" Update"); at != std::string::npos; at = lines.find(" Update", at + 1)) ++n;
      return n;
    };
    const int before = updates();
    ui_.ScriptModal("Connect", [](Form& d) { d.UserClicks("cancel"); });
    ASSERT_TRUE(f.UserChoosesMenu(cmd::kConnect));
    EXPECT_EQ(w.MainMenu().State(cmd::kConnect), MenuItemState::Enabled);
    EXPECT_EQ(w.MainMenu().State(cmd::kDisconnect), MenuItemState::Grayed);
    EXPECT_FALSE(w.LinkBusy());
    EXPECT_EQ(updates(), before) << w.StatusLines();

    // Connect with Apply: the same port object reopens.
    ui_.ScriptModal("Connect", [](Form& d) {
      d.UserTypes("port", "COM7");
      d.UserClicks("ok");
    });
    ASSERT_TRUE(f.UserChoosesMenu(cmd::kConnect));
    ASSERT_TRUE(RunUntil([&] { return w.ModemReady() && !w.LinkBusy(); })) << f.Text("status");
    EXPECT_EQ(w.Link(), link);  // the link objects are kept

    // Init: Clear All first (the log starts empty), then an update, over
    // once its verdict is in the log and the link is free (until the link's
    // worker takes it up, the modem is still ready from the Connect).
    ASSERT_TRUE(f.UserChoosesMenu(cmd::kInit));
    EXPECT_EQ(w.StatusLines().find("ERROR Update"), std::string::npos);
    ASSERT_TRUE(RunUntil([&] {
      return w.ModemReady() && !w.LinkBusy() && w.StatusLines().find(" Update") != std::string::npos;
    })) << w.StatusLines();
    EXPECT_TRUE(Logged(f, "OK Update"));
    EXPECT_EQ(w.MainMenu().State(cmd::kInit), MenuItemState::Enabled);
  });
}

// ---- Clear All and the receiver panel.

TEST_F(Commands, ClearAllEmptiesTheLogTheViewAndTheReceiver) {
  Connected(3, [&](CQelDlg& w, Form& f) {
    ASSERT_TRUE(f.UserChoosesMenu(cmd::kShowRxWindow));
    for (const char* text : {"one", "two", "three"}) SendRxPacket(text);
    ASSERT_TRUE(RunUntil([&] { return f.Text("rxview").find("three") != std::string::npos; })) << f.Text("rxview");
    ASSERT_TRUE(f.UserChoosesMenu(cmd::kClearAll));
    EXPECT_EQ(f.Text("rxview"), "");
    ASSERT_TRUE(RunUntil([&] { return f.Text("status").empty(); })) << f.Text("status");
    EXPECT_TRUE(w.StatusLines().find("OK Update") == std::string::npos);
    EXPECT_FALSE(f.Ctl("calculate").Enabled());
    EXPECT_FALSE(f.Ctl("txsession").Enabled());
  });
}

struct PanelInput {
  const char* field;
  const char* button;
  const char* typed;
  bool accepted;
};
void PrintTo(const PanelInput& c, std::ostream* os) { *os << c.field << "=\"" << c.typed << "\""; }

TEST_F(Commands, PanelSetButtonsCheckTheirRanges) {
  const PanelInput cases[] = {
      {"curpackets", "setcur", "1", true},   {"curpackets", "setcur", "100", true},
      {"curpackets", "setcur", "0", false},  {"curpackets", "setcur", "101", false},
      {"curpackets", "setcur", "ten", false}, {"curpackets", "setcur", "", false},
      {"numbytes", "setnum", "1", true},      {"numbytes", "setnum", "8", true},
      {"numbytes", "setnum", "0", false},     {"numbytes", "setnum", "9", false},
  };
  Connected(3, [&](CQelDlg& w, Form& f) {
    IRec* rec = w.Receiver();
    ASSERT_NE(rec, nullptr);
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::PrintToString(c));
      const bool packets = std::string(c.field) == "curpackets";
      const uint8_t before = packets ? rec->GetCurrentPacketsCount() : rec->GetPacketCounterDigits();
      if (!c.accepted) {
        ui_.ExpectMessageBox({packets ? "Wrong # of Current Packets Value Error\nPlease Enter Number between 1 and 100"
                                      : "Wrong # of Packet Counter\nPlease Enter Number between 1 and 8",
                              IDOK, "Error", MsgIcon::Error});
      }
      ASSERT_TRUE(f.UserTypes(c.field, c.typed));
      ASSERT_TRUE(f.UserClicks(c.button));
      const uint8_t after = packets ? rec->GetCurrentPacketsCount() : rec->GetPacketCounterDigits();
      EXPECT_EQ(after, c.accepted ? std::stoi(c.typed) : before);
    }
  });
}

// ---- Tray: minimise into the notification area and back, where the
// desktop has one.

TEST_F(Commands, MinimisingGoesToTheTrayAndADoubleClickOrRestoreBringsTheWindowBack) {
  Connected(3, [&](CQelDlg& w, Form& f) {
    for (bool byMenu : {false, true}) {
      SCOPED_TRACE(byMenu ? "Restore" : "double click");
      f.UserMinimizes();
      EXPECT_FALSE(f.Visible());
      ASSERT_TRUE(w.Tray().Shown());
      EXPECT_NE(w.Tray().Tip().find("Lintrova"), std::string::npos) << w.Tray().Tip();
      EXPECT_EQ(w.Tray().Popup().State(cmd::kTrayInit), MenuItemState::Enabled);  // start-up over
      if (byMenu) {
        EXPECT_TRUE(w.Tray().UserChooses(cmd::kTrayRestore));
      } else {
        w.Tray().UserDoubleClicks();
      }
      EXPECT_TRUE(f.Visible());
      EXPECT_FALSE(w.Tray().Shown());
    }
    EXPECT_EQ(ui_.Shown(ShownKind::TrayAdded).size(), 2u);
    EXPECT_EQ(ui_.Shown(ShownKind::TrayRemoved).size(), 2u);
  });
}

// Where the desktop has no notification area the window stays minimised
// (shown: the task bar lists it) and the task bar restores it; the area is
// looked for at each minimise, as a tray host may start or end meanwhile.
// The test backend fails an icon added while there is no area.
TEST_F(Commands, MinimisingUsesTheNotificationAreaOnlyWhileTheDesktopHasOne) {
  Connected(3, [&](CQelDlg& w, Form& f) {
    for (bool area : {false, true, false}) {
      SCOPED_TRACE(area ? "a notification area" : "no notification area");
      ui_.SetNotificationArea(area);
      f.UserMinimizes();
      EXPECT_EQ(w.Tray().Shown(), area);
      EXPECT_EQ(f.Visible(), !area);
      EXPECT_EQ(f.Minimized(), !area);  // in the tray it waits in its normal state
      if (area) {
        w.Tray().UserDoubleClicks();
      } else {
        f.UserRestores();  // from the task bar
      }
      EXPECT_TRUE(f.Visible());
      EXPECT_FALSE(f.Minimized());
      EXPECT_FALSE(w.Tray().Shown());
    }
    EXPECT_EQ(ui_.Shown(ShownKind::TrayAdded).size(), 1u);
  });
}

// ---- The wiring of the link objects, in its order.

TEST_F(Commands, TheLinkObjectsAreWiredInTheirOrder) {
  std::mutex lock;
  std::vector<std::string> steps;
  DbgSetConsoleSink([&](std::string_view text) {
    constexpr std::string_view kPrefix = "Link wiring: ";
    if (text.rfind(kPrefix, 0) != 0) return;
    std::string name(text.substr(kPrefix.size()));
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    std::lock_guard guard(lock);
    steps.push_back(name);
  });
  Connected(3, [&](CQelDlg&, Form&) {});
  DbgSetConsoleSink(nullptr);
  const std::vector<std::string> order = {
      "command hooks", "storage",       "configuration", "transmitter",    "ccp settings",
      "receiver",      "data logger",   "file transfer", "remote commands", "network layer",
      "rf",            "session statistics", "binary file", "receiver panel", "remote download",
      "debug window"};
  std::lock_guard guard(lock);
  EXPECT_EQ(steps, order);
}

}  // namespace
