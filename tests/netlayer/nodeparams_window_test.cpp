// The virtual-distance, node-key and version-3 windows against the simulated
// modem: what Get shows, what Set writes, that a commit follows only a
// successful write and that its failure is shown, and that a typed value its
// field cannot hold writes nothing.
#include <gtest/gtest.h>

#include "link/hostframe.h"
#include "netlayer/console_fixture.h"
#include "netlayer/zvlcodecs.h"
#include "sim/sim_nodetable.h"
#include "sim/simmodem.h"

namespace netlayer_test {
namespace {

// Checks three parameter windows by comparing what they display with the words in the simulated
// modem, in both directions. A test plants words, opens a window and waits for its data, then
// types new values, presses Set and reads the words back. The modem's frame log shows which writes
// and commits went out, so it is cleared just before the action under test. Failures are provoked
// by replacing a command's handler or by making the rank write fail.
constexpr uint8_t kSetParam = hostframe::CommandByte(2, 1);
constexpr uint8_t kCommit = hostframe::CommandByte(2, 3);
constexpr std::size_t kPayload = 5;  // frame offset of the first payload byte

class ParamWindows : public ::testing::Test {
 protected:
  // Words 81 and 82 of table 2 come back as NetID 17 and NodeID 5 in the node key window's title.
  // Clearing the log last keeps the start-up traffic out of the frame counts.
  void SetUp() override {
    ASSERT_TRUE(f_.Ok());
    table_ = sim::AttachNodeTable(f_.modem());
    f_.SetWord(2, 81, 17);
    f_.SetWord(2, 82, 5);
    f_.Init();
    ASSERT_TRUE(f_.ShowAndFill());
    f_.modem().ClearLog();
  }
  // Reads table 6 in the modem's own state, so a check on it does not depend on what the window
  // displays.
  uint16_t Word(uint16_t index) {
    return f_.modem().WithState([&](sim::SimState& s) { return s.tables.Get(6, index); });
  }
  bool WaitFor(ui::Form& w, const char* status) {
    return f_.RunUntil([&] { return w.Text("status") == status; });
  }
  // Answers the command with status 0 from now until the test ends. Refused frames still appear in
  // the log, which lets a test tell "tried and refused" from "not sent".
  void RefuseCommands(uint8_t command) {
    f_.modem().SetHandler(command, [](sim::SimCall&) { return sim::SimReply::Status(0); });
  }
  ConsoleFixture f_;
  std::shared_ptr<sim::SimNodeTable> table_;
};

TEST_F(ParamWindows, VirtualDistanceGetShowsEachColumnAndSetWritesThenCommits) {
  // The low four bits hold the distance and the high byte the SQ value: k = 4 gives 0x0404, shown
  // as 4 and 4.
  for (uint16_t k = 0; k < 16; ++k) f_.SetWord(6, static_cast<uint16_t>(62 + k), static_cast<uint16_t>(k | (k << 8)));
  // 0xC833 splits into SQ 0xC8 = 200, distance 3, and bits 4 and 5, which are the two check boxes.
  f_.SetWord(6, 62 + 15, 0xC833);
  DlgNLMngVirtualDistance& w = f_.console().Tools().VirtualDistance();
  ASSERT_TRUE(f_.console().UserClicks("admission"));  // "Virtual Dist." on a remote station
  ASSERT_TRUE(WaitFor(w, "Got Virtual Distance Table"));
  EXPECT_EQ(w.Text("dist4"), "4");
  EXPECT_EQ(w.Text("sq4"), "4");
  EXPECT_EQ(w.Text("dist15"), "3");
  EXPECT_EQ(w.Text("sq15"), "200");
  EXPECT_TRUE(w.IsChecked("altgain15"));
  EXPECT_TRUE(w.IsChecked("userm15"));

  f_.modem().ClearLog();
  ASSERT_TRUE(w.UserChecks("userm15", false));
  ASSERT_TRUE(w.UserTypes("sq0", "255"));
  ASSERT_TRUE(w.UserClicks("set"));
  ASSERT_TRUE(WaitFor(w, "Virtual Distance Table Saved"));
  // Only bit 5 was cleared by unchecking "userm15": 0x33 becomes 0x13, and SQ, distance and the
  // other flag survive the rewrite.
  EXPECT_EQ(Word(62 + 15), 0xC813);
  // Word 62 started as 0, so SQ 255 alone gives 0xFF00.
  EXPECT_EQ(Word(62), 0xFF00);
  ASSERT_EQ(f_.HostFrames(kCommit).size(), 1u);
  EXPECT_EQ(f_.HostFrames(kCommit)[0][kPayload], 4);
}

TEST_F(ParamWindows, VirtualDistanceRefusesWhatItsFieldsCannotHoldAndShowsAFailedCommit) {
  DlgNLMngVirtualDistance& w = f_.console().Tools().VirtualDistance();
  w.Show();
  ASSERT_TRUE(WaitFor(w, "Got Virtual Distance Table"));
  f_.modem().ClearLog();
  // The distance has four bits, so 20 is over its limit of 15, and 256 is one over what the SQ
  // byte holds. A non-number and an empty field are refused too.
  for (const auto& [field, text] : std::vector<std::pair<const char*, const char*>>{
           {"dist3", "20"}, {"sq3", "256"}, {"dist3", "x"}, {"sq3", ""}}) {
    ASSERT_TRUE(w.UserTypes(field, text));
    ASSERT_TRUE(w.UserClicks("set"));
    EXPECT_EQ(w.Text("status"), "Wrong Parameter/s in Virtual Distance Table") << field << "=" << text;
    // Puts a valid value back so that the next case can fail only through its own field.
    ASSERT_TRUE(w.UserTypes(field, "1"));
  }
  RefuseCommands(kCommit);
  ASSERT_TRUE(w.UserClicks("set"));
  ASSERT_TRUE(WaitFor(w, "Can't Save Virtual Distance Table"));
  // A refused write is not committed.
  RefuseCommands(kSetParam);
  f_.modem().ClearLog();
  // The previous failure left the same text; without clearing it the wait below would end at once,
  // before the new attempt was answered.
  w.SetText("status", "");
  ASSERT_TRUE(w.UserClicks("set"));
  ASSERT_TRUE(WaitFor(w, "Can't Save Virtual Distance Table"));
  EXPECT_FALSE(f_.HostFrames(kSetParam).empty());
  EXPECT_TRUE(f_.HostFrames(kCommit).empty());
}

TEST_F(ParamWindows, NodeKeyShowsWordZeroRightmostAndWritesWhatWasTyped) {
  for (uint16_t k = 0; k < 8; ++k) f_.SetWord(6, static_cast<uint16_t>(78 + k), static_cast<uint16_t>(0xA0 + k));
  DlgZVLNodeID& w = f_.console().Tools().NodeKey();
  ASSERT_TRUE(f_.console().UserClicks("nodekey"));
  ASSERT_TRUE(f_.RunUntil([&] { return w.Text("key7") == "A7"; }));
  EXPECT_EQ(w.Title(), "NLMng Node Key - NetID: 17, NodeID: 5");
  EXPECT_EQ(w.Text("key0"), "A0");
  EXPECT_EQ(w.Text("nodeid"), "5");

  f_.modem().ClearLog();
  // Too large for a byte, empty, and not a hexadecimal digit.
  for (const char* bad : {"1FF", "", "g"}) {
    f_.ui().ExpectMessageBox({"Wrong Node Key Value", ui::IDOK, "Error", ui::MsgIcon::Error});
    ASSERT_TRUE(w.UserTypes("key3", bad));
    ASSERT_TRUE(w.UserClicks("set"));
  }
  EXPECT_TRUE(f_.HostFrames(kSetParam).empty());
  // The value counts, not the number of digits: "0ff" is 255 and fits, while "1FF" above is 511
  // and does not.
  ASSERT_TRUE(w.UserTypes("key3", "0ff"));
  ASSERT_TRUE(w.UserTypes("key0", "c"));
  ASSERT_TRUE(w.UserClicks("set"));
  // The commit follows the write, so once it is in the log the key words can be checked.
  ASSERT_TRUE(f_.RunUntil([&] { return !f_.HostFrames(kCommit).empty(); }));
  EXPECT_EQ(Word(78 + 3), 0xFF);
  EXPECT_EQ(Word(78), 0x0C);
  EXPECT_EQ(Word(78 + 7), 0xA7);

  RefuseCommands(kCommit);
  f_.ui().ExpectMessageBox({"Can't Save Node Key", ui::IDOK, "Error"});
  ASSERT_TRUE(w.UserClicks("set"));
  // Three wrong values and one failed commit make four messages.
  ASSERT_TRUE(f_.RunUntil([&] { return f_.ui().MessageTexts().size() == 4; }));
}

TEST_F(ParamWindows, VersionThreeFillsTheRankTableAndWritesItBackWithTheRankWord) {
  // Row 0: downlink code 23 (shown "AUTO"), uplink QPSK_1 (4), SQ 12 x 8, margin; threshold 12 x 8, distance 5.
  f_.SetWord(6, 62, static_cast<uint16_t>(23 | (4 << 5) | (12 << 10) | 0x8000));
  // The low 13 bits hold the threshold in steps of 8 and the top three the distance, so 12 is
  // shown as 96.
  f_.SetWord(6, 168, static_cast<uint16_t>(12 | (5 << 13)));
  f_.SetWord(6, 153, 40000);
  f_.SetWord(6, 164, 24);      // "ShortPkt"
  // The low word comes first: 3 x 65536 + 2 = 196610.
  f_.SetWord(6, 166, 0x0002);  // find alternative parent: 0x00030002 s
  f_.SetWord(6, 167, 0x0003);
  {
    std::lock_guard guard(table_->mutex);
    // The rank is kept in the node table rather than among the words of table 6, so it is planted
    // and checked there.
    table_->rank = 777;
  }
  CDlg_ZVLv3Params& w = f_.console().Tools().V3Params();
  ASSERT_TRUE(f_.console().UserClicks("v3params"));
  ASSERT_TRUE(WaitFor(w, "Got Parameters"));
  EXPECT_EQ(w.Get<ui::ListBox>("down0").SelectedText(), "AUTO");
  EXPECT_EQ(w.Get<ui::ListBox>("up0").SelectedText(), "QPSK_1");
  EXPECT_EQ(w.Text("sqth0"), "96");
  EXPECT_TRUE(w.IsChecked("margin0"));
  EXPECT_EQ(w.Text("rankth0"), "96");
  EXPECT_EQ(w.Text("distth0"), "5");
  EXPECT_EQ(w.Text("rankfactor"), "40000");
  EXPECT_EQ(w.Get<ui::ListBox>("maxup").SelectedText(), "ShortPkt");
  EXPECT_EQ(w.Text("findparent"), "196610");
  EXPECT_EQ(w.Text("myrank"), "777");

  f_.modem().ClearLog();
  // Not a multiple of 8: 100 / 8 is cut to 12, so the stored SQ bits do not change.
  ASSERT_TRUE(w.UserTypes("sqth0", "100"));
  // 65535 / 8 is cut to 8191, the largest value 13 bits hold, so the distance bits above stay
  // intact.
  ASSERT_TRUE(w.UserTypes("rankth0", "65535"));
  ASSERT_TRUE(w.UserTypes("myrank", "65535"));
  ASSERT_TRUE(w.UserTypes("findparent", "4294967295"));
  ASSERT_TRUE(w.UserClicks("set"));
  ASSERT_TRUE(WaitFor(w, "Parameters Saved"));
  EXPECT_EQ(Word(62), static_cast<uint16_t>(31 | (4 << 5) | (12 << 10) | 0x8000));  // code 23 back as 31
  EXPECT_EQ(Word(168), static_cast<uint16_t>(8191 | (5 << 13)));
  EXPECT_EQ(Word(166), 0xFFFF);
  EXPECT_EQ(Word(167), 0xFFFF);
  EXPECT_EQ(Word(164), 24);
  {
    std::lock_guard guard(table_->mutex);
    EXPECT_EQ(table_->rank, 65535);
  }
  ASSERT_EQ(f_.HostFrames(kCommit).size(), 1u);
  EXPECT_EQ(f_.HostFrames(kCommit)[0][kPayload], 6);
}

TEST_F(ParamWindows, VersionThreeRefusesOutOfRangeValuesAndStopsAtAFailedStep) {
  CDlg_ZVLv3Params& w = f_.console().Tools().V3Params();
  w.Show();
  ASSERT_TRUE(WaitFor(w, "Got Parameters"));
  f_.modem().ClearLog();
  // Three bits of distance end at 7; 300 / 8 = 37 is over the five-bit limit of 31; 65536 is one
  // over a 16-bit word; and a negative number is refused.
  for (const auto& [field, text] : std::vector<std::pair<const char*, const char*>>{
           {"distth5", "9"}, {"sqth5", "300"}, {"rankth5", "65536"}, {"myrank", "65536"}, {"w3", "-1"}}) {
    // The expected text is the same in each round, so a leftover from the round before must not
    // count.
    w.SetText("status", "");
    // Kept so that the field can be restored, leaving one wrong value at a time.
    const std::string before = w.Text(field);
    ASSERT_TRUE(w.UserTypes(field, text));
    ASSERT_TRUE(w.UserClicks("set"));
    EXPECT_EQ(w.Text("status"), "Can't Save Parameters") << field << "=" << text;
    ASSERT_TRUE(w.UserTypes(field, before));
  }
  // One wrong field holds back the whole set: not even the valid fields are written.
  EXPECT_TRUE(f_.HostFrames(kSetParam).empty());
  // The rank word cannot be written: nothing is committed.
  {
    std::lock_guard guard(table_->mutex);
    table_->rankFails = true;
  }
  w.SetText("status", "");
  ASSERT_TRUE(w.UserClicks("set"));
  ASSERT_TRUE(WaitFor(w, "Can't Save Parameters"));
  // Two writes go out before the chain gives up, and the commit that would have saved them is left
  // out.
  EXPECT_EQ(f_.HostFrames(kSetParam).size(), 2u);
  EXPECT_TRUE(f_.HostFrames(kCommit).empty());
}

}  // namespace
}  // namespace netlayer_test
