// The sniffer-log parser: logs of each layout version to their CSV rows and
// report, and the runs that must fail.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/packetlog_gen.h"
#include "tools/datalog_format.h"
#include "tools/snifferparser.h"
#include "support/read_file.h"

namespace {

namespace fs = std::filesystem;
using sniffer::CSnifferParser;

constexpr const char* kCsvHeader = "ID;Date/Time;NetID;Og;Fn;Src;Dst;mod;sigQ;CW;sz;Srv;Prty;SN;Pld\r\n";

using medrana_test::ReadFile;

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class SnifferParse : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("sniffer_" + std::to_string(::getpid()) + "_" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    fs::permissions(dir_, fs::perms::owner_all);
    fs::remove_all(dir_);
  }
  // Writes `log` as Packets.txt, parses it; the outputs go beside it.
  int Parse(const std::string& log, CSnifferParser* parser = nullptr) {
    const fs::path path = dir_ / "Packets.txt";
    WriteFile(path, log);
    return ParsePath(path, parser);
  }
  int ParsePath(const fs::path& path, CSnifferParser* parser = nullptr) {
    CSnifferParser local;
    CSnifferParser& p = parser ? *parser : local;
    const sniffer::ParseOutputs out = sniffer::OutputsBeside(path.string());
    const std::string log = path.string();
    const char* argv[] = {"", log.c_str(), out.csv.c_str(), out.report.c_str()};
    return p.Run(4, argv);
  }
  std::string Csv() { return ReadFile(dir_ / "Parsed_Packets.txt"); }
  std::string Report() { return ReadFile(dir_ / "Report_Packets.txt"); }

  fs::path dir_;
};

struct GeneratorCase {
  uint32_t seed;
  uint32_t records;
};

class GeneratedLog : public SnifferParse, public testing::WithParamInterface<GeneratorCase> {};

TEST_P(GeneratedLog, ParsesToTheGeneratorsExpectedCsv) {
  PacketLogGenerator generator(GetParam().seed);
  std::string log = PacketLogGenerator::Header(), csv = kCsvHeader;
  uint32_t rows = 0;
  for (uint32_t i = 0; i < GetParam().records; ++i) rows += generator.Next(log, csv);
  ASSERT_GT(rows, GetParam().records / 10);
  ASSERT_LT(rows, GetParam().records);  // some records are read over
  CSnifferParser parser;
  ASSERT_EQ(Parse(log, &parser), CSnifferParser::kOk) << parser.Error();
  EXPECT_EQ(parser.Version(), 6);
  EXPECT_EQ(parser.RecordsWritten(), rows);
  EXPECT_EQ(parser.PktTypes().GetTotalCount(), rows);
  EXPECT_EQ(Csv(), csv);
}

INSTANTIATE_TEST_SUITE_P(Seeds, GeneratedLog,
                         testing::Values(GeneratorCase{1, 3000}, GeneratorCase{77, 3000}, GeneratorCase{2026, 500}),
                         [](const auto& c) { return "Seed" + std::to_string(c.param.seed); });

// A log longer than the read-ahead buffer: records cross its refills,
// and a line longer than the reader keeps is read over whole without taking
// the record after it.
TEST_F(SnifferParse, LongLogWithAnOverlongLineKeepsEveryRecord) {
  PacketLogGenerator generator(9);
  std::string log = PacketLogGenerator::Header(), csv = kCsvHeader;
  bool overlong = false;
  while (log.size() < (6u << 20)) {  // past the 4 MiB buffer
    generator.Next(log, csv);
    if (!overlong && log.size() > (2u << 20)) {
      log += std::string(3u << 19, 'x') + "\r\n";  // 1.5 MiB
      overlong = true;
    }
  }
  CSnifferParser parser;
  ASSERT_EQ(Parse(log, &parser), CSnifferParser::kOk) << parser.Error();
  EXPECT_TRUE(Csv() == csv);  // megabytes: no dump of them on failure
  EXPECT_EQ(parser.PktTypes().GetTotalCount(), parser.RecordsWritten());
}

TEST_F(SnifferParse, Version5RecordsWithNumericAddresses) {
  ASSERT_EQ(Parse("Data Logger Version: 5 \r\n"
                  "1 2026-12-14 10:00:00:00 net:12 og:5 fn:6 sr:3 ds:4 md:ZIVM_RM sq:7 cw:8 type:2 PLTest:OK  "
                  "size:3 srv:10 prt:1  Data:\r\n        01 05 FF \r\n"
                  "garbage line\r\n"),
            CSnifferParser::kOk);
  EXPECT_EQ(Csv(), std::string(kCsvHeader) + "1;2026/12/14 10:0:0;12;5;6;3;4;ZIVM_RM;7;8;3;10;1; ;01 05 FF \r\n");
}

