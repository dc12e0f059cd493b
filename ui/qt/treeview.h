// The Qt face of CTreeCtrlX: a tree widget whose delegate draws each item
// with the control's Look (own colour and font, bold, selection colours).
#pragma once

#include <QTreeWidget>

#include <unordered_map>

#include "ui/treectrlx.h"

namespace ui::qt {

class TreeXWidget : public QTreeWidget {
 public:
  explicit TreeXWidget(CTreeCtrlX& tree, QWidget* parent = nullptr);

  CTreeCtrlX& Model() { return tree_; }
  // Rebuilds the items from the control.
  void Rebuild();
  // One item inserted, removed, renamed or opened; its tooltip; scroll to it.
  void Apply(const ItemChange& change);
  void SyncToolTip(HTREEITEM handle);
  void ScrollTo(HTREEITEM handle);
  QTreeWidgetItem* ItemOf(HTREEITEM handle) const;
  // Follows the control's selection.
  void SyncSelection();
  HTREEITEM HandleOf(const QTreeWidgetItem* item) const;
  TreeColours Colours() const;
  LogFont ControlFont() const;

 private:
  QTreeWidgetItem* Add(HTREEITEM handle, QTreeWidgetItem* parent, int index);
  void Forget(QTreeWidgetItem* item);
  CTreeCtrlX& tree_;
  std::unordered_map<HTREEITEM, QTreeWidgetItem*> items_;
};

QFont ToQFont(const LogFont& font, const QFont& base);
QColor ToQColor(COLORREF color);

}  // namespace ui::qt
