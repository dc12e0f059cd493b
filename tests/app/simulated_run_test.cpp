// The workbench against the modem `medrana --simulated` runs, as a new user
// first sees it: packets from the peers fill the received-packet view on
// every generation, and the windows that once failed only against the
// simulator show data. Also the Connect command's port choice and the
// Console command's note.
#include <gtest/gtest.h>

#include <string>

#include "app/hostcfg.h"
#include "link/htx.h"
#include "link/txsettings.h"
#include "config/dlgfactorydefaultuser.h"
#include "platform/jcomport.h"
#include "resources/main_window.h"
#include "sim_window_fixture.h"
#include "tools/embpage.h"
#include "tools/propsheetsubband.h"

namespace {

const char* GenerationName(sim::Generation g) {
  return g == sim::Generation::Kavel ? "Kavel" : g == sim::Generation::Mirot ? "Mirot" : "Novar";
}

namespace cmd = resources::cmd;

constexpr uint32_t kTrafficMs = 40;  // the peers' packets, faster than the program's

class SimulatedRun : public SimWindowFixture {
 public:
  explicit SimulatedRun(sim::Generation generation = sim::Generation::Mirot)
      : SimWindowFixture("simulated_run", sim::WorkbenchOptions{generation, kTrafficMs, 400}) {}

