// Qt menus built from a Menu model and kept in step with its item states.
#pragma once

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <functional>
#include <unordered_map>

#include "ui/menu.h"

namespace ui::qt {

class MenuView : private MenuObserver {
 public:
  // `chosen` runs with the command id when the user picks an item.
  MenuView(Menu& menu, std::function<void(int)> chosen);
  ~MenuView();
  MenuView(const MenuView&) = delete;
  MenuView& operator=(const MenuView&) = delete;

  void Fill(QMenuBar* bar);
  void Fill(QMenu* menu);

 private:
  void Add(QWidget* parent, const Menu::Node& node);
  void Apply(QAction* action, const Menu::Node& node);
  void MenuChanged(Menu& menu, int id) override;

  Menu& menu_;
  std::function<void(int)> chosen_;
  std::unordered_map<int, QAction*> actions_;
};

}  // namespace ui::qt
