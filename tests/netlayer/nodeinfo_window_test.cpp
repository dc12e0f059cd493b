// The node information list against the simulated base station: rows per
// entry state, a refused query leaves no row, deleting by the typed index
// (decimal, as the list shows it) and deleting all, both confirmed first.
#include <gtest/gtest.h>

#include "netlayer/console_fixture.h"
#include "sim/sim_nodetable.h"

namespace netlayer_test {
namespace {

using sim::MakeTableNode;

// Drives the node information window through the console fixture while the simulated modem serves
// a node table that the tests fill. A test loads entries and a count, acts on the window as a user
// would, then pumps events until the list or the status text shows the result. What the window
// asked the modem to delete is read back from the table, not from the window. The table is shared
// with the simulator, so direct access to it goes through its mutex.
class NodeInfoWindow : public ::testing::Test {
 protected:
  // The mode and the serial size are written before Init, so the console starts up on them. A
  // fatal failure here keeps the test body from running.
  void SetUp() override {
    ASSERT_TRUE(f_.Ok());
    table_ = sim::AttachNodeTable(f_.modem());
    f_.SetWord(6, zvlword::kOperationMode, zvlword::kBaseMode);
    f_.SetWord(4, 47, 4);
    f_.Init();
    ASSERT_TRUE(f_.ShowAndFill());
  }
  DlgNodeInfoList& Window() { return f_.console().Tools().NodeInfo(); }
  ui::ListView& List() { return Window().Get<ui::ListView>("list"); }
  // Entries and count are separate arguments so that a test can make them disagree. The lock
  // covers only the swap of the entries and is released before the count word is written.
  void SetNodes(std::vector<sim::SimNodeTable::Node> nodes, uint16_t count) {
    {
      std::lock_guard guard(table_->mutex);
      table_->nodes = std::move(nodes);
    }
    f_.SetWord(6, zvlword::kNetworkSize, count);
  }
  // Returns a copy made under the lock, so the caller can compare it without holding the mutex.
  std::vector<std::vector<uint8_t>> Deletes() {
    std::lock_guard guard(table_->mutex);
    return table_->deletes;
  }
  ConsoleFixture f_;
  std::shared_ptr<sim::SimNodeTable> table_;
};

TEST_F(NodeInfoWindow, ConsoleButtonListsEveryEntryThatAnswers) {
  auto silent = MakeTableNode(9, 1, 3, 1);
  silent.answers = false;
  // Five entries counted, four in the table, one of them refusing its query.
  SetNodes({MakeTableNode(2, 1, 3, 4), MakeTableNode(3, 2, 2), silent, MakeTableNode(0, 0, 0)}, 5);
  ASSERT_TRUE(f_.console().UserClicks("nodeinfo"));
  // Five are counted, but index 2 refuses its query and index 4 has no entry, which leaves 5 - 2 =
  // 3 rows.
  ASSERT_TRUE(f_.RunUntil([&] { return List().ItemCount() == 3; }));
  EXPECT_TRUE(Window().Visible());
  EXPECT_EQ(List().Row(0), (std::vector<std::string>{"0", "2", "1", "23222120", "Valid", "4"}));
  EXPECT_EQ(List().Row(1), (std::vector<std::string>{"1", "3", "2", "33323130", "Valid", "N/A"}));
  // The first column is the entry's index in the table, not the row number: the third row shows 3
  // because index 2 was skipped.
  EXPECT_EQ(List().Row(2), (std::vector<std::string>{"3", "0", "0", "03020100", "Invalid", "N/A"}));
}

TEST_F(NodeInfoWindow, DeleteItemTakesTheIndexInDecimal) {
  std::vector<sim::SimNodeTable::Node> nodes;
  // Entry i is node i + 2, so index 10 is node 12. With 18 entries index 16 exists too, so reading
  // "10" as hexadecimal would hit a real entry and show up in the request.
  for (uint16_t i = 0; i < 18; ++i) nodes.push_back(MakeTableNode(static_cast<uint16_t>(i + 2), 1, 3));
  SetNodes(nodes, 18);
  Window().Show();
  Window().RefreshList();
  ASSERT_TRUE(f_.RunUntil([&] { return List().ItemCount() == 18; }));

  // "No" sends nothing.
  f_.ui().ExpectMessageBox({"This Operation will Delete Node Info", ui::IDNO, "Confirm Delete Operation"});
  ASSERT_TRUE(Window().UserTypes("index", "10"));
  ASSERT_TRUE(Window().UserClicks("deleteitem"));
  f_.ui().ExpectMessageBox({"This Operation will Delete Node Info", ui::IDYES, "Confirm Delete Operation"});
  // The index edit still holds "10" from the refused attempt.
  ASSERT_TRUE(Window().UserClicks("deleteitem"));
  ASSERT_TRUE(f_.RunUntil([&] { return List().ItemCount() == 17; }));
  // Comparing the whole record, not just its last item, also proves that the "No" click sent
  // nothing.
  EXPECT_EQ(Deletes(), (std::vector<std::vector<uint8_t>>{{0, 10, 0}}));  // entry 10, not 16
  EXPECT_EQ(Window().Text("status"), "Node Info Deleted");
  // Later entries move up by one: node 13, at index 11 before, is now at index 10.
  EXPECT_EQ(List().ItemText(10, 1), "13");  // node 12 (index 10) is gone

  f_.ui().ExpectMessageBox({"This Operation will Delete All Node Info", ui::IDYES, "Confirm Delete Operation"});
  ASSERT_TRUE(Window().UserClicks("deleteall"));
  ASSERT_TRUE(f_.RunUntil([&] { return List().ItemCount() == 0; }));
  // Deleting all is a one-byte request without an index. The earlier delete is still first in the
  // record, hence back().
  EXPECT_EQ(Deletes().back(), (std::vector<uint8_t>{3}));
}

TEST_F(NodeInfoWindow, AFailedDeleteIsShownAndAnEmptyIndexSendsNothing) {
  SetNodes({MakeTableNode(2, 1, 3)}, 1);
  Window().Show();
  f_.ui().ExpectMessageBox({"This Operation will Delete Node Info", ui::IDYES});
  ASSERT_TRUE(Window().UserTypes("index", "5"));  // no entry 5
  ASSERT_TRUE(Window().UserClicks("deleteitem"));
  ASSERT_TRUE(f_.RunUntil([&] { return Window().Text("status") == "Can't Delete Node Info!"; }));
  f_.ui().ExpectMessageBox({"This Operation will Delete Node Info", ui::IDYES});
  ASSERT_TRUE(Window().UserTypes("index", ""));
  ASSERT_TRUE(Window().UserClicks("deleteitem"));
  // Checked without waiting: the index is rejected during the click itself.
  EXPECT_EQ(Window().Text("status"), "Wrong Index Value");
  // The one request is the failed delete of entry 5, which did reach the modem.
  EXPECT_EQ(Deletes().size(), 1u);
}

TEST_F(NodeInfoWindow, AutoRefreshLocksRefreshAndEndsWhenUncheckedOrClosed) {
  Window().Show();
  ASSERT_TRUE(Window().UserChecks("autorefresh", true));
  EXPECT_TRUE(Window().AutoRefreshRunning());
  EXPECT_FALSE(Window().Ctl("refresh").Enabled());
  ASSERT_TRUE(Window().UserChecks("autorefresh", false));
  EXPECT_FALSE(Window().AutoRefreshRunning());
  EXPECT_TRUE(Window().Ctl("refresh").Enabled());
  ASSERT_TRUE(Window().UserChecks("autorefresh", true));
  Window().UserCloses();
  EXPECT_FALSE(Window().AutoRefreshRunning());
  // Closing must clear the box as well as stop the refresh, or a reopened window would show it
  // checked with nothing running.
  EXPECT_FALSE(Window().IsChecked("autorefresh"));
  EXPECT_FALSE(Window().Visible());
}

}  // namespace
}  // namespace netlayer_test
