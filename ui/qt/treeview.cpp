/*
 * Mirrors the tree control behind tree_ as Qt items and draws them through a delegate that asks
 * the control for each item's font and colours. Each item stores its handle and items_ maps
 * handles back to items, so both must change together. Rebuild makes the items from the control,
 * Apply carries over one change, and SyncSelection copies the selection. These three run with the
 * widget's signals blocked, so slots connected to it do not see the control's own changes come
 * back.
 */
#include "ui/qt/treeview.h"

#include <QPainter>
#include <QSignalBlocker>
#include <QStyledItemDelegate>

#include <algorithm>

namespace ui::qt {

namespace {

constexpr int kHandleRole = Qt::UserRole + 1;

COLORREF FromQColor(const QColor& c) {
  return Rgb(static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()), static_cast<uint8_t>(c.blue()));
}

// Draws items with the control's look; selected items keep the style's
// selection drawing with the highlight colours.
class LookDelegate : public QStyledItemDelegate {
 public:
  explicit LookDelegate(TreeXWidget& view) : QStyledItemDelegate(&view), view_(view) {}

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    const HTREEITEM handle = index.data(kHandleRole).toUInt();
    const CTreeCtrlX::ItemLook look = view_.Model().Look(handle, view_.ControlFont(), view_.Colours());
    // The option's font is the base, so a look without a face name or height keeps the view's own.
    // The metrics are taken anew because the base class set them for the old font.
    option->font = ToQFont(look.font, option->font);
    option->fontMetrics = QFontMetrics(option->font);
    // Decided by the control's selection, not by the option's State_Selected. The style paints
    // selected rows from the highlight roles, so the look's colours go there.
    if (handle == view_.Model().GetSelectedItem()) {
      option->palette.setColor(QPalette::HighlightedText, ToQColor(look.text));
      option->palette.setColor(QPalette::Highlight, ToQColor(look.background));
    } else {
      option->palette.setColor(QPalette::Text, ToQColor(look.text));
      option->backgroundBrush = QBrush(ToQColor(look.background));
    }
  }

 private:
  TreeXWidget& view_;
};

}  // namespace

// Red is in the low byte, then green, then blue: 0xC08040 gives red 64, green 128, blue 192.
QColor ToQColor(COLORREF color) {
  return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                static_cast<int>((color >> 16) & 0xFF));
}

QFont ToQFont(const LogFont& font, const QFont& base) {
  QFont f = base;
  if (!font.faceName.empty()) f.setFamily(QString::fromStdString(font.faceName));
  // The sign is dropped: -13 and 13 both give 13 pixels, and 0 keeps the base size.
  if (font.height != 0) f.setPixelSize(font.height < 0 ? -font.height : font.height);
  f.setWeight(font.weight >= 700 ? QFont::Bold : (font.weight <= 300 ? QFont::Light : QFont::Normal));
  f.setItalic(font.italic);
  f.setUnderline(font.underline);
  return f;
}

TreeXWidget::TreeXWidget(CTreeCtrlX& tree, QWidget* parent) : QTreeWidget(parent), tree_(tree) {
  setHeaderHidden(true);
  setItemDelegate(new LookDelegate(*this));
  Rebuild();
}

TreeColours TreeXWidget::Colours() const {
  const QPalette& p = palette();
  return {FromQColor(p.color(QPalette::Text)), FromQColor(p.color(QPalette::Base)),
          FromQColor(p.color(QPalette::HighlightedText)), FromQColor(p.color(QPalette::Highlight))};
}

LogFont TreeXWidget::ControlFont() const {
  const QFont& f = font();
  LogFont lf;
  // A font sized in points has pixelSize() -1 and gives 0, which ToQFont takes as "keep the base
  // size"; 13 pixels gives -13.
  lf.height = f.pixelSize() > 0 ? -f.pixelSize() : 0;
  lf.weight = f.bold() ? 700 : 400;
  lf.italic = f.italic();
  lf.underline = f.underline();
  lf.faceName = f.family().toStdString();
  return lf;
}

