#include "ui/qt/textfields.h"

#include <QAbstractItemModel>
#include <QAbstractTextDocumentLayout>
#include <QFocusEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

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

// ---- FieldCombo ------------------------------------------------------------

FieldCombo::FieldCombo(int chars) : chars_(chars) {
  // An entry picked from the list (or by the arrow keys) shows from its start.
  QObject::connect(this, &QComboBox::activated, this, [this] {
    if (QLineEdit* edit = lineEdit()) edit->setCursorPosition(0);
    ShowToolTip();
  });
  QObject::connect(this, &QComboBox::currentTextChanged, this, [this] { ShowToolTip(); });
  // The entries ask for their room afresh when they change.
  QAbstractItemModel* entries = model();
  for (auto changed : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
    QObject::connect(entries, changed, this, [this] { Remeasure(); });
  }
  QObject::connect(entries, &QAbstractItemModel::dataChanged, this, [this] { Remeasure(); });
  QObject::connect(entries, &QAbstractItemModel::modelReset, this, [this] { Remeasure(); });
}

QString FieldCombo::NamePart(const QString& entry) {
  return FieldEdit::IsPath(entry) ? entry.left(entry.indexOf(u'/')) : entry;
}

void FieldCombo::ShowStart() {
  if (QLineEdit* edit = lineEdit(); edit != nullptr && !hasFocus()) edit->setCursorPosition(0);
  ShowToolTip();
}

void FieldCombo::SetOwnToolTip(const QString& tip) {
  own_tip_ = tip;
  ShowToolTip();
}

QSize FieldCombo::sizeHint() const {
  if (!hint_.isValid()) {
    const QFontMetrics fm = fontMetrics();
    const int most = CharsWidth(fm, std::max(chars_, StaticText::kLineChars));
    int text = chars_ > 0 ? CharsWidth(fm, chars_) : 0;
    for (int i = 0; i < count(); ++i) {
      text = std::max(text, std::min(fm.horizontalAdvance(NamePart(itemText(i))), most));
    }
    const int height = QComboBox::sizeHint().height();
    QStyleOptionComboBox option;
    initStyleOption(&option);
    hint_ = QSize(style()->sizeFromContents(QStyle::CT_ComboBox, &option, QSize(text, height), this).width(), height);
  }
  return hint_;
}

QSize FieldCombo::minimumSizeHint() const {
  QSize hint = QComboBox::minimumSizeHint();
  hint.setWidth(std::min(hint.width(), sizeHint().width()));
  return hint;
}

void FieldCombo::Remeasure() {
  hint_ = QSize();
  updateGeometry();
  ShowToolTip();
}

void FieldCombo::changeEvent(QEvent* event) {
  QComboBox::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) Remeasure();
}

void FieldCombo::resizeEvent(QResizeEvent* event) {
  QComboBox::resizeEvent(event);
  ShowToolTip();
}

void FieldCombo::focusOutEvent(QFocusEvent* event) {
  QComboBox::focusOutEvent(event);
  // Edited and left, the text shows its start again (the list opening from
  // the box leaves it as it is).
  QLineEdit* edit = lineEdit();
  if (edit != nullptr && event->reason() != Qt::PopupFocusReason && !edit->hasSelectedText()) {
    edit->setCursorPosition(0);
  }
}

void FieldCombo::ShowToolTip() {
  int room = 0;
  if (const QLineEdit* edit = lineEdit()) {
    room = edit->contentsRect().marginsRemoved(edit->textMargins()).width() - 2 * kTextMargin - kCursor;
  } else {
    QStyleOptionComboBox option;
    initStyleOption(&option);
    room = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this).width();
  }
  const QString text = currentText();
  const bool cut = fontMetrics().horizontalAdvance(text) > room;
  const QString tip = cut && own_tip_.isEmpty() ? text : own_tip_;
  if (toolTip() != tip) setToolTip(tip);
}

// ---- TextArea ----------------------------------------------------------------

