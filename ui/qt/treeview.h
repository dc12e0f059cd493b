// The Qt face of CTreeCtrlX: a tree widget whose delegate draws each item
// with the control's Look (own colour and font, bold, selection colours).
#pragma once

#include <QTreeWidget>

#include "ui/treectrlx.h"

namespace ui::qt {

class TreeXWidget : public QTreeWidget {
 public:
  explicit TreeXWidget(CTreeCtrlX& tree, QWidget* parent = nullptr);

  CTreeCtrlX& Model() { return tree_; }
  // Rebuilds the items from the control (structure or text changed).
  void Rebuild();
  // Follows the control's selection.
  void SyncSelection();
  HTREEITEM HandleOf(const QTreeWidgetItem* item) const;
  TreeColours Colours() const;
  LogFont ControlFont() const;

 private:
  void Add(HTREEITEM handle, QTreeWidgetItem* parent);
  CTreeCtrlX& tree_;
};

QFont ToQFont(const LogFont& font, const QFont& base);
QColor ToQColor(COLORREF color);

}  // namespace ui::qt
