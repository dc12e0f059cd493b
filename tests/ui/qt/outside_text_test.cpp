// A text from outside the program (a path, a file name, a modem's or the
// system's message) in a static text never sets the window's width: a line
// longer than the room the text has shows its start and its end around an
// ellipsis, the whole text in the tooltip, whether it was set before the
// window showed or while it is on screen. A path in a one-line edit sets no
// width either and shows its end, the file name.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include <ostream>
#include <string>

#include "support/qt_screenshot.h"
#include "ui/qt/formview.h"
#include "ui/qt/qtui.h"
#include "ui/qt/statictext.h"

namespace {

using namespace ui;
using ui::qt::QtUi;

// A status line the form gives 60 characters, beside its OK button, and a
// note the form gives no width, under a list wide enough for both.
FormSpec StatusForm() {
  using namespace ui::lay;
  return {"Status", Col({Group("Scripts", List("scripts").Lines(4).Width(110)), Text("", "note"),
                        Row({Text("", "status").Width(60).Grow(1), Button("ok", "OK", IDOK)})})};
}

// A folder about 300 characters deep, where a user's checkout or data may sit.
std::string DeepPath() {
  std::string path = "/home/lab";
  while (path.size() < 280) path += "/a_rather_long_folder_name";
  return path + "/SubBandTbl.bin";
}

struct OutsideTextCase {
  const char* name;
  const char* control;
  bool beforeShow;  // set before the window first shows, else while it is on screen
};

void PrintTo(const OutsideTextCase& c, std::ostream* os) { *os << c.name; }

class OutsideText : public ::testing::TestWithParam<OutsideTextCase> {
 protected:
  QWidget* Shown(Form& form) { return medrana_test::ShowSettled(ui_, form); }
  QLabel* Label(Form& form, const char* name) { return qobject_cast<QLabel*>(ui_.ViewOf(form)->WidgetFor(name)); }
  QtUi ui_;
};

TEST_P(OutsideText, AVeryLongPathKeepsTheWindowsWidthAndShowsWholeInTheTooltip) {
  const OutsideTextCase& c = GetParam();
  const std::string message = "Can't open " + DeepPath() + " nor " + DeepPath();
  const std::string shortText = "Download DB status: Success";

  int width = 0;  // of the window with a short text
  {
    Form reference(StatusForm());
    reference.SetText(c.control, shortText);
    QWidget* window = Shown(reference);
    ASSERT_NE(window, nullptr);
    width = window->width();
    ui_.DestroyModeless(reference);
  }

  Form form(StatusForm());
  form.SetText(c.control, c.beforeShow ? message : shortText);
  QWidget* window = Shown(form);
  ASSERT_NE(window, nullptr);
  if (!c.beforeShow) {
    form.SetText(c.control, message);
    medrana_test::SettleEvents(100);
  }
  EXPECT_EQ(window->width(), width);
  EXPECT_EQ(window->sizeHint().width(), width);

  QLabel* label = Label(form, c.control);
  ASSERT_NE(label, nullptr);
  const QString shown = label->text(), whole = QString::fromStdString(message);
  EXPECT_NE(shown, whole);
  EXPECT_TRUE(shown.startsWith("Can't open /home/lab/")) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith("/SubBandTbl.bin")) << shown.toStdString();
  EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
  EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width());
  EXPECT_EQ(label->toolTip(), whole);

  // A text that fits shows whole again, with no tooltip.
  form.SetText(c.control, shortText);
  medrana_test::SettleEvents(50);
  EXPECT_EQ(label->text().toStdString(), shortText);
  EXPECT_TRUE(label->toolTip().isEmpty());
  EXPECT_EQ(window->width(), width);

  // A tooltip the control has of its own stays; the text is still shortened.
  form.Ctl(c.control).SetToolTip("Where the table was looked for");
  form.SetText(c.control, message);
  medrana_test::SettleEvents(50);
  EXPECT_EQ(label->toolTip().toStdString(), "Where the table was looked for");
  EXPECT_NE(label->text(), whole);
  ui_.DestroyModeless(form);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, OutsideText,
    ::testing::Values(OutsideTextCase{"StatusLineSetBeforeTheWindowShows", "status", true},
                      OutsideTextCase{"StatusLineSetWhileOnScreen", "status", false},
                      OutsideTextCase{"NoteWithoutAWidthSetBeforeTheWindowShows", "note", true},
                      OutsideTextCase{"NoteWithoutAWidthSetWhileOnScreen", "note", false}),
    [](const ::testing::TestParamInfo<OutsideTextCase>& p) { return std::string(p.param.name); });

// A path in a one-line edit, where a firmware image or a log file is
// chosen, and a value beside it.
FormSpec PathForm() {
  using namespace ui::lay;
  return {"Firmware",
          Col({Row({Text("Path"), Edit("path").ReadOnly().Width(40).Grow(1), Button("browse", "Browse ...")}),
               Row({Text("Value"), Edit("value").Width(10), Stretch()}), OkCancel()})};
}

struct OutsideEditCase {
  const char* name;
  const char* control;
  bool path;        // a path from a deep folder, else a value longer than a line of text
  bool beforeShow;  // set before the window first shows, else while it is on screen
};

void PrintTo(const OutsideEditCase& c, std::ostream* os) { *os << c.name; }