TextArea::TextArea() {
  // The pixels to spare below the lines are the text's background too.
  setBackgroundRole(QPalette::Base);
  setAutoFillBackground(true);
  // The user's scrolling decides whether the area keeps its place.
  QObject::connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this] {
    const QScrollBar* bar = verticalScrollBar();
    keep_ = place_ == Place::Top ? bar->sliderPosition() <= bar->minimum() : bar->sliderPosition() >= bar->maximum();
  });
  // Signals are blocked while the program sets the text: this is the user's edit.
  QObject::connect(this, &QPlainTextEdit::textChanged, this, [this] { keep_ = false; });
}

void TextArea::SetWholeText(const QString& text) {
  QString shown = text;
  shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));  // the document's own line breaks
  // A log that ends its last line with a line break has no empty line after
  // it: shown, that line would scroll the first line away and leave a blank
  // row at the bottom.
  if (isReadOnly() && shown.endsWith(u'\n')) shown.chop(1);
  const QString now = toPlainText();
  if (now == shown) return;
  if (!now.isEmpty() && shown.startsWith(now)) {  // appended: keep what shows, add the tail
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    end.insertText(shown.mid(now.size()));
  } else {
    setPlainText(shown);
  }
  keep_ = true;
  ShowPlace();
}

qreal TextArea::LineHeight() const {
  const QTextBlock first = document()->firstBlock();
  document()->documentLayout()->blockBoundingRect(first);  // lays the block out
  const QTextLayout* layout = first.layout();
  if (layout != nullptr && layout->lineCount() > 0 && layout->lineAt(0).height() > 0) {
    return layout->lineAt(0).height();
  }
  return QFontMetricsF(font()).lineSpacing();
}

int TextArea::HeightFor(int lines) const {
  // The view's lines and its document margins, and a pixel: the view counts
  // its text as fitting when one is left below the bottom margin.
  int h = static_cast<int>(std::ceil(lines * LineHeight() + 2 * document()->documentMargin())) + 1 + 2 * frameWidth();
  // A line that does not wrap may need the horizontal scroll bar: the lines stay visible above it.
  if (lineWrapMode() == QPlainTextEdit::NoWrap) h += horizontalScrollBar()->sizeHint().height();
  return h;
}

void TextArea::Snap() {
  const int spareNow = viewportMargins().bottom();
  const int room = viewport()->height() + spareNow;
  const qreal line = LineHeight();
  if (line <= 0 || room <= 0) return;
  // As HeightFor: the lines, the margins above and below, and a pixel.
  const qreal chrome = 2 * document()->documentMargin() + 1;
  const int lines = std::max(1, static_cast<int>((room - chrome) / line));
  const int spare = std::max(0, static_cast<int>(std::floor(room - chrome - lines * line)));
  if (spare != spareNow) setViewportMargins(0, 0, 0, spare);
}

void TextArea::ShowPlace() {
  QScrollBar* bar = verticalScrollBar();
  if (place_ == Place::Top) {
    bar->setValue(bar->minimum());
    return;
  }
  // Lines laid out for another width (or not yet) count as one each in the
  // scroll range and in the line a scroll position names: lay them all out
  // for the width the area has now.
  QAbstractTextDocumentLayout* layout = document()->documentLayout();
  for (QTextBlock block = document()->firstBlock(); block.isValid(); block = block.next()) {
    layout->blockBoundingRect(block);
  }
  bar->setValue(bar->maximum());
}

void TextArea::resizeEvent(QResizeEvent* event) {
  QPlainTextEdit::resizeEvent(event);  // the view's new size (it may wrap its lines anew)
  Snap();
  if (keep_) ShowPlace();
}

void TextArea::showEvent(QShowEvent* event) {
  QPlainTextEdit::showEvent(event);
  Snap();
  if (keep_) ShowPlace();
}

void TextArea::changeEvent(QEvent* event) {
  QPlainTextEdit::changeEvent(event);
  if (event->type() != QEvent::FontChange) return;
  Snap();
  if (keep_) ShowPlace();
}

}  // namespace ui::qt
