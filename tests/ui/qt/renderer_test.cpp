// The Qt renderer against real widgets on the offscreen platform: it builds
// a window from a form's layout, keeps widgets and state in step both ways,
// runs posted work from its event loop, and draws the sample form (with a
// property sheet, a menu bar and the tree control) into a PNG screenshot.
#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "platform/jos.h"
#include "support/sample_form.h"
#include "support/qt_screenshot.h"
#include "ui/qt/formview.h"
#include "ui/qt/qtui.h"
#include "ui/sheet.h"

#ifndef MEDRANA_SCREENSHOT_DIR
#define MEDRANA_SCREENSHOT_DIR "."
#endif

namespace {

using namespace ui;
using ui::qt::QtUi;

// Counts what reaches the form's handlers: sends for clicks on the button, connects for command
// 32818, and in changes the text of node after each change, the newest last. The tests read these
// to tell that input on a widget went all the way to the form.
class SampleWindow : public Form {
 public:
  SampleWindow() : Form(sample::SampleForm()), menu_(sample::SampleMenu()) {
    // The menu and the table are handed over by address, so they are members. Both are constructed
    // before this body runs, as are the counters that the handlers below write to.
    SetMenu(&menu_);
    SetAccelerators(&accelerators_);
    On("send", Event::Clicked, [this] { ++sends; });
    On("node", Event::Changed, [this] { changes.push_back(Text("node")); });
    // The same id stands for the menu's Connect item and for Ctrl+C in the accelerator table, so
    // either way of giving the command is counted here.
    OnCommand(32818, [this] { ++connects; });
  }
  Menu& menu() { return menu_; }
  int sends = 0, connects = 0;
  std::vector<std::string> changes;

 private:
  Menu menu_;
  ui::AcceleratorTable accelerators_ = sample::SampleAccelerators();
};

class SamplePage : public PropertyPage {
 public:
  explicit SamplePage(const FormSpec& spec) : PropertyPage(spec) {}
};

class SampleSheet : public PropertySheet {
 public:
  SampleSheet() : PropertySheet("Configuration") {
    // The pages are members and so already complete here. The order of adding gives their index:
    // Page(1) is the PHY page, on which the modal test looks up "modulation".
    AddPage(general_);
    AddPage(phy_);
  }

