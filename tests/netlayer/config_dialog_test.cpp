// The configuration windows on the local modem's block: gathering each
// field into its words or refusing it with its message, the accept rule of
// the console's reads, the user window's two modes, and the
// distributable-parameter table against the simulated modem.
#include <gtest/gtest.h>

#include "link/hostframe.h"
#include "netlayer/config_fixture.h"

namespace netlayer_test {
namespace {

// Drives the expert window, the user window and the distributable-parameter window through
// ConfigFixture, which supplies the console's block and a simulated modem. A test first sets the
// block and any modem state, then shows the window, since showing it is what reads them. After
// ShowAndSettle it types, selects and clicks as a user would. Results that arrive as posted GUI
// work are awaited with Status or RunUntil before the test looks at the block, the write count or
// the modem's log.
constexpr uint16_t kNone = 0xFFFF;

// One typed text and its outcome. An empty message means the gather must succeed; with a message,
// index and value are not looked at, so those rows hold kNone and 0.
struct GatherCase {
  const char* name;
  uint16_t mode;  // word 49 of the block the window shows
  const char* control;
  const char* text;
  uint16_t index;  // the word checked after a good gather
  uint16_t value;
  const char* message;  // a refusal: its box; nothing written
};
void PrintTo(const GatherCase& c, std::ostream* os) { *os << c.name; }

// Runs each row against the expert window in a fixture of its own, so no typed text or block
// carries over between rows.
class ExpertGather : public ::testing::TestWithParam<GatherCase> {};

TEST_P(ExpertGather, TextBecomesItsWordOrTheFieldsMessage) {
  const GatherCase& c = GetParam();
  ConfigFixture<DlgZVLConfig> f;
  ASSERT_TRUE(f.Ok());
  const ZvlParamBlock b = ForcedNetworkBlock(c.mode);
  f.SetBlock(b);
  ASSERT_TRUE(f.ShowAndSettle());
  ASSERT_TRUE(f.window().UserTypes(c.control, c.text));
  const bool refused = *c.message != 0;
  // The expected box has to be announced before the click that raises it.
  if (refused) f.ui().ExpectMessageBox({c.message, ui::IDOK, "Error"});
  ASSERT_TRUE(f.window().UserClicks("set"));
  if (refused) {
    // A refusal is complete when the click returns, so the status is read directly. The accepted
    // case below has to wait for it.
    EXPECT_EQ(f.window().Text("status"), "Status: Failed");
    EXPECT_EQ(f.Block(), b);
    EXPECT_EQ(f.writes(), 0);
    return;
  }
  ASSERT_TRUE(f.Status("Status: OK"));
  EXPECT_EQ(f.writes(), 1);
  EXPECT_EQ(f.Block().t6[c.index], c.value);
}

// Rows sit on both sides of a limit, such as 255 and 256 for a byte. A timer fills two words, low
// word first: 70000 is 1 * 65536 + 4464, so word 35 gets 4464 and word 36 gets 1. Word 91 is
// checked after typing only a gain, because a node mode writes 1 there whatever the block held,
// while base mode keeps what was typed.
INSTANTIATE_TEST_SUITE_P(
    Fields, ExpertGather,
    ::testing::Values(
        GatherCase{"GainTakesAByte", 0, "gain", "44", 42, 44, ""},
        GatherCase{"GainOfThreeHundredIsRefused", 0, "gain", "300", kNone, 0, "Please Enter Number between 0 and 255"},
        GatherCase{"SlotSizeOverAWordIsRefused", 0, "slotsize", "70000", kNone, 0,
                   "Please Enter Number between 0 and 65535"},
        GatherCase{"SlotSizeNotANumber", 0, "slotsize", "abc", kNone, 0, "Wrong Slot Size Value"},
        GatherCase{"SlotSizeEmpty", 0, "slotsize", "", kNone, 0, "Wrong Slot Size Value"},
        GatherCase{"SlotSizeTrailingText", 0, "slotsize", "25 ms", kNone, 0, "Wrong Slot Size Value"},
        GatherCase{"SlotSizeOnePastTheTop", 0, "slotsize", "65536", kNone, 0,
                   "Please Enter Number between 0 and 65535"},
        GatherCase{"SlotSizeTop", 0, "slotsize", "65535", 52, 65535, ""},
        GatherCase{"GainTop", 0, "gain", "255", 42, 255, ""},
        GatherCase{"GainOnePastTheTop", 0, "gain", "256", kNone, 0, "Please Enter Number between 0 and 255"},
        GatherCase{"GainBottom", 0, "gain", "0", 42, 0, ""},
        GatherCase{"TimerLowWord", 0, "findparent", "70000", 35, 4464, ""},
        GatherCase{"TimerHighWord", 0, "findparent", "70000", 36, 1, ""},
        GatherCase{"NodeModesWriteOneAsLogicalSize", 0, "gain", "5", 91, 1, ""},
        GatherCase{"ForcedAddressNodeIdOverAWord", 1, "nodeid", "65536", kNone, 0,
                   "Please Enter Number between 0 and 65535"},
        GatherCase{"ForcedParentParentId", 2, "parentid", "17", 48, 17, ""},
        GatherCase{"BaseNetIdAboveTheTop", 3, "netid", "1024", kNone, 0, "Maximal NetID is 1023"},
        GatherCase{"BaseNetIdAtTheTop", 3, "netid", "1023", 46, 1023, ""},
        GatherCase{"BaseSnBytes", 3, "snbytes", "x", kNone, 0, "Wrong CNC Size Value"},
        GatherCase{"BaseKeepsItsLogicalSize", 3, "logicalsize", "250", 91, 250, ""}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ExpertWindow, DebugOptionsBecomeTheIndicationMask) {
  ConfigFixture<DlgZVLConfig> f;
  ASSERT_TRUE(f.Ok());
  ZvlParamBlock b;
  // Starts non-zero so that the final 0 proves Set writes the high word as well, instead of
  // leaving it alone.
  b.t6[zvlword::kIndicationMaskHigh] = 0x0F;
  f.SetBlock(b);
  ASSERT_TRUE(f.ShowAndSettle());
  ASSERT_TRUE(f.window().UserSelectsMany("debug", {1, 2}));
  ASSERT_TRUE(f.window().UserClicks("set"));
  ASSERT_TRUE(f.Status("Status: OK"));
  // Options 1 and 2 set bits 1 and 2 of the mask: 2 + 4 = 6.
  EXPECT_EQ(f.Block().t6[zvlword::kIndicationMaskLow], 6);
  EXPECT_EQ(f.Block().t6[zvlword::kIndicationMaskHigh], 0);
}

TEST(ExpertWindow, AReadNobodyAskedForIsNotShown) {
  ConfigFixture<DlgZVLConfig> f;
  ASSERT_TRUE(f.Ok());
  ZvlParamBlock b;
  b.t6[52] = 11;
  f.SetBlock(b);
  ASSERT_TRUE(f.ShowAndSettle());
  EXPECT_EQ(f.window().Text("slotsize"), "11");
  b.t6[52] = 12;
  f.SetBlock(b);
  f.window().ShowParams(0);  // the console's own refresh
  // Runs whatever the refresh posted. Without this the old text would still be there simply
  // because nothing had run yet, and the check would prove nothing.
  f.ui().DrainPosted();
  EXPECT_EQ(f.window().Text("slotsize"), "11");
}

// A local Get whose console read fails ends at once in "Status: Failed",
// with the fields a Get fills empty: neither 0 nor the earlier read's.
template <class Window>
void LocalGetFails(const char* field) {
  ConfigFixture<Window> f;
  ASSERT_TRUE(f.Ok());
  ZvlParamBlock b;
  // Every word gets the same value, so the caller's field shows "11" whichever word it takes. The
  // operation mode is one of these words and must be set after the loop.
  for (auto& w : b.t6) w = 11;
  b.t6[zvlword::kOperationMode] = 1;
  b.f512[2] = 1;  // warm start
  f.SetBlock(b);
  ASSERT_TRUE(f.ShowAndSettle());
  // Makes sure the fields were filled, so that finding them empty later is the failed Get's doing.
  ASSERT_EQ(f.window().Text(field), "11");
  ASSERT_TRUE(f.window().IsChecked("warmstart"));
  f.FailReads(true);
  ASSERT_TRUE(f.window().UserClicks("get"));
  ASSERT_TRUE(f.Status("Status: Failed", 2000)) << "without the 10 s wait";
  EXPECT_EQ(f.window().Text(field), "");
  EXPECT_EQ(f.window().Text("netid"), "");
  EXPECT_FALSE(f.window().IsChecked("warmstart"));
  // -1 means no line is selected. The template keyword is needed because the window's type depends
  // on the template parameter.
  EXPECT_EQ(f.window().template Get<ui::ListBox>("opmode").CurSel(), -1);
  // A failed Get must leave the window usable: the next one fills the fields again.
  f.FailReads(false);
  ASSERT_TRUE(f.window().UserClicks("get"));
  ASSERT_TRUE(f.Status("Status: OK"));
  EXPECT_EQ(f.window().Text(field), "11");
}

TEST(ExpertWindow, LocalGetThatFailsShowsTheFieldsEmpty) { LocalGetFails<DlgZVLConfig>("slotsize"); }
TEST(UserWindow, LocalGetThatFailsShowsTheFieldsEmpty) { LocalGetFails<DlgZVLConfig_User>("netsize"); }

TEST(ExpertWindow, BaseFillShowsItsFieldsAndTheTableCount) {
  ConfigFixture<DlgZVLConfig> f;
  ASSERT_TRUE(f.Ok());
  // Each entry takes three bytes, the index and then the value with its low byte first: index 1
  // holds 10, index 2 holds 20.
  const uint8_t entries[] = {1, 10, 0, 2, 20, 0};
  ASSERT_TRUE(f.Command([&](HCmd& cmd) { return cmd.SetDistParamsTable(2, entries); }));
  ZvlParamBlock b;
  b.t6[zvlword::kOperationMode] = 3;
  b.t6[58] = 16;
  b.t6[60] = 2;
  f.SetBlock(b);
  ASSERT_TRUE(f.ShowAndSettle());
  // The count is read from the modem after the fill, and the button is enabled once that is over,
  // so its text is only final then.
  ASSERT_TRUE(f.RunUntil([&] { return f.window().Ctl("distparams").Enabled(); }));
  EXPECT_EQ(f.window().Text("distparams"), "Distributable Params Table (#Pars: 2)");
  EXPECT_EQ(f.window().Text("snbytes"), "16");
  // Comes from word 60 being 2. The user window shows the same value as "Auto Mode".
  EXPECT_EQ(f.window().Get<ui::ListBox>("admissionmode").SelectedText(), "S/N Range or App");
  EXPECT_FALSE(f.window().Ctl("fastjoin").Enabled());
  // Switching to a node mode empties the base's edits.
  ASSERT_TRUE(f.window().UserSelects("opmode", 0));
  EXPECT_EQ(f.window().Text("snbytes"), "");
  EXPECT_TRUE(f.window().Ctl("fastjoin").Enabled());
  EXPECT_FALSE(f.window().Ctl("distparams").Enabled());
}

// The base fill's count of distributable parameters, when the modem does
// not give it: "N/A" on the button, never 0; the button still opens the
// table's window.
template <class Window>
void TableCountNotRead() {
  ConfigFixture<Window> f;
  ASSERT_TRUE(f.Ok());
  // Answers the table read with a bare status and no table. It has to be in place before the
  // window is shown, because showing a base's window is what asks for the count.
  f.modem().SetHandler(hostframe::CommandByte(5, 9), [](sim::SimCall&) { return sim::SimReply::Status(0); });
  ZvlParamBlock b;
  b.t6[zvlword::kOperationMode] = zvlword::kBaseMode;
  f.SetBlock(b);
  ASSERT_TRUE(f.ShowAndSettle());
  ASSERT_TRUE(f.RunUntil([&] { return f.window().Ctl("distparams").Enabled(); }));
  EXPECT_EQ(f.window().Text("distparams"), "Distributable Params Table (#Pars: N/A)");
}

TEST(ExpertWindow, ATableCountNotReadShowsNotAvailable) { TableCountNotRead<DlgZVLConfig>(); }
TEST(UserWindow, ATableCountNotReadShowsNotAvailable) { TableCountNotRead<DlgZVLConfig_User>(); }

TEST(UserWindow, ForcedAddressShowsBaseButFillsAsANode) {
  ConfigFixture<DlgZVLConfig_User> f;
  ASSERT_TRUE(f.Ok());
  ZvlParamBlock b;
  b.t6[zvlword::kOperationMode] = 1;
  b.t6[46] = 77;
  b.t6[45] = 0;
  f.SetBlock(b);
  ASSERT_TRUE(f.ShowAndSettle());
  // Mode 1 selects "Base" in this window's list, yet the fields are enabled as for a node: the net
  // ID is open and the base's database size is not.
  EXPECT_EQ(f.window().Get<ui::ListBox>("opmode").SelectedText(), "Base");
  EXPECT_TRUE(f.window().Ctl("netid").Enabled());
  EXPECT_EQ(f.window().Text("netid"), "77");
  EXPECT_FALSE(f.window().Ctl("ncdbsize").Enabled());
}

TEST(UserWindow, GatherLightsBothLedsAndWritesAdmissionAsZeroOrThree) {
  ConfigFixture<DlgZVLConfig_User> f;
  ASSERT_TRUE(f.Ok());
  ZvlParamBlock b;
  b.t6[zvlword::kOperationMode] = 3;
  // Shown as "Auto Mode" but not kept: Set writes 0 for that choice, so the 2 in the block is
  // replaced.
  b.t6[60] = 2;
  b.t6[58] = 8;
  f.SetBlock(b);
  ASSERT_TRUE(f.ShowAndSettle());
  EXPECT_EQ(f.window().Get<ui::ListBox>("admissionmode").SelectedText(), "Auto Mode");
  ASSERT_TRUE(f.window().UserClicks("set"));
  ASSERT_TRUE(f.Status("Status: OK"));
  EXPECT_EQ(f.Block().t6[45], 3);
  EXPECT_EQ(f.Block().t6[60], 0);
  EXPECT_EQ(f.Block().f512[3], 1);  // parent mode
  // The user window writes 56 and 91 itself, then reads the timers back, before the console writes.
  EXPECT_EQ(f.writes(), 1);
  std::vector<uint16_t> written;
  for (const sim::LoggedFrame& l : f.modem().Log()) {
    // Picks the host's frames with command 0x41 for table 6 and takes the word index from bytes 6
    // and 7, low byte first. The size test comes first so that shorter frames are never read past
    // their end.
    if (l.direction == sim::Direction::HostToModem && l.bytes.size() > 8 && l.bytes[4] == 0x41 && l.bytes[5] == 6) {
      written.push_back(static_cast<uint16_t>(l.bytes[6] | (l.bytes[7] << 8)));
    }
  }
  // Comparing the whole list checks the order too, and that no other word of table 6 was written
  // this way.
  EXPECT_EQ(written, (std::vector<uint16_t>{56, 91}));
}

// The local Set reads the two timers (35..38) and the entry TTL (57) back
// from the modem into the block the console then writes; a read the modem
// refuses leaves the block's words.
TEST(UserWindow, LocalSetStoresTheTimersReadBackIntoTheBlock) {
  // Each pass builds a new fixture, so the refusing handler of the second never affects the first.
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "refused reads" : "answered reads");
    ConfigFixture<DlgZVLConfig_User> f;
    ASSERT_TRUE(f.Ok());
    ZvlParamBlock b;
    b.t6[zvlword::kOperationMode] = 3;
    b.t6[58] = 8;
    for (uint16_t i : {35, 36, 37, 38, 57}) b.t6[i] = 7;
    f.SetBlock(b);
    f.modem().WithState([](sim::SimState& s) {
      // The modem holds 100 + i where the block holds 7, so each word tells its source after Set:
      // word 35 is 135 if read back and 7 if the read was refused.
      for (uint16_t i : {35, 36, 37, 38, 57}) s.tables.Set(6, i, 100u + i);
    });
    ASSERT_TRUE(f.ShowAndSettle());
    // Installed only after the window has settled, so the refusal hits the reads made by Set and
    // not those made by showing.
    if (refused) f.modem().SetHandler(0x42, [](sim::SimCall&) { return sim::SimReply::Status(0); });
    ASSERT_TRUE(f.window().UserClicks("set"));
    // Refused reads don't fail the Set; it still ends in OK.
    ASSERT_TRUE(f.Status("Status: OK"));
    for (uint16_t i : {35, 36, 37, 38, 57}) EXPECT_EQ(f.Block().t6[i], refused ? 7 : 100 + i) << i;
  }
}

// Opens the expert window on a base's block, the mode in which the table's button is enabled, and
// waits for that button. Each test can then click it at once.
class DistParamsWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(f.Ok());
    ZvlParamBlock b;
    b.t6[zvlword::kOperationMode] = 3;
    f.SetBlock(b);
    ASSERT_TRUE(f.ShowAndSettle());
    ASSERT_TRUE(f.RunUntil([&] { return f.window().Ctl("distparams").Enabled(); }));
  }
  DlgNLMngDistParams& dist() { return f.window().DistParams(); }
  // Keeps running posted GUI work until the table window shows the text; false if it never does
  // within the fixture's time limit.
  bool StatusIs(const std::string& text) { return f.RunUntil([&] { return dist().Text("status") == text; }); }

  ConfigFixture<DlgZVLConfig> f;
};

