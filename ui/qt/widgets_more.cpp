/*
 * Keeps Qt widgets in step with the control objects they show. ImageView copies pixels and reports
 * the mouse in image coordinates, RichTextView appends coloured runs and follows the end, and the
 * free functions fill lists, apply single changes and copy selections. An ItemChange names a
 * position and the text is read from the control at that moment, so each change has to be applied
 * before the next one is made. Rows come first and selection after, through separate calls.
 */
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

// A new row's item: its cells' alignment (set before the item is in the
// view, where each change would be a separate update) and texts.
QTreeWidgetItem* NewRow(const ListView& list, int row) {
  auto* item = new QTreeWidgetItem;
  const auto& columns = list.Columns();
  for (std::size_t col = 0; col < columns.size(); ++col) {
    // Left is what a cell without an alignment gets, so nothing is stored for it.
    if (columns[col].align != Align::Left) item->setTextAlignment(static_cast<int>(col), ToAlign(columns[col].align));
  }
  const auto& cells = list.Row(row);
  for (std::size_t col = 0; col < cells.size(); ++col) item->setText(static_cast<int>(col), Q(cells[col]));
  return item;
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

// The marker is tested first because ToQColor would keep its low three bytes and make a real
// colour of it.
QColor ToQColorOrInvalid(COLORREF color) { return color == kNoColor ? QColor() : ToQColor(color); }

// ---- ImageView ----------------------------------------------------------------

ImageView::ImageView(ImageControl& image, QWidget* parent) : QWidget(parent), image_(image) {
  // Without tracking, Qt sends move events only while a button is held down.
  setMouseTracking(true);
  // The layout gives the picture its own size, so pictures side by side keep
  // one scale and their aspect whatever room their boxes have.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  Reload();
}

void ImageView::Reload() {
  const int w = image_.Width(), h = image_.Height();
  if (picture_.width() != w || picture_.height() != h) {
    // A zero side would make a null QImage, so each side is at least 1 here: an image of 5 by 0
    // gets a picture of 5 by 1, which stays black because the loop below has no rows to copy.
    picture_ = QImage(std::max(w, 1), std::max(h, 1), QImage::Format_RGB32);
    picture_.fill(Qt::black);
    // The size policy is Fixed, so the layout takes up a new sizeHint only after this call.
    updateGeometry();
  }
  const auto& pixels = image_.Pixels();
  for (int y = 0; y < h; ++y) {
    auto* line = reinterpret_cast<QRgb*>(picture_.scanLine(y));
    // The control's pixels lie row after row without gaps, so Pixels() must hold w * h entries:
    // with w = 10, row 3 starts at 30.
    const COLORREF* src = pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
    for (int x = 0; x < w; ++x) {
      const COLORREF c = src[x];
      // Red and blue change places, as QRgb has red above green and blue: 0x0000FF becomes
      // 0xFFFF0000.
      line[x] = qRgb(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
    }
  }
  update();
}

QSize ImageView::sizeHint() const { return QSize(std::max(image_.Width(), 16), std::max(image_.Height(), 16)); }

int ImageView::Scale() const {
  const int w = std::max(image_.Width(), 1), h = std::max(image_.Height(), 1);
  // The smaller whole ratio wins, so the picture fits both ways: a widget of 350 by 90 and an
  // image of 100 by 40 give min(3, 2) = 2. A widget smaller than its image would give 0; raising
  // it to 1 cuts the picture off instead and keeps PixelAt from dividing by zero.
  return std::max(1, std::min(width() / w, height() / h));
}

// Needs no offset because paintEvent draws from the top left corner at the same scale: at scale 2,
// point (7, 5) is pixel (3, 2).
Point ImageView::PixelAt(QPoint at) const { return {at.x() / Scale(), at.y() / Scale()}; }

void ImageView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int scale = Scale();
  painter.drawImage(QRect(0, 0, picture_.width() * scale, picture_.height() * scale), picture_);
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
  // This signal comes with the user's scrolling, not with setValue, so ShowNewest does not pass
  // through here. When it arrives the slider position is already new but value() is still old.
  // With a maximum of 200, moving to 180 stops the following and moving to 200 resumes it.
  QObject::connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this] {
    keep_ = verticalScrollBar()->sliderPosition() >= verticalScrollBar()->maximum();
  });
  Reload();
}

void RichTextView::ShowNewest() { verticalScrollBar()->setValue(verticalScrollBar()->maximum()); }

void RichTextView::resizeEvent(QResizeEvent* event) {
  // The base class lays the text out for the new size first, which can change the scroll bar's
  // maximum that ShowNewest goes to.
  QTextEdit::resizeEvent(event);
  if (keep_) ShowNewest();
}

void RichTextView::showEvent(QShowEvent* event) {
  QTextEdit::showEvent(event);
  if (keep_) ShowNewest();
}

