// The widgets of a form's edits: FieldEdit for a one-line edit, FieldCombo
// for a combo box, TextArea for a multi-line edit.
//
// FieldEdit. A one-line edit given a width in characters asks for the room
// of that many characters of its own font (Qt's own hint is about seventeen
// characters whatever the field is for), so that a row of short fields stays
// narrow. A value the program sets that is longer asks for its own width, so
// a value is never cut, up to the room a static text's line may ask for
// (StaticText::kLineChars characters). A path (a text holding a '/') comes
// from outside the program and may be longer than any screen is wide: it
// asks for no room of its own, so a path never sets the window's width. A
// text longer than its field shows its end (the file name of a path) while
// the field is not being edited, and the whole text in the tooltip (unless
// the control has a tooltip of its own).
//
// FieldCombo. A combo box asks for the room of its widest entry, as Qt's
// own does, up to a static text's line, and at least for the characters its
// form gives it; the path in an entry (from its first '/' on) asks for no
// room of its own, so that a device or file path never sets the window's
// width. An entry starts with what names it ("COM9  /dev/ttyUSB0"): the box
// shows its text from the start, cut at its end when it is longer than the
// field (as its open list cuts a long row at the right), while it is not
// being edited, with the whole text in the tooltip (unless the control has
// a tooltip of its own).
//
// TextArea. A multi-line edit scrolls by whole lines, and its view is kept a
// whole number of lines high (the pixels to spare below it stay blank), so
// that the text that fits shows whole and a text scrolled to its end shows
// its last line at the bottom, with no blank rows after it and the scroll
// bar's thumb at the end of its track. Where the text shows:
// - a log (a read-only text whose newest lines come last) shows its first
//   lines while they all fit, else its newest ones;
// - a text whose newest lines come first shows its top;
// - an editable text shows its end when the program sets it, and then
//   scrolls as the user edits it.
// A read-only text keeps that place while its text changes, and as it
// shows, is resized or wraps its lines anew, until the user scrolls it
// elsewhere; scrolling it back to that place, or a new text, makes it keep
// that place again.
#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QString>

namespace ui::qt {

class FieldEdit : public QLineEdit {
 public:
  // `chars`: the width in characters the form gives the field (0: none).
  explicit FieldEdit(int chars) : chars_(chars) {}

  // Shows a text the program sets (not one the user types).
  void SetValue(const QString& text);
  // The control's own tooltip; the whole text shows there when none is set
  // and the text is longer than the field.
  void SetOwnToolTip(const QString& tip);
  // A text from outside the program that asks for no width of its own.
  static bool IsPath(const QString& text) { return text.contains(u'/'); }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // The edit's width that shows `text` pixels of text whole: the style's
  // frame, the edit's margins and its cursor around it.
  int WidthFor(int text) const;
  // The pixels the edit shows its text in, as it paints it.
  int TextRoom() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void ShowToolTip();

  int chars_;
  QString own_tip_;
};

class FieldCombo : public QComboBox {
 public:
  // `chars`: the width in characters the form gives the box (0: none).
  explicit FieldCombo(int chars);

  // Shows the text from its start unless the user is editing it: after the
  // program set it or the user picked an entry from the list.
  void ShowStart();
  // As FieldEdit's.
  void SetOwnToolTip(const QString& tip);
  // The text an entry asks room for: an entry that holds a path asks for
  // what comes before it ("COM9  /dev/ttyUSB0": "COM9  ").
  static QString NamePart(const QString& entry);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void Remeasure();
  void ShowToolTip();

  int chars_;
  QString own_tip_;
  mutable QSize hint_;  // invalid: to be measured
};

class TextArea : public QPlainTextEdit {
 public:
  enum class Place : uint8_t {
    Newest,  // the first lines while all fit, else the last ones
    Top,     // the first lines
  };
  TextArea();
  void SetPlace(Place place) { place_ = place; }

  // Shows `text`: text appended to what shows extends it; any other text
  // replaces it. The area then shows its place.
  void SetWholeText(const QString& text);
  // The height that shows `lines` lines whole, frame and margins included
  // (and the horizontal scroll bar of lines that do not wrap).
  int HeightFor(int lines) const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // The height of one line in the area's font, as the document lays it out.
  qreal LineHeight() const;
  // Makes the view a whole number of lines high.
  void Snap();
  // Scrolls to the area's place.
  void ShowPlace();

  Place place_ = Place::Newest;
  bool keep_ = true;  // the area keeps its place (the user has not scrolled it away)
};

}  // namespace ui::qt
