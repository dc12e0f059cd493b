/*
 * Pins the byte layout, arithmetic and file handling of a multisession table held as one flat
 * little-endian image of 17208 bytes: eight rows of 2144 bytes, then a tail with the totals. Tests
 * write through the table's and rows' setters and read the raw image at fixed offsets, so a moved
 * field fails even when getter and setter agree. The file tests save that image and load it back
 * through a scratch directory. A refused load must leave the target table as it was.
 */
#include "link/mstable.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tx_file_fixture.h"

namespace {

using namespace txfile;

Bytes ImageBytes(const MsTable& t) { return Bytes(t.image().begin(), t.image().end()); }

// The offset counts from the start of the whole image, so a row field needs row * 2144 added by
// the caller.
uint32_t Le32(const MsTable& t, std::size_t offset) {
  return le::Get32(t.image().data() + offset);
}

class MsTableFileTest : public ScratchDirTest {
 protected:
  MsTableFileTest() : ScratchDirTest("medrana_ms_") {}
};

// Compares the whole image, so a change to any built-in default also needs a new fixture file.
TEST(MsTableTest, BuiltInTableMatchesTheGoldenLmxmImage) {
  EXPECT_EQ(ImageBytes(MsTable::BuiltIn()), ReadAll(FixtureDir() / "builtin.lmxm"));
}

// The first case gives 3 x (10 + 5) = 45, and zero cycles give zero whatever the rows hold.
TEST(MsTableTest, PacketsInAllIsCyclesTimesTheRowsPackets) {
  struct Case {
    std::array<uint16_t, 8> packets;
    uint32_t cycles;
    uint32_t expected;
  };
  const Case cases[] = {
      {{10, 0, 5, 0, 0, 0, 0, 0}, 3, 45},
      {{100, 0, 0, 0, 0, 0, 0, 0}, 1, 100},
      {{1, 1, 1, 1, 1, 1, 1, 1}, 0, 0},
      // 8 x 65535 x (2^32 - 1) is held at the largest count instead of wrapping.
      {{65535, 65535, 65535, 65535, 65535, 65535, 65535, 65535}, 0xFFFFFFFF, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    MsTable t = MsTable::BuiltIn();
    for (std::size_t r = 0; r < MsTable::kRows; ++r) t.row(r).SetPackets(c.packets[r]);
    t.SetCycles(c.cycles);
    // A nonzero count set beforehand shows that computing the total also resets the packets done.
    t.SetPacketsDone(1234);
    t.ComputePacketsInAll();
    EXPECT_EQ(t.packetsInAll(), c.expected);
    // The rows end at 8 x 2144 = 17152, so this total lies 8 bytes into the tail.
    EXPECT_EQ(Le32(t, 17160), c.expected);
    EXPECT_EQ(t.packetsDone(), 0u);
  }
}

// Row counters and the tail's totals share one order; each must sit at its
// documented offset.
TEST(MsTableTest, CountersSitAtTheirRowAndTailOffsets) {
  struct Case {
    MsCounter counter;
    std::size_t rowOffset;
    std::size_t tailOffset;
  };
  // Each tail offset is the row offset plus 15064, for example 2100 and 17164. Both columns skip
  // four bytes after kAccepted, so the offsets cannot be derived by counting the listed entries.
  const Case cases[] = {
      {MsCounter::kAccepted, 2100, 17164}, {MsCounter::kReserved2, 2108, 17172},
      {MsCounter::kError, 2112, 17176},    {MsCounter::kRouted, 2116, 17180},
      {MsCounter::kSuccess, 2120, 17184},  {MsCounter::kNoAck, 2124, 17188},
      {MsCounter::kBlocked, 2128, 17192},  {MsCounter::kRxFailed, 2132, 17196},
      {MsCounter::kCode5, 2136, 17200},    {MsCounter::kCountSum, 2140, 17204},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rowOffset);
    MsTable t;
    // Row 5 starts at 10720, so kAccepted lands at 12820. The two values differ in every byte,
    // which exposes a swapped field or a wrong byte order.
    t.row(5).SetCounter(c.counter, 0x11223344);
    t.SetTotal(c.counter, 0x55667788);
    EXPECT_EQ(Le32(t, 5 * 2144 + c.rowOffset), 0x11223344u);
    EXPECT_EQ(Le32(t, c.tailOffset), 0x55667788u);
  }
}

TEST(MsTableTest, ClearingCountersKeepsTheSessionSettings) {
  MsTable t = MsTable::BuiltIn();
  const MsTable settings = t;
  for (std::size_t c = 0; c < kMsCounterCount; ++c) {
    for (std::size_t r = 0; r < MsTable::kRows; ++r) {
      // The + 1 keeps each value above zero, so a counter that the clearing missed cannot pass
      // unnoticed.
      t.row(r).SetCounter(static_cast<MsCounter>(c), static_cast<uint32_t>(r + c + 1));
    }
    t.SetTotal(static_cast<MsCounter>(c), 99);
  }
  t.ClearCounters();
  // Equality covers the whole table: the counters must be back at their built-in values and the
  // settings must not have moved.
  EXPECT_EQ(t, settings);
}

TEST(MsTableTest, RowFieldsAreStoredAtTheirOffsets) {
  MsTable t;
  // The row is a view onto the table's image: setting fields through this const object changes t,
  // whose bytes are read below.
  const MsRow row = t.row(3);
  row.SetDestination(2048);
  row.SetSessionId(0xBEEF);
  row.SetEndToEndTimeoutSlots(300);
  row.SetToneMask(0x0ABC);
  const std::size_t base = 3 * 2144;
  const uint8_t* b = t.image().data();
  EXPECT_EQ(le::Get16(b + base + 4), 2048);
  EXPECT_EQ(Le32(t, base + 2080), 0xBEEFu);
  EXPECT_EQ(le::Get16(b + base + 2098), 300);
  EXPECT_EQ(Le32(t, base + 2092), 0x0ABCu);
}

TEST_F(MsTableFileTest, SavedTableKeepsItsCounters) {
  MsTable t = MsTable::BuiltIn();
  t.row(0).SetCounter(MsCounter::kAccepted, 42);
  t.SetTotal(MsCounter::kNoAck, 7);
  ASSERT_TRUE(t.Save(Path("a.lmxm")).ok());
  // The file is the bare image, with no header or checksum around it.
  EXPECT_EQ(ReadAll(Path("a.lmxm")), ImageBytes(t));

  MsTable loaded;
  const ImageFileResult r = loaded.Load(Path("a.lmxm"));
  ASSERT_TRUE(r.ok()) << r.message;
  EXPECT_EQ(loaded, t);
  EXPECT_EQ(loaded.row(0).counter(MsCounter::kAccepted), 42u);
}

TEST_F(MsTableFileTest, LongerFileGivesItsFirstTable) {
  Bytes bytes = ImageBytes(MsTable::BuiltIn());
  // Only the first 17208 bytes count; the surplus byte is ignored, while one byte too few is
  // refused in the next test.
  bytes.push_back(0xFF);
  WriteAll(Path("long.lmxm"), bytes);
  MsTable loaded;
  ASSERT_TRUE(loaded.Load(Path("long.lmxm")).ok());
  EXPECT_EQ(loaded, MsTable::BuiltIn());
}

TEST_F(MsTableFileTest, BadTablesAreRefusedAndTheTableIsKept) {
  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
    ImageFileError error;
    const char* message;
  };
  // Every case breaks one thing in an otherwise valid image. The payload case writes 0x03, 0x08 at
  // row offset 28, which reads little-endian as 0x0803 = 2051, one more than the area holds. Rows
  // refuse addressing 2 and 4.
  const Case cases[] = {
      {"one byte short", [](Bytes& b) { b.pop_back(); }, ImageFileError::kTooShort,
       "not a multisession file (17207 bytes, expected 17208)"},
      {"row 6 payload", [](Bytes& b) { b[6 * 2144 + 28] = 0x03; b[6 * 2144 + 29] = 0x08; },
       ImageFileError::kBadContent, "row 6: payload length 2051 exceeds 2050 bytes"},
      {"row 2 addressing", [](Bytes& b) { b[2 * 2144 + 6] = 2; }, ImageFileError::kBadContent,
       "row 2: addressing 2"},
      {"row 7 addressing", [](Bytes& b) { b[7 * 2144 + 6] = 4; }, ImageFileError::kBadContent,
       "row 7: addressing 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = ImageBytes(MsTable::BuiltIn());
    c.damage(bytes);
    WriteAll(Path("bad.lmxm"), bytes);
    MsTable kept;
    // Marks the target, so that the comparison after the refused load has a setting to lose.
    kept.SetCycles(9);
    const MsTable before = kept;
    const ImageFileResult r = kept.Load(Path("bad.lmxm"));
    EXPECT_EQ(r.error, c.error);
    EXPECT_NE(r.message.find(c.message), std::string::npos) << r.message;
    EXPECT_EQ(kept, before);
  }
}

TEST_F(MsTableFileTest, RowPayloadFillingItsAreaIsAccepted) {
  MsTable t = MsTable::BuiltIn();
  ASSERT_TRUE(t.row(1).SetPayload(Bytes(MsRow::kPayloadCapacity, 'z')));
  // One byte too many is refused outright, not shortened: the length read next is still that of
  // the accepted payload.
  EXPECT_FALSE(t.row(1).SetPayload(Bytes(MsRow::kPayloadCapacity + 1, 'z')));
  EXPECT_EQ(t.row(1).payloadLength(), MsRow::kPayloadCapacity);
  EXPECT_EQ(t.row(1).sessionId(), 0x1201);  // the area's end leaves the session id alone
  ASSERT_TRUE(t.Save(Path("full.lmxm")).ok());
  MsTable loaded;
  EXPECT_TRUE(loaded.Load(Path("full.lmxm")).ok());
  EXPECT_EQ(loaded, t);
}

}  // namespace