TEST_F(SnifferParse, Version0WithoutHeaderReadsNetAndInterLines) {
  ASSERT_EQ(Parse("1 2026-12-14 10:00:00:00 net:12 og:5 fn:BC sr:3 ds:BC md:ZIVM_RM sq:7 cw:8 PLTest:OK  size:3 "
                  "srv:10 prt:1 SN:000102030405060708090A0B0C0D0E0F 01 05 FF\r\n"
                  "2 2026-12-14 10:00:01:00 INTER-BC  og:0F0E0D0C0B0A09080706050403020100 md:ZIVM_RM sq:7 "
                  "PLTest:OK  size:3\r\n        AA BB CC\r\n"),
            CSnifferParser::kOk);
  EXPECT_EQ(Csv(), std::string(kCsvHeader) +
                       "1;2026/12/14 10:0:0;12;5;0;3;0;ZIVM_RM;7;8;3;10;1;000102030405060708090A0B0C0D0E0F ; 01 05 "
                       "FF\r\n"
                       "2;2026/12/14 10:0:1;0;0;0;0;0;ZIVM_RM;7;0;3;0;0;0F0E0D0C0B0A09080706050403020100 ;AA BB "
                       "CC\r\n");
}

TEST_F(SnifferParse, Version6BroadcastWordsStoreZeroWhateverCameBefore) {
  ASSERT_EQ(Parse(datalog::HeaderLine() +
                  "00000001 2026-12-14 10:00:00:00 Kavel net:0012 og:0005 fn:0006 sr:0003 ds:0004  md:ZIVM_RM  "
                  "sq:07 cw:08 type:02 PLTest:N/A  size:0003 srv:0010 prt:0001  Data \r\n        01 05 FF \r\n"
                  "00000002 2026-12-14 10:00:00:01 Kavel net:0012 og:0005 fn:BC sr:0003 ds:BC  md:ZIVM_RM  "
                  "sq:07 cw:08 type:02 PLTest:N/A  size:0003 srv:0010 prt:0001  NLMng \r\n        02 05 \r\n"),
            CSnifferParser::kOk);
  EXPECT_EQ(Csv(), std::string(kCsvHeader) + "1;2026/12/14 10:0:0;12;5;6;3;4;ZIVM_RM;7;8;3;10;1; ;01 05 FF \r\n" +
                       "2;2026/12/14 10:0:0;12;5;0;3;0;ZIVM_RM;7;8;3;10;1; ;02 05 \r\n");
}

TEST_F(SnifferParse, LastLineWithoutLineEndIsAnalysedAndEnded) {
  ASSERT_EQ(Parse(datalog::HeaderLine() +
                  "00000001 2026-12-14 10:00:00:00 Kavel net:0012 og:0005 fn:0006 sr:0003 ds:0004  md:ZIVM_RM  "
                  "sq:07 cw:08 type:02 PLTest:N/A  size:0003 srv:0010 prt:0001  Data \r\n        01 05 FF"),
            CSnifferParser::kOk);
  EXPECT_EQ(Csv(), std::string(kCsvHeader) + "1;2026/12/14 10:0:0;12;5;6;3;4;ZIVM_RM;7;8;3;10;1; ;01 05 FF\r\n");
}

TEST_F(SnifferParse, NovarLogGivesTheHeaderOnly) {
  RxPacketRecord r;
  r.netId = 3;
  r.finalDestination = 4;
  r.payloadSize = 2;
  datalog::Context novar;
  novar.chipGeneration = 2;
  datalog::PlTestTracker tracker;
  std::string side;
  ASSERT_EQ(Parse(datalog::HeaderLine() + datalog::FormatRecord(r, 1, novar, tracker, side)), CSnifferParser::kOk);
  EXPECT_EQ(Csv(), kCsvHeader);
}

// One good record of each layout, and its CSV row.
const std::string kV6Line =
    "00000009 2026-12-14 10:00:00:00 Kavel net:0012 og:0005 fn:0006 sr:0003 ds:0004  md:ZIVM_RM  sq:07 cw:08 "
    "type:02 PLTest:N/A  size:0003 srv:0010 prt:0001  Data \r\n        01 05 FF \r\n";