class OutsideTextInAnEdit : public ::testing::TestWithParam<OutsideEditCase> {
 protected:
  QLineEdit* Edit(Form& form, const char* name) {
    return qobject_cast<QLineEdit*>(ui_.ViewOf(form)->WidgetFor(name));
  }
  QtUi ui_;
};

TEST_P(OutsideTextInAnEdit, KeepsTheWindowsWidthAndShowsItsEndWithTheWholeTextInTheTooltip) {
  const OutsideEditCase& c = GetParam();
  const std::string text = c.path ? DeepPath() : "Answer: " + std::string(200, '7');
  const std::string shortText = c.path ? "/tmp/fw.bin" : "42";

  int width = 0;  // of the window with a short text
  {
    Form reference(PathForm());
    reference.SetText(c.control, shortText);
    QWidget* window = medrana_test::ShowSettled(ui_, reference);
    ASSERT_NE(window, nullptr);
    width = window->width();
    ui_.DestroyModeless(reference);
  }

  Form form(PathForm());
  form.SetText(c.control, c.beforeShow ? text : shortText);
  QWidget* window = medrana_test::ShowSettled(ui_, form);
  ASSERT_NE(window, nullptr);
  if (!c.beforeShow) {
    form.SetText(c.control, text);
    medrana_test::SettleEvents(100);
  }
  QLineEdit* edit = Edit(form, c.control);
  ASSERT_NE(edit, nullptr);
  const int whole = edit->fontMetrics().horizontalAdvance(QString::fromStdString(text));
  if (c.path) {
    EXPECT_EQ(window->width(), width) << "a path sets no width";
    EXPECT_EQ(window->sizeHint().width(), width);
  } else {
    // A value asks for its own width up to a line of text.
    EXPECT_GT(window->sizeHint().width(), width);
    constexpr int kChrome = 32;  // pixels of frame and margins, and more
    EXPECT_LE(edit->sizeHint().width(),
              ui::qt::CharsWidth(edit->fontMetrics(), ui::qt::StaticText::kLineChars) + kChrome)
        << "a value asks for no more than a line of text";
  }
  EXPECT_LT(window->sizeHint().width(), whole);
  EXPECT_EQ(edit->text().toStdString(), text);
  EXPECT_EQ(edit->cursorPosition(), edit->text().size()) << "the end (a path's file name) shows";
  EXPECT_EQ(edit->toolTip().toStdString(), text);

  // A text that fits shows whole again, with no tooltip.
  form.SetText(c.control, shortText);
  medrana_test::SettleEvents(50);
  EXPECT_TRUE(edit->toolTip().isEmpty());
  EXPECT_EQ(window->sizeHint().width(), width);

  // A tooltip the control has of its own stays.
  form.Ctl(c.control).SetToolTip("The image to download");
  form.SetText(c.control, text);
  medrana_test::SettleEvents(50);
  EXPECT_EQ(edit->toolTip().toStdString(), "The image to download");
  ui_.DestroyModeless(form);
}

INSTANTIATE_TEST_SUITE_P(
    Edits, OutsideTextInAnEdit,
    ::testing::Values(OutsideEditCase{"PathSetBeforeTheWindowShows", "path", true, true},
                      OutsideEditCase{"PathSetWhileOnScreen", "path", true, false},
                      OutsideEditCase{"PathInAFieldOfTenCharacters", "value", true, false},
                      OutsideEditCase{"ValueLongerThanALineSetWhileOnScreen", "value", false, false}),
    [](const ::testing::TestParamInfo<OutsideEditCase>& p) { return std::string(p.param.name); });

// A caption shorter than the room a line asks for shows whole and asks for
// its own width, as any label does; each line of a text of several lines is
// shortened on its own.
TEST(OutsideTextLines, ACaptionShowsWholeAndEachLongLineIsShortenedOnItsOwn) {
  using namespace ui::lay;
  QtUi ui;
  Form form({"Lines", Col({Text("", "lines").Lines(3), Text("TTL [mSec, for default value use '0']", "caption")})});
  const std::string first = "Modem answered: version 3.2";
  form.SetText("lines", first + "\n" + DeepPath() + "\nlast line");
  medrana_test::ShowSettled(ui, form);
  auto* lines = qobject_cast<QLabel*>(ui.ViewOf(form)->WidgetFor("lines"));
  auto* caption = qobject_cast<QLabel*>(ui.ViewOf(form)->WidgetFor("caption"));
  ASSERT_TRUE(lines != nullptr && caption != nullptr);
  EXPECT_EQ(caption->text().toStdString(), "TTL [mSec, for default value use '0']");
  EXPECT_GE(caption->width(), caption->fontMetrics().horizontalAdvance(caption->text()));
  const QStringList shown = lines->text().split('\n');
  ASSERT_EQ(shown.size(), 3);
  EXPECT_EQ(shown[0].toStdString(), first);
  EXPECT_TRUE(shown[1].contains(QChar(0x2026)) && shown[1].endsWith("SubBandTbl.bin")) << shown[1].toStdString();
  EXPECT_EQ(shown[2].toStdString(), "last line");
  EXPECT_LT(ui.WindowOf(form)->width(), lines->fontMetrics().horizontalAdvance(QString::fromStdString(DeepPath())));
  ui.DestroyModeless(form);
}

}  // namespace
