// What a control shows of its text in the font it is drawn with: a value,
// a byte box and a report list's columns whole (their widths are characters
// of their own font), and the end of a multi-line text where its newest
// lines are: a log's last lines, the top of a text of the newest first.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTreeWidget>

#include <ostream>
#include <string>

#include "support/qt_screenshot.h"
#include "ui/qt/formview.h"
#include "ui/qt/qtui.h"

namespace {

using namespace ui;
using ui::qt::QtUi;

void Pump() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

FormSpec ValuesForm() {
  using namespace ui::lay;
  return {"Values",
          Col({Grid(2, {Text("Value"), Edit("value").Width(36).FixedPitch(), Text("Count"), Edit("count").Width(5)}),
               Row({Text("S/N"), Edit("sn0").Limit(2).Width(2).FixedWidth().FixedPitch(),
                    Edit("sn1").Limit(2).Width(2).FixedWidth().FixedPitch(), Stretch()}),
               Report("list")
                   .Columns({{"Packet", 40}, {"Latency [ms]", 40}, {"Result of the check", 40}})
                   .Lines(4)
                   .FixedPitch()})};
}

TEST(TextInView, ValuesByteBoxesAndColumnsShowWholeInTheirOwnFont) {
  QtUi ui;
  Form form(ValuesForm());
  form.SetText("value", "4294967286 (dec: -10, hex: fffffff6)");
  form.SetText("count", "99999");
  form.SetText("sn0", "FF");
  form.SetText("sn1", "WW");  // the widest two letters the box may be given
  form.Get<ListView>("list").InsertItem(0, "0077");
  form.Get<ListView>("list").SetItemText(0, 1, "123456");
  form.Get<ListView>("list").SetItemText(0, 2, "4294967295 (bad)");
  ui.CreateModeless(form);
  form.Show();
  QWidget* window = ui.WindowOf(form);
  ASSERT_NE(window, nullptr);
  Pump();
  window->resize(window->sizeHint());
  medrana_test::SettleEvents(100);
  medrana_test::ExpectNoTextCut(*window, "Values");
  // A box for two characters is no wider than it needs to be.
  auto* sn = qobject_cast<QLineEdit*>(ui.ViewOf(form)->WidgetFor("sn0"));
  ASSERT_NE(sn, nullptr);
  EXPECT_LT(sn->width(), 4 * sn->fontMetrics().horizontalAdvance(u'W') + 20);
  // A value set later than the window showed, longer than its field, shows whole.
  form.SetText("value", "2147483648 (dec: -2147483648, hex: 80000000)");
  Pump();
  auto* value = qobject_cast<QLineEdit*>(ui.ViewOf(form)->WidgetFor("value"));
  ASSERT_NE(value, nullptr);
  EXPECT_GE(value->sizeHint().width(), value->fontMetrics().horizontalAdvance(value->text()));
  window->resize(window->sizeHint());
  medrana_test::SettleEvents(100);
  EXPECT_LE(value->fontMetrics().horizontalAdvance(value->text()) + 1, medrana_test::TextRoom(*value));
  ui.DestroyModeless(form);
}

FormSpec TextsForm() {
  using namespace ui::lay;
  return {"Texts", Row({MultiEdit("log").ReadOnly().Lines(3), MultiEdit("packets").ReadOnly().Lines(3).NewestFirst()})};
}

// `lines` numbered lines, the first a heading.
std::string Lines(int lines, const std::string& first) {
  std::string text = first;
  for (int i = lines - 1; i > 0; --i) text += "\r\nline " + std::to_string(i);
  return text;
}

TEST(TextInView, ALogShowsItsLastLinesAndATextOfTheNewestFirstItsTopAfterEveryChange) {
  QtUi ui;
  Form form(TextsForm());
  ui.CreateModeless(form);
  form.Show();
  Pump();
  auto* log = qobject_cast<QPlainTextEdit*>(ui.ViewOf(form)->WidgetFor("log"));
  auto* packets = qobject_cast<QPlainTextEdit*>(ui.ViewOf(form)->WidgetFor("packets"));
  ASSERT_TRUE(log != nullptr && packets != nullptr);
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    form.SetText("log", Lines(10 * round, "first"));
    form.SetText("packets", Lines(10 * round, "heading"));
    Pump();
    ASSERT_GT(packets->verticalScrollBar()->maximum(), 0) << "more lines than the view shows";
    EXPECT_EQ(log->verticalScrollBar()->value(), log->verticalScrollBar()->maximum());
    EXPECT_EQ(packets->verticalScrollBar()->value(), 0);
    EXPECT_EQ(packets->cursorForPosition(QPoint(2, 2)).block().text().toStdString(), "heading");
  }
  ui.DestroyModeless(form);
}