const std::string kV5Line =
    "9 2026-12-14 10:00:00:00 net:12 og:5 fn:6 sr:3 ds:4 md:ZIVM_RM sq:7 cw:8 type:2 PLTest:OK  size:3 srv:10 "
    "prt:1  Data:\r\n        01 05 FF \r\n";
const std::string kV0Line =
    "9 2026-12-14 10:00:00:00 net:12 og:5 fn:6 sr:3 ds:4 md:ZIVM_RM sq:7 cw:8 PLTest:OK  size:3 srv:10 prt:1 "
    "SN:000102030405060708090A0B0C0D0E0F 01 05 FF \r\n";
const std::string kGoodRow = "9;2026/12/14 10:0:0;12;5;6;3;4;ZIVM_RM;7;8;3;10;1; ;01 05 FF \r\n";
const std::string kGoodV0Row =
    "9;2026/12/14 10:0:0;12;5;6;3;4;ZIVM_RM;7;8;3;10;1;000102030405060708090A0B0C0D0E0F ; 01 05 FF \r\n";

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// A line without the priority field takes the rest of its line as the
// payload and has priority 0, also after a management record of priority 2:
// no field carries over from the line before.
TEST_F(SnifferParse, RecordWithoutPriorityCarriesNothingOver) {
  struct Case {
    const char* name;
    std::string log;
  };
  const Case cases[] = {
      {"version 6", datalog::HeaderLine() +
                        Replaced(kV6Line, "prt:0001  Data \r\n        01 05 FF ",
                                 "prt:0002  NLMng \r\n        02 05 1A 01 00 ") +
                        Replaced(kV6Line, " prt:0001  Data \r\n        01 05 FF ", " 02 05 1A 01 00")},
      {"version 5", "Data Logger Version: 5 \r\n" +
                        Replaced(kV5Line, "prt:1  Data:\r\n        01 05 FF ",
                                 "prt:2  Data:\r\n        02 05 1A 01 00 ") +
                        Replaced(kV5Line, " prt:1  Data:\r\n        01 05 FF ", " 02 05 1A 01 00")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CSnifferParser parser;
    ASSERT_EQ(Parse(c.log, &parser), CSnifferParser::kOk);
    EXPECT_EQ(Csv(), std::string(kCsvHeader) + "9;2026/12/14 10:0:0;12;5;6;3;4;ZIVM_RM;7;8;3;10;2; ;02 05 1A 01 00 \r\n" +
                         "9;2026/12/14 10:0:0;12;5;6;3;4;ZIVM_RM;7;8;3;10;0; ;02 05 1A 01 00\r\n");
    EXPECT_EQ(parser.PktTypes().GetMngCount(), 1u);
    EXPECT_EQ(parser.PktTypes().GetNonMngCount(), 1u);
  }
}

// A number of 10 or more digits does not fit: its line is read over, and the
// next record is read as usual. The largest numbers that fit are taken.
TEST_F(SnifferParse, NumberThatDoesNotFitIsReadOver) {
  struct Case {
    const char* name;
    std::string header, line, from, to;
    std::string row;  // the row of the changed line; empty: read over
  };
  const std::string v5 = "Data Logger Version: 5 \r\n";
  const Case cases[] = {
      {"v6 fn word", datalog::HeaderLine(), kV6Line, "fn:0006", "fn:12345678901", ""},
      {"v6 ds word", datalog::HeaderLine(), kV6Line, "ds:0004", "ds:2147483648", ""},
      {"v6 record number", datalog::HeaderLine(), kV6Line, "00000009", "99999999999", ""},
      {"v6 priority, the last field", datalog::HeaderLine(), kV6Line, "prt:0001", "prt:4294967297", ""},
      {"v6 size below the smallest int", datalog::HeaderLine(), kV6Line, "size:0003", "size:-2147483649", ""},
      {"v6 largest numbers", datalog::HeaderLine(), kV6Line, "fn:0006 sr:0003", "fn:2147483647 sr:-2147483648",
       "9;2026/12/14 10:0:0;12;5;2147483647;-2147483648;4;ZIVM_RM;7;8;3;10;1; ;01 05 FF \r\n"},
      {"v5 fn", v5, kV5Line, "fn:6", "fn:12345678901", ""},
      {"v5 priority", v5, kV5Line, "prt:1", "prt:99999999999", ""},
      {"v0 og", "", kV0Line, "og:5", "og:99999999999", ""},
      {"v0 record number", "", kV0Line, "9 2026", "99999999999 2026", ""},
      {"v0 ds word", "", kV0Line, "ds:4", "ds:99999999999", ""},
      {"v0 priority", "", kV0Line, "prt:1", "prt:99999999999", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool v0 = c.header.empty();
    const std::string changed = Replaced(c.line, c.from, c.to);
    ASSERT_NE(changed, c.line);
    ASSERT_EQ(Parse(c.header + changed + c.line), CSnifferParser::kOk);
    EXPECT_EQ(Csv(), std::string(kCsvHeader) + c.row + (v0 ? kGoodV0Row : kGoodRow));
  }
  CSnifferParser parser;
  EXPECT_EQ(Parse("Data Logger Version: 60000000000 \r\n" + kV6Line, &parser), CSnifferParser::kFailed);
  EXPECT_EQ(parser.Error(), "unsupported version: the number does not fit");
}

// Version-6 record lines out of their usual shape (signs, long zero-padded
// numbers, tabs and extra blanks, no "Data" word) are read as the layout
// says; a line that stops fitting before its twentieth field is read over.
TEST_F(SnifferParse, Version6LinesOutOfTheUsualShape) {
  struct Case {
    const char* name;
    std::string from, to;
    std::string row;  // the row of the changed line; empty: read over
  };
  const std::string row = "9;2026/12/14 10:0:0;12;5;6;3;4;ZIVM_RM;";
  const Case cases[] = {
      {"signs", "sq:07 cw:08", "sq:+7 cw:-8", row + "7;-8;3;10;1; ;01 05 FF \r\n"},
      {"zeros past nine digits", "size:0003", "size:000000000003", kGoodRow},
      {"tabs and blanks", "net:0012 og:0005", "net:\t0012\t og:  0005", kGoodRow},
      {"no data word", "prt:0001  Data ", "prt:0001", kGoodRow},
      {"other word after the priority", "  Data ", "  NLMng ", kGoodRow},
      {"mismatch after nineteen fields", "srv:0010", "srv:x10", ""},
      {"test word too long", "PLTest:N/A", "PLTest:N/AB", ""},
      {"line ends inside", " sq:07 cw:08 type:02 PLTest:N/A  size:0003 srv:0010 prt:0001  Data ", " sq:07", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string changed = Replaced(kV6Line, c.from, c.to);
    ASSERT_NE(changed, kV6Line);
    ASSERT_EQ(Parse(datalog::HeaderLine() + changed + kV6Line), CSnifferParser::kOk);
    EXPECT_EQ(Csv(), std::string(kCsvHeader) + c.row + kGoodRow);
  }
}

// The usual version-6 line is read without the pattern interpreter; a line
// whose first number has ten digits or more always goes to the pattern.
// Generated record lines, each damaged at every place in turn, are parsed as
// they are and again behind ten more leading zeros (the same numbers to the
// pattern): both logs must give the same rows and report.
// The log is read in blocks on several threads: wherever a block ends (in
// a record line, between a record and its payload line, within runs of
// record lines that each take the next line as payload), the CSV and the
// report are those of the log read in one piece.
TEST_F(SnifferParse, BlockEndsAnywhereGiveTheOutputsOfOnePiece) {
  PacketLogGenerator generator(12);
  std::string records, unused;
  for (int i = 0; i < 40; ++i) generator.Next(records, unused);
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = records.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(records.substr(at, end + 1 - at));
  }
  // A run of 150 whole record lines opens the log, each taking the next as
  // its payload; then runs of one to three of them, a line of 20 fields (its
  // payload on its own line); the last record's payload line never comes.
  std::string log = PacketLogGenerator::Header();
  for (int copy = 0; copy < 150; ++copy) log += lines[0];
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const bool recordLine = lines[i][0] != ' ';
    const std::size_t copies = recordLine ? i % 3 : 0;
    for (std::size_t copy = 0; copy < copies; ++copy) log += lines[i];
    log += lines[i];
    if (i == 5) log += lines[i].substr(0, lines[i].find("  Data:")) + " 05 01 02\r\n";
  }
  log += lines[0];
  for (const int version : {6, 5}) {
    if (version == 5) {
      // The same lines in the older layout: no chip word, numeric addresses.
      std::string older;
      for (std::size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos || at < log.size();
           at = end + 1) {
        std::string line = log.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
        if (line.find(" net:") != std::string::npos) {
          const std::size_t chip = line.find(' ', line.find(':') + 7);
          line.erase(chip, line.find(" net:") - chip);
        }
        for (const char* bc : {"fn:BC", "ds:BC"}) {
          if (const std::size_t place = line.find(bc); place != std::string::npos) line.replace(place + 3, 2, "0");
        }
        older += line;
        if (end == std::string::npos) break;
      }
      log = "Data Logger Version: 5 \r\n" + older.substr(older.find('\n') + 1);
    }
    CSnifferParser whole;
    ASSERT_EQ(Parse(log, &whole), CSnifferParser::kOk) << whole.Error();
    ASSERT_GT(whole.RecordsWritten(), 20u);
    const std::string csv = Csv(), report = Report();
    // Blocks of every size up to the log's, and blocks of an odd count of the
    // run's lines: each after the first then opens with a payload line and
    // lies within the run.
    std::vector<std::size_t> blocks;
    for (std::size_t block = 7; block < log.size(); block += block / 5 + 6) blocks.push_back(block);
    const std::size_t runLine = log.find('\n', log.find('\n') + 1) - log.find('\n');
    for (const std::size_t count : {65, 69, 71}) blocks.push_back(count * runLine);
    for (const std::size_t block : blocks) {
      CSnifferParser parser(block);
      ASSERT_EQ(Parse(log, &parser), CSnifferParser::kOk) << parser.Error();
      EXPECT_EQ(parser.RecordsWritten(), whole.RecordsWritten()) << "version " << version << ", block " << block;
      EXPECT_TRUE(Csv() == csv) << "version " << version << ", block " << block;
      EXPECT_TRUE(Report() == report) << "version " << version << ", block " << block;
    }
  }
}

TEST_F(SnifferParse, DamagedVersion6LinesReadAsThePatternReadsThem) {
  struct Damage {
    const char* name;
    std::size_t erase;  // characters removed at the place
    const char* put;    // then put there
  };
  const Damage damages[] = {
      {"removed", 1, ""},       {"letter", 1, "x"},       {"digit", 1, "5"},         {"blank", 1, " "},
      {"tab", 1, "\t"},         {"minus", 1, "-"},        {"plus before", 0, "+"},   {"zero before", 0, "0"},
      {"blank before", 0, " "}, {"colon before", 0, ":"}, {"carriage return", 1, "\r"}, {"digits before", 0, "99"},
  };
  PacketLogGenerator generator(31);
  std::string asIs = datalog::HeaderLine(), padded = asIs, unused;
  for (int record = 0; record < 6; ++record) {
    std::string text;
    generator.Next(text, unused);
    const std::size_t lineEnd = text.find("\r\n");
    ASSERT_NE(lineEnd, std::string::npos);
    const std::string line = text.substr(0, lineEnd), rest = text.substr(lineEnd);
    for (std::size_t at = 0; at < line.size(); ++at) {
      for (const Damage& d : damages) {
        const std::string damaged = std::string(line).replace(at, d.erase, d.put);
        asIs += damaged + rest;
        const std::size_t first = damaged.find_first_not_of(" \t\r\v\f");
        const bool digit = first != std::string::npos && damaged[first] >= '0' && damaged[first] <= '9';
        padded += (digit ? std::string(damaged).insert(first, "0000000000") : damaged) + rest;
      }
    }
  }
  CSnifferParser parser;
  ASSERT_EQ(Parse(asIs, &parser), CSnifferParser::kOk) << parser.Error();
  const std::string csv = Csv(), report = Report();
  EXPECT_GT(parser.RecordsWritten(), 1000u);  // many damaged lines are still records
  ASSERT_EQ(Parse(padded), CSnifferParser::kOk);
  EXPECT_TRUE(Csv() == csv);  // hundreds of kilobytes: no dump of them on failure
  EXPECT_TRUE(Report() == report);
}

// Novar names without an inner blank run into the tone map field
// ("QPSKx128tm:0000ffff"): the record carries the name alone. Names with an
// inner blank do not fit the layout and are read over.
TEST_F(SnifferParse, NovarNamesWithoutBlankAreRecordsWithoutTheToneMap) {
  struct Case {
    uint8_t index;
    const char* name;  // nullptr: read over
  };
  const Case cases[] = {{13, "QPSKx128"}, {14, "QPSKx256"}, {15, "QPSKx512"}, {19, "BPSKx128"},
                        {20, "BPSKx256"}, {0, nullptr},       {10, nullptr},      {21, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.index));
    RxPacketRecord r;
    r.netId = 3;
    r.finalDestination = 4;
    r.modulation = c.index;
    r.toneMap = 0x0000ffff;
    r.payloadSize = 2;
    datalog::Context novar;
    novar.chipGeneration = 2;
    datalog::PlTestTracker tracker;
    std::string side;
    CSnifferParser parser;
    ASSERT_EQ(Parse(datalog::HeaderLine() + datalog::FormatRecord(r, 1, novar, tracker, side), &parser),
              CSnifferParser::kOk);
    if (!c.name) {
      EXPECT_EQ(Csv(), kCsvHeader);
      continue;
    }
    EXPECT_EQ(Csv(), std::string(kCsvHeader) + "1;0/0/0 0:0:0;3;0;4;0;0;" + c.name + ";0;0;2;0;0; ;00 00 \r\n");
    EXPECT_EQ(parser.PktTypes().GetTotalCount(), 1u);
  }
}

