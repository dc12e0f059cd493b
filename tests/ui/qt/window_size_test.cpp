// Window sizes on the 1366 x 768 test screen (offscreen platform): a sheet
// keeps the size of its largest page from tab to tab, a page taller than the
// screen scrolls inside it, and a shown window that grows or is moved by its form stays
// wholly on screen (and centred, when it was placed centred).
#include <QApplication>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/qt_screenshot.h"
#include "ui/qt/qtui.h"
#include "ui/sheet.h"

namespace {

using namespace ui;
using ui::qt::QtUi;

// A column of `rows` labelled edits.
LayoutNode Fields(int rows) {
  LayoutNode column = lay::Col({});
  for (int i = 0; i < rows; ++i) {
    column.children.push_back(lay::Row({lay::Text("Field " + std::to_string(i)), lay::Edit("f" + std::to_string(i))}));
  }
  return column;
}

class FieldsPage : public PropertyPage {
 public:
  FieldsPage(const std::string& title, int rows) : PropertyPage(FormSpec{title, Fields(rows)}) {}
};

// Short and middle pages (the middle one taller than two thirds of the
// screen, but within it), and one taller than the screen when asked.
class FieldsSheet : public PropertySheet {
 public:
  explicit FieldsSheet(bool tall) : PropertySheet("Sheet") {
    AddPage(short_);
    AddPage(middle_);
    if (tall) AddPage(tall_);
  }

