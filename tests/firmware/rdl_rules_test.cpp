// The remote download's rules without a modem: image geometry around sector
// and chunk edges, band factors and chunk pauses, node texts, and the node
// list and status report formats.
#include <gtest/gtest.h>

#include <ostream>

#include "firmware/rdlimage.h"

namespace {

using namespace firmware;

// Byte i holds i + 1 cut to eight bits, so the data is mostly nonzero and stands out from zero
// padding; index 255 wraps to 0.
std::vector<uint8_t> Bytes(std::size_t n) {
  std::vector<uint8_t> b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i + 1);
  return b;
}

// The expected sizes follow 64-byte chunks, 128 of them to a sector (8192 bytes), and a buffer
// that grows in steps of 256 bytes.
struct GeometryCase {
  const char* name;
  uint32_t size;
  uint32_t buffer;
  uint16_t sectors;
  uint16_t lastSectorChunks;
};
// GoogleTest finds this by argument lookup and prints the case name on a failure instead of the
// struct's raw bytes.
void PrintTo(const GeometryCase& c, std::ostream* os) { *os << c.name; }

class ImageGeometry : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(ImageGeometry, SectorsChunksAndBuffer) {
  const GeometryCase& c = GetParam();
  RdlImage image;
  ASSERT_EQ(MakeImage(Bytes(c.size), image), ImageError::None);
  EXPECT_EQ(image.buffer.size(), c.buffer);
  EXPECT_EQ(image.Sectors(), c.sectors);
  EXPECT_EQ(image.ChunksInSector(static_cast<uint16_t>(c.sectors - 1)), c.lastSectorChunks);
  // Every sector before the last must be full; with one sector the loop checks nothing.
  for (uint16_t s = 0; s + 1 < c.sectors; ++s) EXPECT_EQ(image.ChunksInSector(s), 128);
  // Beyond the file the buffer is zero, so the last chunk is padded.
  for (uint32_t i = c.size; i < c.buffer; ++i) ASSERT_EQ(image.buffer[i], 0) << i;
}

// The buffer is always longer than the file: 256 bytes take 512, and 100 bytes take 256. A file of
// exactly 8192 bytes therefore gets 8448 and opens a second sector with 0 chunks, while 8193 puts
// 1 chunk there.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ImageGeometry,
    ::testing::Values(GeometryCase{"Smallest", 8, 256, 1, 1}, GeometryCase{"OneChunkAndOneByte", 65, 256, 1, 2},
                      GeometryCase{"HundredBytes", 100, 256, 1, 2}, GeometryCase{"WholeChunks", 256, 512, 1, 4},
                      GeometryCase{"SectorMinusOne", 8191, 8192, 1, 128},
                      GeometryCase{"ExactSectorEndsEmpty", 8192, 8448, 2, 0},
                      GeometryCase{"SectorPlusOne", 8193, 8448, 2, 1},
                      GeometryCase{"Largest", 229375, 229376, 28, 128}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ImageRules, VersionAndSumComeFromTheFileBytes) {
  std::vector<uint8_t> bytes(100, 0);
  bytes[5] = 0x02;
  bytes[6] = 0x01;
  bytes[7] = 0x0A;
  bytes[99] = 0xF0;
  RdlImage image;
  ASSERT_EQ(MakeImage(bytes, image), ImageError::None);
  // The extra parentheses keep the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_EQ(image.version, (Version3{2, 1, 10}));
  // Byte 99 is the last of the file, so the sum must run to its end: 2 + 1 + 10 + 240 = 253.
  EXPECT_EQ(image.sum, static_cast<uint8_t>(0x02 + 0x01 + 0x0A + 0xF0));
  EXPECT_EQ(image.length, 100u);
}

// The 300-byte image is loaded first so that the later refusals have something they could wrongly
// overwrite. The limits sit right beside the accepted sizes: 7 bytes against 8, and 229376 (28
// whole sectors) against 229375.
TEST(ImageRules, EmptyTinyAndOversizeImagesAreRefused) {
  RdlImage image;
  ASSERT_EQ(MakeImage(Bytes(300), image), ImageError::None);
  for (std::size_t n : {0u, 1u, 7u}) {
    EXPECT_EQ(MakeImage(Bytes(n), image), ImageError::TooSmall) << n;
  }
  EXPECT_EQ(MakeImage(Bytes(229376), image), ImageError::TooBig);
  EXPECT_EQ(image.length, 300u) << "a refused image leaves the previous one";
  EXPECT_STREQ(ImageErrorText(ImageError::TooBig), "File is too big");
  EXPECT_EQ(LoadImageFile("/nonexistent/fw.bin", image), ImageError::CannotOpen);
}

// Chunk n is bit n % 8 of byte n / 8: chunk 15 is the top bit of byte 1, and chunk 127 the top bit
// of byte 15. The 16 bytes cover one sector's 128 chunks.
TEST(ImageRules, ChunkMapBitsCountFromTheLeastSignificant) {
  std::array<uint8_t, 16> map{};
  map[0] = 0x01;
  map[1] = 0x80;
  map[15] = 0x80;
  EXPECT_TRUE(IsChunkDone(map, 0));
  EXPECT_FALSE(IsChunkDone(map, 1));
  EXPECT_TRUE(IsChunkDone(map, 15));
  EXPECT_TRUE(IsChunkDone(map, 127));
  EXPECT_FALSE(IsChunkDone(map, 126));
}