TEST_F(SnifferParse, ReadOnlyLogIsParsedAndLeftAlone) {
  const fs::path path = dir_ / "Packets.txt";
  const std::string log = datalog::HeaderLine() +
                          "00000001 2026-12-14 10:00:00:00 Kavel net:0012 og:0005 fn:0006 sr:0003 ds:0004  "
                          "md:ZIVM_RM  sq:07 cw:08 type:02 PLTest:N/A  size:0003 srv:0010 prt:0001  Data \r\n"
                          "        01 05 FF \r\n";
  WriteFile(path, log);
  fs::permissions(path, fs::perms::owner_read);
  ASSERT_EQ(ParsePath(path), CSnifferParser::kOk);
  EXPECT_EQ(ReadFile(path), log);
  EXPECT_NE(Csv().find("01 05 FF"), std::string::npos);
}

TEST_F(SnifferParse, FailuresSayWhyAndLeaveEarlierOutputsAsTheyWere) {
  CSnifferParser parser;
  EXPECT_EQ(Parse("Data Logger Version: 7 \r\n1 2 3\r\n", &parser), CSnifferParser::kFailed);
  EXPECT_EQ(parser.Error(), "unsupported version 7");
  EXPECT_FALSE(fs::exists(dir_ / "Parsed_Packets.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "Report_Packets.txt"));

  CSnifferParser missing;
  EXPECT_EQ(ParsePath(dir_ / "absent.txt", &missing), CSnifferParser::kCannotOpen);
  EXPECT_NE(missing.Error().find("absent.txt"), std::string::npos);

  // Outputs of an earlier run stay as they were, with nothing beside them.
  WriteFile(dir_ / "Parsed_Packets.txt", "earlier rows");
  WriteFile(dir_ / "Report_Packets.txt", "earlier report");
  EXPECT_EQ(Parse("Data Logger Version: 7 \r\n1 2 3\r\n"), CSnifferParser::kFailed);
  EXPECT_EQ(Csv(), "earlier rows");
  EXPECT_EQ(Report(), "earlier report");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 3);

  const char* three[] = {"", "a", "b"};
  EXPECT_EQ(CSnifferParser().Run(3, three), CSnifferParser::kBadArguments);

  CSnifferParser cancelled;
  cancelled.SetProgress([](uint64_t, uint64_t) { return false; });
  PacketLogGenerator generator(5);
  std::string log = PacketLogGenerator::Header(), csv;
  for (int i = 0; i < 5000; ++i) generator.Next(log, csv);
  EXPECT_EQ(Parse(log, &cancelled), CSnifferParser::kFailed);
  EXPECT_EQ(cancelled.Error(), "cancelled");
  EXPECT_EQ(Csv(), "earlier rows");
  EXPECT_EQ(Report(), "earlier report");
}

TEST_F(SnifferParse, OutputThatIsTheLogItselfIsRefused) {
  const fs::path log = dir_ / "Packets.txt";
  WriteFile(log, datalog::HeaderLine());
  fs::create_symlink(log, dir_ / "Parsed_Packets.txt");
  CSnifferParser parser;
  EXPECT_EQ(ParsePath(log, &parser), CSnifferParser::kCannotOpen);
  EXPECT_EQ(ReadFile(log), datalog::HeaderLine());
}

}  // namespace
