// The windows the modem of `medrana --simulated` once left empty or made
// contradict each other: the RF window at level 9 lists the remotes the
// peers report and its buttons reach them; the received-packet view names
// each generation's packets with its own label and modulation; ZVL Manager
// opens without its question on a base station that says so everywhere, and
// asks it once "NL Manager Enabled" was cleared and the modem started again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/hostcfg.h"
#include "config/dlgv2dparuser.h"
#include "netlayer/dlgzvlmain.h"
#include "netlayer/zvltransfer.h"
#include "resources/main_window.h"
#include "sim/sim_rf.h"
#include "sim_window_fixture.h"
#include "tools/dlgrfmain.h"
#include "ui/control.h"

namespace {

namespace cmd = resources::cmd;
using sim::Generation;
using Cells = std::vector<std::string>;

constexpr uint32_t kTrafficMs = 40;  // the peers' rounds, faster than the program's

const char* GenerationName(Generation g) {
  return g == Generation::Kavel ? "Kavel" : g == Generation::Mirot ? "Mirot" : "Novar";
}

struct GenerationCase {
  Generation generation;
};
void PrintTo(const GenerationCase& c, std::ostream* os) { *os << GenerationName(c.generation); }
constexpr GenerationCase kGenerations[] = {{Generation::Kavel}, {Generation::Mirot}, {Generation::Novar}};
std::string CaseName(const ::testing::TestParamInfo<GenerationCase>& c) { return GenerationName(c.param.generation); }

class SimulatedFill : public SimWindowFixture {
 public:
  explicit SimulatedFill(Generation generation)
      : SimWindowFixture("simulated_fill", sim::WorkbenchOptions{generation, kTrafficMs, 400}) {}