 private:
  SamplePage general_{sample::SamplePageGeneral()};
  SamplePage phy_{sample::SamplePagePhy()};
};

// Runs several passes because handling one event can queue another, such as a new layout after a
// resize. The count is fixed, so a window that keeps posting events can't hang a test.
void Pump() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// Sets state through the form and its controls and touches no widget, so whatever the picture
// shows has come through the view.
void FillSample(SampleWindow& form) {
  form.SetText("node", "2");
  form.SetText("log", "12:00:01 Modem found\n12:00:02 OK Update\n");
  // Selections count from zero: 0 is COM1 here, and 1 in the next line is 921600.
  form.Get<ListBox>("port").SetCurSel(0);
  form.Get<ListBox>("baud").SetCurSel(1);
  form.SetCheck("reset", true);
  form.SetCheck("dec", true);
  form.Get<RangeControl>("ratio").SetPos(3);
  form.Get<RangeControl>("index").SetPos(5);
  form.Get<RangeControl>("progress").SetPos(60);
  form.Get<ListBox>("nodes").SetCurSel(1);
  auto& rx = form.Get<ListView>("rx");
  const char* rows[][4] = {{"12:00:03", "5", "64", "QPSK"}, {"12:00:04", "7", "128", "BPSK  x4"}};
  for (const auto& row : rows) {
    // The insert fills the first column only. It returns the row's index, which the inner loop
    // needs to fill columns 1 to 3.
    const int r = rx.InsertItem(-1, row[0]);
    for (int c = 1; c < 4; ++c) rx.SetItemText(r, c, row[c]);
  }
  auto& tree = form.Get<CTreeCtrlX>("topology");
  // Each returned handle serves as the parent of later items: nodes 2 to 4 hang under the base and
  // node 5 under node 4. Both parents are expanded below, so the picture shows all three levels.
  const HTREEITEM base = tree.InsertItem("Base 1");
  const HTREEITEM ok = tree.InsertItem("Node 2 - done", base);
  const HTREEITEM failed = tree.InsertItem("Node 3 - failed", base);
  const HTREEITEM busy = tree.InsertItem("Node 4 - loading", base);
  tree.InsertItem("Node 5", busy);
  tree.SetItemColor(ok, Rgb(0, 140, 0));
  tree.SetItemColor(failed, Rgb(200, 0, 0));
  tree.SetItemBold(failed, true);
  tree.SetItemFont(busy, LogFont{0, 400, true, false, "Monospace"});
  tree.SetItemBold(base, true);
  tree.Expand(base, true);
  tree.Expand(busy, true);
  tree.SelectItem(busy);
  tree.SetItemToolTip(failed, "ID: 3 Software: 1.2.3 Status: F E ");

  auto& noise = form.Get<ImageControl>("noise");
  // The size comes first, so that each pixel set below lies inside the 96 by 48 image.
  noise.Resize(96, 48);
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 96; ++x) {
      // The remainder keeps the level within 0 to 255, so neither it nor 255 less it is cut by the
      // casts. At x = 10, y = 2 it is 50 + 6 + 20 = 76, which gives the color (76, 179, 64); at
      // the far corner the sum would pass 255 without it.
      const int level = (x * 5 + y * 3 + (x * y) % 37) % 256;
      noise.SetPixel(x, y, Rgb(static_cast<uint8_t>(level), static_cast<uint8_t>(255 - level), 64));
    }
  }
  // Called once after the loops, not for each of the 4608 pixels.
  noise.Update();
  noise.SetToolTip("Carrier 12, slot 3: -71 dB");
  auto& events = form.Get<RichText>("events");
  events.AppendRun("12:00:03 ", kNoColor);
  events.AppendRun("PASS", Rgb(0, 140, 0), true);
  // This run ends one line and begins the next, so a line break falls inside a run and not only at
  // its end.
  events.AppendRun(" node 2\n12:00:04 ");
  events.AppendRun("FAIL", Rgb(200, 0, 0), true);
  events.AppendRun(" node 3: no answer\n");
  auto& groups = form.Get<ListBox>("groups");
  // Two separate entries, Meters and Gateways, are selected at once, which the list's multi-select
  // style is there for.
  groups.SetSel(0, true);
  groups.SetSel(2, true);
  form.SetCheck("hold", true);
  form.SetText("count", "2048");
  form.Ctl("status").SetColors(Rgb(255, 255, 255), Rgb(0, 128, 0));
  form.Ctl("send").SetToolTip("Send one frame");
  for (int i = 0; i < 8; ++i) {
    // The eight buttons are not in the form's description; they go into its "cells" slot while the
    // window already exists, so the view has to make widgets for a live layout.
    form.AddControl("cells", lay::Button("cell" + std::to_string(i), "Cell " + std::to_string(i)));
  }
}

TEST(QtRenderer, DrawsTheSampleFormSheetMenuAndTreeIntoAScreenshot) {
  QtUi ui;
  SampleWindow form;
  SampleSheet sheet;
  // Both windows are made before the form is filled, so each change of state has to travel to an
  // existing widget instead of being read when the window is built.
  ui.CreateModeless(form);
  ui.CreateModeless(sheet);
  FillSample(form);
  form.menu().Gray(32887);
  form.MoveTo({20, 20});
  form.Show();
  sheet.Show();
  QWidget* main = ui.WindowOf(form);
  QWidget* sheetWindow = ui.WindowOf(sheet);
  ASSERT_NE(main, nullptr);
  ASSERT_NE(sheetWindow, nullptr);
  // Takes the larger of the two sizes in each direction: a hint of 900 by 700 would give 1100 by
  // 700. The window is thus never asked to be smaller than its contents want.
  main->resize(main->sizeHint().expandedTo(QSize(1100, 600)));
  sheetWindow->resize(sheetWindow->sizeHint().expandedTo(QSize(420, 300)));
  Pump();
  EXPECT_EQ(main->windowTitle().toStdString(), "Sample - NetID: 1, NodeID: 2");
  // Where it was asked to go, less at most the frame the window is kept on screen with.
  EXPECT_LE((main->pos() - QPoint(20, 20)).manhattanLength(), 4);

  // One picture per window, as each shows on screen.
  const std::string path = medrana_test::ScreenshotPath("SampleForm");
  ASSERT_TRUE(main->grab().save(QString::fromStdString(path)));
  ASSERT_TRUE(sheetWindow->grab().save(QString::fromStdString(medrana_test::ScreenshotPath("SampleSheet"))));
  // Reads the file back from disk. An image that can't be loaded has width 0, so this also fails
  // for a file that was written but is no valid picture.
  EXPECT_GT(QImage(QString::fromStdString(path)).width(), 800);

  ui.DestroyModeless(sheet);
  ui.DestroyModeless(form);
}

