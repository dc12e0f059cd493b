// StaticText: the widget of a form's static text (a caption, a status line,
// a label beside a value).
//
// A static text may show text from outside the program: a path, a file
// name, a modem's or the system's message. Such a text never sets the
// window's width: a line asks for no more room than the form gives the text
// (its width in characters, at least kLineChars of them); where the text
// has less room than a line needs, the line shows its start and its end
// around an ellipsis and the tooltip shows the whole text (unless the
// control has a tooltip of its own). Captions shorter than that room show
// whole and ask for their own width, as any label does.
//
// Texts set as a table (label and value panes, rich text) are shown as they
// are.
#pragma once

#include <QFontMetrics>
#include <QLabel>
#include <QString>

namespace ui::qt {

// The width of `n` characters of a control's content in its own font: a
// fixed-pitch font's advances, and in a proportional font at least a digit's
// (a field of numbers holds its digits whatever the font). Measured as one
// run and rounded up, so that an advance of a fraction of a pixel adds up
// as it is drawn.
int CharsWidth(const QFontMetrics& fm, int n);

class StaticText : public QLabel {
 public:
  // The least room a line asks for before it is shortened, in characters.
  static constexpr int kLineChars = 80;

  // `chars`: the width in characters the form gives the text (0: none);
  // `lines`: the text lines it always shows.
  StaticText(int chars, int lines);

  // The text as the control has it: plain text is shortened to the room the
  // label gets, rich text is shown as it is.
  void SetWholeText(const QString& text, Qt::TextFormat format);
  const QString& WholeText() const { return whole_; }
  // The control's own tooltip; the whole text shows there when none is set
  // and a line is shortened.
  void SetOwnToolTip(const QString& tip);
  // True while a line shows shortened.
  bool Shortened() const { return shortened_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QSize Reserve(QSize hint) const;
  // The pixels a line of plain text may take at most in the size hints.
  int LineRoom() const;
  // The widest line of the whole plain text, in pixels.
  int WidestLine() const;
  // Fits the shown text to the label's width now.
  void Fit();
  void ShowToolTip();

  int chars_, lines_;
  QString whole_;
  QString own_tip_;
  bool plain_ = true;
  bool shortened_ = false;
};

}  // namespace ui::qt
