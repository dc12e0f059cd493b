/*
 * Turns a Menu model's node tree into Qt menus and keeps their items in step with it. Filling
 * records the action of each command under its id; a model change looks the node up again by that
 * id and reapplies its state, while a user's pick goes out through the callback.
 */
#include "ui/qt/menuview.h"

#include <functional>

namespace ui::qt {

MenuView::MenuView(Menu& menu, std::function<void(int)> chosen) : menu_(menu), chosen_(std::move(chosen)) {
  menu_.SetObserver(this);
}

MenuView::~MenuView() { menu_.SetObserver(nullptr); }

void MenuView::Fill(QMenuBar* bar) {
  for (const auto& node : menu_.Items()) Add(bar, node);
}

void MenuView::Fill(QMenu* menu) {
  for (const auto& node : menu_.Items()) Add(menu, node);
}

void MenuView::Add(QWidget* parent, const Menu::Node& node) {
  if (node.separator) {
    if (auto* m = qobject_cast<QMenu*>(parent)) m->addSeparator();
    return;
  }
  if (!node.children.empty()) {
    auto* sub = new QMenu(QString::fromStdString(node.text), parent);
    for (const auto& child : node.children) Add(sub, child);
    parent->addAction(sub->menuAction());
    return;
  }
  // "&Connect\tCtrl+C": Qt menus show the part after the tab as the
  // shortcut text; the keys themselves are the window's accelerators.
  auto* action = new QAction(QString::fromStdString(node.text), parent);
  parent->addAction(action);
  const int id = node.id;
  // The slot uses this view, so the view must outlive any pick from the menus it filled.
  QObject::connect(action, &QAction::triggered, action, [this, id] {
    if (chosen_) chosen_(id);
  });
  actions_[id] = action;
  Apply(action, node);
}

void MenuView::Apply(QAction* action, const Menu::Node& node) {
  action->setVisible(!node.deleted);
  // Disabled-not-grayed items look enabled; routing refuses them.
  action->setEnabled(node.state != MenuItemState::Grayed);
  // Comes before setChecked, since only a checkable action shows a mark; once checkable it stays
  // so, and unchecking just clears the mark.
  if (node.checked) action->setCheckable(true);
  action->setChecked(node.checked);
}

void MenuView::MenuChanged(Menu& menu, int id) {
  auto it = actions_.find(id);
  if (it == actions_.end()) return;
  std::function<const Menu::Node*(const std::vector<Menu::Node>&)> find =
      [&](const std::vector<Menu::Node>& nodes) -> const Menu::Node* {
    for (const auto& n : nodes) {
      // Submenu heads and separators have no entry in actions_, so an id they share with a command
      // must not match.
      if (n.children.empty() && !n.separator && n.id == id) return &n;
      if (const Menu::Node* f = find(n.children)) return f;
    }
    return nullptr;
  };
  if (const Menu::Node* node = find(menu.Items())) Apply(it->second, *node);
}

}  // namespace ui::qt
