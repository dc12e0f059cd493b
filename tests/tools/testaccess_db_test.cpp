// The data-base dump and its four CSV tables: a fixture dump converted byte
// for byte, the rate mask's N/A cells, and dumps that must be refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/testaccess_db.h"
#include "support/read_file.h"

namespace {

namespace fs = std::filesystem;

using medrana_test::ReadFile;

// Builds binary dumps record by record, converts them with ConvertDbToCsv and compares the CSV
// files with rows made here independently. Record lays down the common 12-byte head, and ScanRes,
// HeaderStats and SyncCount fill the data behind it with values computed from sub-band, rate or
// counter index, so that a cell read from the wrong place shows a wrong number. DumpConversion
// gives a test its own directory for the dump and its tables, and the refused dumps reuse it
// through a parameterised test. Put16 stores the low byte first and overwrites existing bytes, so
// the vector must already reach at + 1.
void Put16(std::vector<uint8_t>& v, std::size_t at, uint16_t x) {
  v[at] = static_cast<uint8_t>(x);
  v[at + 1] = static_cast<uint8_t>(x >> 8);
}

// A record of `type` with `dataBytes` data bytes stamped 10:51:07 13-12-26.
std::vector<uint8_t> Record(uint8_t type, std::size_t dataBytes) {
  std::vector<uint8_t> r(12 + dataBytes, 0);
  // The length counts the head too: a record without data says 12. Bytes 2 and 3 stay zero.
  Put16(r, 0, static_cast<uint16_t>(r.size()));
  r[4] = type;
  // Decimal digits written as hex, smallest unit first: 0x51 is minute 51. The seconds do not show
  // up in the CSV rows, which begin "10:51 13-12-26".
  const uint8_t stamp[7] = {0x07, 0x51, 0x10, 0x00, 0x13, 0x12, 0x26};
  std::copy(std::begin(stamp), std::end(stamp), r.begin() + 5);
  return r;
}

// The mask sits in the top six bits of the first data word: 0x05 gives 0x1400 | 0x0123 = 0x1523.
// One byte per cell follows, sub-band by sub-band: sub-band 2, rate 2 lands at 12 + 6 + 2 + 2 = 22
// with the value 22. The last cell, at byte 91, ends the 92-byte record.
std::vector<uint8_t> ScanRes(uint8_t mask) {
  auto r = Record(0, testaccess::kScanResData);
  Put16(r, 12, static_cast<uint16_t>(mask << 10 | 0x0123));  // low bits are not the mask
  for (unsigned sb = 1; sb <= 13; ++sb) {
    for (unsigned r6 = 0; r6 < 6; ++r6) r[12 + (sb - 1) * 6 + r6 + 2] = static_cast<uint8_t>(sb * 10 + r6);
  }
  return r;
}

// Here the rate is the outer index and the sub-band the inner one, the reverse of ScanRes. A cell
// is two 16-bit counts: sub-band 2, rate 1 is at 12 + 15 * 4 - 4 = 68 and holds 1021 and 40021.
// The second count lies above 32767, so reading it as signed would show.
std::vector<uint8_t> HeaderStats() {
  auto r = Record(8, testaccess::kHeaderStatsData);
  for (unsigned sb = 1; sb <= 13; ++sb) {
    for (unsigned rate = 0; rate < 6; ++rate) {
      const std::size_t at = 12 + ((rate * 13) + sb) * 4 - 4;
      Put16(r, at, static_cast<uint16_t>(1000 + sb * 10 + rate));
      Put16(r, at + 2, static_cast<uint16_t>(40000 + sb * 10 + rate));
    }
  }
  return r;
}

// Three 32-bit counters for each of the 13 sub-bands, low byte first. The first 38 count up from
// 1; the last is 4294967280, which a signed conversion would print as a negative number.
std::vector<uint8_t> SyncCount() {
  auto r = Record(11, testaccess::kSyncCountData);
  for (unsigned i = 0; i < 39; ++i) {
    const uint32_t v = i == 38 ? 0xFFFFFFF0u : i + 1;
    for (int b = 0; b < 4; ++b) r[12 + i * 4 + b] = static_cast<uint8_t>(v >> (8 * b));
  }
  return r;
}

// 78 rate columns after the timestamp. The line ends with a comma before the newline, as the rows
// do.
std::string RateHeader() {
  std::string s = "Timestamp";
  for (int sb = 1; sb <= 13; ++sb) {
    for (int r = 0; r < 6; ++r) s += ",sb" + std::to_string(sb) + "_rate" + std::to_string(r);
  }
  return s + ",\n";
}

// A row of a rate table: value(sb, r) for rates in the mask, N/A for the others.
template <typename Fn>
std::string RateRow(uint8_t mask, Fn value) {
  std::string s = "10:51 13-12-26,";
  for (int sb = 1; sb <= 13; ++sb) {
    for (int r = 0; r < 6; ++r) s += (mask >> r & 1) ? std::to_string(value(sb, r)) + "," : "N/A,";
  }
  return s + "\n";
}

// The process id and the test name keep tests that run at the same time out of each other's
// directory. A parameterised test's name contains a slash, so the path can be two levels deep,
// which create_directories handles.
class DumpConversion : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("tadb_" + std::to_string(::getpid()) + "_" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    base_ = (dir_ / "dump").string();
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Records follow each other without separators, so the length field is what leads to the next
  // one. The stream closes on return, which puts the bytes in the file before the conversion opens
  // it.
  void WriteDump(const std::vector<std::vector<uint8_t>>& records) {
    std::ofstream out(base_ + ".bin", std::ios::binary);
    for (const auto& r : records) out.write(reinterpret_cast<const char*>(r.data()), r.size());
  }
  std::string Csv(const char* suffix) { return ReadFile(base_ + suffix); }

  fs::path dir_;
  std::string base_;
};

TEST_F(DumpConversion, FixtureConvertsByteForByteWithTheMaskOfTheLastScan) {
  // Header stats before any scan use all six rates; after the scan with mask
  // 0x05 only rates 0 and 2, in both of its files. Other types are skipped.
  WriteDump({HeaderStats(), ScanRes(0x05), Record(5, 40), HeaderStats(), SyncCount()});
  std::string error;
  ASSERT_TRUE(testaccess::ConvertDbToCsv(base_, &error)) << error;

  auto scan = [](int sb, int r) { return sb * 10 + r; };
  auto total = [](int sb, int r) { return 1000 + sb * 10 + r; };
  auto fch = [](int sb, int r) { return 40000 + sb * 10 + r; };
  EXPECT_EQ(Csv("_scanRes.csv"), "Sub Band Master DB:\n" + RateHeader() + RateRow(0x05, scan));
  EXPECT_EQ(Csv("_totalTx.csv"), "Sub Band Header Stats - packet nums:\n" + RateHeader() +
                                     RateRow(0x3F, total) + RateRow(0x05, total));
  EXPECT_EQ(Csv("_FCHDet.csv"), "Sub Band Header Stats - packet nums:\n" + RateHeader() +
                                    RateRow(0x3F, fch) + RateRow(0x05, fch));
  std::string sync = "10:51 13-12-26,";
  for (int i = 1; i <= 38; ++i) sync += std::to_string(i) + ",";
  sync += "4294967280,\n";
  const std::string syncHeader =
      "Sync and reset counters:\nTimestamp,sb1_SymSync,sb1_FrmSync,sb1_RstCnt,sb2_SymSync,";
  // rfind with position 0 looks for a match at the start alone, so this means "begins with".
  EXPECT_EQ(Csv("_SyncCnt.csv").rfind(syncHeader, 0), 0u);
  EXPECT_NE(Csv("_SyncCnt.csv").find(",sb13_SymSync,sb13_FrmSync,sb13_RstCnt\n" + sync), std::string::npos);

  // A few cells spelled out, so that the expected rows above cannot drift.
  EXPECT_EQ(RateHeader().substr(0, 61), "Timestamp,sb1_rate0,sb1_rate1,sb1_rate2,sb1_rate3,sb1_rate4,s");
  EXPECT_EQ(Csv("_scanRes.csv").substr(Csv("_scanRes.csv").rfind("10:51"), 48),
            "10:51 13-12-26,10,N/A,12,N/A,N/A,N/A,20,N/A,22,N");
}

TEST_F(DumpConversion, DumpWithoutSyncRecordsLeavesTheTwoHeaderLines) {
  WriteDump({ScanRes(0x3F)});
  // Also shows that a null error pointer is accepted. The tables are made even for record types
  // the dump lacks.
  ASSERT_TRUE(testaccess::ConvertDbToCsv(base_, nullptr));
  const std::string sync = Csv("_SyncCnt.csv");
  EXPECT_EQ(std::count(sync.begin(), sync.end(), '\n'), 2);
  EXPECT_EQ(sync.rfind("Sync and reset counters:\nTimestamp,sb1_SymSync,", 0), 0u);
}

// A dump of zero bytes is a valid one, unlike the missing file in MissingDumpFails.
TEST_F(DumpConversion, EmptyDumpGivesHeaderOnlyTables) {
  WriteDump({});
  ASSERT_TRUE(testaccess::ConvertDbToCsv(base_, nullptr));
  EXPECT_EQ(Csv("_scanRes.csv"), "Sub Band Master DB:\n" + RateHeader());
}

struct BadDump {
  const char* name;
  std::vector<uint8_t> second;  // follows one good record of 92 bytes
  const char* reason;
};

// Makes a failing case print its name instead of the raw bytes of the struct.
void PrintTo(const BadDump& c, std::ostream* os) { *os << c.name; }

std::vector<BadDump> BadDumps() {
  auto shortLength = Record(9, 0);
  Put16(shortLength, 0, 11);
  auto longLength = Record(9, 0);
  // One above the limit. The record really has 12 bytes, so the expected reason also shows that
  // the range is checked before the end of the dump.
  Put16(longLength, 0, 2061);
  // The length field still says 32, while 25 bytes are left.
  auto cutOff = Record(9, 20);
  cutOff.resize(25);
  return {
      {"LengthBelowTheHead", shortLength, "length 11 outside 12 to 2060"},
      {"LengthAboveTheLimit", longLength, "length 2061 outside 12 to 2060"},
      {"DataCutOffByTheEnd", cutOff, "cut off by the end of the dump"},
      {"HeadCutOffByTheEnd", std::vector<uint8_t>{40, 0, 0, 0, 0}, "cut off by the end of the dump"},
      {"ScanTooShort", Record(0, testaccess::kScanResData - 1), "type 0 needs 80 data bytes, has 79"},
      {"HeaderStatsTooShort", Record(8, testaccess::kHeaderStatsData - 1), "type 8 needs 312 data bytes, has 311"},
      {"SyncTooShort", Record(11, testaccess::kSyncCountData - 4), "type 11 needs 156 data bytes, has 152"},
  };
}

class BadDumpConversion : public DumpConversion, public testing::WithParamInterface<BadDump> {};

// Records are counted from 1 and the offset is where the bad one starts: 92 is the 12-byte head
// plus 80 data bytes of the good scan.
TEST_P(BadDumpConversion, FailsNamingTheRecord) {
  WriteDump({ScanRes(0x3F), GetParam().second});
  std::string error;
  EXPECT_FALSE(testaccess::ConvertDbToCsv(base_, &error));
  EXPECT_EQ(error, std::string("record 2 at byte 92: ") + GetParam().reason);
  // The record before the bad one is in its table.
  EXPECT_NE(Csv("_scanRes.csv").find("10:51 13-12-26,10,"), std::string::npos);
}

// The case name becomes the end of the test name, so it must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Dumps, BadDumpConversion, testing::ValuesIn(BadDumps()),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST_F(DumpConversion, MissingDumpFails) {
  std::string error;
  EXPECT_FALSE(testaccess::ConvertDbToCsv(base_, &error));
  EXPECT_EQ(error, base_ + ".bin: no such file");
}

}  // namespace
