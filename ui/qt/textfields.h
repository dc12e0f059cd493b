// The widget of a form's one-line edit: FieldEdit.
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

#pragma once

#include <QLineEdit>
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

}  // namespace ui::qt