void RichTextView::Reload() {
  clear();
  AppendFrom(0);
}

void RichTextView::AppendFrom(int first) {
  // A cursor of its own, so the insertion does not replace text the user has selected.
  QTextCursor end(document());
  end.movePosition(QTextCursor::End);
  const auto& runs = text_.Runs();
  // A negative `first` counts as 0; one at or past the end appends nothing, yet the view still
  // goes to the end.
  for (std::size_t i = static_cast<std::size_t>(std::max(first, 0)); i < runs.size(); ++i) {
    QTextCharFormat format;
    // The run's colour comes before the control's text colour; if neither is set, the format has
    // no foreground and the palette's text colour shows.
    const COLORREF colour = runs[i].color != kNoColor ? runs[i].color : text_.TextColor();
    if (colour != kNoColor) format.setForeground(ToQColor(colour));
    format.setFontWeight(runs[i].bold ? QFont::Bold : QFont::Normal);
    end.insertText(Q(runs[i].text), format);
  }
  keep_ = true;
  ShowNewest();
}

// ---- Lists ------------------------------------------------------------------------

void FillListView(QTreeWidget& view, const ListView& list) {
  view.clear();
  QList<QTreeWidgetItem*> items;
  items.reserve(list.ItemCount());
  for (int r = 0; r < list.ItemCount(); ++r) items.append(NewRow(list, r));
  // Added in one call, so the view handles one insertion instead of one for each row.
  view.addTopLevelItems(items);
}

void ApplyListView(QTreeWidget& view, const ListView& list, const ItemChange& change) {
  switch (change.kind) {
    case ItemChange::Inserted:
      view.insertTopLevelItem(change.index, NewRow(list, change.index));
      break;
    case ItemChange::Changed:
      if (QTreeWidgetItem* item = view.topLevelItem(change.index)) {
        const int count = static_cast<int>(list.Row(change.index).size());
        // A negative column rewrites the whole row: -1 with 4 cells runs from 0 to 3, while column
        // 2 runs for 2 alone.
        for (int col = std::max(change.column, 0); col < (change.column >= 0 ? change.column + 1 : count); ++col) {
          item->setText(col, Q(list.ItemText(change.index, col)));
        }
      }
      break;
    case ItemChange::Removed:
      // Taking the row out hands it to the caller, so it is deleted here; a position without a row
      // gives null, which delete accepts.
      delete view.takeTopLevelItem(change.index);
      break;
    case ItemChange::Expanded:
    case ItemChange::Reset:
      // Refilling drops Qt's selection, so SyncListViewSelection has to follow to bring it back.
      FillListView(view, list);
      break;
  }
}

void SyncListViewSelection(QTreeWidget& view, const ListView& list) {
  if (list.HasStyle(kMultiSelect)) {
    for (int i = 0; i < view.topLevelItemCount(); ++i) {
      QTreeWidgetItem* item = view.topLevelItem(i);
      if (item->isSelected() != list.IsRowSelected(i)) item->setSelected(list.IsRowSelected(i));
    }
    return;
  }
  // Qt can have a current row that is not selected, so the row counts as shown only if it is both;
  // otherwise -1 stands for no row.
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

void FitListViewColumns(QTreeWidget& view, const ListView& list, bool growOnly) {
  // Qt measures the rows on screen only (a thousand more by default).
  view.header()->setResizeContentsPrecision(0);
  const QAbstractItemView& measured = view;  // the tree's own measure, public there
  for (int i = 0; i < static_cast<int>(list.Columns().size()); ++i) {
    const int given = list.Columns()[static_cast<std::size_t>(i)].width;
    const int before = view.columnWidth(i);
    // What resizeColumnToContents would set (contents and header), measured
    // without resizing: a list updated a thousand times a second then
    // relays out only when a column really changes.
    const int contents = std::max(measured.sizeHintForColumn(i),
                                  view.header()->isHidden() ? 0 : view.header()->sectionSizeHint(i));
    // A character of room beyond the widest text, so neighbours never touch.
    int width = std::max(given, contents + view.fontMetrics().averageCharWidth());
    // With a given width of 60, contents of 72 and a character of 7, the width is 79. A column now
    // at 90 stays at 90 with growOnly and goes to 79 without it.
    if (growOnly) width = std::max(width, before);
    if (width != before) view.setColumnWidth(i, width);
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
    // The second test catches a row that is current but not selected. It is reached only when the
    // current row equals CurSel, so the item it looks up exists.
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
    // NoUpdate moves the current row alone; a plain setCurrentRow could alter the selection the
    // loop has just copied.
    widget.setCurrentRow(list.CurSel(), QItemSelectionModel::NoUpdate);
  }
}

// Leaves the current entry to Qt, which for example chooses entry 0 when the first one goes into
// an empty combo. Copying the control's choice is left to the caller.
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
