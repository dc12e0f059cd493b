#include "ui/qt/widgets_more.h"

#include <QComboBox>
#include <QHeaderView>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextCursor>
#include <QTreeWidget>

#include <algorithm>

#include "ui/qt/treeview.h"

namespace ui::qt {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

void FillRow(QTreeWidgetItem& item, const ListView& list, int row, int only_column) {
  const auto& cells = list.Row(row);
  const int columns = static_cast<int>(list.Columns().size());
  for (int col = 0; col < static_cast<int>(cells.size()); ++col) {
    if (only_column >= 0 && col != only_column) continue;
    item.setText(col, Q(cells[static_cast<std::size_t>(col)]));
    if (col < columns) item.setTextAlignment(col, ToAlign(list.Columns()[static_cast<std::size_t>(col)].align));
  }
}

}  // namespace

Qt::Alignment ToAlign(Align a) {
  switch (a) {
    case Align::Right: return Qt::AlignRight | Qt::AlignVCenter;
    case Align::Center: return Qt::AlignCenter;
    case Align::Left: break;
  }
  return Qt::AlignLeft | Qt::AlignVCenter;
}

QColor ToQColorOrInvalid(COLORREF color) { return color == kNoColor ? QColor() : ToQColor(color); }

// ---- ImageView ----------------------------------------------------------------

ImageView::ImageView(ImageControl& image, QWidget* parent) : QWidget(parent), image_(image) {
  setMouseTracking(true);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  Reload();
}

void ImageView::Reload() {
  const int w = image_.Width(), h = image_.Height();
  if (picture_.width() != w || picture_.height() != h) {
    picture_ = QImage(std::max(w, 1), std::max(h, 1), QImage::Format_RGB32);
    picture_.fill(Qt::black);
    updateGeometry();
  }
  const auto& pixels = image_.Pixels();
  for (int y = 0; y < h; ++y) {
    auto* line = reinterpret_cast<QRgb*>(picture_.scanLine(y));
    const COLORREF* src = pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
    for (int x = 0; x < w; ++x) {
      const COLORREF c = src[x];
      line[x] = qRgb(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
    }
  }
  update();
}

QSize ImageView::sizeHint() const { return QSize(std::max(image_.Width(), 16), std::max(image_.Height(), 16)); }

Point ImageView::PixelAt(QPoint at) const {
  if (width() <= 0 || height() <= 0) return {-1, -1};
  return {at.x() * std::max(image_.Width(), 1) / width(), at.y() * std::max(image_.Height(), 1) / height()};
}

void ImageView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(rect(), picture_);
}

void ImageView::mouseMoveEvent(QMouseEvent* event) {
  if (mouse_) mouse_(PixelAt(event->position().toPoint()), false);
}

void ImageView::mousePressEvent(QMouseEvent* event) {
  if (mouse_ && event->button() == Qt::LeftButton) mouse_(PixelAt(event->position().toPoint()), true);
}

// ---- RichTextView ---------------------------------------------------------------

RichTextView::RichTextView(RichText& text, QWidget* parent) : QTextEdit(parent), text_(text) {
  setReadOnly(true);
  setLineWrapMode(QTextEdit::NoWrap);
  Reload();
}

void RichTextView::Reload() {
  clear();
  AppendFrom(0);
}

