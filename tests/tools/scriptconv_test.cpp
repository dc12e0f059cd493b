// The script converter: the record of a frame item, the script clock's
// carries, and whole scripts converted into the two schedule files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/scriptconv.h"

namespace {

namespace fs = std::filesystem;
using scriptconv::ClockTime;

// Reads the whole file without translating line ends. A file that cannot be opened gives an empty
// vector, the same as an empty file.
std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The clock fields run from seconds to year, and each is stored as BCD, so decimal 59 becomes
// 0x59. A record is 17 bytes longer than its frame: 3 bytes give 20, and the length field holds 3
// + 7 = 0x0A.
TEST(ScriptRecord, ThreeBytesGiveTheTwentyByteRecord) {
  const ClockTime t{30, 59, 10, 13, 12, 26};
  const std::vector<uint8_t> expected = {
      0x01, 0x30, 0x59, 0x10, 0x13, 0x12, 0x26,  // kind, BCD clock
      0xDD,                                      // checksum
      0x0A, 0x00, 0x00, 0x10,                    // m + 7, 0x1000
      0xCA, 0x04, 0x00, 0x00, 0x01, 0x02, 0x03, 0x0A};
  const auto record = scriptconv::BuildRecord(t, {0x01, 0x02, 0x03});
  EXPECT_EQ(record, expected);
  uint8_t sum = 0;
  // The checksum is the sum of all the other bytes modulo 256. Here they add up to 0x1DD, so byte
  // 7 holds 0xDD; it must be left out of its own sum.
  for (std::size_t i = 0; i < record.size(); ++i) sum = static_cast<uint8_t>(sum + (i == 7 ? 0 : record[i]));
  EXPECT_EQ(sum, record[7]);
}

// A start time, the delays applied one after another in milliseconds, and the time the clock must
// then show.
struct ClockCase {
  const char* name;
  ClockTime start;
  std::vector<uint64_t> delays;  // ms
  ClockTime expected;
};

void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.name; }

class ScriptClockCarries : public testing::TestWithParam<ClockCase> {};

TEST_P(ScriptClockCarries, AdvancesToTheExpectedTime) {
  scriptconv::ScriptClock clock(GetParam().start);
  for (uint64_t ms : GetParam().delays) clock.Advance(ms);
  const ClockTime now = clock.Now();
  // The formatted text has no seconds, so they are compared on their own below.
  EXPECT_EQ(scriptconv::FormatStart(now), scriptconv::FormatStart(GetParam().expected));
  EXPECT_EQ(now.seconds, GetParam().expected.seconds);
}

// 10:59:30 plus 90 s carries through minute and hour to 11:01:00. Two delays of 1500 ms must give
// 3 s, so the clock keeps fractions between calls; cutting each delay to whole seconds would give
// 2. Forty days from 1 January end on 10 February. The year has two digits and wraps from 99 to 0,
// and the largest 64-bit delay must still end on a real date.
INSTANTIATE_TEST_SUITE_P(
    Clock, ScriptClockCarries,
    testing::Values(
        ClockCase{"NinetySecondsAcrossTheHour", {30, 59, 10, 13, 12, 26}, {90000}, {0, 1, 11, 13, 12, 26}},
        ClockCase{"MidnightOfTheTwentyEighthOfFebruary", {0, 59, 23, 28, 2, 26}, {60000}, {0, 0, 0, 1, 3, 26}},
        ClockCase{"MidnightOfTheThirtiethOfApril", {0, 59, 23, 30, 4, 26}, {60000}, {0, 0, 0, 1, 5, 26}},
        ClockCase{"NewYear", {0, 59, 23, 31, 12, 26}, {60000}, {0, 0, 0, 1, 1, 27}},
        ClockCase{"CenturyWraps", {0, 59, 23, 31, 12, 99}, {60000}, {0, 0, 0, 1, 1, 0}},
        ClockCase{"FractionsAddUp", {0, 0, 12, 1, 6, 26}, {1500, 1500}, {3, 0, 12, 1, 6, 26}},
        ClockCase{"FortyDaysCarryThroughMonths", {0, 0, 8, 1, 1, 26}, {40ull * 86400000}, {0, 0, 8, 10, 2, 26}},
        ClockCase{"AYearAndADay", {0, 0, 8, 31, 12, 25}, {366ull * 86400000}, {0, 0, 8, 1, 1, 27}},
        ClockCase{"HugeDelayStaysOnTheCalendar", {0, 0, 0, 1, 1, 0}, {UINT64_MAX}, {51, 25, 14, 10, 5, 17}}));

// The text is hour and minute, then day, month and year, so parsing it gives zero seconds. The day
// is checked against its month: 31 April is refused, as are hour 24, month 13, day 0 and a missing
// date.
TEST(ScriptStart, TextRoundTripsAndRefusesImpossibleTimes) {
  const ClockTime t{0, 5, 7, 9, 3, 26};
  EXPECT_EQ(scriptconv::FormatStart(t), "07:05 09:03:26");
  EXPECT_EQ(scriptconv::ParseStart("07:05 09:03:26"), t);
  EXPECT_FALSE(scriptconv::ParseStart("24:00 01:01:26"));
  EXPECT_FALSE(scriptconv::ParseStart("10:00 31:04:26"));
  EXPECT_FALSE(scriptconv::ParseStart("10:00 01:13:26"));
  EXPECT_FALSE(scriptconv::ParseStart("10:00 00:01:26"));
  EXPECT_FALSE(scriptconv::ParseStart("10:00"));
}