// The window is never shown, and no event is processed before the check of the column widths, so
// the changes up to there must reach the widgets within the call that makes them.
TEST(QtRenderer, StateChangesReachTheWidgets) {
  QtUi ui;
  SampleWindow form;
  ui.CreateModeless(form);
  auto* view = ui.ViewOf(form);
  ASSERT_NE(view, nullptr);
  auto* node = qobject_cast<QLineEdit*>(view->WidgetFor("node"));
  auto* send = qobject_cast<QPushButton*>(view->WidgetFor("send"));
  auto* port = qobject_cast<QComboBox*>(view->WidgetFor("port"));
  auto* rx = qobject_cast<QTreeWidget*>(view->WidgetFor("rx"));
  // The cast gives null both for a name without a widget and for a widget of another class, so
  // this checks the kind of widget chosen for each control too.
  ASSERT_TRUE(node && send && port && rx);

  form.SetText("node", "17");
  form.Enable("send", false);
  form.Get<ListBox>("port").SetCurSel(2);
  form.Get<ListView>("rx").InsertItem(-1, "12:00:05");
  form.SetTitle("Sample - NetID: 3, NodeID: 4");
  EXPECT_EQ(node->text().toStdString(), "17");
  EXPECT_FALSE(send->isEnabled());
  EXPECT_EQ(port->currentText().toStdString(), "SPI1");
  EXPECT_EQ(rx->topLevelItemCount(), 1);
  EXPECT_EQ(ui.WindowOf(form)->windowTitle().toStdString(), "Sample - NetID: 3, NodeID: 4");
  // Given widths are minimums: a text wider than its column widens it.
  const QString wide = QStringLiteral("12:00:05.123 on a long day");
  form.Get<ListView>("rx").InsertItem(-1, wide.toStdString());
  Pump();  // columns are fitted once per event-loop turn
  EXPECT_GE(rx->columnWidth(0), rx->fontMetrics().horizontalAdvance(wide));
  EXPECT_GE(rx->columnWidth(1), 60);

  auto* bar = ui.WindowOf(form)->findChild<QMenuBar*>();
  ASSERT_NE(bar, nullptr);
  QAction* connect = nullptr;
  for (QAction* a : bar->findChildren<QAction*>()) {
    // Compares only the start, since the label in the description goes on with a tab and the key's
    // name.
    if (a->text().startsWith("&Connect")) connect = a;
  }
  ASSERT_NE(connect, nullptr);
  form.menu().Gray(32818);
  EXPECT_FALSE(connect->isEnabled());
  form.menu().Enable(32818);
  EXPECT_TRUE(connect->isEnabled());
  // Enabling after the delete checks that a deleted item doesn't come back. The test still holds
  // the action's pointer, so it relies on the item being hidden and its action staying alive.
  form.menu().Delete(32818);
  form.menu().Enable(32818);
  EXPECT_FALSE(connect->isVisible());
  ui.DestroyModeless(form);
}