 private:
  FieldsPage short_{"Short", 2};
  FieldsPage middle_{"Middle", 14};
  FieldsPage tall_{"Tall", 60};
};

class WindowSize : public ::testing::Test {
 protected:
  QWidget* Shown(Form& form) { return medrana_test::ShowSettled(ui_, form); }
  QtUi ui_;
};

QRect FreeArea(const QWidget& window) { return window.screen()->availableGeometry(); }

std::string Where(const QWidget& window) {
  const QRect frame = window.frameGeometry();
  return std::to_string(frame.x()) + "," + std::to_string(frame.y()) + " " + std::to_string(frame.width()) + " x " +
         std::to_string(frame.height());
}

// The page areas of a sheet's tabs.
std::vector<QScrollArea*> PageAreas(QTabWidget& tabs) {
  std::vector<QScrollArea*> areas;
  for (int i = 0; i < tabs.count(); ++i) areas.push_back(qobject_cast<QScrollArea*>(tabs.widget(i)));
  return areas;
}

TEST_F(WindowSize, ASheetKeepsTheSizeOfItsLargestPageFromTabToTabAndAPageTallerThanTheScreenScrolls) {
  for (bool tall : {false, true}) {
    SCOPED_TRACE(tall ? "with a page taller than the screen" : "pages that fit");
    FieldsSheet sheet(tall);
    QWidget* window = Shown(sheet);
    ASSERT_NE(window, nullptr);
    auto* tabs = window->findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    const QRect frame = window->frameGeometry();
    // The frame, title bar included, fits the free area of the screen less a panel.
    EXPECT_LE(window->height() + medrana_test::kFrameAllowance.height(), medrana_test::kWindowHeight) << Where(*window);
    EXPECT_TRUE(FreeArea(*window).contains(frame)) << Where(*window);
    for (int page = 0; page < sheet.PageCount(); ++page) {
      ASSERT_TRUE(sheet.UserSelectsPage(page));
      medrana_test::SettleEvents(100);
      EXPECT_EQ(window->frameGeometry(), frame) << "page " << page << ": " << Where(*window);
      QScrollArea* area = PageAreas(*tabs)[static_cast<std::size_t>(page)];
      ASSERT_NE(area, nullptr);
      // A page that fits shows whole; only the page taller than the screen scrolls.
      EXPECT_EQ(area->verticalScrollBar()->isVisible(), page == 2) << "page " << page;
      // The sheet's buttons stay in view.
      auto* ok = window->findChild<QWidget*>("ok");
      ASSERT_NE(ok, nullptr);
      EXPECT_TRUE(window->rect().contains(QRect(ok->mapTo(window, QPoint(0, 0)), ok->size()))) << "page " << page;
    }
    // The middle page, the largest that fits, sets the height of the sheet that has no taller one.
    if (!tall) {
      EXPECT_EQ(PageAreas(*tabs)[1]->widget()->height(), PageAreas(*tabs)[1]->viewport()->height());
    }
    ui_.DestroyModeless(sheet);
  }
}

// A layout keeps the size a widget asked for when it last looked. A page
// whose widget has grown since without a word (here an edit's text set
// behind the form's back) still shows whole when the sheet opens: the sheet
// measures every page afresh as it shows.
TEST_F(WindowSize, ASheetOpensAsWideAsAPageThatGrewSinceItWasLastMeasured) {
  FieldsSheet sheet(false);
  ui_.CreateModeless(sheet);
  QWidget* window = ui_.WindowOf(sheet);
  ASSERT_NE(window, nullptr);
  auto* tabs = window->findChild<QTabWidget*>();
  ASSERT_NE(tabs, nullptr);
  QScrollArea* middle = PageAreas(*tabs)[1];
  ASSERT_NE(middle, nullptr);
  window->sizeHint();  // the layouts measure every page
  auto* edit = middle->widget()->findChild<QLineEdit*>("f0");
  ASSERT_NE(edit, nullptr);
  const int asked = edit->sizeHint().width();
  edit->setText(QString(90, u'W'));
  ASSERT_GT(edit->sizeHint().width(), asked);
  sheet.Show();
  medrana_test::SettleEvents(100);
  ASSERT_TRUE(sheet.UserSelectsPage(1));
  medrana_test::SettleEvents(100);
  EXPECT_GE(edit->width(), edit->sizeHint().width()) << Where(*window);
  EXPECT_FALSE(middle->horizontalScrollBar()->isVisible()) << Where(*window);
  ui_.DestroyModeless(sheet);
}

TEST_F(WindowSize, AWindowCentredAsItShowedStaysCentredWhileItSettlesItsSize) {
  Form form(FormSpec{"Settling", lay::Col({lay::Text("", "text")})});
  form.SetText("text", "short");
  QWidget* window = Shown(form);
  ASSERT_NE(window, nullptr);
  const QPoint centre = window->frameGeometry().center();
  form.SetText("text", std::string(80, 'W') + "\n" + std::string(80, 'W') + "\n" + std::string(80, 'W'));
  EXPECT_TRUE(medrana_test::SettleUntil([&] { return window->width() > 400; }, 5000)) << "the window grew";
  EXPECT_LE((window->frameGeometry().center() - centre).manhattanLength(), 2) << Where(*window);
  ui_.DestroyModeless(form);
}

TEST_F(WindowSize, AShownWindowThatGrowsStaysOnScreen) {
  Form form(FormSpec{"Growing", lay::Col({lay::Text("", "text"), lay::Stretch()})});
  form.SetText("text", "one line");
  QWidget* window = Shown(form);
  ASSERT_NE(window, nullptr);
  const QRect area = FreeArea(*window);
  const QSize frame = window->frameGeometry().size();
  window->move(area.right() - frame.width() - 10, area.bottom() - frame.height() - 10);
  medrana_test::SettleEvents(100);

  // Lines as wide as a line of a static text asks for, and more of them than fit beside the window.
  std::string wide(60, 'W');
  std::string text;
  for (int i = 0; i < 36; ++i) text += wide + "\n";
  form.SetText("text", text);
  EXPECT_TRUE(medrana_test::SettleUntil([&] { return window->width() > 400 && window->height() > 500; }, 5000))
      << "the window grew";
  EXPECT_TRUE(area.contains(window->frameGeometry())) << Where(*window);

  // Asked by its form to go past the corner, it stops at the edge.
  form.MoveTo({area.right() - 50, area.bottom() - 50});
  medrana_test::SettleEvents(100);
  EXPECT_TRUE(area.contains(window->frameGeometry())) << Where(*window);
  EXPECT_EQ(form.Position().x, window->x());
  ui_.DestroyModeless(form);
}

}  // namespace
