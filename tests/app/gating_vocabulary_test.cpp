// The command vocabulary the gating works on: every command a layout or the
// busy overlay names is an item of the menu bar, every accelerator runs the
// item whose text shows its keys, and the tray's commands are its own.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "resources/main_window.h"
#include "resources/menus.h"
#include "ui/menu.h"

namespace {

namespace cmd = resources::cmd;
using resources::gating::kAllLayouts;

const ui::Menu::Node* Find(const std::vector<ui::Menu::Node>& nodes, int id) {
  for (const auto& n : nodes) {
    if (n.id == id) return &n;
    if (const auto* found = Find(n.children, id)) return found;
  }
  return nullptr;
}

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

TEST(GatingVocabulary, TrayMenuHoldsInitRestoreAndExit) {
  const ui::Menu tray(resources::TrayMenu());
  struct Item {
    int id;
    const char* text;
  } items[] = {{cmd::kTrayInit, "Init"}, {cmd::kTrayRestore, "Restore"}, {cmd::kTrayExit, "Exit"}};
  for (const Item& item : items) {
    const auto* node = Find(tray.Items(), item.id);
    ASSERT_NE(node, nullptr) << item.text;
    EXPECT_EQ(node->text, item.text);
  }
  EXPECT_EQ(tray.State(cmd::kTrayInit), ui::MenuItemState::Grayed) << "enabled once the start-up attempt ended";
}

}  // namespace
