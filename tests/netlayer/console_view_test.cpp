// What the console shows for its state: station status and colour, echo
// counters, connection, the fill by level and role, the timer text.
#include <gtest/gtest.h>

#include "netlayer/zvlconsole.h"

namespace {

// Calls the console's view functions directly, with no window or modem: state values go in, and
// texts, colours or a list of fill steps come out. Station status runs through a table of named
// cases, one test each. For the fill, ConsoleFillSteps gives the ordered steps for a level and
// role, and Outcome replays those of one control into a string such as "enabled:Node Key", which
// is compared with the table cell.
struct StatusCase {
  const char* name;
  bool base;
  uint8_t state;
  const char* text;
  Rgb colour;
  bool remote;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name in a failure instead
// of the struct's bytes.
void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class StationStatusTable : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StationStatusTable, TextColourAndStationType) {
  const StatusCase& c = GetParam();
  const StationStatusView v = StationStatus(c.base, c.state);
  EXPECT_EQ(v.text, c.text);
  EXPECT_EQ(v.background, c.colour);
  EXPECT_EQ(v.remoteStation, c.remote);
}

const Rgb kCyan{0, 255, 255}, kYellow{255, 255, 0}, kRed{255, 0, 0}, kGreen{0, 255, 0}, kGrey{128, 128, 128};

// The base flag outranks the state: state 2 reads Disconnected on a node that is not a base, but
// Base Station on one that is. The lambda makes each name a test name suffix, so names must be
// unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    States, StationStatusTable,
    ::testing::Values(StatusCase{"BaseWhateverTheState", true, 2, "Base Station", kCyan, false},
                      StatusCase{"StateZero", false, 0, "Base Station", kCyan, false},
                      StatusCase{"HasParent", false, 1, "Connected to Parent", kYellow, false},
                      StatusCase{"WaitForAdmission", false, 5, "Connected to Parent", kYellow, false},
                      StatusCase{"NoParent", false, 2, "Disconnected", kRed, true},
                      StatusCase{"Seeking", false, 4, "Disconnected", kRed, true},
                      StatusCase{"Sensing", false, 6, "Disconnected", kRed, true},
                      StatusCase{"ConnectedToNetwork", false, 3, "Connected to Base", kGreen, false},
                      StatusCase{"SevenIsUnknown", false, 7, "Unknown", kGrey, false},
                      StatusCase{"UnknownOnBaseIsBase", true, 200, "Base Station", kCyan, false}),
    [](const auto& tested) { return std::string(tested.param.name); });

TEST(EchoDisplay, EachCounterShowsOnlyWhileItsBitIsSet) {
  const EchoTexts both = EchoState(kEchoRxBit | kEchoTxBit, 7, 65535, 0.0);
  EXPECT_EQ(both.rx, "7");
  EXPECT_EQ(both.tx, "65535");
  EXPECT_EQ(both.rate, "0.00 bits/sec");
  // The rate needs both bits, so it reads disabled here though RX still shows its count. The added
  // 0x10000 must not pass for the TX bit.
  const EchoTexts rxOnly = EchoState(kEchoRxBit | 0x10000, 3, 4, 0.0);
  EXPECT_EQ(rxOnly.rx, "3");
  EXPECT_EQ(rxOnly.tx, "TX Echo Disabled");
  EXPECT_EQ(rxOnly.rate, "Echo Disabled");
  EXPECT_EQ(EchoState(0, 1, 1, 0).rx, "RX Echo Disabled");
}

TEST(ConnectionDisplay, DistanceCarriesTheErmNote) {
  const ConnectionTexts lost = Connection(0, 0, 255, false);
  EXPECT_EQ(lost.ncAddress, "0");
  EXPECT_EQ(lost.parentAddress, "0");
  EXPECT_EQ(lost.ncDistance, "255 ");
  EXPECT_EQ(Connection(1, 7, 2, true).ncDistance, "2 (in ERM)");
}

