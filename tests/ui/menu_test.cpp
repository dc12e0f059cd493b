/*
 * Checks item states in a menu, the translation of key chords into command ids, and how a window,
 * a tray icon and a pop-up turn a choice into a command. BarSpec and Accels supply the shared menu
 * and key table; a test that needs them builds its own copy, so state changes do not carry over. A
 * menu choice or key press goes through Window to a handler that records the id in ran, which
 * shows whether the command ran or was refused. The tray test reads the same ran, because the
 * tray's choices reach the window's handlers too.
 */
#include "ui/menu.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ui/form.h"
#include "ui/testui_gtest.h"

namespace {

using namespace ui;
using menu::Item;
using menu::Popup;
using menu::Separator;

// kTrayInit and kTrayExit belong to the tray's pop-up and do not occur in BarSpec.
constexpr int kConnect = 32818, kClearAll = 32822, kQuit = 32824, kSettings = 32825,
              kRestoreFlag = 32897, kAccumulate = 32841, kTrayInit = 32854, kTrayExit = 32855;

// Settings must start grayed, since the first step of the state test expects that. An item given
// no state starts enabled, as the check on kClearAll shows.
MenuSpec BarSpec() {
  return {{Popup("&General", {Item(kConnect, "&Connect\tCtrl+C", MenuItemState::Grayed),
                              Item(kClearAll, "Clear &All\tCtrl+L"), Item(kQuit, "&Quit\tAlt+X")}),
           Popup("&Node Configuration",
                 {Item(kSettings, "&Settings\tCtrl+S", MenuItemState::Grayed), Separator(),
                  Item(kRestoreFlag, "Clear Restore to Default Flag", MenuItemState::Grayed)}),
           Popup("&Transmitter", {Item(kAccumulate, "&Accumulate")})}};
}

// The chords repeat the text after the tab in BarSpec's labels, so a changed chord has to be
// changed in both places.
AcceleratorTable Accels() {
  return AcceleratorTable{{"Ctrl+C", kConnect}, {"Ctrl+L", kClearAll}, {"Alt+X", kQuit},
                          {"Ctrl+S", kSettings}};
}

TEST(MenuState, OperationsAndTheirQueries) {
  using S = MenuItemState;
  // accepted is what the operation returns; state is nullopt once the item is deleted.
  struct Step {
    const char* what;
    std::function<bool(Menu&)> op;
    bool accepted;
    std::optional<S> state;
    bool deleted;
    bool canRun;
  };
  // The steps run on one menu, so each starts from the state the last one left. After "delete"
  // nothing brings the item back: Enable, Check and a second Delete all return false.
  const std::vector<Step> steps = {
      {"resource state", [](Menu&) { return true; }, true, S::Grayed, false, false},
      {"enable", [](Menu& m) { return m.Enable(kSettings); }, true, S::Enabled, false, true},
      {"disable without graying", [](Menu& m) { return m.DisableNoGray(kSettings); }, true, S::DisabledNoGray,
       false, false},
      {"gray", [](Menu& m) { return m.Gray(kSettings); }, true, S::Grayed, false, false},
      {"enable again", [](Menu& m) { return m.SetState(kSettings, S::Enabled); }, true, S::Enabled, false, true},
      {"delete", [](Menu& m) { return m.Delete(kSettings); }, true, std::nullopt, true, false},
      {"enable after delete", [](Menu& m) { return m.Enable(kSettings); }, false, std::nullopt, true, false},
      {"check after delete", [](Menu& m) { return m.Check(kSettings, true); }, false, std::nullopt, true, false},
      {"delete again", [](Menu& m) { return m.Delete(kSettings); }, false, std::nullopt, true, false},
  };
  Menu bar(BarSpec());
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(s.op(bar), s.accepted);
    EXPECT_EQ(bar.State(kSettings), s.state);
    EXPECT_EQ(bar.IsDeleted(kSettings), s.deleted);
    EXPECT_EQ(bar.CanRun(kSettings), s.canRun);
    // Contains stays true even after the delete: the menu still knows the id, and IsDeleted tells
    // the difference.
    EXPECT_TRUE(bar.Contains(kSettings));
  }
  EXPECT_FALSE(bar.IsChecked(kSettings));
  EXPECT_EQ(bar.State(kClearAll), S::Enabled);  // its neighbour is untouched
}

TEST(MenuState, UnknownIdsAndPopupsAreNotItems) {
  Menu bar(BarSpec());
  EXPECT_FALSE(bar.Enable(12345));
  EXPECT_FALSE(bar.Contains(0));  // pop-ups and separators carry id 0
  EXPECT_FALSE(bar.Gray(0));
  // A deleted item also has the state nullopt, so State alone cannot tell a deleted item from an
  // unknown id.
  EXPECT_EQ(bar.State(12345), std::nullopt);
}

TEST(MenuState, CheckMarksToggle) {
  Menu bar(BarSpec());
  EXPECT_TRUE(bar.Check(kAccumulate, true));
  EXPECT_TRUE(bar.IsChecked(kAccumulate));
  bar.Check(kAccumulate, false);
  EXPECT_FALSE(bar.IsChecked(kAccumulate));
}

