// The analyzers and the text report: a small log of data, management and
// error records gives the report byte for byte; the analyzers' edge cases.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/analyzers.h"
#include "tools/datalog_format.h"
#include "tools/snifferparser.h"
#include "tools/txtfilereporter.h"

namespace {

namespace fs = std::filesystem;
using namespace sniffer;

RxPacketRecord Packet(uint16_t second, uint16_t ms, uint16_t net, uint8_t priority, std::vector<uint8_t> payload) {
  RxPacketRecord r;
  // The fields run year, month, weekday, day, hour, minute, second, millisecond: the 1 is the
  // Monday and 14 the day, which the report prints as 14/12/2026.
  r.receptionTime = {2026, 12, 1, 14, 10, 0, second, ms};
  r.modulation = 252;
  r.packetType = 0x02;
  r.netId = net;
  // These four addresses are defaults. A record that needs others overwrites them after the call,
  // as the first two in FixtureLog do.
  r.source = 7;
  r.destination = 8;
  r.originator = 9;
  r.finalDestination = 6;
  r.priority = priority;
  r.service = 10;
  r.payloadSize = static_cast<uint16_t>(payload.size());
  std::copy(payload.begin(), payload.end(), r.payload);
  return r;
}

// The 16 bytes ascend from `first`, so the byte order shows in the output: first = 0x10 appends 10
// 11 .. 1F, and the report prints the serial last byte first, as 1F1E..1110.
std::vector<uint8_t> WithSerial(std::vector<uint8_t> head, uint8_t first) {
  for (uint8_t i = 0; i < 16; ++i) head.push_back(static_cast<uint8_t>(first + i));
  return head;
}

// The golden report depends on these records' values, times and order, so a change to one of them
// means working out kGoldenReport again.
std::string FixtureLog() {
  std::vector<RxPacketRecord> records;
  // Priority 1 makes this the data packet, although its payload starts with 01 like a type 1
  // message. Its own addresses 3, 4 and 5 add entries to the node lists.
  RxPacketRecord data = Packet(0, 0, 12, 1, {0x01, 0x05, 0xFF});
  data.source = 3;
  data.destination = 4;
  data.originator = 5;
  records.push_back(data);
  // Type 1 with the value bytes 00 30, low byte first: 0x3000, refuse reason 3. The serial follows
  // at byte 4.
  RxPacketRecord refuse = Packet(2, 0, 12, 2, WithSerial({0x01, 0x05, 0x00, 0x30}, 0x10));
  // Address 0 must still be listed as a node (12/0), and it is the node ID in this serial's row of
  // the list per type.
  refuse.finalDestination = 0;
  records.push_back(refuse);
  // Type 2 with a nonzero byte 3 counts as a hop record; its byte 1A gives 10 hops, the maximum in
  // the report.
  records.push_back(Packet(4, 0, 12, 2, {0x02, 0x05, 0x1A, 0x01, 0x00}));
  // Type 7 puts its serial at byte 5 and also feeds the list of disconnected serials. Its hop byte
  // 03 is listed although bytes 3 and 4 are zero, which would rule out a type 2 record.
  records.push_back(Packet(6, 0, 12, 2, WithSerial({0x07, 0x05, 0x03, 0x00, 0x00}, 0x20)));
  // Net 0 marks the error record: it is the one bad packet and adds no net, node or hop value. Its
  // time still ends the sniffing period, so the rates divide by 10.5 seconds: 5 / 10.5 = 0.476190.
  records.push_back(Packet(10, 500, 0, 1, {0xAA}));

  std::string log = datalog::HeaderLine(), side;
  datalog::Context kavel;
  datalog::PlTestTracker tracker;
  uint32_t number = 0;
  // Numbers start at 1, and one tracker serves the whole log, so the records must be formatted in
  // log order.
  for (const RxPacketRecord& r : records) log += datalog::FormatRecord(r, ++number, kavel, tracker, side);
  return log;
}

// Written with bare line feeds; CrLf turns them into the line ends of the real report. The decimal
// column is the last eight hex digits of the printed serial: 13121110 is 319951120.
constexpr const char* kGoldenReport =
    "--------------------\n"
    "Utilization Analysis\n"
    "--------------------\n"
    "Sniffing period: from 14/12/2026 10:0:0 to 14/12/2026 10:0:10\n"
    "Total Sniffing Time:10.500000  Pkts/Sec\n"
    "Total Packets = 5, Rate = 0.476190 Pkts/Sec\n"
    "Total Bad Packets = 1, Rate = 0.095238  Pkts/Sec\n"
    "Total Good Packets = 4, Rate = 0.380952  Pkts/Sec\n"
    "Total Data Packets = 1, Rate = 0.095238  Pkts/Sec\n"
    "Total Mng Packets = 3, Rate = 0.285714  Pkts/Sec\n"
    "Total Mng Packets[type=1] = 1, Rate = 0.095238  Pkts/Sec\n"
    "Total Mng Packets[type=2] = 1, Rate = 0.095238  Pkts/Sec\n"
    "Total Mng Packets[type=7] = 1, Rate = 0.095238  Pkts/Sec\n"
    "Total NVR Refuse[Reason=3] = 1, Rate = 0.095238  Pkts/Sec\n"
    "\n---------------\nNet ID Analysis\n---------------\n"
    "Total Num of Net IDs=1\n"
    "\n-------------------------\nPhysical Network Analysis\n-------------------------\n"
    "Total Num of Nodes in Phy net=2\n"
    "\n--------------------\nAll Address Analysis\n--------------------\n"
    "Total Num of Nodes in all network=8\n"
    "\n-------------\nHops Analysis\n-------------\n"
    "Max Num of Hops near sniffer=10\n"
    "\n------------------------\nDisconnected SN Analysis\n------------------------\n"
    "Total Num of Disconnected SN=1\n"
    "\n------------\nSN Analysis \n------------\n"
    "Total Num of SN=2\n"
    "\n------------------------\nSN Analysis Per Mng Type\n------------------------\n"
    "Total Num of SN per Mng Type=2\n"
    "\n-----------\nNet ID List\n-----------\n"
    "Net ID\n12\n"
    "\n-------------------------------------\nPhysical Network: Net/Node ID ID List\n"
    "-------------------------------------\n"
    "Net ID/Node ID\n12/3\n12/7\n"
    "\n------------------------\nAll Nodes Addresses List\n------------------------\n"
    "Net ID/Node ID\n12/3\n12/4\n12/5\n12/6\n12/7\n12/0\n12/9\n12/8\n"
    "\n---------------------------------------------\nList of Total Hops Values Viewed Near Sniffer\n"
    "---------------------------------------------\n"
    "Num Hops\n1A\n03\n"
    "\n-----------------------\nList of Disconnected SN\n-----------------------\n"
    "Disconnect SN/Mng Type/Decimal 4 Last Bytes\n"
    "2F2E2D2C2B2A29282726252423222120/7/589439264\n"
    "\n----------\nList of SN\n----------\n"
    "SN/Decimal 4 Last Bytes\n"
    "1F1E1D1C1B1A19181716151413121110/319951120\n"
    "2F2E2D2C2B2A29282726252423222120/589439264\n"
    "\n-------------------------\nList of SN (per Mng Type)\n-------------------------\n"
    "SN/PLD or SN/Mng Type/Net ID/Node ID/Decimal 4 Last Bytes\n"
    "1F1E1D1C1B1A19181716151413121110/PLD/1/12/0/319951120\n"
    "2F2E2D2C2B2A29282726252423222120/PLD/7/12/Unhandled/589439264\n";

// Expects text without carriage returns; one already there would be doubled.
std::string CrLf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Runs the whole path from log file to report file and returns the report's raw bytes, with line
// ends untouched because the file is read in binary.
std::string ParseToReport(const std::string& log) {
  // The process ID keeps test processes that run at the same time apart. Within one process the
  // calls share the name, which works because each call removes the directory before it returns.
  const fs::path dir = fs::temp_directory_path() / ("report_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path path = dir / "Packets.txt";
  std::ofstream(path, std::ios::binary) << log;
  const ParseOutputs out = OutputsBeside(path.string());
  const std::string logPath = path.string();
  const char* argv[] = {"", logPath.c_str(), out.csv.c_str(), out.report.c_str()};
  CSnifferParser parser;
  // EXPECT rather than ASSERT, since ASSERT can only be used in a function that returns void.
  // After a failed run the function carries on and returns what it could read.
  EXPECT_EQ(parser.Run(4, argv), CSnifferParser::kOk) << parser.Error();
  std::ifstream in(out.report, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  fs::remove_all(dir);
  return text.str();
}

TEST(SnifferReport, SmallFixtureGivesTheGoldenReport) {
  EXPECT_EQ(ParseToReport(FixtureLog()), CrLf(kGoldenReport));
}

// Without records the period has no length, so the rates must read N/A instead of dividing by
// zero. The hop maximum stays at its "none seen" value of -1, and no line per management type is
// printed.
TEST(SnifferReport, EmptyLogPrintsZerosAndNoRates) {
  const std::string report = ParseToReport(datalog::HeaderLine());
  EXPECT_NE(report.find("Sniffing period: from 0/0/0 0:0:0 to 0/0/0 0:0:0\r\n"), std::string::npos);
  EXPECT_NE(report.find("Total Packets = 0, Rate = N/A Pkts/Sec\r\n"), std::string::npos);
  EXPECT_NE(report.find("Max Num of Hops near sniffer=-1\r\n"), std::string::npos);
  EXPECT_EQ(report.find("[type="), std::string::npos);
}

// ---- Analyzers on single records.

ParsedSnifferRecord Mng(const std::string& payload, int net = 5) {
  ParsedSnifferRecord r;
  r.netId = net;
  // Priority 2 is what makes the record a management message. The payload is text, hex pairs each
  // followed by a blank, and a `net` of 0 turns the record into an error record.
  r.prt = 2;
  r.payload = payload;
  return r;
}

TEST(Analyzers, RefuseReasonsFromTheValueBytes) {
  CAnalyzePktTypes types;
  types.AddRecord(Mng("01 05 00 30 "));  // 0x3000: reason 3
  types.AddRecord(Mng("01 05 00 08 "));  // 0x0800: reason 0, never reported
  types.AddRecord(Mng("01 05 FF 07 "));  // 0x07FF: no refuse
  types.AddRecord(Mng("28 05 "));        // type 40: the total only
  EXPECT_EQ(types.GetRefuseCountType1(3), 1u);
  EXPECT_EQ(types.GetRefuseCountType1(0), 0u);
  EXPECT_EQ(types.GetMngCount(), 4u);
  EXPECT_EQ(types.GetMngTypeCount(1), 3u);
  EXPECT_EQ(types.GetMngTypeCount(40), 0u);
}

// The hop count is the low hex digit of byte 2: "1A" gives 10, neither 26 nor 1.
TEST(Analyzers, HopsReadTheDigitAsHex) {
  CAnalyzeHops hops;
  hops.AddRecordUnique(Mng("02 05 1A 00 00 "));  // bytes 3 and 4 zero: not a hop record
  EXPECT_EQ(hops.GetUniqueCount(), 0u);
  EXPECT_EQ(hops.GetMaxHops(), -1);
  // Types 3 and 7 count even when the payload ends at the hop byte. Both carry 1A, so the second
  // adds no new value.
  hops.AddRecordUnique(Mng("03 05 1A "));
  hops.AddRecordUnique(Mng("07 05 1A "));
  EXPECT_EQ(hops.GetUniqueCount(), 1u);
  EXPECT_EQ(hops.GetValue(0), "1A");
  EXPECT_EQ(hops.GetMaxHops(), 10);
}

TEST(Analyzers, ErrorRecordsCountOnlyAsErrors) {
  CAnalyzePktTypes types;
  CAnalyzeNetIDs nets;
  CAnalyzeHops hops;
  for (int i = 0; i < 3; ++i) {
    // The payload is a valid hop record of type 3; only net 0 keeps it out of the net and hop
    // analyzers.
    ParsedSnifferRecord error = Mng("03 05 1A ", 0);
    types.AddRecord(error);
    nets.AddRecordUnique(error);
    hops.AddRecordUnique(error);
  }
  EXPECT_EQ(types.GetTotalCount(), 3u);
  EXPECT_EQ(types.GetErrorCount(), 3u);
  EXPECT_EQ(nets.GetUniqueCount(), 0u);
  EXPECT_EQ(hops.GetMaxHops(), -1);
}

// The value is the serial, a slash and the type. Type 6 is listed even with no serial, which
// leaves "/6", while a type 7 message cut short is not listed at all.
TEST(Analyzers, DisconnectedWithoutSerialIsTheTypeAlone) {
  CAnalyzeDisconnectedSN disconnected;
  disconnected.AddRecordUnique(Mng("06 05 "));
  ASSERT_EQ(disconnected.GetUniqueCount(), 1u);
  EXPECT_EQ(disconnected.GetValue(0), "/6");
  EXPECT_EQ(disconnected.GetValue(1), "");
  EXPECT_EQ(ParseHexWord("/6"), std::nullopt);
}

// A serial-number message whose payload ends before the serial's last byte
// holds no serial: no analyzer lists one, no count rises. The same message
// one byte longer holds it.
TEST(Analyzers, ShortSerialPayloadAddsNoSerial) {
  for (const int type : {1, 4, 7, 8, 9, 10, 11, 12}) {
    SCOPED_TRACE("type " + std::to_string(type));
    char head[8];
    std::snprintf(head, sizeof head, "%02X 05 ", type);
    std::string payload = head;
    // The length up to the serial's last byte: two head bytes, the type's offset, 16 serial bytes.
    // For type 1 the offset is 2, so 20 bytes; the loop below stops at 19.
    const int bytes = 2 + GetSNOffsetForMngType(type) + 16;
    for (int i = 2; i < bytes - 1; ++i) payload += "A5 ";
    CAnalyzeSN sn;
    CAnalyzeSNPerMngType perType;
    CAnalyzeDisconnectedSN disconnected;
    for (CBaseAnalyzeUniqueVals* a : std::initializer_list<CBaseAnalyzeUniqueVals*>{&sn, &perType, &disconnected}) {
      a->AddRecordUnique(Mng(payload));
      EXPECT_EQ(a->GetUniqueCount(), 0u);
      EXPECT_EQ(a->RecordCount(), 0u);
    }
    // The missing last byte differs from the filler, and as serials print last byte first it must
    // lead the value. That shows the serial was taken from the right place.
    payload += "5A ";
    sn.AddRecordUnique(Mng(payload));
    perType.AddRecordUnique(Mng(payload));
    disconnected.AddRecordUnique(Mng(payload));
    EXPECT_EQ(sn.GetValue(0), "5AA5A5A5A5A5A5A5A5A5A5A5A5A5A5A5");
    EXPECT_EQ(perType.GetUniqueCount(), 1u);
    EXPECT_EQ(disconnected.GetUniqueCount(), type == 7 ? 1u : 0u);
  }
}

TEST(Analyzers, HexWordIsSignedAndNeedsTheWholeKey) {
  // The key's digits 25 to 32 are read as a signed 32-bit number: 80000001 is -2147483647. The
  // 33rd digit is ignored, as the text after the serial in a list value has to be; 31 digits are
  // too few.
  EXPECT_EQ(ParseHexWord("000000000000000000000000800000010"), -2147483647);
  EXPECT_EQ(ParseHexWord("00000000000000000000000012345678"), 0x12345678);
  EXPECT_EQ(ParseHexWord("0000000000000000000000001234567"), std::nullopt);
}

TEST(Analyzers, DurationUsesHundredthsAcrossMonthEnds) {
  ParsedSnifferRecord a, b;
  // From 59.50 seconds to 0.25 seconds past midnight is 0.75 seconds, across the ends of day,
  // month and year. Swapping the arguments gives the same positive result.
  a.year = 2026, a.month = 12, a.day = 31, a.hour = 23, a.minute = 59, a.second = 59, a.fraction = 50;
  b.year = 2027, b.month = 1, b.day = 1, b.hour = 0, b.minute = 0, b.second = 0, b.fraction = 25;
  EXPECT_DOUBLE_EQ(GetDurationSeconds(a, b), 0.75);
  EXPECT_DOUBLE_EQ(GetDurationSeconds(b, a), 0.75);
}

}  // namespace
