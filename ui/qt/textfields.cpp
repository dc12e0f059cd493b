#include "ui/qt/textfields.h"

#include <QFocusEvent>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>
#include <cmath>

#include "ui/qt/statictext.h"

namespace ui::qt {

// ---- FieldEdit -------------------------------------------------------------

namespace {

constexpr int kTextMargin = 2;  // Qt's blank on each side of a line edit's text
constexpr int kCursor = 1;

}  // namespace

void FieldEdit::SetValue(const QString& text) {
  setText(text);
  // A text longer than the field shows its end, where a path has its file name.
  if (!hasFocus()) setCursorPosition(static_cast<int>(text.size()));
  updateGeometry();  // a value asks for its own room
  ShowToolTip();
}

void FieldEdit::SetOwnToolTip(const QString& tip) {
  own_tip_ = tip;
  ShowToolTip();
}

QSize FieldEdit::sizeHint() const {
  QSize hint = QLineEdit::sizeHint();
  if (chars_ > 0) hint.setWidth(WidthFor(CharsWidth(fontMetrics(), chars_)));
  if (!text().isEmpty() && echoMode() == QLineEdit::Normal && !IsPath(text())) {
    const int most = CharsWidth(fontMetrics(), std::max(chars_, StaticText::kLineChars));
    hint.setWidth(std::max(hint.width(), WidthFor(std::min(fontMetrics().horizontalAdvance(text()), most))));
  }
  return hint;
}

QSize FieldEdit::minimumSizeHint() const {
  QSize hint = QLineEdit::minimumSizeHint();
  if (chars_ > 0) hint.setWidth(std::min(hint.width(), sizeHint().width()));
  return hint;
}

int FieldEdit::WidthFor(int text) const {
  QStyleOptionFrame option;
  initStyleOption(&option);
  const QMargins t = textMargins(), c = contentsMargins();
  const int inner = text + 2 * kTextMargin + t.left() + t.right() + c.left() + c.right() + kCursor;
  return style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(inner, QLineEdit::sizeHint().height()), this)
      .width();
}

int FieldEdit::TextRoom() const {
  QStyleOptionFrame option;
  initStyleOption(&option);
  option.rect = contentsRect();
  const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
  return contents.marginsRemoved(textMargins()).width() - 2 * kTextMargin;
}

void FieldEdit::resizeEvent(QResizeEvent* event) {
  QLineEdit::resizeEvent(event);
  ShowToolTip();
}

void FieldEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  // Edited and left, a long text shows its end again (a menu that opens
  // from the field leaves it as it is).
  if (event->reason() != Qt::PopupFocusReason && !hasSelectedText()) {
    setCursorPosition(static_cast<int>(text().size()));
  }
}

void FieldEdit::ShowToolTip() {
  const bool cut = echoMode() == QLineEdit::Normal && fontMetrics().horizontalAdvance(text()) + kCursor > TextRoom();
  const QString tip = cut && own_tip_.isEmpty() ? text() : own_tip_;
  if (toolTip() != tip) setToolTip(tip);
}

}  // namespace ui::qt
