// The S/N table window against the simulated base station: the read through
// the console, skipped empty entries, the serial's byte order, deleting the
// entry of a row and clearing the table.
#include <gtest/gtest.h>

#include "netlayer/console_fixture.h"

namespace netlayer_test {
namespace {

sim::SimNetLayer::SnEntry Entry(std::initializer_list<uint8_t> bytes, uint8_t age) {
  sim::SimNetLayer::SnEntry e;
  std::copy(bytes.begin(), bytes.end(), e.serial.begin());
  e.age = age;
  return e;
}

class SnTableWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(f_.Ok());
    f_.SetWord(6, zvlword::kSerialBytes, 4);  // the modem sends 4 serial bytes
    f_.SetWord(4, 47, 4);                     // and the window shows 4
    f_.SetWord(6, zvlword::kOperationMode, zvlword::kBaseMode);
    f_.Init();
    // The console's read gives the reader its serial length (table 6 word 58).
    ASSERT_TRUE(f_.ShowAndFill());
  }
  DlgZVLCNC& Window() { return f_.console().SnTableWindow(); }
  bool WaitForStatus() {
    return f_.RunUntil([&] { return Window().Text("status").rfind("Status:", 0) == 0; });
  }
  ConsoleFixture f_;
};

TEST_F(SnTableWindow, EmptyNetworkShowsNoRowsAndOk) {
  sim::SetSnTable(f_.modem(), f_.layer(), {});
  Window().Show();
  ASSERT_TRUE(WaitForStatus());
  EXPECT_EQ(Window().Text("status"), "Status: OK");
  EXPECT_EQ(Window().Get<ui::ListView>("list").ItemCount(), 0);
  EXPECT_TRUE(Window().Ctl("refresh").Enabled());
}

TEST_F(SnTableWindow, ListsNonEmptyEntriesLastByteFirstAndDeletesARow) {
  sim::SetSnTable(f_.modem(), f_.layer(),
                  {Entry({1, 2, 3, 4}, 7), Entry({0, 0, 0, 0, 9}, 5), Entry({0xA0, 0, 0, 0xFF}, 0)});
  Window().Show();
  ASSERT_TRUE(WaitForStatus());
  ASSERT_EQ(Window().Text("status"), "Status: OK");
  auto& list = Window().Get<ui::ListView>("list");
  ASSERT_EQ(list.ItemCount(), 2);  // node 2's first 4 bytes are zero
  EXPECT_EQ(list.Row(0), (std::vector<std::string>{"1", "04030201", "7"}));
  EXPECT_EQ(list.Row(1), (std::vector<std::string>{"3", "FF0000A0", "0"}));

  f_.modem().ClearLog();
  f_.ui().ExpectPopupChoice(DlgZVLCNC::kDeleteEntryCommand);
  ASSERT_TRUE(Window().UserRightClicks("list", 1, {40, 60}));
  ASSERT_TRUE(f_.RunUntil([&] { return !f_.HostFrames(0xA5).empty(); }));
  EXPECT_EQ(f_.HostFrames(0xA5)[0], (std::vector<uint8_t>{0xCA, 4, 0, 0, 0xA5, 3, 0}));
  EXPECT_TRUE(f_.RunUntil([&] { return Window().Text("status") == "Status: OK"; }));  // refreshed after the delete
}

TEST_F(SnTableWindow, ClearTableEmptiesTheModemsTable) {
  sim::SetSnTable(f_.modem(), f_.layer(), {Entry({1, 2, 3, 4}, 7)});
  Window().Show();
  ASSERT_TRUE(WaitForStatus());
  ASSERT_EQ(Window().Get<ui::ListView>("list").ItemCount(), 1);
  Window().SetText("status", "");
  ASSERT_TRUE(Window().UserClicks("cleartable"));
  ASSERT_TRUE(WaitForStatus());
  EXPECT_EQ(Window().Get<ui::ListView>("list").ItemCount(), 0);
  std::lock_guard guard(f_.layer().mutex);
  EXPECT_EQ(f_.layer().snClears, 1u);
}

}  // namespace
}  // namespace netlayer_test
