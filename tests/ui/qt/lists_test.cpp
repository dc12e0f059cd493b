// The Qt renderer's item-by-item updates and the controls of the second
// round on real widgets (offscreen): single-row changes keep the widget's
// items, scroll position and selection; images, rich text, focus, timers,
// colours, right-clicks and run-time controls reach the widgets and back.
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ui/form.h"
#include "ui/qt/formview.h"
#include "ui/qt/qtui.h"
#include "ui/qt/treeview.h"
#include "ui/qt/widgets_more.h"

namespace {

using namespace ui;
using ui::qt::QtUi;

// Builds one window from a spec, drives it through the form's controls and checks the Qt widgets
// behind them, then goes the other way by acting on the widgets and reading the form. The two
// sides meet by control name: a test takes the control from the form and its widget from the
// view's WidgetFor. The shared fixture fills the report list before each test, so row tests start
// from a known selection and scroll position. Many tests pump the event loop between a change and
// its check.
FormSpec ListsSpec() {
  using namespace lay;
  return {"Lists",
          Col({Report("rx").Columns({{"Row", 60}, {"Value", 60, Align::Right}}).Lines(10),
               List("nodes").Styled(kMultiSelect).Lines(5), Tree("topology").Lines(10), Image("map"),
               ColoredText("log"), Edit("count").Styled(kDigitsOnly), Check("hold", "Hold").Styled(kPushLike),
               Edit("name"), Slot("cells", 2)})};
}

class ListsForm : public Form {
 public:
  ListsForm() : Form(ListsSpec()) {}
};

// Handling an event may queue another, so the queue is gone through five times. It does not wait
// for timers that are not yet due.
void Pump() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// A window with a list of 500 rows scrolled to its middle and row 250 selected.
class QtLists : public ::testing::Test {
 protected:
  // The window is created and shown before the rows go in, so the list widget gets them as live
  // changes. Row r holds r * 10 in column 1, which lets a test tell which original row stands at a
  // place after a shift.
  void SetUp() override {
    ui_.CreateModeless(form_);
    form_.Show();
    view_ = ui_.ViewOf(form_);
    rx_ = qobject_cast<QTreeWidget*>(view_->WidgetFor("rx"));
    ASSERT_NE(rx_, nullptr);
    auto& rx = form_.Get<ListView>("rx");
    for (int r = 0; r < 500; ++r) {
      rx.InsertItem(-1, std::to_string(r));
      rx.SetItemText(r, 1, std::to_string(r * 10));
    }
    rx.SetSelectedRow(250);
    // The scroll bar's maximum must cover all 500 rows before half of it is taken, and any
    // scrolling caused by the selection must be over.
    Pump();
    rx_->verticalScrollBar()->setValue(rx_->verticalScrollBar()->maximum() / 2);
    scroll_ = rx_->verticalScrollBar()->value();
    // At position 0 a list thrown back to its top would look the same as one that kept its place.
    ASSERT_GT(scroll_, 0);
  }
  // GoogleTest runs this even when an assertion in SetUp fails, so the window goes in that case
  // too.
  void TearDown() override { ui_.DestroyModeless(form_); }
  // The row must exist: topLevelItem gives null outside the list.
  std::string Shown(int row, int column) { return rx_->topLevelItem(row)->text(column).toStdString(); }

