// Report lists whose rows may be selected together (kMultiSelect): the
// selection follows inserted and removed rows, the user's choice of several
// rows, and a right-click on one of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/form.h"

namespace {

using namespace ui;

class ReportsForm : public Form {
 public:
  ReportsForm()
      : Form({"Reports", lay::Col({lay::Report("many").Columns({{"Node", 60}}).Styled(kMultiSelect),
                                   lay::Report("one").Columns({{"Node", 60}})})}) {
    for (const char* name : {"many", "one"}) {
      On(name, Event::SelChanged, [this, name] { events.push_back(std::string(name) + ":sel"); });
      On(name, Event::RightClick, [this, name] { events.push_back(std::string(name) + ":right"); });
    }
  }
  std::vector<std::string> events;
};

TEST(MultiSelectReport, RowsStaySelectedAsRowsComeAndGo) {
  ReportsForm form;
  auto& many = form.Get<ListView>("many");
  for (const char* t : {"a", "b", "c", "d"}) many.InsertItem(-1, t);
  EXPECT_TRUE(many.SetRowSelected(1, true));
  EXPECT_TRUE(many.SetRowSelected(3, true));
  EXPECT_EQ(many.SelectedRows(), (std::vector<int>{1, 3}));
  EXPECT_EQ(many.SelectedRow(), 3);

  many.InsertItem(0, "new");
  EXPECT_EQ(many.SelectedRows(), (std::vector<int>{2, 4}));
  many.DeleteItem(2);
  EXPECT_EQ(many.SelectedRows(), (std::vector<int>{3}));
  EXPECT_TRUE(many.SetSelectedRow(0));  // the single-row call selects that row alone
  EXPECT_EQ(many.SelectedRows(), (std::vector<int>{0}));
  EXPECT_TRUE(many.SetRowSelected(-1, true));
  EXPECT_EQ(many.SelectedRows().size(), 4u);
  EXPECT_FALSE(many.SetRowSelected(4, true));
  many.DeleteAllItems();
  EXPECT_TRUE(many.SelectedRows().empty());
}

TEST(MultiSelectReport, UserChoosesSeveralRowsOnlyWhereTheStyleAllowsIt) {
  ReportsForm form;
  auto& many = form.Get<ListView>("many");
  auto& one = form.Get<ListView>("one");
  for (const char* t : {"a", "b", "c"}) {
    many.InsertItem(-1, t);
    one.InsertItem(-1, t);
  }
  EXPECT_TRUE(form.UserSelectsMany("many", {0, 2}));
  EXPECT_EQ(many.SelectedRows(), (std::vector<int>{0, 2}));
  EXPECT_FALSE(form.UserSelectsMany("many", {1, 3}));  // refused whole: nothing changes
  EXPECT_EQ(many.SelectedRows(), (std::vector<int>{0, 2}));
  EXPECT_FALSE(form.UserSelectsMany("one", {0, 1}));
  EXPECT_TRUE(one.SelectedRows().empty());

  // A right-click on a selected row keeps the others; on another row it
  // selects that row alone.
  EXPECT_TRUE(form.UserRightClicks("many", 2, {10, 10}));
  EXPECT_EQ(many.SelectedRows(), (std::vector<int>{0, 2}));
  EXPECT_TRUE(form.UserRightClicks("many", 1, {10, 10}));
  EXPECT_EQ(many.SelectedRows(), (std::vector<int>{1}));
  EXPECT_EQ(form.events, (std::vector<std::string>{"many:sel", "many:right", "many:sel", "many:right"}));
}

}  // namespace