// Gives each test an empty directory of its own, named after the process and the test so that
// parallel runs do not collide. Anything left by an earlier run is removed first.
class ScriptGeneration : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("scriptconv_" + std::to_string(::getpid()) + "_" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    base_ = (dir_ / "sched").string();
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Writes in binary mode, so CR LF in the text reaches the converter unchanged.
  std::string Script(const std::string& name, const std::string& text) {
    const auto path = dir_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

  fs::path dir_;
  std::string base_;
};

// The first line of a script is a heading and is never read as an item. With no delay the end time
// equals the start, so both names say 0905 twice.
TEST_F(ScriptGeneration, HeadingOnlyScriptWritesNoRecordAndNamesFromItsStart) {
  const auto result = scriptconv::Generate(base_, {{Script("a.bin", "heading\n"), {0, 5, 9, 1, 1, 26}}}, {});
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.file1, base_ + "1_from_0905_to_0905.bin");
  EXPECT_EQ(result.file2, base_ + "2_from_0905_to_0905.bin");
  EXPECT_TRUE(ReadBytes(result.file1).empty());
  EXPECT_TRUE(ReadBytes(result.file2).empty());
  // The finished files carry the times in their names, and nothing may remain under the plain
  // name.
  EXPECT_FALSE(fs::exists(base_ + "1.bin"));
}

TEST_F(ScriptGeneration, FramesGoToTheirTargetsStampedByTheClock) {
  // CR LF line ends; a lone ";" comment does not swallow the line after it;
  // a delay of target 7 still counts; unknown kinds are skipped; each
  // script's clock starts from its own start time.
  const std::string first =
      "heading\r\n"
      "1,6, 12,0,01,02,03\r\n"
      ";\r\n"
      "2,6,1,0,0x20,1FF\r\n"
      "7,2,90000,\r\n"
      "1,4,5,whatever\r\n"
      "\r\n"
      "1,6,3,4,AA\r\n";
  // This script has only a delay of one hour, from 23:00 to midnight. It writes no record, but it
  // moves the end time in the file names to 0000.
  const std::string second = "heading\n1,2,3600000\n";
  const auto result = scriptconv::Generate(
      base_, {{Script("a.bin", first), {0, 59, 10, 13, 12, 26}}, {Script("b.bin", second), {0, 0, 23, 31, 12, 26}}},
      {});
  ASSERT_TRUE(result.ok) << result.error;
  // The name runs from the first script's start to the last script's end.
  EXPECT_EQ(result.file1, base_ + "1_from_1059_to_0000.bin");

  const ClockTime start{0, 59, 10, 13, 12, 26};
  // The 90000 ms delay moves 10:59:00 to 11:00:30. Only the frame after it gets this stamp; the
  // two before it share the start time.
  const ClockTime later{30, 0, 11, 13, 12, 26};
  std::vector<uint8_t> one = scriptconv::BuildRecord(start, {0x01, 0x02, 0x03});
  const auto aa = scriptconv::BuildRecord(later, {0xAA});
  one.insert(one.end(), aa.begin(), aa.end());
  EXPECT_EQ(ReadBytes(result.file1), one);
  // The target picks the file, so the frame for target 2 lands here. A byte may carry 0x, and 1FF
  // keeps only its low eight bits, 0xFF.
  EXPECT_EQ(ReadBytes(result.file2), scriptconv::BuildRecord(start, {0x20, 0xFF}));
}

TEST_F(ScriptGeneration, SyntaxErrorsNameTheScriptAndLine) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"h\n1,6,0,0,01,zz\n", "line 2: a hexadecimal byte is expected after a comma"},
      {"h\n\n1,2,x\n", "line 3: a decimal number is expected after the kind"},
      {"h\n1,6,5\n", "line 2: a second decimal number is expected in a frame item"},
      {"h\n2,6,5,0,\n", "line 2: a frame item has no bytes"},
      {"h\n1,6\n", "line 2: an item needs a target, a kind and a number"},
  };
  for (const auto& c : cases) {
    const auto path = Script("bad.bin", c.text);
    const auto result = scriptconv::Generate(base_, {{path, {0, 0, 0, 1, 1, 26}}}, {});
    EXPECT_FALSE(result.ok) << c.text;
    EXPECT_EQ(result.error, path + ": " + c.error);
  }
}

TEST_F(ScriptGeneration, OversizeFrameAndMissingScriptFailLeavingNoScheduleFile) {
  std::string big = "h\n1,6,0,0,00";
  // The frame starts with one byte and the loop adds kMaxFrameBytes more, so it is exactly one
  // byte over the limit.
  for (std::size_t i = 1; i <= scriptconv::kMaxFrameBytes; ++i) big += ",01";
  const auto path = Script("big.bin", big + "\n");
  auto result = scriptconv::Generate(base_, {{path, {0, 0, 0, 1, 1, 26}}}, {});
  EXPECT_EQ(result.error, path + ": line 2: a frame item holds more than 2043 bytes");
  // A failed run must not leave a partly written file that could pass for a schedule.
  EXPECT_FALSE(fs::exists(base_ + "1.bin"));
  EXPECT_FALSE(fs::exists(base_ + "2.bin"));

  const std::string missing = (dir_ / "missing.bin").string();
  const auto good = Script("good.bin", "h\n1,6,0,0,01\n");
  std::vector<std::size_t> seen;
  // The good script comes first, so its frame has been handled when the second one fails, and the
  // output must still be removed.
  result = scriptconv::Generate(base_, {{good, {0, 0, 1, 1, 1, 26}}, {missing, {0, 0, 2, 1, 1, 26}}},
                                [&](std::size_t i) { seen.push_back(i); });
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, missing + ": no such file");
  // The callback gets each script's index as its turn comes, before success is known, so the
  // missing script is reported too.
  EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1}));
  EXPECT_FALSE(fs::exists(base_ + "1.bin"));
  EXPECT_FALSE(fs::exists(base_ + "2.bin"));
}

}  // namespace
