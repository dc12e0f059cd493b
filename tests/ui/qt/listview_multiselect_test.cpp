// A report list with several selected rows on a real tree widget
// (offscreen): the selection goes both ways and survives inserted rows.
#include <QApplication>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <vector>

#include "ui/form.h"
#include "ui/qt/formview.h"
#include "ui/qt/qtui.h"

namespace {

using namespace ui;

// Checks that a multi-select report list and its tree widget hold the same set of selected rows,
// whichever side changes it, first by selecting through the form, then through the widget, and
// last by inserting a row above them all.
class ManyForm : public Form {
 public:
  ManyForm() : Form({"Many", lay::Col({lay::Report("rows").Columns({{"Node", 60}}).Styled(kMultiSelect).Lines(6)})}) {}
};

TEST(QtMultiSelectReport, SelectionFollowsBothWays) {
  qt::QtUi ui;
  ManyForm form;
  ui.CreateModeless(form);
  form.Show();
  auto* widget = qobject_cast<QTreeWidget*>(ui.ViewOf(form)->WidgetFor("rows"));
  ASSERT_NE(widget, nullptr);
  EXPECT_EQ(widget->selectionMode(), QAbstractItemView::ExtendedSelection);
  auto& rows = form.Get<ListView>("rows");
  for (const char* t : {"a", "b", "c", "d"}) rows.InsertItem(-1, t);
  rows.SetRowSelected(1, true);
  rows.SetRowSelected(3, true);
  // Lets the form's changes reach the widget before it is read.
  QApplication::processEvents();
  EXPECT_TRUE(widget->topLevelItem(1)->isSelected());
  EXPECT_TRUE(widget->topLevelItem(3)->isSelected());
  EXPECT_FALSE(widget->topLevelItem(0)->isSelected());

  widget->topLevelItem(0)->setSelected(true);  // the user adds one
  EXPECT_EQ(rows.SelectedRows(), (std::vector<int>{0, 1, 3}));
  // Rows 0, 1 and 3 move to 1, 2 and 4; the new row 0 must come in unselected.
  rows.InsertItem(0, "new");
  QApplication::processEvents();
  EXPECT_FALSE(widget->topLevelItem(0)->isSelected());
  EXPECT_TRUE(widget->topLevelItem(1)->isSelected());
  EXPECT_TRUE(widget->topLevelItem(4)->isSelected());
  ui.DestroyModeless(form);
}

}  // namespace
