// The sniffer-log parser: logs of each layout version to their CSV rows and
// report, and the runs that must fail.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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

TEST_F(SnifferParse, FailuresSayWhyAndLeaveNoOutputs) {
  CSnifferParser parser;
  EXPECT_EQ(Parse("Data Logger Version: 7 \r\n1 2 3\r\n", &parser), CSnifferParser::kFailed);
  EXPECT_EQ(parser.Error(), "unsupported version 7");
  EXPECT_FALSE(fs::exists(dir_ / "Parsed_Packets.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "Report_Packets.txt"));

  CSnifferParser missing;
  EXPECT_EQ(ParsePath(dir_ / "absent.txt", &missing), CSnifferParser::kCannotOpen);
  EXPECT_NE(missing.Error().find("absent.txt"), std::string::npos);

  const char* three[] = {"", "a", "b"};
  EXPECT_EQ(CSnifferParser().Run(3, three), CSnifferParser::kBadArguments);

  CSnifferParser cancelled;
  cancelled.SetProgress([](uint64_t, uint64_t) { return false; });
  PacketLogGenerator generator(5);
  std::string log = PacketLogGenerator::Header(), csv;
  for (int i = 0; i < 5000; ++i) generator.Next(log, csv);
  EXPECT_EQ(Parse(log, &cancelled), CSnifferParser::kFailed);
  EXPECT_EQ(cancelled.Error(), "cancelled");
  EXPECT_FALSE(fs::exists(dir_ / "Parsed_Packets.txt"));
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
