/*
 * Keeps a label's full text apart from the text it shows, so that a shortened line can grow back
 * when room returns. For plain text, Fit works out the shown lines from the stored ones afresh at
 * each new text, resize and font change. The width hints come from the stored text too, so
 * shortening a line does not shrink what the label asks for.
 */
#include "ui/qt/statictext.h"

#include <QEvent>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace ui::qt {

int CharsWidth(const QFontMetrics& fm, int n) {
  const auto digits = static_cast<int>(std::ceil(QFontMetricsF(fm).horizontalAdvance(QString(n, u'0'))));
  return std::max(fm.averageCharWidth() * n, digits);
}

namespace {

// Room around the text inside the label: its contents margins and margin.
int Chrome(const QLabel& label) {
  const QMargins m = label.contentsMargins();
  return m.left() + m.right() + 2 * label.margin();
}

}  // namespace

StaticText::StaticText(int chars, int lines) : chars_(chars), lines_(lines) {}

void StaticText::SetWholeText(const QString& text, Qt::TextFormat format) {
  plain_ = format == Qt::PlainText;
  whole_ = text;
  setTextFormat(format);
  if (plain_) {
    Fit();
  } else {
    // An earlier plain text may have left this set, and the tooltip would then show the markup.
    shortened_ = false;
    setText(whole_);
    ShowToolTip();
  }
  updateGeometry();
}

void StaticText::SetOwnToolTip(const QString& tip) {
  own_tip_ = tip;
  ShowToolTip();
}

int StaticText::LineRoom() const { return CharsWidth(fontMetrics(), std::max(chars_, kLineChars)); }

int StaticText::WidestLine() const {
  int widest = 0;
  for (const QString& line : whole_.split('\n')) widest = std::max(widest, fontMetrics().horizontalAdvance(line));
  return widest;
}

// For plain text the width in QLabel's hint is replaced, as it measures the shown, perhaps
// shortened, lines. With chars_ at 20, a very long line asks for 80 characters of room, a short
// caption for 20.
QSize StaticText::Reserve(QSize hint) const {
  if (plain_) hint.setWidth(std::min(WidestLine(), LineRoom()) + Chrome(*this));
  if (chars_ > 0) hint.setWidth(std::max(hint.width(), CharsWidth(fontMetrics(), chars_)));
  if (lines_ > 0) {
    const QMargins m = contentsMargins();
    const int h = lines_ * fontMetrics().lineSpacing() + m.top() + m.bottom() + 2 * margin();
    hint.setHeight(std::max(hint.height(), h));
  }
  return hint;
}

QSize StaticText::sizeHint() const { return Reserve(QLabel::sizeHint()); }

QSize StaticText::minimumSizeHint() const { return Reserve(QLabel::minimumSizeHint()); }

void StaticText::Fit() {
  if (!plain_) return;
  // contentsRect already leaves out the contents margins, so only margin() comes off, once per
  // side.
  const int room = contentsRect().width() - 2 * margin();
  QStringList lines = whole_.split('\n');
  bool shortened = false;
  for (QString& line : lines) {
    if (fontMetrics().horizontalAdvance(line) <= room) continue;
    line = fontMetrics().elidedText(line, Qt::ElideMiddle, room);
    shortened = true;
  }
  const QString shown = lines.join('\n');
  if (text() != shown) setText(shown);
  shortened_ = shortened;
  ShowToolTip();
}

void StaticText::ShowToolTip() {
  const QString tip = shortened_ && own_tip_.isEmpty() ? whole_ : own_tip_;
  if (toolTip() != tip) setToolTip(tip);
}

void StaticText::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  Fit();
}

void StaticText::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  // A new font changes the line widths without any resize.
  if (event->type() == QEvent::FontChange) {
    Fit();
    updateGeometry();
  }
}

}  // namespace ui::qt
