// The texts the main window derives from the link: title and tray tip,
// node information rows, reset reactions and status-log lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/nodeinfo.h"
#include "app/resetindication.h"
#include "app/statuslog.h"
#include "app/titletext.h"
#include "app/userlevel.h"

namespace {

// Ends each expected title, even when there is no port or modem. The tray tip does not carry it.
constexpr const char* kTail = "      Version: 4.01.18";

TEST(WindowTitle, FollowsThePortTheNodeAndTheLevel) {
  struct Case {
    const char* what;
    TitleInputs in;
    std::string title;
    std::string tip;
  };
  const NodeIds node{12, 34};
  const NodeIds none{};
  // The inputs are, in order: port object present, open port's name, its rate, modem found, user
  // level, name of the lost port, and node ids. An empty open name with a lost name gives "COM3
  // lost"; once a port is open again the lost name is ignored. A rate of 0 drops the "bps" part,
  // and each id falls back to "unknown" on its own.
  const Case cases[] = {
      {"no port object", {false, "", 0, false, 1, "", none},
       std::string("Lintrova  no interface  PLC Modem not found      User Mode: User - DLL") + kTail,
       "Lintrova - Not Connected"},
      {"port closed after Disconnect", {true, "", 0, true, 3, "", none},
       std::string("Lintrova No COM port      User Mode: R&D Expert") + kTail,
       "Lintrova - , NetID: unknown, NodeID: unknown"},
      {"port lost with its device", {true, "", 0, true, 3, "COM3", none},
       std::string("Lintrova No COM port: COM3 lost      User Mode: R&D Expert") + kTail,
       "Lintrova - , NetID: unknown, NodeID: unknown"},
      {"open again after a loss", {true, "COM3", 921600, true, 3, "COM3", node},
       std::string("Lintrova  COM3 921600 bps NID:12 SID:34      User Mode: R&D Expert") + kTail,
       "Lintrova - COM3, NetID: 12, NodeID: 34"},
      {"no modem answered", {true, "COM7", 115200, false, 5, "", none},
       std::string("Lintrova  COM7 115200 bps  PLC Modem not found      User Mode: User NL") + kTail,
       "Lintrova - COM7, NetID: unknown, NodeID: unknown"},
      {"connected", {true, "COM3", 921600, true, 10, "", node},
       std::string("Lintrova  COM3 921600 bps NID:12 SID:34      User Mode: Novar Channel Study") + kTail,
       "Lintrova - COM3, NetID: 12, NodeID: 34"},
      {"modem found, its ids not read yet", {true, "COM3", 921600, true, 3, "", none},
       std::string("Lintrova  COM3 921600 bps NID:unknown SID:unknown      User Mode: R&D Expert") + kTail,
       "Lintrova - COM3, NetID: unknown, NodeID: unknown"},
      {"only the node id read", {true, "COM3", 921600, true, 3, "", NodeIds{std::nullopt, 9}},
       std::string("Lintrova  COM3 921600 bps NID:unknown SID:9      User Mode: R&D Expert") + kTail,
       "Lintrova - COM3, NetID: unknown, NodeID: 9"},
      {"only the net id read", {true, "COM3", 921600, true, 3, "", NodeIds{7, std::nullopt}},
       std::string("Lintrova  COM3 921600 bps NID:7 SID:unknown      User Mode: R&D Expert") + kTail,
       "Lintrova - COM3, NetID: 7, NodeID: unknown"},
      {"rate unknown, no-access level", {true, "SPI2", 0, true, 4, "", node},
       std::string("Lintrova  SPI2 NID:12 SID:34      User Mode: ") + kTail, "Lintrova - SPI2, NetID: 12, NodeID: 34"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TitleTexts t = MakeTitle(c.in);
    EXPECT_EQ(t.title, c.title);
    EXPECT_EQ(t.tip, c.tip);
  }
}

// The two names differ in two ways: level 5 is "User - NL" at login but "User NL" in the title,
// and a level without access has a login name but an empty title name. Level 4 is a gap inside the
// range, while 11 and -1 lie outside it.
TEST(UserLevels, LoginAndTitleNames) {
  const std::vector<std::tuple<int, const char*, const char*>> cases = {
      {0, "No Access", ""},        {1, "User - DLL", "User - DLL"}, {3, "R&D Expert", "R&D Expert"},
      {4, "No Access", ""},        {5, "User - NL", "User NL"},     {8, "AMR", "AMR"},
      {9, "RF Evoluation", "RF Evoluation"}, {10, "Novar Channel Study", "Novar Channel Study"},
      {11, "No Access", ""},       {-1, "No Access", ""},
  };
  for (const auto& [level, login, title] : cases) {
    SCOPED_TRACE(level);
    EXPECT_STREQ(userlevel::LoginName(level), login);
    EXPECT_STREQ(userlevel::TitleName(level), title);
  }
}

// A baseline report with distinct values, so that a row filled from the wrong field shows up. What
// is not set here keeps the defaults of NodeInfoInputs; the tests change single fields on top.
NodeInfoInputs Inputs(uint8_t chip) {
  NodeInfoInputs in;
  in.chipGeneration = chip;
  in.status.netId = 5;
  in.status.nodeId = 17;
  in.status.repeats = 2;
  in.status.retries = 3;
  in.status.freeMemory = 1200;
  in.status.firmware = {1, 2, 3};
  return in;
}

// Returns the value of the first row whose label matches exactly, which is why "DLL Mode " is
// asked for with its trailing space. "<missing>" keeps an absent row apart from one that is
// present but empty, as "Rx Type" is without flags.
std::string Value(const NodeInfoResult& r, const std::string& label) {
  for (const auto& [l, v] : r.rows) {
    if (l == label) return v;
  }
  return "<missing>";
}

TEST(NodeInformation, RowsFromTheNodeReport) {
  NodeInfoInputs in = Inputs(0);
  NodeInfoResult r = ComputeNodeInfo(in);
  ASSERT_EQ(r.rows.size(), 9u);
  // Net id and node id joined by a dot: 5 and 17 give "5.17".
  EXPECT_EQ(Value(r, "Address"), "5.17");
  EXPECT_EQ(Value(r, "Repeats"), "2");
  EXPECT_EQ(Value(r, "Retries"), "3");
  EXPECT_EQ(Value(r, "Rx Type"), "");
  EXPECT_EQ(Value(r, "Host I/F"), "Kavel");
  EXPECT_EQ(Value(r, "Region"), "FCC");
  // The first number is printed as it is and the other two are padded to two digits, so {1, 2, 3}
  // becomes 1.02.03. The leading letter is A here and B for the 2.00.05 below.
  EXPECT_EQ(Value(r, "FW Version"), "A 1.02.03");
  EXPECT_EQ(Value(r, "DLL Mode "), "3");
  EXPECT_EQ(Value(r, "Free Mem"), "1200");

  // Every flag set: the letters in display order; 65535 is an overdraft.
  in.status.rxFlags = {1, 1, 1, 1, 1, 1};
  in.status.freeMemory = 65535;
  in.status.firmware = {2, 0, 5};
  r = ComputeNodeInfo(in);
  EXPECT_EQ(Value(r, "Rx Type"), "MDNCIR");
  EXPECT_EQ(Value(r, "Free Mem"), "OVERDRAFT");
  EXPECT_EQ(Value(r, "FW Version"), "B 2.00.05");
  // Only the malformed flag: "C", not "I".
  in.status.rxFlags = {0, 0, 0, 0, 1, 0};
  EXPECT_EQ(Value(ComputeNodeInfo(in), "Rx Type"), "C");

  // A legacy data link hides the free memory.
  in.dataLinkMode = 1;
  r = ComputeNodeInfo(in);
  EXPECT_FALSE(r.statisticsView);
  // The ninth row is blanked, not removed, so index 8 stays valid and the table keeps its length.
  EXPECT_EQ(r.rows[8], (std::pair<std::string, std::string>{" ", " "}));
}

TEST(NodeInformation, TableSixFlagsAndToneMapDependOnTheGeneration) {
  NodeInfoInputs in = Inputs(1);
  in.table6At1024[9] = 1;   // legacy data link on Kavel and Mirot
  in.table6At1024[10] = 1;  // receive tail on Kavel and Mirot, legacy on Novar
  NodeInfoResult r = ComputeNodeInfo(in);
  EXPECT_TRUE(r.receiveTail);
  EXPECT_TRUE(r.legacyDataLink);
  EXPECT_EQ(Value(r, "DLL Mode "), "Legacy");
  // Generation 1 has no tone map row at all, which differs from a row reading "N/A".
  EXPECT_EQ(Value(r, "Tone Map"), "<missing>");

  in.chipGeneration = 2;
  // The table must be cleared first: entry 10, set above as the receive tail, means a legacy data
  // link on this generation and would turn legacyDataLink on. Here entry 11 carries the receive
  // tail.
  in.table6At1024 = {};
  in.table6At1024[11] = 1;
  in.toneMap = 0xBEEF;
  r = ComputeNodeInfo(in);
  EXPECT_TRUE(r.receiveTail);
  EXPECT_FALSE(r.legacyDataLink);
  // The value is shown as upper-case hexadecimal digits without a prefix.
  EXPECT_EQ(Value(r, "Tone Map"), "BEEF");
  EXPECT_EQ(Value(r, "Host I/F"), "Novar");
  in.toneMap = 0xFFFF;  // a tone map the modem may hold
  EXPECT_EQ(Value(ComputeNodeInfo(in), "Tone Map"), "FFFF");
  in.toneMap.reset();  // its read failed: no default in its place
  EXPECT_EQ(Value(ComputeNodeInfo(in), "Tone Map"), "N/A");

  // Table 6 unread: the DLL mode is not known, and the flags stay as they were.
  in.table6Read = false;
  // Both earlier values are the opposite of what the table still holds, where entry 11 would give
  // a receive tail and no legacy link. The results below can therefore come only from these two
  // fields.
  in.receiveTailBefore = false;
  in.legacyDataLinkBefore = true;
  r = ComputeNodeInfo(in);
  EXPECT_EQ(Value(r, "DLL Mode "), "N/A");
  EXPECT_FALSE(r.receiveTail);
  EXPECT_TRUE(r.legacyDataLink);
  in.table6Read = true;

  // Safe mode from the report or from the window marks the interface.
  in.status.safeMode = 1;
  r = ComputeNodeInfo(in);
  EXPECT_EQ(Value(r, "Host I/F"), "Novar SM");
  EXPECT_TRUE(r.safeMode);
  // Cleared so that the window's own flag alone has to produce the "SM" mark.
  in.status.safeMode = 0;
  in.windowSafeMode = true;
  EXPECT_EQ(Value(ComputeNodeInfo(in), "Host I/F"), "Novar SM");
  // A generation without a known interface name gives "Unknown"; the window flag is cleared so
  // that no safe mode mark is added.
  in.chipGeneration = 3;
  in.windowSafeMode = false;
  EXPECT_EQ(Value(ComputeNodeInfo(in), "Host I/F"), "Unknown");
}

// The list's own reads that failed leave their rows "N/A" and are named,
// after the node configuration's settings, in the update's last line.
TEST(NodeInformation, TheListsUnreadRowsAreNamedInTheOutcomeLine) {
  struct Case {
    uint8_t chip;
    bool table6Read;
    bool toneMapRead;
    bool repeatsKnown;
    const char* line;
  };
  // Only a row that the generation has can count as unread: with the tone map missing, generation
  // 1 still reports "OK Update", while generation 2 names it. Repeats comes from the node
  // configuration and so stands before the list's own rows.
  const Case cases[] = {
      {1, true, false, true, "OK Update"},  // no tone map on Mirot
      {1, false, false, true, "Update incomplete - not read: DLL Mode"},
      {2, true, true, true, "OK Update"},
      {2, true, false, true, "Update incomplete - not read: Tone Map"},
      {2, false, false, true, "Update incomplete - not read: DLL Mode, Tone Map"},
      {2, false, true, false, "Update incomplete - not read: Repeats, DLL Mode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    NodeInfoInputs in = Inputs(c.chip);
    in.table6Read = c.table6Read;
    // A failed read is expressed by leaving toneMap empty, so there is no separate flag for it.
    if (c.toneMapRead) in.toneMap = 0x0FF0;
    NodeSettingsKnown known = NodeSettingsKnown::All();
    known.repeats = c.repeatsKnown;
    const NodeInfoResult r = ComputeNodeInfo(in);
    EXPECT_EQ(UpdateOutcomeLine(known, r.unreadRows), c.line);
    // Comparing two booleans checks both directions: "N/A" must appear when the read failed and
    // must not appear when it succeeded.
    EXPECT_EQ(Value(r, "DLL Mode ") == "N/A", !c.table6Read);
    // Generation 1 yields "<missing>" here, not "N/A", hence the condition on the chip.
    EXPECT_EQ(Value(r, "Tone Map") == "N/A", c.chip == 2 && !c.toneMapRead);
  }
}

TEST(NodeInformation, RegionNamesByBandAndGeneration) {
  // The same band can have another name on generation 2: band 0 is "FCC" on generation 0 but
  // "FCC_1" there. 65535 means not set, while its neighbours are unknown. 65536 also guards the
  // width of the argument: cut to 16 bits it would become 0 and read "FCC".
  const std::vector<std::tuple<uint32_t, uint8_t, const char*>> cases = {
      {0, 0, "FCC"},    {0, 2, "FCC_1"}, {1, 2, "ARIB"},    {2, 1, "CA"},     {2, 2, "CA1"},
      {3, 0, "CA2/CB"}, {4, 0, "CA3"},   {5, 0, "CA4"},     {6, 0, "n/a"},    {8, 2, "FCC_2"},
      {9, 2, "FCC_3"},  {10, 2, "CA_2"}, {65535, 0, "Not Set"}, {65534, 0, "n/a"}, {65536, 0, "n/a"},
  };
  for (const auto& [band, chip, name] : cases) {
    SCOPED_TRACE(band);
    EXPECT_EQ(RegionName(band, chip), name);
  }
}

TEST(ResetIndication, LinesAndActionsForStartFlagsAndResetCodes) {
  struct Case {
    uint8_t status, kind;
    std::vector<std::string> lines;
    bool restart, safeMode, notAll;
  };
  // With kind 1 the status is a set of flags, and each set flag adds a line: 0x0A has two bits set
  // and gives two lines. The lines follow a display order, not the bit order, since 0x40 alone is
  // "Safe mode" yet comes fifth of seven for 0x7F. With kind 0 the status is a single code giving
  // at most one line, which starts with a space; 7 restarts without any text, and codes not known
  // get " unknown reset code" and no action.
  const Case cases[] = {
      {0x00, 1, {}, true, false, false},
      {0x0A, 1, {"Not All Parameters set", "In Autostart"}, false, false, true},
      {0x7F, 1,
       {"In Factory Defaults", "Restore to Default Occurred", "No EEPROM", "Not All Parameters set", "Safe mode",
        "In Autostart", "Autostart Fatal Error"},
       false, true, true},
      {0x40, 1, {"Safe mode"}, true, true, false},
      {2, 0, {" Undefined code"}, false, false, false},
      {6, 0, {" No EEPROM"}, true, false, false},
      {7, 0, {}, true, false, false},
      {8, 0, {" Default parameters"}, true, false, false},
      {9, 0, {" Programming mode"}, false, false, false},
      {16, 0, {" Programming mode"}, false, false, false},
      {17, 0, {" unknown reset code"}, false, false, false},
      {64, 0, {" Auto Cfg OK"}, false, false, false},
      {65, 0, {" Auto Cfg Failure"}, false, false, false},
      {66, 0, {" modem in safe mode"}, true, true, false},
      {0, 0, {" unknown reset code"}, false, false, false},
      {1, 0, {" unknown reset code"}, false, false, false},
      {255, 0, {" unknown reset code"}, false, false, false},
  };
  for (const auto& c : cases) {
    // Kind comes first because the same status number means different things under each kind.
    // to_string prints the uint8_t values as numbers, where streaming them would print characters.
    SCOPED_TRACE(std::to_string(c.kind) + "/" + std::to_string(c.status));
    const ResetReaction r = DecodeReset(c.status, c.kind);
    EXPECT_EQ(r.lines, c.lines);
    EXPECT_EQ(r.restart, c.restart);
    EXPECT_EQ(r.safeMode, c.safeMode);
    EXPECT_EQ(r.notAllParameters, c.notAll);
  }
}

TEST(StatusLogLine, StampedLinesAreCutToTheirLimit) {
  // Value-initialised, so the date fields are zero; the stamp uses the time of day, each part
  // padded to two digits.
  std::tm at{};
  at.tm_hour = 7;
  at.tm_min = 5;
  at.tm_sec = 9;
  EXPECT_EQ(StatusLog::Format("Modem found", true, at), "07:05:09 Modem found");
  EXPECT_EQ(StatusLog::Format("Hardware reset", false, at), "Hardware reset");
  const std::string longText(400, 'x');
  // The limit covers the whole line, stamp included, not just the text after it.
  EXPECT_EQ(StatusLog::Format(longText, true, at).size(), StatusLog::kMaxStampedLength);
  // The same 400 characters pass uncut without a stamp, so the shorter limit belongs to stamped
  // lines only. Unstamped ones are cut at the storage's line length, which the 3000 characters
  // below exceed.
  EXPECT_EQ(StatusLog::Format(longText, false, at), longText);
  EXPECT_EQ(StatusLog::Format(std::string(3000, 'y'), false, at).size(), MsgStorage::kMaxLineLength);
}

}  // namespace