TEST_F(DistParamsWindow, ShowReadsTheTableAndSetWritesTheEdits) {
  const uint8_t entries[] = {1, 10, 0, 2, 20, 0};
  ASSERT_TRUE(f.Command([&](HCmd& cmd) { return cmd.SetDistParamsTable(2, entries); }));
  ASSERT_TRUE(f.window().UserClicks("distparams"));
  ASSERT_TRUE(StatusIs("Got Table - Size: 2"));
  EXPECT_EQ(dist().Get<ui::ListView>("list").ItemCount(), 2);
  EXPECT_EQ(dist().Text("count"), "2");
  ASSERT_TRUE(dist().UserTypes("index", "2"));
  // Index 2 is already in the table, so adding it replaces its value. 513 is 2 * 256 + 1, which
  // makes the two value bytes differ and would expose a swap.
  ASSERT_TRUE(dist().UserTypes("value", "513"));
  ASSERT_TRUE(dist().UserClicks("add"));
  ASSERT_TRUE(dist().UserTypes("index", "257"));
  ASSERT_TRUE(dist().UserClicks("add"));
  // The refusal appears in the status line, not in a message box, and the table stays as it was.
  EXPECT_EQ(dist().Text("status"), "Please Enter Number between 0 and 255");
  ASSERT_TRUE(dist().UserTypes("index", "1"));
  ASSERT_TRUE(dist().UserClicks("remove"));
  ASSERT_TRUE(dist().UserClicks("settable"));
  ASSERT_TRUE(StatusIs("Table was Set"));
  uint8_t count = 0;
  uint8_t back[90] = {};
  // Reads the table from the modem itself, not from the window's list. The buffer holds the thirty
  // entries asked for, three bytes each.
  ASSERT_TRUE(f.Command([&](HCmd& cmd) { return cmd.GetDistParamsTable(&count, back, 30); }));
  // One entry is left: index 2 was replaced, not doubled, 257 was refused and index 1 removed.
  ASSERT_EQ(count, 1);
  EXPECT_EQ(back[0], 2);
  EXPECT_EQ(back[1] | (back[2] << 8), 513);
}

TEST_F(DistParamsWindow, AReplyOfMoreThanThirtyEntriesIsRefusedAndTheTableKept) {
  std::vector<uint8_t> entries;
  // The modem stores 31 entries, one more than the window accepts, so the refusal comes from the
  // window's own check of the reply.
  for (uint8_t i = 0; i < 31; ++i) entries.insert(entries.end(), {i, i, 0});
  ASSERT_TRUE(f.Command([&](HCmd& cmd) { return cmd.SetDistParamsTable(31, entries.data()); }));
  ASSERT_TRUE(f.window().UserClicks("distparams"));
  ASSERT_TRUE(StatusIs("Can't Read Table"));
  EXPECT_EQ(dist().Get<ui::ListView>("list").ItemCount(), 0);
}

}  // namespace
}  // namespace netlayer_test