void RichTextView::AppendFrom(int first) {
  QTextCursor end(document());
  end.movePosition(QTextCursor::End);
  const auto& runs = text_.Runs();
  for (std::size_t i = static_cast<std::size_t>(std::max(first, 0)); i < runs.size(); ++i) {
    QTextCharFormat format;
    const COLORREF colour = runs[i].color != kNoColor ? runs[i].color : text_.TextColor();
    if (colour != kNoColor) format.setForeground(ToQColor(colour));
    format.setFontWeight(runs[i].bold ? QFont::Bold : QFont::Normal);
    end.insertText(Q(runs[i].text), format);
  }
  verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

// ---- Lists ------------------------------------------------------------------------

void FillListView(QTreeWidget& view, const ListView& list) {
  view.clear();
  QList<QTreeWidgetItem*> items;
  items.reserve(list.ItemCount());
  for (int r = 0; r < list.ItemCount(); ++r) {
    auto* item = new QTreeWidgetItem;
    FillRow(*item, list, r, -1);
    items.append(item);
  }
  view.addTopLevelItems(items);
}

void ApplyListView(QTreeWidget& view, const ListView& list, const ItemChange& change) {
  switch (change.kind) {
    case ItemChange::Inserted: {
      auto* item = new QTreeWidgetItem;
      FillRow(*item, list, change.index, -1);
      view.insertTopLevelItem(change.index, item);
      break;
    }
    case ItemChange::Changed:
      if (auto* item = view.topLevelItem(change.index)) FillRow(*item, list, change.index, change.column);
      break;
    case ItemChange::Removed:
      delete view.takeTopLevelItem(change.index);
      break;
    case ItemChange::Expanded:
    case ItemChange::Reset:
      FillListView(view, list);
      break;
  }
}

void SyncListViewSelection(QTreeWidget& view, const ListView& list) {
  const int shown = view.currentIndex().isValid() && view.selectionModel()->isSelected(view.currentIndex())
                        ? view.currentIndex().row()
                        : -1;
  if (shown == list.SelectedRow()) return;
  if (list.SelectedRow() >= 0) {
    view.setCurrentItem(view.topLevelItem(list.SelectedRow()));
  } else {
    view.clearSelection();
    view.setCurrentItem(nullptr);
  }
}

void FitListViewColumns(QTreeWidget& view, const ListView& list) {
  for (int i = 0; i < static_cast<int>(list.Columns().size()); ++i) {
    const int given = list.Columns()[static_cast<std::size_t>(i)].width;
    view.resizeColumnToContents(i);
    view.setColumnWidth(i, std::max(given, view.columnWidth(i)));
  }
}

void ApplyListBox(QListWidget& widget, const ListBox& list, const ItemChange& change) {
  switch (change.kind) {
    case ItemChange::Inserted:
      widget.insertItem(change.index, Q(list.ItemText(change.index)));
      break;
    case ItemChange::Removed:
      delete widget.takeItem(change.index);
      break;
    case ItemChange::Changed:
      if (auto* item = widget.item(change.index)) item->setText(Q(list.ItemText(change.index)));
      break;
    case ItemChange::Expanded:
    case ItemChange::Reset: {
      widget.clear();
      QStringList items;
      for (const auto& item : list.Items()) items << Q(item);
      widget.addItems(items);
      break;
    }
  }
}

void SyncListBoxSelection(QListWidget& widget, const ListBox& list) {
  if (!list.HasStyle(kMultiSelect)) {
    if (widget.currentRow() != list.CurSel() || (list.CurSel() >= 0 && !widget.item(list.CurSel())->isSelected())) {
      widget.setCurrentRow(list.CurSel());
    }
    if (list.CurSel() < 0) widget.clearSelection();
    return;
  }
  for (int i = 0; i < widget.count(); ++i) {
    if (widget.item(i)->isSelected() != list.GetSel(i)) widget.item(i)->setSelected(list.GetSel(i));
  }
  if (list.CurSel() >= 0 && widget.currentRow() != list.CurSel()) {
    widget.setCurrentRow(list.CurSel(), QItemSelectionModel::NoUpdate);
  }
}

void ApplyComboBox(QComboBox& combo, const ListBox& list, const ItemChange& change) {
  switch (change.kind) {
    case ItemChange::Inserted:
      combo.insertItem(change.index, Q(list.ItemText(change.index)));
      break;
    case ItemChange::Removed:
      combo.removeItem(change.index);
      break;
    case ItemChange::Changed:
      combo.setItemText(change.index, Q(list.ItemText(change.index)));
      break;
    case ItemChange::Expanded:
    case ItemChange::Reset: {
      combo.clear();
      QStringList items;
      for (const auto& item : list.Items()) items << Q(item);
      combo.addItems(items);
      break;
    }
  }
}

}  // namespace ui::qt
