// README.md's table of the menu commands each user level opens is what the
// program does: the main window is started at each level against the modem
// `medrana --simulated` runs, on each chip generation, and once the modem
// is ready its open menu commands (enabled, not deleted) are compared with
// the level's column of the table. A difference names each command that
// the README lists wrongly.
//
// A change of level through the login ("User Mode") leaves what a start at
// the new level runs, by menu, key and tray, less what the level before
// deleted; and the tool windows the new level cannot open are closed.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/accesscodes.h"
#include "app/hostcfg.h"
#include "app/uistate.h"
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

// What the window lets run, by the one gate every menu click, key and tray
// choice passes (CommandAllowed): each item of the menu bar by its path
// ("More Functions > BSP"), each accelerator by its keys, each tray item by
// its text; with the command each one runs. And the menu's deleted commands.
struct Reach {
  std::map<std::string, int> runs;
  std::set<int> deleted;
};

void MenuReach(const ui::Menu& menu, const std::vector<ui::Menu::Node>& nodes, const std::string& path, Reach& out) {
  for (const auto& node : nodes) {
    if (node.separator) continue;
    const std::string here = path.empty() ? Caption(node.text) : path + " > " + Caption(node.text);
    if (node.deleted) out.deleted.insert(node.id);
    if (!node.children.empty()) {
      MenuReach(menu, node.children, here, out);
    } else if (node.id != 0 && CommandAllowed(menu, node.id, ui::CommandSource::Menu)) {
      out.runs[here] = node.id;
    }
  }
}

Reach ReachOf(CQelDlg& w) {
  Reach reach;
  const ui::Menu& menu = w.MainMenu();
  MenuReach(menu, menu.Items(), "", reach);
  const ui::AcceleratorTable keys = resources::MainAccelerators();
  for (const auto& key : keys.Entries()) {
    if (CommandAllowed(menu, key.command, ui::CommandSource::Accelerator)) reach.runs["key " + key.keys] = key.command;
  }
  for (const auto& item : w.Tray().Popup().Items()) {
    if (w.Tray().Popup().CanRun(item.id) && CommandAllowed(menu, item.id, ui::CommandSource::Tray)) {
      reach.runs["tray " + item.text] = item.id;
    }
  }
  return reach;
}

struct LevelCase {
  int level;
  sim::Generation generation;
};
void PrintTo(const LevelCase& c, std::ostream* os) { *os << "level " << c.level << " " << GenerationName(c.generation); }

// The main window against the simulated modem of `generation`.
class LevelRun : public SimWindowFixture {
 public:
  explicit LevelRun(sim::Generation generation)
      : SimWindowFixture("level_table", sim::WorkbenchOptions{generation, 0, 400}) {}

  // Starts the window at `level`; once the modem is ready and the window
  // idle, `ready` runs on it (GUI thread), then the window quits.
  void RunAt(int level, const std::function<void(CQelDlg& w, ui::Form& f)>& ready) {
    CQelDlg& w = MakeWindow(level);
    ui_.ScriptModal("", [&](ui::Form& f) {
      ASSERT_TRUE(StartedUp(w))
          << w.StatusLines();
      ASSERT_TRUE(RunUntil([&] { return ui_.PendingPosted() == 0; }));
      ready(w, f);
      EXPECT_TRUE(f.UserChoosesMenu(resources::cmd::kQuit));
    });
    ScriptPort();
    ui_.RunModal(w);
    window_.reset();
  }

  // The login from More Functions > "User Mode": the code of `level`
  // (set up by SetUpCode), "Change", "Close". Returns once the window is
  // idle again.
  void ChangeLevel(CQelDlg& w, ui::Form& f, int level) {
    ui_.ScriptModal("User Mode", [level](ui::Form& login) {
      login.UserTypes("code", Code(level));
      login.UserClicks("change");
      login.UserClicks("close");
    });
    ASSERT_TRUE(f.UserChoosesMenu(resources::cmd::kUserMode));
    ASSERT_EQ(w.UserLevel(), level);
    ASSERT_TRUE(RunUntil([&] { return ui_.PendingPosted() == 0 && !w.LinkBusy(); }));
  }
  void SetUpCode(int level) { ASSERT_TRUE(AccessCodes(*settings_).Set(level, Code(level), 8)); }
  static std::string Code(int level) { return "Lv#" + std::to_string(level); }
};

class LevelTable : public LevelRun, public ::testing::WithParamInterface<LevelCase> {
 public:
  LevelTable() : LevelRun(GetParam().generation) {}
};