// A log read line by line (it wraps its long lines) of six lines, as the
// status pane of the main window is laid out.
FormSpec LogForm() {
  using namespace ui::lay;
  return {"Log", Col({MultiEdit("log").ReadOnly().Width(30).Lines(6).Grow(1), Text("Status")})};
}

struct LogCase {
  const char* name;
  int lines;         // lines of the text
  bool longFirst;    // its first line wraps
  bool fits;         // all its lines fit the area as the form gives it
  bool beforeShow;   // set while the window is hidden, else while it is on screen
  QSize grown;       // the window made this much larger once the text shows
  bool endBreak = false;  // every line ends in a line break, the last one too
};

void PrintTo(const LogCase& c, std::ostream* os) { *os << c.name; }

class LogInView : public ::testing::TestWithParam<LogCase> {};

// Where the log shows its text: its first line at the top while all lines
// fit (nothing to scroll), else its last line whole at the bottom, with less
// than a line blank below it, and the scroll bar at its end.
void ExpectLogPlace(const QPlainTextEdit& log, const std::string& when) {
  SCOPED_TRACE(when);
  const QScrollBar* bar = log.verticalScrollBar();
  EXPECT_EQ(bar->value(), bar->maximum()) << "the log keeps its newest lines in view";
  if (bar->maximum() == 0) {
    EXPECT_EQ(log.cursorForPosition(QPoint(2, 2)).position(), 0) << "its first line shows at the top";
    return;
  }
  QTextCursor end(log.document());
  end.movePosition(QTextCursor::End);
  const QRect last = log.cursorRect(end);
  EXPECT_LE(last.bottom(), log.viewport()->height()) << "the last line shows whole";
  EXPECT_LT(log.viewport()->height() - last.bottom(), log.fontMetrics().lineSpacing())
      << "a blank row below the last line";
}

TEST_P(LogInView, ShowsItsFirstLinesWhileTheyFitElseItsNewestWithNoBlankRowsBelow) {
  const LogCase& c = GetParam();
  QtUi ui;
  Form form(LogForm());
  const std::string first = c.longFirst ? "19:00:00 Simulated modem: a Mirot modem at level 3 with its host defaults"
                                        : "19:00:00 Simulated modem";
  std::string text = first;
  for (int i = 1; i < c.lines; ++i) text += "\r\n19:00:0" + std::to_string(i % 10) + " Tx Session End";
  if (c.endBreak) text += "\r\n";
  if (c.beforeShow) form.SetText("log", text);
  QWidget* window = medrana_test::ShowSettled(ui, form);
  ASSERT_NE(window, nullptr);
  if (!c.beforeShow) {
    form.SetText("log", text);
    Pump();
  }
  auto* log = qobject_cast<QPlainTextEdit*>(ui.ViewOf(form)->WidgetFor("log"));
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(log->verticalScrollBar()->maximum() == 0, c.fits) << "lines that fit the area it was given";
  ExpectLogPlace(*log, "as shown");
  if (c.grown.isValid()) {
    window->resize(window->size() + c.grown);
    medrana_test::SettleEvents(50);
    ExpectLogPlace(*log, "made larger");
    window->resize(window->size() - c.grown);
    medrana_test::SettleEvents(50);
    ExpectLogPlace(*log, "made smaller again");
  }
  // A line added keeps the newest in view.
  form.SetText("log", text + (c.endBreak ? "" : "\r\n") + "19:00:59 Hardware reset");
  Pump();
  ExpectLogPlace(*log, "a line added");
  ui.DestroyModeless(form);
}

INSTANTIATE_TEST_SUITE_P(
    Logs, LogInView,
    ::testing::Values(LogCase{"AFewLinesWhileShown", 3, false, true, false, {}},
                      LogCase{"AFewLinesBeforeShowing", 3, false, true, true, {}},
                      LogCase{"AsManyLinesAsTheAreaShows", 6, false, true, false, {}},
                      LogCase{"AsManyLinesAsTheAreaShowsBeforeShowing", 6, false, true, true, {}},
                      LogCase{"AsManyLinesAsTheAreaShowsEachEndingInALineBreak", 6, false, true, true, {}, true},
                      LogCase{"ManyLinesEachEndingInALineBreak", 20, false, false, false, {}, true},
                      LogCase{"AWrappedFirstLine", 6, true, false, false, {}},
                      LogCase{"AWrappedFirstLineInAWindowMadeWiderAndTaller", 6, true, false, true, {200, 40}},
                      LogCase{"ManyLines", 20, false, false, false, {}},
                      LogCase{"ManyLinesBeforeShowingInAWindowMadeTaller", 20, false, false, true, {0, 100}},
                      LogCase{"ManyLinesInAWindowMadeTallerByLessThanALine", 20, true, false, false, {0, 7}}),
    [](const ::testing::TestParamInfo<LogCase>& p) { return std::string(p.param.name); });

}  // namespace
