// A window that runs nothing costs nothing: once shown and settled, a window
// with every control kind repaints nothing, whatever its progress bars hold
// (an empty range above all, which Qt would draw as a moving busy stripe),
// a window whose own timer changes what it shows is caught repainting, and
// the text cursor of the field the user typed in blinks while the user is
// at work and stays once the user has let go.
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProgressBar>
#include <QStyleHints>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/qt_screenshot.h"
#include "support/sample_form.h"
#include "ui/qt/formview.h"
#include "ui/qt/qtui.h"

namespace {

using namespace ui;
using ui::qt::QtUi;

// The bars of the windows that show progress: a transfer's (emptying), a
// vertical one, and one beside a log and a path.
FormSpec ProgressForm() {
  using namespace ui::lay;
  return {"Progress", Col({Row({MultiEdit("log").ReadOnly().FixedPitch().Lines(6).Width(40).Grow(1),
                               ProgressBar("vertical").Styled(kVertical)}),
                           Row({Text("Path"), Edit("path").ReadOnly().Width(30).Grow(1)}),
                           ProgressBar("progress").Range(0, 100), Text("", "status").Width(30)})};
}

struct BarCase {
  const char* name;
  int min, max, pos;
  bool whileShown;  // the range set while the window is on screen, else before it shows
};

void PrintTo(const BarCase& c, std::ostream* os) { *os << c.name; }

class IdleWindow : public ::testing::TestWithParam<BarCase> {
 protected:
  QtUi ui_;
};

TEST_P(IdleWindow, RepaintsNothingWhateverItsProgressBarsHold) {
  const BarCase& c = GetParam();
  Form form(ProgressForm());
  form.SetText("log", "19:00:00 Loading Topology\r\n19:00:01 Get Status Network Done");
  form.SetText("path", "/home/lab/firmware/image.bin");
  auto setBars = [&] {
    for (const char* bar : {"progress", "vertical"}) {
      form.Get<RangeControl>(bar).SetRange(c.min, c.max);
      form.Get<RangeControl>(bar).SetPos(c.pos);
    }
  };
  if (!c.whileShown) setBars();
  QWidget* window = medrana_test::ShowSettled(ui_, form);
  ASSERT_NE(window, nullptr);
  if (c.whileShown) {
    setBars();
    medrana_test::SettleEvents(100);
  }
  EXPECT_EQ(medrana_test::IdleRepaints(*window), "");
  // The bar shows how full it is: empty when its range is.
  auto* bar = qobject_cast<QProgressBar*>(ui_.ViewOf(form)->WidgetFor("progress"));
  ASSERT_NE(bar, nullptr);
  if (c.min == c.max) {
    EXPECT_EQ(bar->value(), bar->minimum());
    EXPECT_LT(bar->minimum(), bar->maximum());
  } else {
    EXPECT_EQ(bar->value(), c.pos);
  }
  ui_.DestroyModeless(form);
}

INSTANTIATE_TEST_SUITE_P(
    Bars, IdleWindow,
    ::testing::Values(BarCase{"EmptyRangeBeforeShowing", 0, 0, 0, false},
                      BarCase{"EmptyRangeWhileShown", 0, 0, 0, true},
                      BarCase{"EmptyRangeAwayFromZero", 5, 5, 5, true},
                      BarCase{"HalfFull", 0, 30, 15, true}, BarCase{"Full", 0, 10, 10, false}),
    [](const ::testing::TestParamInfo<BarCase>& p) { return std::string(p.param.name); });

// The sample form holds every control kind, a menu bar and a sheet of pages.
TEST(IdleWindows, TheSampleFormRepaintsNothing) {
  QtUi ui;
  Form form(sample::SampleForm());
  QWidget* window = medrana_test::ShowSettled(ui, form);
  ASSERT_NE(window, nullptr);
  medrana_test::SettleEvents();
  EXPECT_EQ(medrana_test::IdleRepaints(*window), "");
  ui.DestroyModeless(form);
}

// The check sees a window that keeps repainting: a clock its own timer
// updates every 50 ms.
TEST(IdleWindows, AWindowThatUpdatesItselfOnATimerIsCaught) {
  using namespace ui::lay;
  QtUi ui;
  Form form({"Clock", Col({Text("0", "ticks").Width(10)})});
  int ticks = 0;
  form.BindTimer(1, [&] { form.SetText("ticks", std::to_string(++ticks)); });
  form.SetTimer(1, 50);
  QWidget* window = medrana_test::ShowSettled(ui, form);
  ASSERT_NE(window, nullptr);
  const std::string repaints = medrana_test::IdleRepaints(*window);
  EXPECT_NE(repaints.find("ticks"), std::string::npos) << repaints;
  EXPECT_NE(repaints.find("timer of 50 ms"), std::string::npos) << repaints;
  ui.DestroyModeless(form);
}

// A key in a field: its cursor blinks, and the check, counting at once,
// sees it repaint (as it would a cursor that never stops blinking). Once
// the program's blinking time after that key has passed, the cursor stays
// and the window repaints nothing.
TEST(IdleWindows, TheCursorOfTheFieldTypedInBlinksThenStays) {
  using namespace ui::lay;
  QtUi ui;
  Form form({"Entry", Col({Row({Text("Name"), Edit("name").Width(20)})})});
  QWidget* window = medrana_test::ShowSettled(ui, form);
  ASSERT_NE(window, nullptr);
  auto* edit = qobject_cast<QLineEdit*>(ui.ViewOf(form)->WidgetFor("name"));
  ASSERT_NE(edit, nullptr);
  ASSERT_EQ(medrana_test::EditableField(*window), edit);
  QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
  QApplication::sendEvent(edit, &key);
  ASSERT_NE(QGuiApplication::styleHints()->cursorFlashTime(), 0) << "the cursor blinks while the user works";
  const std::string atWork = medrana_test::IdleRepaints(*window, 0);
  EXPECT_NE(atWork.find("QLineEdit name"), std::string::npos) << atWork;
  EXPECT_EQ(medrana_test::IdleRepaints(*window), "");
  EXPECT_EQ(QGuiApplication::styleHints()->cursorFlashTime(), 0);
  ui.DestroyModeless(form);
}

}  // namespace