HTREEITEM TreeXWidget::HandleOf(const QTreeWidgetItem* item) const {
  return item == nullptr ? kNoItem : item->data(0, kHandleRole).toUInt();
}

QTreeWidgetItem* TreeXWidget::Add(HTREEITEM handle, QTreeWidgetItem* parent, int index) {
  auto* item = new QTreeWidgetItem;
  item->setText(0, QString::fromStdString(tree_.GetItemText(handle)));
  item->setData(0, kHandleRole, handle);
  const std::string tip = tree_.GetItemToolTip(handle);
  if (!tip.empty()) item->setToolTip(0, QString::fromStdString(tip));
  if (parent != nullptr) {
    parent->insertChild(index, item);
  } else {
    insertTopLevelItem(index, item);
  }
  items_[handle] = item;
  int i = 0;
  for (HTREEITEM child : tree_.Children(handle)) Add(child, item, i++);
  // An item outside a view cannot be expanded, so this comes after the insertion.
  item->setExpanded(tree_.IsExpanded(handle));
  return item;
}

// Must run while the item and its children still exist, since the handles are read from them.
// Without it ItemOf would return pointers to deleted items.
void TreeXWidget::Forget(QTreeWidgetItem* item) {
  items_.erase(HandleOf(item));
  for (int i = 0; i < item->childCount(); ++i) Forget(item->child(i));
}

QTreeWidgetItem* TreeXWidget::ItemOf(HTREEITEM handle) const {
  auto it = items_.find(handle);
  return it == items_.end() ? nullptr : it->second;
}

void TreeXWidget::Rebuild() {
  const QSignalBlocker block(this);
  clear();
  items_.clear();
  int i = 0;
  for (HTREEITEM root : tree_.Children(kNoItem)) Add(root, nullptr, i++);
  SyncSelection();
}

void TreeXWidget::Apply(const ItemChange& change) {
  const QSignalBlocker block(this);
  QTreeWidgetItem* item = ItemOf(change.item);
  switch (change.kind) {
    case ItemChange::Inserted: {
      const HTREEITEM parent = tree_.GetParentItem(change.item);
      QTreeWidgetItem* parent_item = parent == kNoItem ? nullptr : ItemOf(parent);
      // An item already present, or a parent with no item, means the widget no longer matches the
      // control, so everything is built again.
      if (item != nullptr || (parent != kNoItem && parent_item == nullptr)) return Rebuild();
      const auto& siblings = tree_.Children(parent);
      // The control already holds the new item, so its place there is the index: the third sibling
      // gives 2.
      const int index = static_cast<int>(std::find(siblings.begin(), siblings.end(), change.item) - siblings.begin());
      Add(change.item, parent_item, index);
      return;
    }
    case ItemChange::Removed:
      if (item == nullptr) return;
      Forget(item);
      delete item;  // leaves its parent
      // Qt may choose another current item when the current one is deleted; this returns to the
      // control's choice.
      SyncSelection();
      return;
    case ItemChange::Changed:
      if (item != nullptr) item->setText(0, QString::fromStdString(tree_.GetItemText(change.item)));
      return;
    case ItemChange::Expanded:
      if (item != nullptr) item->setExpanded(tree_.IsExpanded(change.item));
      return;
    case ItemChange::Reset:
      return Rebuild();
  }
}

void TreeXWidget::SyncToolTip(HTREEITEM handle) {
  if (QTreeWidgetItem* item = ItemOf(handle)) item->setToolTip(0, QString::fromStdString(tree_.GetItemToolTip(handle)));
}

void TreeXWidget::ScrollTo(HTREEITEM handle) {
  if (QTreeWidgetItem* item = ItemOf(handle)) scrollToItem(item);
}

void TreeXWidget::SyncSelection() {
  const QSignalBlocker block(this);
  QTreeWidgetItem* found = ItemOf(tree_.GetSelectedItem());
  setCurrentItem(found);
  if (found == nullptr) clearSelection();
  // The delegate colours rows by the control's selection, so they are repainted even where Qt saw
  // no change.
  viewport()->update();
}

}  // namespace ui::qt