TEST_P(LevelTable, ReadmeListsTheCommandsTheLevelOpens) {
  const LevelCase& c = GetParam();
  std::string error;
  const std::set<std::string> readme = ReadmeOpen(c.level, GenerationName(c.generation), error);
  ASSERT_EQ(error, "");

  std::set<std::string> open;
  RunAt(c.level, [&](CQelDlg& w, ui::Form&) {
    Reach menu;
    MenuReach(w.MainMenu(), w.MainMenu().Items(), "", menu);
    for (const auto& [path, id] : menu.runs) open.insert(path);
  });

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

// ---- A change of level

struct ChangeCase {
  int from;
  int to;
  sim::Generation generation;
};
void PrintTo(const ChangeCase& c, std::ostream* os) {
  *os << "level " << c.from << " to " << c.to << " " << GenerationName(c.generation);
}

class LevelChange : public LevelRun, public ::testing::WithParamInterface<ChangeCase> {
 public:
  LevelChange() : LevelRun(GetParam().generation) {}
};

TEST_P(LevelChange, LeavesWhatAStartAtTheNewLevelRunsLessWhatTheLevelBeforeDeleted) {
  const ChangeCase& c = GetParam();
  SetUpCode(c.to);
  Reach fresh, before, after;
  RunAt(c.to, [&](CQelDlg& w, ui::Form&) { fresh = ReachOf(w); });
  RunAt(c.from, [&](CQelDlg& w, ui::Form& f) {
    before = ReachOf(w);
    ChangeLevel(w, f, c.to);
    after = ReachOf(w);
    // The expert tools a start at the new level does not open stay shut,
    // whichever way they are asked for.
    for (int id : {resources::cmd::kBsp, resources::cmd::kCcp, resources::cmd::kFactoryDefaultsUser,
                   resources::cmd::kUpdateParamByIndex, resources::cmd::kClearRestoreFlag}) {
      if (std::ranges::find_if(fresh.runs, [id](const auto& run) { return run.second == id; }) == fresh.runs.end()) {
        EXPECT_FALSE(f.UserChoosesMenu(id)) << id;
      }
    }
  });

  std::map<std::string, int> expected;
  for (const auto& [name, id] : fresh.runs) {
    if (!before.deleted.contains(id)) expected[name] = id;
  }
  for (const auto& [name, id] : after.runs) {
    EXPECT_TRUE(expected.contains(name)) << name << ": runs after the change, but not at a start at level " << c.to;
  }
  for (const auto& [name, id] : expected) {
    EXPECT_TRUE(after.runs.contains(name)) << name << ": runs at a start at level " << c.to
                                           << ", but not after the change";
  }
  std::set<int> deleted = before.deleted;
  deleted.insert(fresh.deleted.begin(), fresh.deleted.end());
  EXPECT_EQ(after.deleted, deleted) << "deleted: those of both levels, for the rest of the run";
}

// Down and up on each generation; from a level that deletes items (5) and to
// the level whose layout writes only a handful of items (9).
std::vector<ChangeCase> ChangeCases() {
  std::vector<ChangeCase> cases;
  for (auto g : {sim::Generation::Kavel, sim::Generation::Mirot, sim::Generation::Novar}) {
    for (auto [from, to] : {std::pair{3, 1}, std::pair{1, 3}, std::pair{5, 3}, std::pair{3, 9}}) {
      cases.push_back({from, to, g});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Changes, LevelChange, ::testing::ValuesIn(ChangeCases()), [](const auto& test) {
  return "Level" + std::to_string(test.param.from) + "To" + std::to_string(test.param.to) +
         GenerationName(test.param.generation);
});

}  // namespace

namespace {

class LevelChangeOnNovar : public LevelRun {
 public:
  LevelChangeOnNovar() : LevelRun(sim::Generation::Novar) {}
};

// Windows opened at level 3 ("R&D Expert"), then the level changes to 5
// ("User - NL") and on to 1 ("User - DLL"): what the new level can open in
// some state of the link stays open, the rest is closed as its close box
// closes it (the network-layer console with the windows it opened, and its
// configuration window, whose variant follows the level, at any change);
// what stays shows the new level's controls.
TEST_F(LevelChangeOnNovar, TheToolWindowsTheNewLevelCannotOpenAreClosed) {
  SetUpCode(5);
  SetUpCode(1);
  RunAt(3, [&](CQelDlg& w, ui::Form& f) {
    auto* zvl = ui_.Modeless<DlgZVLMain>();
    ASSERT_NE(zvl, nullptr);
    struct Tool {
      const char* name;
      int command;            // a menu command, or
      const char* button;     // a button of the network-layer console
      ui::Form* window;
      bool openAtFive;
      bool openAtOne;
    } tools[] = {
        {"Debug", resources::cmd::kDebug, nullptr, ui_.Modeless<DlgDb>(), false, false},
        {"Noise Pattern", resources::cmd::kNoisePattern, nullptr, ui_.Modeless<DlgNoisePattern>(), false, false},
        {"ZVL Manager", resources::cmd::kZvlManager, nullptr, zvl, true, false},
        {"ZVL logger", 0, "parsed", &zvl->Logger(), true, false},
        // The experts' network-layer configuration: level 5 gets the users' one.
        {"ZVL configuration", 0, "configuration", &zvl->Config(), false, false},
        {"Remote Firmware Update", resources::cmd::kRemoteFirmwareUpdate, nullptr, ui_.Modeless<UserRemoteDownload>(),
         true, false},
        {"Data Logger", resources::cmd::kDataLogger, nullptr, ui_.Modeless<DlgDataLog>(), true, true},
    };
    for (const Tool& tool : tools) {
      SCOPED_TRACE(tool.name);
      ASSERT_NE(tool.window, nullptr);
      if (tool.command != 0) {
        ASSERT_TRUE(f.UserChoosesMenu(tool.command));
      } else {
        ASSERT_TRUE(zvl->UserClicks(tool.button));
      }
      ASSERT_TRUE(RunUntil([&] { return tool.window->Visible() && ui_.PendingPosted() == 0; }));
    }
    // The remote download's node lists, export and encryption are the
    // experts': level 5's window has none.
    auto* download = ui_.Modeless<UserRemoteDownload>();
    EXPECT_TRUE(download->Ctl("export").Visible());
    ChangeLevel(w, f, 5);
    for (const Tool& tool : tools) EXPECT_EQ(tool.window->Visible(), tool.openAtFive) << tool.name << " at level 5";
    for (const char* name : {"export", "savelists", "loadlist", "encrypted"}) {
      EXPECT_FALSE(download->Ctl(name).Visible()) << name << " shown at level 5";
    }
    ChangeLevel(w, f, 1);
    for (const Tool& tool : tools) EXPECT_EQ(tool.window->Visible(), tool.openAtOne) << tool.name << " at level 1";
  });
}

}  // namespace
