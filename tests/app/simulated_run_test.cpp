// The workbench against the modem `medrana --simulated` runs, as a new user
// first sees it: packets from the peers fill the received-packet view on
// every generation, and the windows that once failed only against the
// simulator show data. Also the Connect command's port choice and the
// Console command's note.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <ostream>
#include <string>
#include <vector>

#include "app/hostcfg.h"
#include "link/htx.h"
#include "link/txsettings.h"
#include "config/dlgfactorydefaultuser.h"
#include "config/dlgrtc.h"
#include "platform/jcomport.h"
#include "resources/main_window.h"
#include "sim/sim_rf.h"
#include "sim_window_fixture.h"
#include "tools/embpage.h"
#include "tools/propsheetsubband.h"
#include "ui/sheet.h"

namespace {

const char* GenerationName(sim::Generation g) {
  return g == sim::Generation::Kavel ? "Kavel" : g == sim::Generation::Mirot ? "Mirot" : "Novar";
}

namespace cmd = resources::cmd;

constexpr uint32_t kTrafficMs = 40;  // the peers' packets, faster than the program's

class SimulatedRun : public SimWindowFixture {
 public:
  explicit SimulatedRun(sim::Generation generation = sim::Generation::Mirot, sim::WallClock clock = {})
      : SimWindowFixture("simulated_run", sim::WorkbenchOptions{generation, kTrafficMs, 400, 115200, std::move(clock)}) {}

