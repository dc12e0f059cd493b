#include "ui/qt/treeview.h"

#include <QPainter>
#include <QSignalBlocker>
#include <QStyledItemDelegate>

#include <functional>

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
    option->font = ToQFont(look.font, option->font);
    option->fontMetrics = QFontMetrics(option->font);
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

QColor ToQColor(COLORREF color) {
  return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                static_cast<int>((color >> 16) & 0xFF));
}

QFont ToQFont(const LogFont& font, const QFont& base) {
  QFont f = base;
  if (!font.faceName.empty()) f.setFamily(QString::fromStdString(font.faceName));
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

void TreeXWidget::Add(HTREEITEM handle, QTreeWidgetItem* parent) {
  auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
  item->setText(0, QString::fromStdString(tree_.GetItemText(handle)));
  item->setData(0, kHandleRole, handle);
  for (HTREEITEM child : tree_.Children(handle)) Add(child, item);
  item->setExpanded(tree_.IsExpanded(handle));
}

void TreeXWidget::Rebuild() {
  const QSignalBlocker block(this);
  clear();
  for (HTREEITEM root : tree_.Children(kNoItem)) Add(root, nullptr);
  SyncSelection();
}

void TreeXWidget::SyncSelection() {
  const QSignalBlocker block(this);
  const HTREEITEM selected = tree_.GetSelectedItem();
  QTreeWidgetItem* found = nullptr;
  std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) {
    if (found != nullptr) return;
    if (HandleOf(item) == selected) found = item;
    for (int i = 0; i < item->childCount(); ++i) walk(item->child(i));
  };
  for (int i = 0; selected != kNoItem && i < topLevelItemCount(); ++i) walk(topLevelItem(i));
  setCurrentItem(found);
  if (found == nullptr) clearSelection();
  viewport()->update();
}

}  // namespace ui::qt