TEST(QtRenderer, UserInputOnWidgetsReachesStateAndHandlers) {
  QtUi ui;
  SampleWindow form;
  ui.CreateModeless(form);
  form.Show();
  auto* view = ui.ViewOf(form);
  auto* node = qobject_cast<QLineEdit*>(view->WidgetFor("node"));
  auto* send = qobject_cast<QPushButton*>(view->WidgetFor("send"));
  auto* ratio = qobject_cast<QSlider*>(view->WidgetFor("ratio"));
  ASSERT_TRUE(node && send && ratio);

  QTest::keyClicks(node, "12345");
  EXPECT_EQ(form.Text("node"), "1234");  // the text limit of 4
  ASSERT_FALSE(form.changes.empty());
  EXPECT_EQ(form.changes.back(), "1234");
  send->click();
  EXPECT_EQ(form.sends, 1);
  // Sets the widget, not the form's control, so the new position has to travel back into the
  // state. 6 lies within the slider's range of 0 to 8.
  ratio->setValue(6);
  EXPECT_EQ(form.Get<RangeControl>("ratio").Pos(), 6);

  // Window shortcuts need the active window.
  QApplication::setActiveWindow(ui.WindowOf(form));
  // Lets the activation take effect before the key is sent.
  Pump();
  // The key goes to the button because a line edit would take Ctrl+C as its own copy key and the
  // shortcut would not fire.
  QTest::keyClick(send, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(form.connects, 1);
  form.menu().Gray(32818);
  QTest::keyClick(send, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(form.connects, 1);  // a grayed item's accelerator is refused
  ui.DestroyModeless(form);
}

// A form whose layout asks for shares of the free space, lines that stay
// visible and a fixed-pitch text, and that sets its menu and accelerators
// while it initializes (as a main window does).
class GrowingForm : public Form {
 public:
  GrowingForm()
      : Form({"Growing", lay::Col({lay::Row({lay::MultiEdit("log").Lines(3), lay::Report("nodes").Lines(4)}).Grow(1),
                                   lay::Row({lay::Text("", "labels").Lines(10), lay::Text("", "values").Lines(10)}),
                                   lay::MultiEdit("packets").Lines(8).FixedPitch().Grow(3)})}),
        menu_(sample::SampleMenu()) {
    OnCommand(32818, [this] { ++connects; });
  }
  int connects = 0;

 protected:
  // Attached here and not in the constructor, unlike in SampleWindow, so the renderer has to pick
  // up a menu and keys that arrive while the window is being set up.
  void OnInitDialog() override {
    SetMenu(&menu_);
    SetAccelerators(&accelerators_);
  }

 private:
  Menu menu_;
  ui::AcceleratorTable accelerators_ = sample::SampleAccelerators();
};

TEST(QtRenderer, GrowSharesLinesAndFixedPitchReachTheWidgets) {
  QtUi ui;
  GrowingForm form;
  ui.CreateModeless(form);
  form.Show();
  auto* view = ui.ViewOf(form);
  auto* log = qobject_cast<QPlainTextEdit*>(view->WidgetFor("log"));
  auto* packets = qobject_cast<QPlainTextEdit*>(view->WidgetFor("packets"));
  auto* labels = qobject_cast<QLabel*>(view->WidgetFor("labels"));
  auto* nodes = qobject_cast<QTreeWidget*>(view->WidgetFor("nodes"));
  ASSERT_TRUE(log && packets && labels && nodes);

  // The column's stretch factors are the shares of the description.
  auto* column = qobject_cast<QBoxLayout*>(view->layout());
  ASSERT_NE(column, nullptr);
  // One layout item for each row or control of the outer column, in the order of the description;
  // the stretch checks below index them by that order.
  ASSERT_EQ(column->count(), 3);
  EXPECT_EQ(column->stretch(0), 1);
  EXPECT_EQ(column->stretch(1), 0);
  EXPECT_EQ(column->stretch(2), 3);

  // Every line a widget is asked to show fits, however small the window.
  const std::string ten = "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10";
  form.SetText("labels", ten);
  form.SetText("values", ten);
  QWidget* window = ui.WindowOf(form);
  // Asks for far less height than the text areas need, so the checks below measure the minimum
  // sizes that the layout holds to.
  window->resize(200, 50);
  Pump();
  EXPECT_GE(packets->viewport()->height(), 8 * packets->fontMetrics().lineSpacing());
  EXPECT_GE(log->viewport()->height(), 3 * log->fontMetrics().lineSpacing());
  // The viewport leaves out the header, so the four rows have to fit below it.
  EXPECT_GE(nodes->viewport()->height(), 4 * nodes->fontMetrics().height());
  EXPECT_GE(labels->contentsRect().height(), labels->fontMetrics().boundingRect(QRect(), 0, labels->text()).height());
  EXPECT_TRUE(labels->alignment() & Qt::AlignTop);
  // Six narrow and six wide letters have the same width only in a fixed-pitch font.
  auto fixedPitch = [](const QWidget* w) {
    return w->fontMetrics().horizontalAdvance("iiiiii") == w->fontMetrics().horizontalAdvance("MMMMMM");
  };
  EXPECT_TRUE(fixedPitch(packets));
  EXPECT_FALSE(fixedPitch(log));

  // The free space goes mostly to the packets.
  window->resize(600, 1000);
  Pump();
  // Compares what each area gains over its minimum height, not the heights themselves. The shares
  // are 3 and 1, but the check asks only for more than double: if the log gains 100 pixels, the
  // packets must gain over 200.
  const int extraPackets = packets->height() - packets->minimumSizeHint().height();
  const int extraLog = log->height() - log->minimumSizeHint().height();
  EXPECT_GT(extraPackets, 2 * extraLog);
  ui.DestroyModeless(form);
}

TEST(QtRenderer, MenuAndAcceleratorsSetWhileInitializingReachTheWindow) {
  {
    // This block destroys the first form and its renderer before the modal half begins, so the
    // search by title there can't find the earlier window.
    QtUi ui;
    GrowingForm form;
    ui.CreateModeless(form);
    form.Show();
    auto* bar = ui.WindowOf(form)->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->actions().isEmpty());
    QApplication::setActiveWindow(ui.WindowOf(form));
    Pump();
    QTest::keyClick(ui.WindowOf(form), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(form.connects, 1);
    ui.DestroyModeless(form);
  }
  QtUi ui;
  GrowingForm form;
  bool hasBar = false;
  // Posted before RunModal because that call returns only once the form has ended. The work runs
  // from the modal loop, notes whether the visible window has a filled menu bar, then closes the
  // form; without the close the test would hang.
  ui.Post([&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->isVisible() && w->windowTitle() == "Growing") {
        auto* bar = w->findChild<QMenuBar*>();
        hasBar = bar != nullptr && !bar->actions().isEmpty();
      }
    }
    form.UserCloses();
  });
  ui.RunModal(form);
  EXPECT_TRUE(hasBar);
}