  CQelDlg& MakeWindow(int level = 3) {
    EXPECT_TRUE(HostCfg(P("Host.cfg")).SaveUserLevel(level, kCom, 115200));
    window_ = std::make_unique<CQelDlg>(ui_, CQelDlg::Environment{*settings_, *ports_, P("Host.cfg")});
    return *window_;
  }
  int HostCfgPort() const {
    uint8_t port = 0;
    uint32_t baud = 0;
    HostCfg(P("Host.cfg")).LoadPortSettings(port, baud);
    return port;
  }
  // The start-up is over and the first configuration update took.
  bool Ready(CQelDlg& w) {
    return RunUntil([&] { return w.Startup() == StartupState::Done && w.ModemReady() && !w.LinkBusy(); });
  }
};

class SimulatedGenerations : public SimulatedRun, public ::testing::WithParamInterface<sim::Generation> {
 public:
  SimulatedGenerations() : SimulatedRun(GetParam()) {}
};

TEST_P(SimulatedGenerations, PeersFillTheReceivedPacketViewAndTheStatistics) {
  CQelDlg& w = MakeWindow();
  ui_.ScriptModal("", [&](ui::Form& f) {
    ASSERT_TRUE(Ready(w)) << w.StatusLines();
    EXPECT_TRUE(f.UserChoosesMenu(cmd::kShowRxWindow));
    // Packets from node 2 and node 3.
    ASSERT_TRUE(RunUntil([&] {
      const std::string view = f.Text("rxview");
      return view.find("\r\n", view.find("\r\n", view.find("\r\n") + 2) + 2) != std::string::npos;
    })) << f.Text("rxview");
    // The receive statistics count them.
    ASSERT_TRUE(RunUntil([&] { return f.Text("rxvalues").find_first_of("123456789") == 0; })) << f.Text("rxvalues");
    EXPECT_TRUE(f.UserChoosesMenu(cmd::kQuit));
  });
  ScriptPort();
  EXPECT_EQ(ui_.RunModal(w), ui::IDCANCEL);
}

INSTANTIATE_TEST_SUITE_P(Generations, SimulatedGenerations,
                         ::testing::Values(sim::Generation::Kavel, sim::Generation::Mirot, sim::Generation::Novar),
                         [](const auto& generation) { return std::string(GenerationName(generation.param)); });

class SimulatedNovar : public SimulatedRun {
 public:
  SimulatedNovar() : SimulatedRun(sim::Generation::Novar) {}
};

// Every page of the sheet reads its parameters (table 18 and the flag
// blocks) from the Novar modem.
TEST_F(SimulatedNovar, EmbeddedApplicationsReadEveryPage) {
  CQelDlg& w = MakeWindow();
  ui_.ScriptModal("", [&](ui::Form& f) {
    ASSERT_TRUE(Ready(w)) << w.StatusLines();
    int sheets = 0;
    ui_.ScriptModal("Channel Monitor and Analysis", [&](ui::Form& form) {
      ++sheets;
      auto& sheet = dynamic_cast<ui::PropertySheet&>(form);
      for (int i = 0; i < sheet.PageCount(); ++i) {
        SCOPED_TRACE(i);
        sheet.SetActivePage(i);
        auto& page = dynamic_cast<emb::EmbPage&>(sheet.Page(i));
        ASSERT_TRUE(RunUntil([&] { return !page.Busy() && !page.Text("status").empty(); }));
        EXPECT_EQ(page.Text("status"), "Success");
      }
      form.UserClicks("cancel");
    });
    ASSERT_TRUE(f.UserChoosesMenu(cmd::kEmbeddedApplications));
    ASSERT_TRUE(RunUntil([&] { return sheets == 1; }));
    EXPECT_TRUE(f.UserChoosesMenu(cmd::kQuit));
  });
  ScriptPort();
  EXPECT_EQ(ui_.RunModal(w), ui::IDCANCEL);
}

// Factory Defaults shows the factory values the modem holds.
TEST_F(SimulatedNovar, FactoryDefaultsShowTheModemsValues) {
  CQelDlg& w = MakeWindow();
  ui_.ScriptModal("", [&](ui::Form& f) {
    ASSERT_TRUE(Ready(w)) << w.StatusLines();
    int dialogs = 0;
    ui_.ScriptModal("Factory Defaults", [&](ui::Form& d) {
      ++dialogs;
      // The dialog reads on its worker.
      ASSERT_TRUE(RunUntil([&] { return !dynamic_cast<DlfFactoryDefaultUser&>(d).Busy(); }));
      EXPECT_EQ(d.Text("status"), fdu::kReadDone);
      EXPECT_NE(d.Text("netsize"), "");
      EXPECT_NE(d.Text("nodeid"), "");
      d.UserCloses();
    });
    ASSERT_TRUE(f.UserChoosesMenu(cmd::kFactoryDefaultsUser));
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(f.UserChoosesMenu(cmd::kQuit));
  });
  ScriptPort();
  EXPECT_EQ(ui_.RunModal(w), ui::IDCANCEL);
}

// The Console command says where its text goes, since this system has no
// console window of its own.
// A packet to a node of the simulated network is acknowledged; one to a node
// that is not in it gets no acknowledge, as on a real line: the transmitter
// counts it accepted but not a success.
TEST_F(SimulatedRun, OnlyPacketsToNodesOfTheNetworkAreAcknowledged) {
  CQelDlg& w = MakeWindow();
  ui_.ScriptModal("", [&](ui::Form& f) {
    ASSERT_TRUE(Ready(w)) << w.StatusLines();
    const struct {
      uint16_t node;
      const char* counters;  // Accepted, Success, No Ack
    } sends[] = {{sim::SimWorkbench::kPeers[0], "3\r\n3\r\n0\r\n"}, {9, "3\r\n0\r\n3\r\n"}};
    for (const auto& send : sends) {
      SCOPED_TRACE(send.node);
      TxSettings profile;
      w.Transmitter()->GetProfile(profile);
      profile.SetDestinationId(send.node);
      profile.SetPacketCount(3);
      w.Transmitter()->SetProfile(profile);
      ASSERT_TRUE(RunUntil([&] { return w.MainMenu().State(cmd::kSend) == ui::MenuItemState::Enabled; }));
      ASSERT_TRUE(f.UserChoosesMenu(cmd::kSend));
      ASSERT_TRUE(RunUntil([&] {
        return !w.Transmitter()->IsRunning() && f.Text("txvalues").rfind(send.counters, 0) == 0;
      })) << f.Text("txvalues");
    }
    EXPECT_TRUE(f.UserChoosesMenu(cmd::kQuit));
  });
  ScriptPort();
  ui_.RunModal(w);
}

TEST_F(SimulatedRun, ConsoleSaysWhereItsTextGoes) {
  CQelDlg& w = MakeWindow();
  ui_.ScriptModal("", [&](ui::Form& f) {
    ASSERT_TRUE(Ready(w)) << w.StatusLines();
    ui_.ExpectMessageBox({"The debug console is open. Its text goes to the terminal when medrana is started with "
                          "--trace.",
                          ui::IDOK});
    EXPECT_TRUE(f.UserChoosesMenu(cmd::kConsole));
    ui_.ExpectMessageBox({"The debug console is closed.", ui::IDOK});
    EXPECT_TRUE(f.UserChoosesMenu(cmd::kConsole));
    EXPECT_TRUE(f.UserChoosesMenu(cmd::kQuit));
  });
  ScriptPort();
  EXPECT_EQ(ui_.RunModal(w), ui::IDCANCEL);
}

// Connect, after a disconnect, reaches the port chosen in its dialog: a
// second modem on COM8, or, when COM8 has no device, nothing (never the old
// port), with the reason in a box.
TEST_F(SimulatedRun, ConnectReachesThePortChosen) {
  for (const bool present : {true, false}) {
    SCOPED_TRACE(present ? "COM8 present" : "COM8 absent");
    sim::SimModem second;
    sim::SimPty pty(second, P("second"));
    std::string error;
    ASSERT_TRUE(pty.Open(error)) << error;
    ASSERT_TRUE(ports_->Assign(8, present ? pty.LinkPath() : P("nothing")));

    CQelDlg& w = MakeWindow();
    ui_.ScriptModal("", [&](ui::Form& f) {
      ASSERT_TRUE(Ready(w)) << w.StatusLines();
      EXPECT_TRUE(f.UserChoosesMenu(cmd::kDisconnect));
      const uint32_t oldRequests = modem_.RequestCount();
      ui_.ScriptModal("Connect", [](ui::Form& d) {
        d.UserTypes("port", "COM8");
        d.UserClicks("ok");
      });
      if (!present) {
        jcomport_c probe(*ports_);
        ASSERT_FALSE(probe.Open(8, 115200, 0));
        ui_.ExpectMessageBox({PortNotFoundText(probe.LastError()), ui::IDOK, std::string("Error")});
      }
      EXPECT_TRUE(f.UserChoosesMenu(cmd::kConnect));
      if (present) {
        ASSERT_TRUE(RunUntil([&] { return w.ModemReady() && !w.LinkBusy(); })) << w.StatusLines();
        EXPECT_GT(second.RequestCount(), 0u);
        EXPECT_EQ(f.Title().rfind("Lintrova  COM8 ", 0), 0u) << f.Title();
        EXPECT_EQ(HostCfgPort(), 8);
      } else {
        ui_.DrainPosted();
        EXPECT_FALSE(w.ModemReady());
        EXPECT_EQ(w.MainMenu().State(cmd::kConnect), ui::MenuItemState::Enabled);
      }
      EXPECT_EQ(modem_.RequestCount(), oldRequests);  // the old port stays closed
      EXPECT_TRUE(f.UserChoosesMenu(cmd::kQuit));
    });
    ScriptPort();
    EXPECT_EQ(ui_.RunModal(w), ui::IDCANCEL);
    window_.reset();
  }
}

}  // namespace
