// README.md's table of the menu commands each user level opens is what the
// program does: the main window is started at each level against the modem
// `medrana --simulated` runs, on each chip generation, and once the modem
// is ready its open menu commands (enabled, not deleted) are compared with
// the level's column of the table. A difference names each command that
// the README lists wrongly.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/hostcfg.h"
#include "resources/main_window.h"
#include "sim_window_fixture.h"
#include "support/source_path.h"
#include "ui/menu.h"

namespace {

// The levels of the table: every level with a main window (level 8 has none).
constexpr int kTableLevels[] = {1, 2, 3, 5, 6, 7, 9, 10};
constexpr const char* kTableHeading = "| command |";

const char* GenerationName(sim::Generation g) {
  return g == sim::Generation::Kavel ? "Kavel" : g == sim::Generation::Mirot ? "Mirot" : "Novar";
}

// "Go O&nline" -> "Go Online"; "&Init\tCtrl+I" -> "Init".
std::string Caption(const std::string& text) {
  std::string out;
  for (char ch : text.substr(0, text.find('\t'))) {
    if (ch != '&') out += ch;
  }
  return out;
}

// Menu path ("More Functions > BSP") of every open command.
void OpenCommands(const std::vector<ui::Menu::Node>& nodes, const std::string& path, std::set<std::string>& out) {
  for (const auto& node : nodes) {
    if (node.separator || node.deleted) continue;
    const std::string here = path.empty() ? Caption(node.text) : path + " > " + Caption(node.text);
    if (!node.children.empty()) {
      OpenCommands(node.children, here, out);
    } else if (node.id != 0 && node.state == ui::MenuItemState::Enabled) {
      out.insert(here);
    }
  }
}

std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// The commands the README's table opens at `level` on `generation`: a cell
// "x" opens the command on every generation, a list of generation names
// ("Novar", "Kavel, Mirot") on those only, an empty cell on none.
std::set<std::string> ReadmeOpen(int level, const char* generation, std::string& error) {
  std::ifstream in(SourcePath("../README.md"));
  if (!in) {
    error = "README.md not found";
    return {};
  }
  std::set<std::string> open;
  std::string line;
  int column = -1;
  while (std::getline(in, line)) {
    if (column < 0) {
      if (!line.starts_with(kTableHeading)) continue;
      std::stringstream heading(line.substr(std::string(kTableHeading).size()));
      int at = 0;
      for (std::string cell; std::getline(heading, cell, '|'); ++at) {
        if (Trim(cell) == std::to_string(level)) column = at;
      }
      if (column < 0) {
        error = "README.md's table has no column for level " + std::to_string(level);
        return {};
      }
      continue;
    }
    if (!line.starts_with("|")) break;
    if (line.starts_with("|---")) continue;
    std::vector<std::string> cells;
    std::stringstream cellsIn(line.substr(1));
    for (std::string cell; std::getline(cellsIn, cell, '|');) cells.push_back(Trim(cell));
    if (cells.size() <= static_cast<std::size_t>(column) + 1) continue;
    const std::string& cell = cells[static_cast<std::size_t>(column) + 1];
    std::stringstream names(cell);
    bool opens = cell == "x";
    for (std::string name; std::getline(names, name, ',');) opens = opens || Trim(name) == generation;
    if (opens) open.insert(cells.front());
  }
  if (column < 0) error = std::string("README.md has no table starting with \"") + kTableHeading + "\"";
  return open;
}

struct LevelCase {
  int level;
  sim::Generation generation;
};
void PrintTo(const LevelCase& c, std::ostream* os) { *os << "level " << c.level << " " << GenerationName(c.generation); }

class LevelTable : public SimWindowFixture, public ::testing::WithParamInterface<LevelCase> {
 public:
  LevelTable() : SimWindowFixture("level_table", sim::WorkbenchOptions{GetParam().generation, 0, 400}) {}
};

TEST_P(LevelTable, ReadmeListsTheCommandsTheLevelOpens) {
  const LevelCase& c = GetParam();
  std::string error;
  const std::set<std::string> readme = ReadmeOpen(c.level, GenerationName(c.generation), error);
  ASSERT_EQ(error, "");

  ASSERT_TRUE(HostCfg(P("Host.cfg")).SaveUserLevel(c.level, kCom, 115200));
  window_ = std::make_unique<CQelDlg>(ui_, CQelDlg::Environment{*settings_, *ports_, P("Host.cfg")});
  CQelDlg& w = *window_;
  std::set<std::string> open;
  ui_.ScriptModal("", [&](ui::Form& f) {
    ASSERT_TRUE(RunUntil([&] { return w.Startup() == StartupState::Done && w.ModemReady() && !w.LinkBusy(); }))
        << w.StatusLines();
    ASSERT_TRUE(RunUntil([&] { return ui_.PendingPosted() == 0; }));
    OpenCommands(w.MainMenu().Items(), "", open);
    EXPECT_TRUE(f.UserChoosesMenu(resources::cmd::kQuit));
  });
  ScriptPort();
  ui_.RunModal(w);

  for (const auto& command : open) {
    EXPECT_TRUE(readme.contains(command)) << command << ": open, but README.md does not list it for level "
                                          << c.level << " on " << GenerationName(c.generation);
  }
  for (const auto& command : readme) {
    EXPECT_TRUE(open.contains(command)) << command << ": README.md lists it for level " << c.level << " on "
                                        << GenerationName(c.generation) << ", but it is not open";
  }
}

std::vector<LevelCase> AllCases() {
  std::vector<LevelCase> cases;
  for (int level : kTableLevels) {
    for (auto g : {sim::Generation::Kavel, sim::Generation::Mirot, sim::Generation::Novar}) cases.push_back({level, g});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Levels, LevelTable, ::testing::ValuesIn(AllCases()), [](const auto& test) {
  return "Level" + std::to_string(test.param.level) + GenerationName(test.param.generation);
});

}  // namespace