  // A run at `level`: `body` at the main window once the first configuration
  // update took, then Quit.
  void Run(int level, const std::function<void(CQelDlg& w, ui::Form& f)>& body) {
    CQelDlg& w = MakeWindow(level);
    ui_.ScriptModal("", [&](ui::Form& f) {
      ASSERT_TRUE(StartedUp(w))
          << w.StatusLines();
      body(w, f);
      EXPECT_TRUE(f.UserChoosesMenu(cmd::kQuit));
    });
    ScriptPort();
    EXPECT_EQ(ui_.RunModal(w), ui::IDCANCEL);
  }
};

// ---- RF at level 9

class SimulatedRf : public SimulatedFill, public ::testing::WithParamInterface<GenerationCase> {
 public:
  SimulatedRf() : SimulatedFill(GetParam().generation) {}
};

// The peers report their remotes unasked: the list shows both without a
// command; Poll gets each remote's value, Clear Counter zeroes one, Start
// Periodic makes the other count on its own, Stop Periodic stops it.
TEST_P(SimulatedRf, Level9ListsThePeersRemotesAndItsButtonsReachThem) {
  Run(9, [&](CQelDlg&, ui::Form& f) {
    ASSERT_TRUE(f.UserChoosesMenu(cmd::kRf));
    DlgRFMain* rf = ui_.Modeless<DlgRFMain>();
    ASSERT_NE(rf, nullptr);
    ASSERT_TRUE(rf->Visible());
    ui::ListView& list = rf->Get<ui::ListView>("remotes");
    ASSERT_TRUE(RunUntil([&] { return list.ItemCount() == 2; })) << list.ItemCount();
    EXPECT_EQ(list.Row(0), (Cells{"2", "1", "0x00A1B2C3", "Valid", "N/A"}));
    EXPECT_EQ(list.Row(1), (Cells{"3", "2", "0x00D4E5F6", "Valid", "N/A"}));
    const auto value = [&](int row) { return list.ItemText(row, 4); };
    const auto click = [&](std::vector<int> rows, const char* button) {
      ASSERT_TRUE(rf->UserSelectsMany("remotes", rows));
      ASSERT_TRUE(rf->UserClicks(button));
    };

    click({0, 1}, "poll");
    ASSERT_TRUE(RunUntil([&] { return value(0) == "42" && value(1) == "17"; })) << value(0) << " " << value(1);
    click({0}, "clearcounter");
    ASSERT_TRUE(RunUntil([&] { return value(0) == "0"; })) << value(0);
    click({1}, "startperiodic");
    ASSERT_TRUE(RunUntil([&] { return std::atoi(value(1).c_str()) >= 20; })) << value(1);
    click({1}, "stopperiodic");
    sim::SimRfRemote remote;
    ASSERT_TRUE(RunUntil([&] { return workbench_->RfNetwork().GetRemote(3, 2, remote) && !remote.periodic; }));
    ASSERT_TRUE(RunUntil([&] { return value(1) == std::to_string(remote.value); })) << value(1);
    EXPECT_EQ(value(0), "0");
    rf->UserCloses();
  });
}

INSTANTIATE_TEST_SUITE_P(Generations, SimulatedRf, ::testing::ValuesIn(kGenerations), CaseName);

// ---- The received-packet view

struct ViewCase {
  Generation generation;
  int level;
  const char* label;  // the modem label after the type text
};
void PrintTo(const ViewCase& c, std::ostream* os) { *os << GenerationName(c.generation) << " level " << c.level; }

class SimulatedView : public SimulatedFill, public ::testing::WithParamInterface<ViewCase> {
 public:
  SimulatedView() : SimulatedFill(GetParam().generation) {}
};

// Each line of the peers' packets carries the modem's own label and a named
// modulation: after the label and the service text ("ack  "), a modulation
// text that is neither blank nor "invalid".
TEST_P(SimulatedView, ThePeersPacketsShowTheModemsLabelAndTheirModulation) {
  const ViewCase& c = GetParam();
  Run(c.level, [&](CQelDlg&, ui::Form& f) {
    ASSERT_TRUE(f.UserChoosesMenu(cmd::kShowRxWindow));
    const auto lines = [&] {
      std::vector<std::string> out;
      const std::string view = f.Text("rxview");
      for (std::size_t at = view.find("\r\n"); at != std::string::npos && at + 2 < view.size();) {
        const std::size_t end = view.find("\r\n", at + 2);
        out.push_back(view.substr(at + 2, end - at - 2));
        at = end;
      }
      return out;
    };
    ASSERT_TRUE(RunUntil([&] { return lines().size() >= 4; })) << f.Text("rxview");
    const std::string service = " ack   ";
    for (const std::string& line : lines()) {
      SCOPED_TRACE(line);
      const std::size_t label = line.find(std::string("Mine  ") + c.label + service);
      ASSERT_NE(label, std::string::npos);
      const std::string modulation = line.substr(label + 6 + std::string(c.label).size() + service.size(), 8);
      EXPECT_NE(modulation.find_first_not_of(' '), std::string::npos) << "a blank modulation";
      EXPECT_EQ(modulation.find("invalid"), std::string::npos);
    }
  });
}

constexpr ViewCase kViewCases[] = {
    {Generation::Kavel, 1, " Kavel"}, {Generation::Mirot, 1, " Mirot"}, {Generation::Mirot, 3, " Mirot"},
    {Generation::Novar, 1, " Novar"},
};
INSTANTIATE_TEST_SUITE_P(Generations, SimulatedView, ::testing::ValuesIn(kViewCases),
                         [](const ::testing::TestParamInfo<ViewCase>& c) {
                           return std::string(GenerationName(c.param.generation)) + "Level" +
                                  std::to_string(c.param.level);
                         });

// ---- ZVL Manager and "NL Manager Enabled"

class SimulatedZvl : public SimulatedFill, public ::testing::WithParamInterface<GenerationCase> {
 public:
  SimulatedZvl() : SimulatedFill(GetParam().generation) {}
};

// The modem runs with the network layer's management interface that System
// Parameters shows enabled: ZVL Manager shows its window at once, which
// reads the modem's network-layer block and shows it as the base station
// its network has (type and status alike). Cleared in
// System Parameters (level 10 may change it), the modem runs without it once
// the update that follows has restarted it, and ZVL Manager asks.
TEST_P(SimulatedZvl, ManagerShowsTheBaseStationWithoutTheQuestionUntilNlManagerEnabledIsCleared) {
  Run(10, [&](CQelDlg& w, ui::Form& f) {
    DlgZVLMain* zvl = ui_.Modeless<DlgZVLMain>();
    ASSERT_NE(zvl, nullptr);
    ASSERT_TRUE(f.UserChoosesMenu(cmd::kZvlManager));
    ASSERT_TRUE(RunUntil([&] { return zvl->Visible(); })) << w.StatusLines();
    // It reads the network-layer block whole, and the modem is one station: the base.
    ASSERT_TRUE(RunUntil([&] { return !zvl->Text("stationtype").empty() && !zvl->Text("stationstatus").empty(); }))
        << zvl->Text("status");
    EXPECT_EQ(zvl->Text("status"), ZvlParamTransfer::kReadDoneText);
    EXPECT_EQ(zvl->Text("stationtype"), "Base Station");
    EXPECT_EQ(zvl->Text("stationstatus"), "Base Station");
    zvl->UserCloses();
    ASSERT_TRUE(RunUntil([&] { return !w.LinkBusy(); }));

    const uint32_t restarts = modem_.WithState([](sim::SimState& s) { return s.restarts + s.resets; });
    int dialogs = 0;
    ui_.ScriptModal("Configurable  Parameters", [&](ui::Form& d) {
      ++dialogs;
      ASSERT_TRUE(RunUntil([&] { return !dynamic_cast<DlgV2DPar_User&>(d).Busy() && d.Text("status") == v2user::kRead; }))
          << d.Text("status");
      ASSERT_TRUE(d.Get<ui::CheckBox>("nlmng").Checked());
      ASSERT_TRUE(d.UserClicks("nlmng"));
      ASSERT_TRUE(d.UserClicks("sendsave"));
      ASSERT_TRUE(RunUntil([&] { return d.Text("status").find("Success") != std::string::npos; })) << d.Text("status");
      d.UserCloses();
      if (!d.Ended()) d.EndDialog(ui::IDCANCEL);
    });
    ASSERT_TRUE(f.UserChoosesMenu(cmd::kSystemParameters));
    ASSERT_EQ(dialogs, 1);
    ASSERT_TRUE(RunUntil([&] {
      return modem_.WithState([](sim::SimState& s) { return s.restarts + s.resets; }) > restarts && w.ModemReady() &&
             !w.LinkBusy();
    })) << w.StatusLines();
    ui_.ExpectMessageBox({DlgZVLMain::kDisabledQuestion, ui::IDNO, std::string("Error")});
    ASSERT_TRUE(f.UserChoosesMenu(cmd::kZvlManager));
    ASSERT_TRUE(RunUntil([&] { return w.StatusLines().find(DlgZVLMain::kNotOpenedText) != std::string::npos; }))
        << w.StatusLines();
    EXPECT_FALSE(zvl->Visible());
  });
}

INSTANTIATE_TEST_SUITE_P(Generations, SimulatedZvl, ::testing::ValuesIn(kGenerations), CaseName);

}  // namespace