// The fill table cell by cell: (control, column) -> what the control ends as.
// Columns: expert base, expert remote, other base, other remote.
struct FillCell {
  const char* control;
  const char* cells[4];  // "shown"/"hidden"/"enabled"/"disabled", ":" caption appended
};

// Each matching step overwrites the result before it, so the last one decides: a captioned Show
// followed by a plain Enable ends as "enabled", its caption gone. A control that no step names
// gives an empty string, which equals no cell and fails the comparison.
std::string Outcome(const std::vector<FillStep>& steps, const std::string& control) {
  std::string out;
  for (const FillStep& s : steps) {
    if (control != s.control) continue;
    switch (s.op) {
      case FillOp::Show: out = "shown"; break;
      case FillOp::Hide: out = "hidden"; break;
      case FillOp::Enable: out = "enabled"; break;
      case FillOp::Disable: out = "disabled"; break;
      case FillOp::Caption: out = "kept"; break;
    }
    if (s.caption != nullptr) out += std::string(":") + s.caption;
  }
  return out;
}

TEST(ConsoleFill, EveryCellOfTheLevelAndRoleTable) {
  const FillCell table[] = {
      {"nodeinfo", {"shown:Node Info", "hidden", "shown:Node Info", "hidden"}},
      {"timer", {"hidden", "shown", "hidden", "hidden"}},
      {"timerlabel", {"hidden", "shown", "hidden", "hidden"}},
      {"admission",
       {"enabled:Admission Table", "enabled:Virtual Dist.", "enabled:Admission Table", "disabled:Admission Table"}},
      {"topology", {"enabled", "disabled", "enabled", "disabled"}},
      {"sntable", {"enabled", "disabled", "hidden", "hidden"}},
      {"v3params", {"shown", "shown", "disabled", "disabled"}},
      {"debugcounters", {"enabled", "enabled", "hidden", "hidden"}},
      {"parsed", {"enabled", "enabled", "hidden", "hidden"}},
      {"mngtraffic", {"shown", "shown", "hidden", "hidden"}},
      {"clear", {"shown", "shown", "hidden", "hidden"}},
      {"neighbors", {"kept:Neighbor Net.", "kept:Neighbor Net.", "kept:Neighbor Net.", "kept:Neighbor Net."}},
      {"nodekey", {"enabled:Node Key", "enabled:Node Key", "enabled:Node Key", "enabled:Node Key"}},
      {"ncgroup", {"shown", "shown", "shown", "shown"}},
  };
  // Indexed together these give the column order of the cells: column 1 is expert true with base
  // false, an expert remote.
  const bool expert[4] = {true, true, false, false}, base[4] = {true, false, true, false};
  for (int col = 0; col < 4; ++col) {
    const auto steps = ConsoleFillSteps(expert[col], base[col], false);
    for (const FillCell& cell : table) {
      EXPECT_EQ(Outcome(steps, cell.control), cell.cells[col]) << cell.control << " column " << col;
    }
  }
  // With the third argument true, v3params turns from shown to hidden for an expert but stays
  // disabled at the other level.
  EXPECT_EQ(Outcome(ConsoleFillSteps(true, false, true), "v3params"), "hidden");
  EXPECT_EQ(Outcome(ConsoleFillSteps(false, true, true), "v3params"), "disabled");
}

TEST(NetworkImprovementTimer, TakesOnlyAWholeDecimalNumberOfThirtyTwoBits) {
  uint32_t v = 0;
  EXPECT_TRUE(ParseTimerText("  4294967295", v));
  EXPECT_EQ(v, 4294967295u);
  EXPECT_TRUE(ParseTimerText("0", v));
  EXPECT_EQ(v, 0u);
  // 4294967296 is one above the largest 32-bit value, so it must be refused and not wrap to 0.
  for (const char* refused : {"25 minutes", "x25", "", "4294967296", "-1", "25.5"}) {
    // Set again for each text, so a parser that writes its output before refusing is caught.
    v = 7;
    EXPECT_FALSE(ParseTimerText(refused, v)) << refused;
    EXPECT_EQ(v, 7u) << refused;
  }
}

}  // namespace
