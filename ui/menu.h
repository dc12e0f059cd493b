// Menus, accelerators and the tray icon as data with state.
//
// A menu (a bar or a pop-up) is described by MenuSpec (resources/ holds the
// descriptions) and lives as a Menu, whose items the window changes by
// command id:
//   Enable         enabled
//   Gray           grayed and disabled
//   DisableNoGray  disabled but drawn as enabled
//   Delete         removed for good: the item is not shown, and Enable, Gray,
//                  DisableNoGray and Check on it do nothing from then on
//   Check          check mark on or off
// An item can be run only while it is enabled and not deleted (CanRun);
// Form::RouteCommand applies that to menu clicks and accelerators.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace ui {

class Form;

enum class MenuItemState : uint8_t { Enabled, Grayed, DisabledNoGray };

struct MenuItemSpec {
  int id = 0;                          // command id; 0 for pop-ups and separators
  std::string text;                    // '&' marks the mnemonic, '\t' the shortcut text
  MenuItemState state = MenuItemState::Enabled;
  bool checked = false;
  bool separator = false;
  std::vector<MenuItemSpec> children;  // a pop-up when not empty
};

struct MenuSpec {
  std::vector<MenuItemSpec> items;     // the bar's pop-ups, or a pop-up's items
};

namespace menu {
MenuItemSpec Item(int id, std::string text, MenuItemState state = MenuItemState::Enabled,
                  bool checked = false);
MenuItemSpec Popup(std::string text, std::initializer_list<MenuItemSpec> items);
MenuItemSpec Separator();
}  // namespace menu

class Menu;

class MenuObserver {
 public:
  // `id` is the command whose item changed.
  virtual void MenuChanged(Menu& menu, int id) = 0;

 protected:
  virtual ~MenuObserver() = default;
};

class Menu {
 public:
  struct Node {
    int id = 0;
    std::string text;
    MenuItemState state = MenuItemState::Enabled;
    bool checked = false;
    bool separator = false;
    bool deleted = false;
    std::vector<Node> children;
  };

  explicit Menu(const MenuSpec& spec);
  Menu(const Menu&) = delete;
  Menu& operator=(const Menu&) = delete;

  // Each returns false (and changes nothing) for an unknown or deleted id.
  bool Enable(int id);
  bool Gray(int id);
  bool DisableNoGray(int id);
  bool Delete(int id);
  bool Check(int id, bool checked);
  // Writes one of the three states, as layout tables do.
  bool SetState(int id, MenuItemState state);

  bool Contains(int id) const;  // deleted items included
  std::optional<MenuItemState> State(int id) const;  // nullopt: unknown or deleted
  bool IsDeleted(int id) const;
  bool IsChecked(int id) const;
  bool CanRun(int id) const;

  const std::vector<Node>& Items() const { return items_; }
  void SetObserver(MenuObserver* observer) { observer_ = observer; }

 private:
  Node* Find(int id);
  const Node* Find(int id) const;
  Node* Live(int id);
  void Changed(int id);

  std::vector<Node> items_;
  MenuObserver* observer_ = nullptr;
};

// Key chord text: modifiers "Ctrl+", "Alt+", "Shift+" (in any order and
// case) and one key: a letter, a digit, F1 to F12, or Esc, Enter, Del, Ins,
// Tab, Space. Canonical form: "Ctrl+Alt+Shift+K" order, upper-case key.
std::optional<std::string> NormalizeKeys(const std::string& keys);

struct Accelerator {
  std::string keys;  // as above
  int command = 0;
};

class AcceleratorTable {
 public:
  AcceleratorTable() = default;
  // Entries whose keys do not parse are refused: Valid() tells.
  explicit AcceleratorTable(std::initializer_list<Accelerator> entries);
  explicit AcceleratorTable(const std::vector<Accelerator>& entries);
  bool Valid() const { return invalid_.empty(); }
  const std::vector<std::string>& InvalidKeys() const { return invalid_; }
  // Command of the chord, or nullopt.
  std::optional<int> Translate(const std::string& keys) const;
  const std::vector<Accelerator>& Entries() const { return entries_; }

 private:
  void Add(const Accelerator& entry);
  std::vector<Accelerator> entries_;  // canonical keys
  std::vector<std::string> invalid_;
};

class TrayIcon;

class TrayObserver {
 public:
  virtual void TrayChanged(TrayIcon& tray) = 0;

 protected:
  virtual ~TrayObserver() = default;
};

// The notification-area icon: tip text, pop-up menu, and the window whose
// RouteCommand runs the pop-up's commands.
class TrayIcon {
 public:
  TrayIcon(Form& owner, const MenuSpec& popup);
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  void Add(const std::string& tip);
  void SetTip(const std::string& tip);
  void Remove();
  bool Shown() const { return shown_; }
  const std::string& Tip() const { return tip_; }
  Menu& Popup() { return popup_; }
  Form& Owner() { return owner_; }

  // Run on a double click of the icon.
  void OnDoubleClick(std::function<void()> handler) { double_click_ = std::move(handler); }

  // User input, from the renderer or a test script.
  void UserDoubleClicks();
  // Runs a pop-up command through the owner when the item can run.
  bool UserChooses(int id);

  void SetObserver(TrayObserver* observer) { observer_ = observer; }

 private:
  void Changed();
  Form& owner_;
  Menu popup_;
  std::string tip_;
  bool shown_ = false;
  std::function<void()> double_click_;
  TrayObserver* observer_ = nullptr;
};

}  // namespace ui