  // The peers report their RF remotes until acknowledged, and the program
  // acknowledges every report it gets (at every level, through the
  // transmitter): once each report has its acknowledgement, the program
  // sends nothing the test did not ask for.
  bool RfReportsAcknowledged() {
    sim::SimRfNetwork& rf = workbench_->RfNetwork();
    sim::SimRfRemote first, second;
    return rf.GetRemote(sim::SimWorkbench::kPeers[0], 1, first) && first.acknowledged &&
           rf.GetRemote(sim::SimWorkbench::kPeers[1], 2, second) && second.acknowledged &&
           rf.Received().size() >= rf.ReportsSent();
  }
  int HostCfgPort() const {
    uint8_t port = 0;
    uint32_t baud = 0;
    HostCfg(P("Host.cfg")).LoadPortSettings(port, baud);
    return port;
  }
};

class SimulatedGenerations : public SimulatedRun, public ::testing::WithParamInterface<sim::Generation> {
 public:
  SimulatedGenerations() : SimulatedRun(GetParam()) {}
};

TEST_P(SimulatedGenerations, PeersFillTheReceivedPacketViewAndTheStatistics) {
  CQelDlg& w = MakeWindow();
  ui_.ScriptModal("", [&](ui::Form& f) {
    ASSERT_TRUE(StartedUp(w)) << w.StatusLines();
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

// The modem's clock runs on this wall clock: the system's, `ahead` seconds later.
std::atomic<std::chrono::seconds::rep> ahead{0};
std::chrono::system_clock::time_point WallClockAhead() {
  return std::chrono::system_clock::now() + std::chrono::seconds(ahead.load());
}

class SimulatedNovar : public SimulatedRun {
 public:
  SimulatedNovar() : SimulatedRun(sim::Generation::Novar, WallClockAhead) { ahead = 0; }
};

// Seconds of the time "hh:mm:ss dd/mm/20yy" on the clock's own calendar
// (no time zone applies); -1 for any other text.
long long ClockSeconds(const std::string& text) {
  tm t{};
  int year = 0;
  if (std::sscanf(text.c_str(), "%d:%d:%d %d/%d/20%d", &t.tm_hour, &t.tm_min, &t.tm_sec, &t.tm_mday, &t.tm_mon,
                  &year) != 6) {
    return -1;
  }
  t.tm_mon -= 1;
  t.tm_year = 100 + year;
  return static_cast<long long>(timegm(&t));
}

// The modem's clock holds a time from the start, and runs: two "Get RTC" a
// minute apart (on the wall clock the modem runs on) are a minute apart.
TEST_F(SimulatedNovar, TheClockHoldsATimeFromTheStartAndRuns) {
  CQelDlg& w = MakeWindow();
  ui_.ScriptModal("", [&](ui::Form& f) {
    ASSERT_TRUE(StartedUp(w)) << w.StatusLines();
    int dialogs = 0;
    ui_.ScriptModal("Real Time Clock", [&](ui::Form& d) {
      ++dialogs;
      const auto get = [&] {
        d.UserClicks("getrtc");
        EXPECT_TRUE(RunUntil([&] { return !dynamic_cast<CDlg_RTC&>(d).Busy(); }));
        return d.Text("clock");
      };
      const std::string first = get();
      ahead += 60;
      const std::string second = get();
      ASSERT_NE(ClockSeconds(first), -1) << first;
      ASSERT_NE(ClockSeconds(second), -1) << second;
      EXPECT_NEAR(ClockSeconds(second) - ClockSeconds(first), 60, 1) << first << " then " << second;
      d.UserClicks("ok");
    });
    ASSERT_TRUE(f.UserChoosesMenu(cmd::kRtc));
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(f.UserChoosesMenu(cmd::kQuit));
  });
  ScriptPort();
  EXPECT_EQ(ui_.RunModal(w), ui::IDCANCEL);
}

// The peers' packets carry the tone map the modem reports, so the PHY
// rates pane counts them while they arrive.
TEST_F(SimulatedNovar, ThePhyRatesCountThePeersPackets) {
  CQelDlg& w = MakeWindow();
  ui_.ScriptModal("", [&](ui::Form& f) {
    ASSERT_TRUE(StartedUp(w)) << w.StatusLines();
    ASSERT_TRUE(RunUntil([&] { return std::atoi(f.Text("rxvalues").c_str()) >= 2; })) << f.Text("rxvalues");
    const std::string rates = f.Text("routedvalues");  // average, then current
    double average = 0, current = 0;
    ASSERT_EQ(std::sscanf(rates.c_str(), "%lf kb/s\r\n%lf kb/s", &average, &current), 2) << rates;
    EXPECT_GT(average, 0) << rates;
    EXPECT_GT(current, 0) << rates;
    EXPECT_TRUE(f.UserChoosesMenu(cmd::kQuit));
  });
  ScriptPort();
  EXPECT_EQ(ui_.RunModal(w), ui::IDCANCEL);
}

// Every page of the sheet reads its parameters (table 18 and the flag
// blocks) from the Novar modem.
TEST_F(SimulatedNovar, EmbeddedApplicationsReadEveryPage) {
  CQelDlg& w = MakeWindow();
  ui_.ScriptModal("", [&](ui::Form& f) {
    ASSERT_TRUE(StartedUp(w)) << w.StatusLines();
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
    ASSERT_TRUE(StartedUp(w)) << w.StatusLines();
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
// counts it accepted but not a success. The peers also report their RF
// remotes until the program acknowledges them (it does at every level,
// through the transmitter): those acknowledgements go before the sessions,
// whose counters then hold their own packets alone.
TEST_F(SimulatedRun, OnlyPacketsToNodesOfTheNetworkAreAcknowledged) {
  CQelDlg& w = MakeWindow();
  ui_.ScriptModal("", [&](ui::Form& f) {
    ASSERT_TRUE(StartedUp(w)) << w.StatusLines();
    ASSERT_TRUE(RunUntil([&] { return RfReportsAcknowledged(); }));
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
    ASSERT_TRUE(StartedUp(w)) << w.StatusLines();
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
      ASSERT_TRUE(StartedUp(w)) << w.StatusLines();
      // Nothing of the program's own is on its way to the old modem.
      ASSERT_TRUE(RunUntil([&] { return RfReportsAcknowledged(); }));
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

// The modem's "UART Rate" is the rate of the line: every page that shows it
// shows the rate in the title, at level 3 (the configuration sheet's
// general page and the factory defaults) and at level 1 (the users' System
// Parameters). (A Kavel modem does not run at 921600: its word, in tens,
// cannot say it; the simulated modem's own tests show it silent there.)
struct UartCase {
  sim::Generation generation;
  uint32_t rate;
  int level;
};
void PrintTo(const UartCase& c, std::ostream* os) {
  *os << GenerationName(c.generation) << " " << c.rate << " level " << c.level;
}

class SimulatedUartRate : public SimulatedRun, public ::testing::WithParamInterface<UartCase> {
 public:
  SimulatedUartRate() : SimulatedRun(GetParam().generation) {}

  // The text of `field` once `form` (or the page of its sheet that has it) has read it.
  std::string ReadField(ui::Form& form, const std::string& field) {
    ui::Form* holder = &form;
    if (auto* sheet = dynamic_cast<ui::PropertySheet*>(&form)) {
      for (int i = 0; i < sheet->PageCount(); ++i) {
        if (!sheet->Page(i).Has(field)) continue;
        sheet->SetActivePage(i);
        holder = &sheet->Page(i);
        break;
      }
    }
    if (!holder->Has(field)) {
      ADD_FAILURE() << form.Title() << " has no " << field;
      return "";
    }
    EXPECT_TRUE(RunUntil([&] { return !holder->Text(field).empty(); })) << form.Title();
    return holder->Text(field);
  }
};

TEST_P(SimulatedUartRate, EveryPageShowsTheRateOfTheLine) {
  const UartCase& c = GetParam();
  const std::string rate = std::to_string(c.rate);
  CQelDlg& w = MakeWindow(c.level, c.rate);
  struct Page {
    int command;
    const char* title;
    const char* field;
  };
  const std::vector<Page> pages =
      c.level == 3 ? std::vector<Page>{{cmd::kSystemParameters, "System Configuration", "uartRate"},
                                       {cmd::kFactoryDefaultsUser, "Factory Defaults", "uartrate"}}
                   : std::vector<Page>{{cmd::kSystemParameters, "Configurable  Parameters", "uartrate"}};
  ui_.ScriptModal("", [&](ui::Form& f) {
    ASSERT_TRUE(StartedUp(w)) << w.StatusLines();
    EXPECT_NE(f.Title().find("COM7 " + rate + " bps"), std::string::npos) << f.Title();
    for (const Page& page : pages) {
      SCOPED_TRACE(page.title);
      int shown = 0;
      ui_.ScriptModal(page.title, [&](ui::Form& d) {
        ++shown;
        EXPECT_EQ(ReadField(d, page.field), rate);
        d.UserCloses();
        if (!d.Ended()) d.EndDialog(ui::IDCANCEL);
      });
      ASSERT_TRUE(f.UserChoosesMenu(page.command));
      EXPECT_EQ(shown, 1);
      ASSERT_TRUE(RunUntil([&] { return !w.LinkBusy(); }));
    }
    EXPECT_TRUE(f.UserChoosesMenu(cmd::kQuit));
  });
  ScriptPort("COM7", rate);
  EXPECT_EQ(ui_.RunModal(w), ui::IDCANCEL);
}

constexpr UartCase kUartCases[] = {
    {sim::Generation::Kavel, 115200, 3}, {sim::Generation::Kavel, 115200, 1},
    {sim::Generation::Mirot, 921600, 3}, {sim::Generation::Mirot, 921600, 1},
    {sim::Generation::Mirot, 115200, 3}, {sim::Generation::Mirot, 115200, 1},
    {sim::Generation::Novar, 921600, 3}, {sim::Generation::Novar, 921600, 1},
    {sim::Generation::Novar, 115200, 3}, {sim::Generation::Novar, 115200, 1},
};
INSTANTIATE_TEST_SUITE_P(Lines, SimulatedUartRate, ::testing::ValuesIn(kUartCases),
                         [](const ::testing::TestParamInfo<UartCase>& c) {
                           return std::string(GenerationName(c.param.generation)) + std::to_string(c.param.rate) +
                                  "Level" + std::to_string(c.param.level);
                         });

}  // namespace