  ListsForm form_;
  QtUi ui_;
  // view_ and rx_ are borrowed from the window and are of no use once TearDown has destroyed it.
  qt::FormView* view_ = nullptr;
  QTreeWidget* rx_ = nullptr;
  int scroll_ = 0;
};

struct RowCase {
  const char* name;
  std::function<void(ListView&)> change;
  int selected;         // row of the selection afterwards (model and widget)
  int count;            // rows afterwards
  int check_row;        // a row whose text the widget must show...
  const char* text;     // ...in column 1
};
void PrintTo(const RowCase& c, std::ostream* os) { *os << c.name; }

// QtLists is already a test fixture, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
class QtSingleRow : public QtLists, public ::testing::WithParamInterface<RowCase> {};

TEST_P(QtSingleRow, KeepsScrollSelectionAndTheOtherRowsItems) {
  const RowCase& c = GetParam();
  // Row 100 is deleted by none of the cases, but it may move: deleting row 10 makes it row 99. The
  // check below therefore looks for the same item at any index; a rebuilt list would no longer
  // hold this pointer.
  QTreeWidgetItem* untouched = rx_->topLevelItem(100);
  auto& rx = form_.Get<ListView>("rx");
  c.change(rx);
  Pump();
  EXPECT_EQ(rx_->verticalScrollBar()->value(), scroll_);
  EXPECT_EQ(rx_->topLevelItemCount(), c.count);
  EXPECT_EQ(rx.SelectedRow(), c.selected);
  EXPECT_EQ(rx_->currentIndex().row(), c.selected);
  EXPECT_TRUE(rx_->currentItem()->isSelected());
  EXPECT_EQ(Shown(c.check_row, 1), c.text);
  EXPECT_GE(rx_->indexOfTopLevelItem(untouched), 0);  // not rebuilt
}

// The expected text proves the shift. Inserting at 300 pushes old row 300 to 301, which shows
// 3000; inserting at 200 moves the selection from 250 to 251, still showing 2500. Deleting 400
// brings up old row 401 with 4010, and deleting 10 moves the selection to 249.
INSTANTIATE_TEST_SUITE_P(
    Changes, QtSingleRow,
    ::testing::Values(RowCase{"AppendRow", [](ListView& l) { l.SetItemText(l.InsertItem(-1, "new"), 1, "x"); }, 250,
                              501, 500, "x"},
                      RowCase{"InsertBelowTheSelection", [](ListView& l) { l.InsertItem(300, "new"); }, 250, 501, 301,
                              "3000"},
                      RowCase{"InsertAboveTheSelection", [](ListView& l) { l.InsertItem(200, "new"); }, 251, 501,
                              251, "2500"},
                      RowCase{"ChangeOneCell", [](ListView& l) { l.SetItemText(260, 1, "changed"); }, 250, 500, 260,
                              "changed"},
                      RowCase{"DeleteBelowTheSelection", [](ListView& l) { l.DeleteItem(400); }, 250, 499, 400,
                              "4010"},
                      RowCase{"DeleteAboveTheSelection", [](ListView& l) { l.DeleteItem(10); }, 249, 499, 249,
                              "2500"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The selection must not pass to the row that moves up into place 250, neither in the form nor in
// the widget.
TEST_F(QtLists, DeletingTheSelectedRowClearsTheSelectionInBoth) {
  form_.Get<ListView>("rx").DeleteItem(250);
  Pump();
  EXPECT_EQ(form_.Get<ListView>("rx").SelectedRow(), ListView::kNone);
  EXPECT_TRUE(rx_->selectedItems().isEmpty());
}

TEST_F(QtLists, EnsureVisibleScrollsTheRowIntoView) {
  form_.Get<ListView>("rx").EnsureVisible(0);
  Pump();
  EXPECT_EQ(rx_->verticalScrollBar()->value(), 0);
}

TEST_F(QtLists, TreeItemsChangeOneByOneAndKeepTheirWidgetItems) {
  auto& tree = form_.Get<CTreeCtrlX>("topology");
  // The cast is unchecked, so the view must have made a TreeXWidget for this control.
  auto* widget = static_cast<qt::TreeXWidget*>(view_->WidgetFor("topology"));
  const HTREEITEM root = tree.InsertItem("root");
  std::vector<HTREEITEM> nodes;
  // The first 64 nodes hang under the root; each later one goes under node i % 64, which is
  // already in the vector. Node 84, for example, is a child of node 20.
  for (int i = 0; i < 2048; ++i) nodes.push_back(tree.InsertItem("node " + std::to_string(i), i < 64 ? root : nodes[i % 64]));
  tree.Expand(root, true);
  tree.SelectItem(nodes[40]);
  Pump();
  QTreeWidgetItem* kept = widget->ItemOf(nodes[10]);
  ASSERT_NE(kept, nullptr);
  tree.SetItemText(nodes[10], "renamed");
  tree.SetItemToolTip(nodes[10], "ID: 10");
  const HTREEITEM first = tree.InsertItem("first", root, kFirstItem);
  tree.DeleteItem(nodes[20]);  // with its subtree
  Pump();
  EXPECT_EQ(widget->ItemOf(nodes[10]), kept);
  EXPECT_EQ(kept->text(0).toStdString(), "renamed");
  EXPECT_EQ(kept->toolTip(0).toStdString(), "ID: 10");
  EXPECT_EQ(widget->ItemOf(root)->child(0), widget->ItemOf(first));
  EXPECT_EQ(widget->ItemOf(nodes[20]), nullptr);
  // Node 84 was a child of node 20 and has to go with it.
  EXPECT_EQ(widget->ItemOf(nodes[20 + 64]), nullptr);
  // 64 children, plus "first", less node 20.
  EXPECT_EQ(widget->ItemOf(root)->childCount(), 64);
  EXPECT_EQ(widget->currentItem(), widget->ItemOf(nodes[40]));
  // Node 2047 sits under node 63 (2047 % 64), which nothing has expanded so far, so showing it
  // must open that parent.
  tree.EnsureVisible(nodes[2047]);
  Pump();
  EXPECT_TRUE(widget->ItemOf(nodes[2047 % 64])->isExpanded());
}

// Nothing is pumped here: each change has to reach the other side before the call that makes it
// returns.
TEST_F(QtLists, MultiSelectListBoxFollowsBothWays) {
  auto& nodes = form_.Get<ListBox>("nodes");
  auto* widget = qobject_cast<QListWidget*>(view_->WidgetFor("nodes"));
  ASSERT_NE(widget, nullptr);
  nodes.SetItems({"a", "b", "c", "d"});
  nodes.SetSel(1, true);
  nodes.SetSel(3, true);
  EXPECT_EQ(widget->selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_TRUE(widget->item(1)->isSelected());
  EXPECT_TRUE(widget->item(3)->isSelected());
  EXPECT_FALSE(widget->item(0)->isSelected());
  widget->item(0)->setSelected(true);  // the user adds one
  EXPECT_EQ(nodes.GetSelItems(), (std::vector<int>{0, 1, 3}));
  // The selected rows 0, 1 and 3 become 1, 2 and 4, and the new row 0 must not inherit the
  // selection of the old one.
  nodes.InsertString(0, "new");
  EXPECT_TRUE(widget->item(4)->isSelected());
  EXPECT_FALSE(widget->item(0)->isSelected());
}

TEST_F(QtLists, RightClickOnARowSelectsItAndRunsTheHandler) {
  Point where;
  // A handler that never runs leaves -2 here and fails the check for 120.
  int row = -2;
  form_.On("rx", Event::RightClick, [&] {
    where = form_.Ctl("rx").EventPoint();
    row = form_.Get<ListView>("rx").SelectedRow();
  });
  // The row must be in view for its rectangle to lie inside the viewport.
  form_.Get<ListView>("rx").EnsureVisible(120);
  Pump();
  const QRect cell = rx_->visualItemRect(rx_->topLevelItem(120));
  // Emitting the signal stands in for the mouse and runs the handler before the next line. The
  // point is in viewport coordinates, while the handler must see screen coordinates. The selection
  // was on row 250, so reading 120 inside the handler shows that the row is selected first.
  emit rx_->customContextMenuRequested(cell.center());
  EXPECT_EQ(row, 120);
  const QPoint screen = rx_->viewport()->mapToGlobal(cell.center());
  EXPECT_EQ(where, (Point{screen.x(), screen.y()}));
}

TEST_F(QtLists, ImagePixelsAndMouseInImagePixels) {
  auto& map = form_.Get<ImageControl>("map");
  auto* widget = static_cast<qt::ImageView*>(view_->WidgetFor("map"));
  map.Resize(8, 4, Rgb(0, 0, 255));
  map.SetPixel(7, 3, Rgb(255, 0, 0));
  map.Update();
  // At 80 by 40 each of the 8 by 4 image pixels covers 10 by 10 widget pixels. Point (75, 35) thus
  // falls in pixel (7, 3), the red one, and the mouse at (35, 25) is over pixel (3, 2).
  widget->resize(80, 40);
  const QImage shot = widget->grab().toImage();
  EXPECT_EQ(shot.pixelColor(75, 35), QColor(255, 0, 0));
  EXPECT_EQ(shot.pixelColor(5, 5), QColor(0, 0, 255));
  Point seen{-1, -1};
  form_.On("map", Event::MouseMove, [&] {
    seen = map.EventPoint();
    map.SetToolTip("pixel " + std::to_string(seen.x));
  });
  QMouseEvent move(QEvent::MouseMove, QPointF(35, 25), QPointF(35, 25), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &move);
  EXPECT_EQ(seen, (Point{3, 2}));
  EXPECT_EQ(widget->toolTip().toStdString(), "pixel 3");
}

TEST_F(QtLists, RichTextColoursColoursAndToolTipsReachTheWidgets) {
  auto& log = form_.Get<RichText>("log");
  auto* widget = qobject_cast<QTextEdit*>(view_->WidgetFor("log"));
  ASSERT_NE(widget, nullptr);
  log.AppendRun("FAIL", Rgb(200, 0, 0), true);
  log.AppendRun(" node 3");
  EXPECT_EQ(widget->toPlainText().toStdString(), "FAIL node 3");
  QTextCursor at(widget->document());
  // A cursor's charFormat is that of the character before it, so position 2 reads the "A" of the
  // red run.
  at.setPosition(2);
  EXPECT_EQ(at.charFormat().foreground().color(), QColor(200, 0, 0));
  EXPECT_TRUE(widget->isReadOnly());

  auto* name = qobject_cast<QLineEdit*>(view_->WidgetFor("name"));
  form_.Ctl("name").SetColors(Rgb(255, 255, 255), Rgb(0, 0, 128));
  form_.Ctl("name").SetToolTip("Node name");
  EXPECT_EQ(name->palette().color(QPalette::Text), QColor(255, 255, 255));
  EXPECT_EQ(name->palette().color(QPalette::Base), QColor(0, 0, 128));
  EXPECT_EQ(name->toolTip().toStdString(), "Node name");
  // kNoColor takes the colour back, and the field again shows the base colour of the view around
  // it.
  form_.Ctl("name").SetColors(kNoColor, kNoColor);
  EXPECT_EQ(name->palette().color(QPalette::Base), view_->palette().color(QPalette::Base));
}

TEST_F(QtLists, DigitsOnlyPushLikeFocusAndTimers) {
  auto* count = qobject_cast<QLineEdit*>(view_->WidgetFor("count"));
  // The letter is refused while the digits on either side of it are kept.
  QTest::keyClicks(count, "1a2");
  EXPECT_EQ(form_.Text("count"), "12");
  auto* hold = qobject_cast<QPushButton*>(view_->WidgetFor("hold"));
  ASSERT_NE(hold, nullptr);
  EXPECT_TRUE(hold->isCheckable());
  hold->click();
  EXPECT_TRUE(form_.IsChecked("hold"));
  EXPECT_TRUE(hold->isChecked());

  form_.SetFocus("name");
  // Asks the window for its focus widget, which does not depend on the window being the active
  // one.
  EXPECT_EQ(ui_.WindowOf(form_)->focusWidget(), view_->WidgetFor("name"));

  int ticks = 0;
  // The second tick kills the timer from inside its own callback. The wait below is bounded at 5
  // seconds, so a timer that never fires fails the test instead of hanging it.
  form_.BindTimer(1, [&] {
    if (++ticks == 2) form_.KillTimer(1);
  });
  form_.SetTimer(1, 1);
  QElapsedTimer waited;
  waited.start();
  while (ticks < 2 && waited.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(ticks, 2);
  Pump();
  EXPECT_EQ(ticks, 2);  // killed: no more ticks
}

TEST_F(QtLists, MinimiseRestoreFromTheDialogAndFromTheWindow) {
  QWidget* window = ui_.WindowOf(form_);
  form_.Minimize();
  EXPECT_TRUE(window->windowState() & Qt::WindowMinimized);
  form_.Restore();
  EXPECT_FALSE(window->windowState() & Qt::WindowMinimized);
  Pump();  // the platform's echoes of both changes
  int minimised = 0;
  // Bound only after the form's own Minimize and Restore have settled, so the count of 1 belongs
  // to the change made on the window.
  form_.On("", Event::Minimized, [&] { ++minimised; });
  window->setWindowState(Qt::WindowMinimized);  // the user's minimise box
  Pump();
  EXPECT_TRUE(form_.Minimized());
  EXPECT_EQ(minimised, 1);
}

TEST_F(QtLists, RunTimeControlsComeAndGo) {
  form_.AddControl("cells", lay::Button("cell0", "Cell 0"));
  form_.AddControl("cells", lay::Edit("cell1").Initial("7"));
  auto* cell0 = qobject_cast<QPushButton*>(view_->WidgetFor("cell0"));
  auto* cell1 = qobject_cast<QLineEdit*>(view_->WidgetFor("cell1"));
  ASSERT_TRUE(cell0 && cell1);
  EXPECT_EQ(cell1->text().toStdString(), "7");
  int clicks = 0;
  // The handler removes the button whose click is still being delivered, so the widget must
  // outlast that call. Afterwards the test looks it up by name only and leaves the old pointer
  // alone.
  form_.On("cell0", Event::Clicked, [&] {
    ++clicks;
    form_.RemoveControl("cell0");  // a button may take itself away
  });
  cell0->click();
  Pump();
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(view_->WidgetFor("cell0"), nullptr);
}

}  // namespace