TEST(Accelerators, ChordsNormalizeAndTranslate) {
  // Modifiers come out in the order Ctrl, Alt, Shift, however they were typed: "Shift+Alt+Ctrl+x"
  // becomes "Ctrl+Alt+Shift+X". A chord without a key, an unknown modifier, F13 or two letters
  // after the modifier gives nullopt.
  const std::vector<std::pair<const char*, std::optional<std::string>>> keys = {
      {"Ctrl+C", "Ctrl+C"}, {"ctrl+c", "Ctrl+C"}, {"Shift+Alt+Ctrl+x", "Ctrl+Alt+Shift+X"},
      {"F5", "F5"},         {"Ctrl+F12", "Ctrl+F12"}, {"esc", "Esc"},
      {"Ctrl+", std::nullopt}, {"Hyper+C", std::nullopt}, {"F13", std::nullopt}, {"Ctrl+CC", std::nullopt},
      {"", std::nullopt}};
  for (const auto& [text, want] : keys) EXPECT_EQ(NormalizeKeys(text), want) << text;

  const AcceleratorTable table = Accels();
  EXPECT_TRUE(table.Valid());
  // The lookup ignores case as well, so the typed "ctrl+l" finds the entry written "Ctrl+L".
  EXPECT_EQ(table.Translate("ctrl+l"), kClearAll);
  EXPECT_EQ(table.Translate("Alt+X"), kQuit);
  EXPECT_EQ(table.Translate("Ctrl+X"), std::nullopt);
  const AcceleratorTable bad{{"Ctrl+Ü", 1}};
  EXPECT_FALSE(bad.Valid());
}

// The window's one routing function refuses items that cannot run, whatever
// the source, and runs the others.
class Window : public Form {
 public:
  // The form works on the caller's bar rather than a copy: states changed after construction
  // decide what runs. The bar must therefore live as long as the window uses it.
  explicit Window(Menu& bar) : Form(FormSpec{"Main", lay::Col({lay::Edit("log")})}) {
    SetMenu(&bar);
    SetAccelerators(&accels_);
    // id is captured by value, so each handler records its own command.
    for (int id : {kConnect, kClearAll, kQuit, kSettings, kRestoreFlag, kTrayInit, kTrayExit}) {
      OnCommand(id, [this, id] { ran.push_back(id); });
    }
  }
  std::vector<int> ran;

 private:
  AcceleratorTable accels_ = Accels();
};

TEST(CommandRouting, ItemsThatCannotRunAreRefusedFromMenuAndKeys) {
  Menu bar(BarSpec());
  Window window(bar);
  bar.Enable(kSettings);
  // The item was enabled just before, so the refusal of Ctrl+S below comes from the deletion and
  // not from the grayed start.
  bar.Delete(kSettings);
  bar.DisableNoGray(kRestoreFlag);
  struct Case {
    const char* what;
    std::function<bool()> act;
    bool runs;
  };
  const std::vector<Case> cases = {
      {"enabled item", [&] { return window.UserChoosesMenu(kClearAll); }, true},
      {"accelerator of an enabled item", [&] { return window.UserPressesKey("Ctrl+L"); }, true},
      {"grayed item", [&] { return window.UserChoosesMenu(kConnect); }, false},
      {"accelerator of a grayed item", [&] { return window.UserPressesKey("Ctrl+C"); }, false},
      {"accelerator of a deleted item", [&] { return window.UserPressesKey("Ctrl+S"); }, false},
      {"disabled but not grayed", [&] { return window.UserChoosesMenu(kRestoreFlag); }, false},
      {"key without accelerator", [&] { return window.UserPressesKey("Ctrl+Q"); }, false},
      {"code route ignores menu state", [&] { return window.RouteCommand(kConnect, CommandSource::Code); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared for each case, so the size checked below counts only this case's commands.
    window.ran.clear();
    EXPECT_EQ(c.act(), c.runs);
    EXPECT_EQ(window.ran.size(), c.runs ? 1u : 0u);
  }
}

TEST(TrayIcon, TipPopupAndDoubleClick) {
  GTestUi ui;
  Menu bar(BarSpec());
  Window window(bar);
  TrayIcon tray(window,
                MenuSpec{{Item(kTrayInit, "Init", MenuItemState::Grayed), Item(32856, "Restore"), Item(kTrayExit, "Exit")}});
  ui.AttachTray(tray);
  int restored = 0;
  tray.OnDoubleClick([&] { ++restored; });

  EXPECT_FALSE(tray.UserChooses(kTrayExit));  // not in the tray yet
  tray.Add("Lintrova - Not Connected");
  tray.SetTip("Lintrova - COM3, NetID: 1, NodeID: 2");
  EXPECT_FALSE(tray.UserChooses(kTrayInit));  // grayed while the start-up runs
  tray.Popup().Enable(kTrayInit);
  EXPECT_TRUE(tray.UserChooses(kTrayInit));
  tray.UserDoubleClicks();
  // Once the icon is removed, the second double-click has no effect and restored stays at 1.
  tray.Remove();
  tray.UserDoubleClicks();

  EXPECT_EQ(window.ran, std::vector<int>{kTrayInit});
  EXPECT_EQ(restored, 1);
  const auto& log = ui.Shown();
  // Only adding, changing the tip and removing leave entries; the choices and double-clicks add
  // none.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].kind, ShownKind::TrayAdded);
  EXPECT_EQ(log[1].kind, ShownKind::TrayTip);
  EXPECT_EQ(log[1].title, "Lintrova - COM3, NetID: 1, NodeID: 2");
  EXPECT_EQ(log[2].kind, ShownKind::TrayRemoved);
  // Detached while both objects still exist; tray is declared later and so is destroyed before ui.
  ui.DetachTray(tray);
}

TEST(PopupMenu, TheAnsweredChoiceComesBack) {
  GTestUi ui;
  Menu popup(MenuSpec{{Item(kTrayInit, "Init"), Item(kTrayExit, "Exit")}});
  // The answer is queued first, since TrackPopupMenu returns the choice at once instead of waiting
  // for a user.
  ui.ExpectPopupChoice(kTrayExit);
  EXPECT_EQ(ui.TrackPopupMenu(popup, {100, 200}), kTrayExit);
  EXPECT_EQ(ui.Shown(ShownKind::Popup)[0]->where, (Point{100, 200}));
}

}  // namespace