struct BandCase {
  bool readOk;
  uint16_t value;
  double factor;
};
void PrintTo(const BandCase& c, std::ostream* os) {
  *os << (c.readOk ? "value " + std::to_string(c.value) : std::string("read failed"));
}
class BandFactor : public ::testing::TestWithParam<BandCase> {};
// Comparing doubles exactly works here because 1.0, 1.5 and 2.0 have exact binary forms.
TEST_P(BandFactor, FromTheBandWord) {
  EXPECT_EQ(BandDelayFactor(GetParam().readOk, GetParam().value), GetParam().factor);
}
// A failed read gives 2.0, the largest factor, even though its value 0 would give 1.0 if it had
// been read.
INSTANTIATE_TEST_SUITE_P(Values, BandFactor,
                         ::testing::Values(BandCase{false, 0, 2.0}, BandCase{true, 0, 1.0}, BandCase{true, 1, 1.5},
                                           BandCase{true, 2, 2.0}, BandCase{true, 0x80, 1.5},
                                           BandCase{true, 0xC0, 2.0}, BandCase{true, 0x81, 1.5}));

// The pause is a base for the load times the band factor times the hops: Medium gives 600 * 1.5 *
// 3 = 2700. By serial number the hops drop out, so High gives 300 * 1.5 = 450 even at 4 hops.
TEST(ChunkPause, ScalesWithLoadBandAndHops) {
  EXPECT_EQ(ChunkPauseMs(1.5, NetworkLoad::Medium, 3, false), 2700);
  EXPECT_EQ(ChunkPauseMs(2.0, NetworkLoad::VeryHigh, 1, false), 300);
  EXPECT_EQ(ChunkPauseMs(1.0, NetworkLoad::Low, 0, false), 0) << "a node outside the tree";
  EXPECT_EQ(ChunkPauseMs(1.5, NetworkLoad::High, 4, true), 450) << "serial-number targets ignore hops";
  EXPECT_EQ(ChunkPauseMs(2.0, NetworkLoad::None, 1, false), 600);
}

TEST(NodeTexts, LabelsTipsAndLabelIds) {
  NodeTableEntry e;
  e.nodeId = 5;
  e.serial = {0x10, 0x32, 0x54, 0x76, 0x98};
  // Serial bytes are stored lowest first and printed in reverse; a length of 4 leaves out the
  // fifth byte, 0x98.
  EXPECT_EQ(FormatNodeLabel(e, 4), "5 76543210");
  EXPECT_EQ(FormatNodeLabel(e, 0), "5 ");
  EXPECT_EQ(NodeIdOfLabel("1234 76543210"), 1234);

  RemoteNodeRecord r;
  r.software = {1, 2, 3};
  // Status 5 sets bits 0 and 2, which print as F and E. Versions left unset print as N/A.
  r.status = 5;
  EXPECT_EQ(FormatNodeTip(7, r), "ID: 7 Software: 1.2.3 Application: N/A Update: N/A BSP: N/A Status: F E ");
  r.status = 0;
  EXPECT_EQ(FormatNodeTip(7, r), "ID: 7 Software: 1.2.3 Application: N/A Update: N/A BSP: N/A Status: N/A");
}

TEST(StatusReport, LineFormat) {
  RemoteNodeRecord r;
  r.software = {1, 2, 3};
  r.update = {4, 5, 6};
  // 0x0B sets bits 0, 1 and 3, giving F, S and ER. Below, 0x10 sets none of the bits that have a
  // letter, so the column stays empty.
  r.status = 0x0B;
  const Serial16 serial = {0x01, 0x02, 0xAB};
  EXPECT_EQ(FormatStatusLine(9, &serial, 3, r), "9\tAB0201\t1.2.3 \tN/A \t4.5.6 \tN/A \tF S ER \n");
  r.status = 0x10;
  EXPECT_EQ(FormatStatusLine(9, &serial, 2, r), "9\t0201\t1.2.3 \tN/A \t4.5.6 \tN/A \t\n");
  // Without a serial the whole line is replaced by the error text, which has no line end.
  EXPECT_EQ(FormatStatusLine(9, nullptr, 2, r), "Error 9 not in source route table");
}

// Spaces and line ends both separate ids, and a duplicate such as 5 is kept in its place.
TEST(NodeLists, ReadAndWrite) {
  NodeListRead read = ParseNodeList("3 5\n5 7\n");
  EXPECT_EQ(read.ids, (std::vector<uint16_t>{3, 5, 5, 7}));
  EXPECT_TRUE(read.error.empty());
  EXPECT_EQ(FormatNodeList(read.ids), "3  5  5  7  ");
  EXPECT_EQ(ParseNodeList(FormatNodeList(read.ids)).ids, read.ids) << "a saved list reads back";
  EXPECT_TRUE(ParseNodeList("").ids.empty());
  EXPECT_EQ(FormatNodeList({}), "");

  read = ParseNodeList("4 abc 6");
  EXPECT_EQ(read.ids, std::vector<uint16_t>{4}) << "reading ends at text that is not a number";

  // Ids above 2047 are refused, not cut to 16 bits (65539 is not node 3).
  read = ParseNodeList("2 65539 3");
  // Ids read before the refused one are kept, and reading stops there, so the 3 after it is not
  // taken.
  EXPECT_EQ(read.ids, std::vector<uint16_t>{2});
  EXPECT_EQ(read.error, "Node Number 65539 is not between 1 and 2047");
  EXPECT_EQ(ParseNodeList("2047 2048").ids, std::vector<uint16_t>{2047});
  EXPECT_FALSE(ParseNodeList("0").error.empty());
}

}  // namespace
