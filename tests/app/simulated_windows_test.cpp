// Every window of the menus, opened at level 3 against the modem that
// `medrana --simulated` runs, on each chip generation: no window reports a
// failure that the simulated modem causes. A modal window gets a moment to
// read what it shows, then its texts (every page of a sheet) are checked and
// it is closed; a tool window that a command shows is checked the same way
// and closed from its close box; every box is answered with its safe choice
// and checked too.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/hostcfg.h"
#include "resources/main_window.h"
#include "sim_window_fixture.h"
#include "ui/control.h"
#include "ui/sheet.h"

namespace {

namespace cmd = resources::cmd;

const char* GenerationName(sim::Generation g) {
  return g == sim::Generation::Kavel ? "Kavel" : g == sim::Generation::Mirot ? "Mirot" : "Novar";
}

// The menu commands that open a window, with their menu text.
struct WindowCommand {
  int command;
  const char* name;
};
constexpr WindowCommand kWindows[] = {
    {cmd::kSettings, "Settings"},
    {cmd::kSystemParameters, "System Parameters"},
    {cmd::kZvlManager, "ZVL Manager"},
    {cmd::kFactoryDefaultsUser, "Factory Defaults (Node Configuration)"},
    {cmd::kUpdateParamByIndex, "Update Parameter by Index"},
    {cmd::kTblRoute, "Table Routing"},
    {cmd::kSrcRoute, "Source Routing"},
    {cmd::kTxSettings, "Transmit Settings"},
    {cmd::kMultisessionStatistics, "Multisession Statistics"},
    {cmd::kRxMore, "Receiver More"},
    {cmd::kRxStatistics, "Receive Statistics"},
    {cmd::kDataLogger, "Data Logger"},
    {cmd::kLocalFirmwareUpdate, "Local Firmware Update"},
    {cmd::kRemoteFirmwareUpdate, "Remote Firmware Update"},
    {cmd::kDebug, "Debug"},
    {cmd::kEeprom, "EEPROM"},
    {cmd::kEncryption, "Encryption"},
    {cmd::kVersions, "Versions"},
    {cmd::kRf, "RF"},
    {cmd::kBsp, "BSP"},
    {cmd::kNoisePattern, "Noise Pattern"},
    {cmd::kEmbeddedApplications, "Embedded Applications"},
    {cmd::kRtc, "RTC"},
    {cmd::kCcp, "CCP"},
    {cmd::kTestAccess, "Test Access"},
    {cmd::kFactoryDefaults, "Factory Defaults (More Functions)"},
};

// Words that say an operation with the modem failed.
bool SaysFailure(const std::string& text) {
  for (const char* word : {"Failure", "Failed", "FAILURE", "TIMED OUT", "time-out", "No answer", "not answer"}) {
    if (text.find(word) != std::string::npos) return true;
  }
  return false;
}

class SimulatedWindows : public SimWindowFixture, public ::testing::WithParamInterface<sim::Generation> {
 public:
  SimulatedWindows() : SimWindowFixture("simulated_windows", sim::WorkbenchOptions{GetParam(), 500, 400}) {}

  // Lets the window's work run for `ms` (no condition ends it early).
  void Let(int ms) { RunUntil([] { return false; }, ms); }
  bool RunUntil(const std::function<bool()>& done, int ms) { return medrana_test::RunUntil(ui_, done, ms); }
  using SimWindowFixture::RunUntil;

  void CheckTexts(ui::Form& form, const std::string& where) {
    for (const auto& control : form.Controls()) {
      const std::string text = control->Text();
      if (SaysFailure(text)) problems_.push_back(where + " [" + form.Title() + "]: " + text);
    }
  }
  // What every modal window gets: a moment, then its texts are read and it closes.
  void Visit(ui::Form& form) {
    Let(kSettleMs);
    if (auto* sheet = dynamic_cast<ui::PropertySheet*>(&form)) {
      for (int i = 0; i < sheet->PageCount(); ++i) {
        sheet->SetActivePage(i);
        Let(kSettleMs);
        CheckTexts(sheet->Page(i), current_);
      }
    }
    CheckTexts(form, current_);
    if (!form.Ended()) form.UserCloses();
    if (!form.Ended()) form.EndDialog(ui::IDCANCEL);
  }

  std::vector<ui::Form*> ShownToolWindows() const {
    std::vector<ui::Form*> shown;
    for (ui::Form* form : ui_.modeless) {
      if (form->Visible()) shown.push_back(form);
    }
    return shown;
  }

  static constexpr int kSettleMs = 600;
  std::string current_;
  std::vector<std::string> problems_;
};

TEST_P(SimulatedWindows, EveryWindowWorksAgainstTheSimulatedModem) {
  CQelDlg& w = MakeWindow(3);
  int opened = 0;
  ui_.ScriptModal("", [&](ui::Form& f) {
    ASSERT_TRUE(StartedUp(w))
        << w.StatusLines();
    ui_.answerAnyBox = true;
    ui_.anyModal = [&](ui::Form& form) { Visit(form); };
    for (const WindowCommand& c : kWindows) {
      if (w.MainMenu().State(c.command) != ui::MenuItemState::Enabled) continue;
      current_ = c.name;
      const std::size_t boxes = ui_.boxes.size();
      const std::vector<ui::Form*> shownBefore = ShownToolWindows();
      ++opened;
      EXPECT_TRUE(f.UserChoosesMenu(c.command)) << c.name;
      Let(kSettleMs);
      // A tool window the command showed: its texts, then its close box.
      for (ui::Form* tool : ShownToolWindows()) {
        if (std::find(shownBefore.begin(), shownBefore.end(), tool) != shownBefore.end()) continue;
        CheckTexts(*tool, current_);
        tool->UserCloses();
      }
      for (std::size_t i = boxes; i < ui_.boxes.size(); ++i) {
        if (SaysFailure(ui_.boxes[i])) problems_.push_back(current_ + " (box): " + ui_.boxes[i]);
      }
      ASSERT_TRUE(RunUntil([&] { return !w.LinkBusy(); }, 20000));
    }
    ui_.anyModal = nullptr;
    ui_.answerAnyBox = false;
    for (const std::string& line : {w.StatusLines()}) {
      if (line.find("ERROR") != std::string::npos) problems_.push_back("status log: " + line);
    }
    EXPECT_TRUE(f.UserChoosesMenu(cmd::kQuit));
  });
  ScriptPort();
  EXPECT_EQ(ui_.RunModal(w), ui::IDCANCEL);
  EXPECT_GT(opened, 10);
  std::ostringstream all;
  for (const std::string& p : problems_) all << "\n  " << p;
  EXPECT_TRUE(problems_.empty()) << GenerationName(GetParam()) << ":" << all.str();
}

INSTANTIATE_TEST_SUITE_P(Generations, SimulatedWindows,
                         ::testing::Values(sim::Generation::Kavel, sim::Generation::Mirot, sim::Generation::Novar),
                         [](const auto& generation) { return std::string(GenerationName(generation.param)); });

}  // namespace
