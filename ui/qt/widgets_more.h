// Widgets of the controls beyond the classic set, and the item-by-item
// updates of lists, list boxes and combo boxes.
#pragma once

#include <QImage>
#include <QTextEdit>
#include <QWidget>

#include <functional>

#include "ui/controls_more.h"

class QComboBox;
class QListWidget;
class QTreeWidget;

namespace ui::qt {

// Shows an ImageControl at its own size in a layout (a widget made larger by
// hand shows it at the largest whole scale that fits, aspect kept) and
// reports the mouse in image pixels.
class ImageView : public QWidget {
 public:
  using MouseFn = std::function<void(Point pixel, bool clicked)>;
  ImageView(ImageControl& image, QWidget* parent = nullptr);

  // Takes the control's pixels (after Aspect::Image).
  void Reload();
  void OnMouse(MouseFn fn) { mouse_ = std::move(fn); }
  // The image pixel under a widget point (may lie outside the image).
  Point PixelAt(QPoint at) const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  int Scale() const;  // screen pixels per image pixel
  ImageControl& image_;
  QImage picture_;
  MouseFn mouse_;
};

// Read-only text of coloured runs. Like a log it shows its newest lines,
// and keeps them in view as it shows or is resized, until the user scrolls
// it elsewhere; new runs, or scrolling back to the end, bring it back.
class RichTextView : public QTextEdit {
 public:
  explicit RichTextView(RichText& text, QWidget* parent = nullptr);
  // Whole text again (Reset), or the runs from `first` on appended.
  void Reload();
  void AppendFrom(int first);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void ShowNewest();
  RichText& text_;
  bool keep_ = true;  // the view keeps the newest lines in view
};

QColor ToQColorOrInvalid(COLORREF color);
Qt::Alignment ToAlign(Align align);

// Item-by-item updates of the list widgets; Reset rebuilds.
void FillListView(QTreeWidget& view, const ListView& list);
void ApplyListView(QTreeWidget& view, const ListView& list, const ItemChange& change);
void SyncListViewSelection(QTreeWidget& view, const ListView& list);
// Each column as wide as its header and its contents in the rows on screen,
// never below its given width; with `growOnly` never narrower than it is
// (rows changed or scrolled into view: no column jumps narrower).
void FitListViewColumns(QTreeWidget& view, const ListView& list, bool growOnly = false);

void ApplyListBox(QListWidget& widget, const ListBox& list, const ItemChange& change);
void SyncListBoxSelection(QListWidget& widget, const ListBox& list);
void ApplyComboBox(QComboBox& combo, const ListBox& list, const ItemChange& change);

}  // namespace ui::qt