TEST(QtRenderer, PostedWorkRunsFromTheEventLoopInOrder) {
  QtUi ui;
  std::vector<int> seen;
  constexpr int kCount = 2000;
  {
    jos_thread_c worker;
    worker.Start([&](std::stop_token) {
      // The loop doesn't look at its stop token, so a stop request can't end it before all 2000
      // items are posted.
      for (int i = 0; i < kCount; ++i) ui.Post([&seen, i] { seen.push_back(i); });
    });
    worker.Stop();
  }
  // The number of passes is limited, so a lost item fails the size check instead of hanging the
  // test. That check comes before the loop over seen, which keeps its indexes in range.
  for (int spins = 0; spins < 1000 && seen.size() < kCount; ++spins) QApplication::processEvents();
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kCount));
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(seen[i], i);
}

TEST(QtRenderer, AModalFormRunsUntilItEnds) {
  QtUi ui;
  SampleSheet sheet;
  // Queued first, since RunModal blocks; the choice and the click on OK then happen inside its
  // loop.
  ui.Post([&] {
    sheet.UserSelectsPage(1);
    sheet.Page(1).Get<ListBox>("modulation").SetCurSel(1);
    sheet.UserClicks("ok");
  });
  EXPECT_EQ(ui.RunModal(sheet), IDOK);
  // Read after the window has ended: the selection lives in the page's state, not in the widget.
  // Index 1 is BPSK.
  EXPECT_EQ(sheet.Page(1).Get<ListBox>("modulation").SelectedText(), "BPSK");

  // Runs the same sheet a second time, so ending one run must leave it fit for another; closing it
  // gives the cancel result.
  ui.Post([&] { sheet.UserCloses(); });
  EXPECT_EQ(ui.RunModal(sheet), IDCANCEL);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Has to come before the application object, which picks its platform plugin as it is
  // constructed. The last argument, 0, keeps a value that the environment already has.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);  // headless unless told otherwise
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
