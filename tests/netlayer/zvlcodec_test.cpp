// Codec tables of the network-layer tool windows: virtual-distance words,
// version-3 rate codes and thresholds, node-key bytes, node-information rows.
#include "netlayer/zvlcodecs.h"

#include <gtest/gtest.h>

#include <ostream>

namespace zvlcodec {
namespace {

// The distance sits in bits 0 to 3, the two flags in bits 4 and 5, and the S/Q value in the high
// byte. The first case is 200 = 0xC8 on top, then 0x10 + 3 = 0x13 below.
TEST(VirtualDistanceWord, FieldsMapToTheirBits) {
  struct Case {
    VirtualDistance v;
    uint16_t word;
  };
  const Case cases[] = {
      {{3, true, false, 200}, 0xC813},  // the alternative gain is bit 4
      {{0, false, true, 0}, 0x0020},
      {{15, true, true, 255}, 0xFF3F},
      {{0, false, false, 0}, 0x0000},
  };
  for (const Case& c : cases) {
    // Each direction is compared with a literal word, since a round trip alone would also pass if
    // both functions misplaced a field in the same way.
    EXPECT_EQ(EncodeVirtualDistance(c.v), c.word);
    EXPECT_EQ(DecodeVirtualDistance(c.word), c.v);
  }
  // Bits 6 and 7 are not shown.
  EXPECT_EQ(DecodeVirtualDistance(0x01C5), (VirtualDistance{5, false, false, 1}));
}

TEST(VirtualDistanceWord, TypedValuesThatDoNotFitAreRefused) {
  // A distance of 20 would set the alternative-gain bit as well.
  EXPECT_EQ(ParseDecimal("15", kMaxDistance), 15u);
  EXPECT_EQ(ParseDecimal("20", kMaxDistance), std::nullopt);
  EXPECT_EQ(ParseDecimal("255", kMaxSq), 255u);
  EXPECT_EQ(ParseDecimal("256", kMaxSq), std::nullopt);
  // The limit here is the full 32-bit range, so the first five texts are refused for their form
  // and not their size. The last one exceeds even 64 bits, so the parser must notice the overflow
  // instead of wrapping to a small number.
  for (const char* bad : {"", "-1", "1x", "3 3", "0x10", "99999999999999999999"}) {
    EXPECT_EQ(ParseDecimal(bad, 0xFFFFFFFF), std::nullopt) << bad;
  }
}

// Reading a code and writing it back need not give the same code. Codes 23 and 28 both show as
// AUTO, and AUTO is written as 31.
TEST(RateCodes, EntriesAndCodes) {
  struct Case {
    uint8_t code;
    const char* shown;
    uint8_t writtenBack;
  };
  const Case cases[] = {
      {0, "QAM_1_32", 0},      {4, "QPSK_1", 4},       {22, "BPSK_5_TD", 22}, {23, "AUTO", 31},
      {24, "ShortPkt", 24},    {27, "ZIVM_ERM", 27},   {28, "AUTO", 31},      {31, "AUTO", 31},
  };
  // The loop indexes this list without a bounds check, so a wrong size ends the test here.
  ASSERT_EQ(RateNames().size(), 28u);
  for (const Case& c : cases) {
    const int entry = RateIndex(c.code);
    EXPECT_EQ(RateNames()[static_cast<std::size_t>(entry)], c.shown) << int{c.code};
    EXPECT_EQ(RateCode(entry), c.writtenBack) << int{c.code};
  }
  EXPECT_EQ(RateCode(-1), kAutoRate);  // no selection
}

TEST(RankRow, ThresholdsAreStoredInEighths) {
  RankRow row;
  row.downlink = 5;
  row.uplink = 24;
  row.sqThreshold = 100;  // stored as 12, shown back as 96
  row.margin = true;
  row.rankThreshold = 100;
  row.distanceThreshold = 7;
  const auto words = EncodeRankRow(row);
  // Bits 0 to 4 hold the downlink code, 5 to 9 the uplink code, 10 to 14 the S/Q threshold in
  // eighths, and bit 15 the margin. With 100 / 8 = 12 the word is 0xB305.
  EXPECT_EQ(words[0], 5 | (24 << 5) | (12 << 10) | 0x8000);
  // The rank threshold in eighths fills the low 13 bits and the distance threshold the top three,
  // giving 0xE00C.
  EXPECT_EQ(words[1], 12 | (7 << 13));
  const RankRow back = DecodeRankRow(words[0], words[1]);
  EXPECT_EQ(back.sqThreshold, 96);
  EXPECT_EQ(back.rankThreshold, 96);
  EXPECT_EQ(back.downlink, 5);
  EXPECT_EQ(back.uplink, 24);
  EXPECT_TRUE(back.margin);
  EXPECT_EQ(back.distanceThreshold, 7);
  // The largest values fill their fields exactly.
  const RankRow top = DecodeRankRow(0xFFFF, 0xFFFF);
  // Five bits of eighths end at 31 * 8 = 248, and the 13 bits of the rank threshold at 8191 * 8 =
  // 65528.
  EXPECT_EQ(top.sqThreshold, 248);
  EXPECT_EQ(top.rankThreshold, 65528);
  EXPECT_EQ(EncodeRankRow(top), (std::array<uint16_t, 2>{0xFFFF, 0xFFFF}));
}

TEST(RankRow, TypedThresholdsOutsideTheirFieldsAreRefused) {
  // Taken modulo or cut to fit, these would store another value than typed.
  EXPECT_EQ(ParseDecimal("300", kMaxSqThreshold), std::nullopt);
  // Three bits hold at most 7; a 9 cut to fit would be stored as 1.
  EXPECT_EQ(ParseDecimal("9", kMaxDistanceThreshold), std::nullopt);
  EXPECT_EQ(ParseDecimal("65536", kMaxRankThreshold), std::nullopt);
  EXPECT_EQ(ParseDecimal("7", kMaxDistanceThreshold), 7u);
}

// The value decides, not the number of digits, so leading zeros pass up to eight characters. A
// trailing blank is dropped, but a blank between digits is refused. The text made from a byte is
// upper case without a leading zero.
TEST(NodeKeyByte, HexOfOneByte) {
  struct Case {
    const char* text;
    std::optional<uint16_t> word;
  };
  const Case cases[] = {
      {"A5", 0xA5}, {"a5", 0xA5}, {"0ff", 0xFF}, {"0FF", 0xFF}, {"7", 7}, {"00000012", 0x12},
      {"1FF", std::nullopt},        // three digits whose value needs more than a byte
      {"", std::nullopt},           // empty
      {"G1", std::nullopt}, {"1 ", 1}, {"1 2", std::nullopt}, {"000000012", std::nullopt},  // nine characters
  };
  for (const Case& c : cases) EXPECT_EQ(ParseKeyByte(c.text), c.word) << '"' << c.text << '"';
  EXPECT_EQ(KeyByteText(0xA5), "A5");
  EXPECT_EQ(KeyByteText(7), "7");
}

struct RowCase {
  const char* name;
  NodeTableEntry entry;
  uint16_t serialLength;
  std::vector<std::string> row;
};
void PrintTo(const RowCase& c, std::ostream* os) { *os << c.name; }

class NodeInfoRows : public ::testing::TestWithParam<RowCase> {};

TEST_P(NodeInfoRows, ShowsTheEntry) { EXPECT_EQ(NodeInfoRow(9, GetParam().entry, GetParam().serialLength), GetParam().row); }

// The serial bytes count up from 1, so a row shows both their order and how many were used.
NodeTableEntry Entry(uint16_t id, uint16_t parent, uint8_t state, uint8_t extra) {
  NodeTableEntry e;
  e.nodeId = id;
  e.parentId = parent;
  e.state = state;
  e.extra = extra;
  for (int i = 0; i < 16; ++i) e.serial[i] = static_cast<uint8_t>(i + 1);
  return e;
}

// The serial is printed last byte first: length 4 gives 04030201. A length of 40 is held to the 16
// bytes an entry has, and 0 leaves the cell empty. The extra value is shown for state 3 only; the
// state 2 case has a 4 there too and still expects N/A.
INSTANTIATE_TEST_SUITE_P(
    PerState, NodeInfoRows,
    ::testing::Values(RowCase{"invalid", Entry(5, 1, 0, 4), 4, {"9", "5", "1", "04030201", "Invalid", "N/A"}},
                      RowCase{"erm", Entry(5, 1, 2, 4), 4, {"9", "5", "1", "04030201", "Valid", "N/A"}},
                      RowCase{"linked", Entry(6, 5, 3, 4), 2, {"9", "6", "5", "0201", "Valid", "4"}},
                      RowCase{"no_serial", Entry(6, 5, 1, 0), 0, {"9", "6", "5", "", "Valid", "N/A"}},
                      RowCase{"length_over_16",
                              Entry(7, 1, 3, 255),
                              40,
                              {"9", "7", "1", "100F0E0D0C0B0A090807060504030201", "Valid", "255"}}),
    [](const auto& tested) { return std::string(tested.param.name); });

}  // namespace
}  // namespace zvlcodec
