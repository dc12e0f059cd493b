/*
 * Turns menu descriptions into a tree of live items, changes those items by command id, and
 * matches key chords to commands. Build copies a description once, when a Menu is made; after that
 * the setters look items up through Live, the queries through Find, and a real change reaches the
 * observer through Changed. Accelerator entries and looked-up chords both pass NormalizeKeys, so a
 * plain string comparison decides a match. The tray icon holds a Menu of its own and asks its
 * CanRun before it hands a chosen command to the owner form.
 */
#include "ui/menu.h"

#include <cctype>

#include "ui/form.h"
#include "ui/guithread.h"

namespace ui {

namespace menu {
MenuItemSpec Item(int id, std::string text, MenuItemState state, bool checked) {
  MenuItemSpec s;
  s.id = id;
  s.text = std::move(text);
  s.state = state;
  s.checked = checked;
  return s;
}

// Leaves id at 0: Find refuses 0 and FindIn passes over a node with children, so a pop-up itself
// cannot be changed by id.
MenuItemSpec Popup(std::string text, std::initializer_list<MenuItemSpec> items) {
  MenuItemSpec s;
  s.text = std::move(text);
  s.children.assign(items.begin(), items.end());
  return s;
}

MenuItemSpec Separator() {
  MenuItemSpec s;
  s.separator = true;
  return s;
}
}  // namespace menu

namespace {

Menu::Node Build(const MenuItemSpec& spec) {
  Menu::Node n;
  n.id = spec.id;
  n.text = spec.text;
  n.state = spec.state;
  n.checked = spec.checked;
  n.separator = spec.separator;
  for (const auto& child : spec.children) n.children.push_back(Build(child));
  return n;
}

template <class NodeT>
NodeT* FindIn(std::vector<NodeT>& nodes, int id) {
  for (auto& n : nodes) {
    // Only a childless node that is no separator can match. The search runs depth first in menu
    // order, so of two items with the same id the first is found.
    if (!n.separator && n.children.empty() && n.id == id) return &n;
    if (NodeT* found = FindIn(n.children, id)) return found;
  }
  return nullptr;
}

}  // namespace

// All nodes are added here; later calls change a node's fields but not the vectors, so pointers
// from Find stay valid as long as the menu lives.
Menu::Menu(const MenuSpec& spec) {
  for (const auto& item : spec.items) items_.push_back(Build(item));
}

Menu::Node* Menu::Find(int id) { return id == 0 ? nullptr : FindIn(items_, id); }

const Menu::Node* Menu::Find(int id) const {
  return const_cast<Menu*>(this)->Find(id);
}

// The setters' lookup: unlike Find it hides a deleted item, which stays in the tree so that
// Contains and IsDeleted still see it.
Menu::Node* Menu::Live(int id) {
  Node* n = Find(id);
  return (n == nullptr || n->deleted) ? nullptr : n;
}

void Menu::Changed(int id) {
  MEDRANA_ASSERT_GUI_THREAD();
  if (observer_ != nullptr) observer_->MenuChanged(*this, id);
}

bool Menu::SetState(int id, MenuItemState state) {
  Node* n = Live(id);
  if (n == nullptr) return false;
  // Writing the state an item already has returns true but sends the observer nothing.
  if (n->state != state) {
    n->state = state;
    Changed(id);
  }
  return true;
}

bool Menu::Enable(int id) { return SetState(id, MenuItemState::Enabled); }
bool Menu::Gray(int id) { return SetState(id, MenuItemState::Grayed); }
bool Menu::DisableNoGray(int id) { return SetState(id, MenuItemState::DisabledNoGray); }

bool Menu::Delete(int id) {
  Node* n = Live(id);
  if (n == nullptr) return false;
  n->deleted = true;
  Changed(id);
  return true;
}

bool Menu::Check(int id, bool checked) {
  Node* n = Live(id);
  if (n == nullptr) return false;
  if (n->checked != checked) {
    n->checked = checked;
    Changed(id);
  }
  return true;
}

bool Menu::Contains(int id) const { return Find(id) != nullptr; }

std::optional<MenuItemState> Menu::State(int id) const {
  const Node* n = Find(id);
  if (n == nullptr || n->deleted) return std::nullopt;
  return n->state;
}

bool Menu::IsDeleted(int id) const {
  const Node* n = Find(id);
  return n != nullptr && n->deleted;
}

bool Menu::IsChecked(int id) const {
  const Node* n = Find(id);
  return n != nullptr && !n->deleted && n->checked;
}

// An unknown or deleted id gives nullopt, which compares unequal to Enabled, so it cannot run
// either.
bool Menu::CanRun(int id) const { return State(id) == MenuItemState::Enabled; }

// ---- Key chords -------------------------------------------------------------

std::optional<std::string> NormalizeKeys(const std::string& keys) {
  bool ctrl = false, alt = false, shift = false;
  std::string key;
  std::size_t start = 0;
  // Text before a '+' must be a modifier; what follows the last '+' is the key. "shift+ctrl+f5"
  // sets shift, then ctrl, then the key F5, and comes out as "Ctrl+Shift+F5". "Ctrl+" leaves an
  // empty key, which is refused below.
  while (start <= keys.size()) {
    std::size_t plus = keys.find('+', start);
    // A trailing "+" as the key itself is not supported; "Ctrl++" fails.
    std::string part = keys.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
    for (auto& c : part) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (plus == std::string::npos) {
      key = part;
      break;
    }
    if (part == "CTRL") {
      ctrl = true;
    } else if (part == "ALT") {
      alt = true;
    } else if (part == "SHIFT") {
      shift = true;
    } else {
      return std::nullopt;
    }
    start = plus + 1;
  }
  static const char* const kNamed[] = {"ESC", "ENTER", "DEL", "INS", "TAB", "SPACE"};
  bool ok = key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0]));
  if (!ok && key.size() >= 2 && key[0] == 'F') {
    const std::string num = key.substr(1);
    // The digit and length tests must come first: stoi throws on text without a number, such as
    // the "X" of "FX". "F12" passes, "F13" does not.
    ok = num.find_first_not_of("0123456789") == std::string::npos && num.size() <= 2 &&
         std::stoi(num) >= 1 && std::stoi(num) <= 12;
  }
  for (const char* named : kNamed) ok = ok || key == named;
  if (!ok) return std::nullopt;
  std::string out;
  if (ctrl) out += "Ctrl+";
  if (alt) out += "Alt+";
  if (shift) out += "Shift+";
  if (key.size() > 1 && key[0] != 'F') {  // Esc, Enter, ...: capitalised word
    for (std::size_t i = 1; i < key.size(); ++i) {
      key[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(key[i])));
    }
  }
  return out + key;
}

