// The command vocabulary the gating works on: every command a layout or the
// busy overlay names is an item of the menu bar, every accelerator runs the
// item whose text shows its keys, and the tray's commands are its own.
#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "resources/main_window.h"
#include "resources/menus.h"
#include "ui/menu.h"

namespace {

namespace cmd = resources::cmd;
using resources::gating::kAllLayouts;

void Shortcuts(const std::vector<ui::Menu::Node>& nodes, std::vector<std::pair<int, std::string>>& out) {
  for (const auto& n : nodes) {
    const auto tab = n.text.find('\t');
    if (n.id != 0 && tab != std::string::npos) out.emplace_back(n.id, n.text.substr(tab + 1));
    Shortcuts(n.children, out);
  }
}

TEST(GatingVocabulary, EveryGatedCommandIsAMenuBarItem) {
  const ui::Menu menu(resources::MainMenu());
  std::set<int> gated(resources::gating::BusyOverlayGrayed().begin(), resources::gating::BusyOverlayGrayed().end());
  for (auto layout : kAllLayouts) {
    for (int level = 0; level <= 10; ++level) {
      for (uint8_t generation : {0, 1, 2}) {
        for (const auto& step : resources::gating::LayoutGates(layout, level, generation)) gated.insert(step.command);
      }
    }
  }
  for (int id : gated) EXPECT_TRUE(menu.Contains(id)) << id;

  // Only these items are left to their own commands: no layout touches them.
  const std::set<int> ungated = {cmd::kDisconnect, cmd::kConnect,   cmd::kClearAll, cmd::kQuit,
                                 cmd::kTxClear,    cmd::kAccumulate, cmd::kRxClear,  cmd::kHexView,
                                 cmd::kShowRxWindow, cmd::kUserMode};
  std::vector<int> all;
  for (const auto& popup : menu.Items()) {
    for (const auto& item : popup.children) {
      if (item.id != 0) all.push_back(item.id);
    }
  }
  for (int id : all) EXPECT_NE(gated.count(id) != 0, ungated.count(id) != 0) << id;
  // A change of level sets back exactly the gated items: the connection
  // commands and the check marks keep what their handlers gave them.
  const auto& reset = resources::gating::LevelGatedCommands();
  EXPECT_EQ(std::set<int>(reset.begin(), reset.end()), gated);
}

TEST(GatingVocabulary, EachAcceleratorRunsTheItemThatShowsItsKeys) {
  const ui::Menu menu(resources::MainMenu());
  const ui::AcceleratorTable table = resources::MainAccelerators();
  ASSERT_TRUE(table.Valid());
  std::vector<std::pair<int, std::string>> shortcuts;
  Shortcuts(menu.Items(), shortcuts);
  EXPECT_EQ(shortcuts.size(), table.Entries().size());
  for (const auto& [id, keys] : shortcuts) {
    SCOPED_TRACE(keys);
    EXPECT_EQ(table.Translate(keys), id);
  }
}

// The icon's pop-up shows its three commands themselves, with no pop-up
// level above them.
TEST(GatingVocabulary, TrayMenuHoldsInitRestoreAndExit) {
  const ui::Menu tray(resources::TrayMenu());
  struct Item {
    int id;
    const char* text;
  } items[] = {{cmd::kTrayInit, "Init"}, {cmd::kTrayRestore, "Restore"}, {cmd::kTrayExit, "Exit"}};
  ASSERT_EQ(tray.Items().size(), std::size(items));
  for (std::size_t i = 0; i < std::size(items); ++i) {
    const ui::Menu::Node& node = tray.Items()[i];
    EXPECT_EQ(node.id, items[i].id) << items[i].text;
    EXPECT_EQ(node.text, items[i].text);
    EXPECT_TRUE(node.children.empty()) << items[i].text;
  }
  EXPECT_EQ(tray.State(cmd::kTrayInit), ui::MenuItemState::Grayed) << "enabled once the start-up attempt ended";
}

}  // namespace