AcceleratorTable::AcceleratorTable(std::initializer_list<Accelerator> entries) {
  for (const auto& e : entries) Add(e);
}

AcceleratorTable::AcceleratorTable(const std::vector<Accelerator>& entries) {
  for (const auto& e : entries) Add(e);
}

void AcceleratorTable::Add(const Accelerator& entry) {
  auto keys = NormalizeKeys(entry.keys);
  if (!keys) {
    invalid_.push_back(entry.keys);
    return;
  }
  entries_.push_back({*keys, entry.command});
}

std::optional<int> AcceleratorTable::Translate(const std::string& keys) const {
  auto normal = NormalizeKeys(keys);
  if (!normal) return std::nullopt;
  // Entries keep the order they were added in and the first match wins, so a later entry with the
  // same chord is not reached.
  for (const auto& e : entries_) {
    if (e.keys == *normal) return e.command;
  }
  return std::nullopt;
}

// ---- Tray icon --------------------------------------------------------------

TrayIcon::TrayIcon(Form& owner, const MenuSpec& popup) : owner_(owner), popup_(popup) {}

void TrayIcon::Changed() {
  MEDRANA_ASSERT_GUI_THREAD();
  if (observer_ != nullptr) observer_->TrayChanged(*this);
}

// Notifies even when the icon is already shown, so a second call acts as a change of tip.
void TrayIcon::Add(const std::string& tip) {
  tip_ = tip;
  shown_ = true;
  Changed();
}

// While the icon is not shown the tip is only stored, and the next Add replaces it.
void TrayIcon::SetTip(const std::string& tip) {
  tip_ = tip;
  if (shown_) Changed();
}

void TrayIcon::Remove() {
  if (!shown_) return;
  shown_ = false;
  Changed();
}

void TrayIcon::UserDoubleClicks() {
  if (shown_ && double_click_) double_click_();
}

bool TrayIcon::UserChooses(int id) {
  if (!shown_ || !popup_.CanRun(id)) return false;
  return owner_.RouteCommand(id, CommandSource::Tray);
}

}  // namespace ui
