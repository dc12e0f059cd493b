// The packet log's record format and the PL-test side file, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/datalog_format.h"

namespace {

using datalog::Context;
using datalog::PlTestTracker;

// Checks the text that the datalog functions make of a received packet. Each case starts from
// BaseRecord, changes a few fields of the record or its Context, and compares the whole output, so
// a changed space or line end fails too. FormatRecord returns the log text and, for Mirot-format
// packets, also updates a PlTestTracker and appends to a side text. The record cases use a new
// tracker each, while the side-file cases keep one tracker over several packets, because its state
// from one packet decides what the next one writes.
RxPacketRecord BaseRecord() {
  RxPacketRecord r;
  // The fourth value, 14, is the day in the expected text; the 1 before it does not appear. The
  // 123 milliseconds are written as two digits, 12.
  r.receptionTime = {2026, 12, 1, 14, 9, 5, 7, 123};
  r.modulation = 252;
  r.packetType = 0x02;
  r.netId = 12;
  r.source = 3;
  r.destination = 4;
  r.originator = 5;
  r.finalDestination = 6;
  r.signalQuality = 7;
  r.cw = 8;
  r.service = 10;
  r.priority = 1;
  r.payloadSize = 3;
  r.payload[0] = 0x01;
  r.payload[1] = 0x05;
  r.payload[2] = 0xFF;
  // The bytes count up from 0, and the log writes them last byte first, so a serial in the wrong
  // order would show at once.
  for (int i = 0; i < 16; ++i) r.originSerial[i] = static_cast<uint8_t>(i);
  return r;
}

struct FormatCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table can hold no captures. A case that
  // changes nothing leaves its parameters unnamed.
  void (*edit)(RxPacketRecord&, Context&);
  const char* expected;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

constexpr const char* kSerialHex = "0F0E0D0C0B0A09080706050403020100";

// One row per form of the line. Fields that a row does not set come from BaseRecord and a default
// Context, so changing either one moves the expected text of many rows.
const FormatCase kFormatCases[] = {
    {"KavelPlainHex", [](RxPacketRecord&, Context&) {},
     "00000007 2026-12-14 09:05:07:12 Kavel net:0012 og:0005 fn:0006 sr:0003 ds:0004  md:ZIVM_RM  sq:07 cw:08 "
     "type:02 PLTest:N/A  size:0003 srv:0010 prt:0001  Data \r\n        01 05 FF \r\n"},
    {"KavelBroadcastIgnoresDestination", [](RxPacketRecord& r, Context&) { r.finalDestination = 0; },
     "00000007 2026-12-14 09:05:07:12 Kavel net:0012 og:0005 fn:BC sr:0003 ds:BC  md:ZIVM_RM  sq:07 cw:08 "
     "type:02 PLTest:N/A  size:0003 srv:0010 prt:0001  Data \r\n        01 05 FF \r\n"},
    {"SerialAddressed", [](RxPacketRecord& r, Context&) { r.serialPresent = 1; },
     "00000007 2026-12-14 09:05:07:12 Kavel og:0F0E0D0C0B0A09080706050403020100 net:0012 fn:0006 sr:0003 ds:0004 "
     " md:ZIVM_RM  sq:07 cw:08 type:02 PLTest:N/A  size:0003 srv:0010 prt:0001  Data \r\n        01 05 FF \r\n"},
    {"SerialBroadcast",
     [](RxPacketRecord& r, Context&) {
       r.serialPresent = 1;
       // A final destination of 0 is what makes the packet a broadcast: both fn and ds become BC,
       // although the destination field still holds 4.
       r.finalDestination = 0;
     },
     "00000007 2026-12-14 09:05:07:12 Kavel og:0F0E0D0C0B0A09080706050403020100 net:0012 fn:BC sr:0003 ds:BC "
     " md:ZIVM_RM  sq:07 cw:08 type:02 PLTest:N/A  size:0003 srv:0010 prt:0001  Data \r\n        01 05 FF \r\n"},
    {"InterBroadcastService13", [](RxPacketRecord& r, Context&) { r.service = 13; },
     "00000007 2026-12-14 09:05:07:12 Kavel INTER-BC  og:0F0E0D0C0B0A09080706050403020100 md:ZIVM_RM  sq:07 "
     "cw:08 type:02 PLTest:N/A  size:0003 srv:0013 prt:0001  Data \r\n        01 05 FF \r\n"},
    {"InterUnicastService16", [](RxPacketRecord& r, Context&) { r.service = 16; },
     "00000007 2026-12-14 09:05:07:12 Kavel INTER-UNI og:0F0E0D0C0B0A09080706050403020100 md:ZIVM_RM  sq:07 "
     "cw:08 type:02 PLTest:N/A  size:0003 srv:0016 prt:0001  Data \r\n        01 05 FF \r\n"},
    {"KavelUnknownModulationAndManagement",
     [](RxPacketRecord& r, Context&) {
       r.modulation = 3;
       // The management value changes the word at the end of the line from Data to NLMng. The type
       // is written in decimal, so 0x82 shows as 130.
       r.management = 128;
       r.packetType = 0x82;
       r.plCheck = kPlOk;
     },
     "00000007 2026-12-14 09:05:07:12 Kavel net:0012 og:0005 fn:0006 sr:0003 ds:0004  md:N/A sq:07 cw:08 "
     "type:130 PLTest:OK  size:0003 srv:0010 prt:0001  NLMng \r\n        01 05 FF \r\n"},
    {"MirotModemKavelFormat", [](RxPacketRecord&, Context& c) { c.chipGeneration = 1; },
     "00000007 2026-12-14 09:05:07:12 Kavel net:0012 og:0005 fn:0006 sr:0003 ds:0004  md:ZIVM_RM  sq:07 cw:08 "
     "type:02 PLTest:N/A  size:0003 srv:0010 prt:0001  Data \r\n        01 05 FF \r\n"},
    {"MirotBrandedName",
     [](RxPacketRecord& r, Context& c) {
       c.chipGeneration = 1;
       // On this chip generation the packet type picks the format: 0x12 gives a Mirot line, while
       // the row before it kept 0x02 and was written as Kavel. The type shows in decimal as 18.
       r.packetType = 0x12;
       r.modulation = 3;
       r.plCheck = kPlOk;
     },
     "00000007 2026-12-14 09:05:07:12 Mirot net:0012 og:0005 fn:0006 sr:0003 ds:0004  md:ZIVMT_3 sq:07 cw:08 "
     "type:18 PLTest:OK  size:0003 srv:0010 prt:0001  Data \r\n        01 05 FF \r\n"},
    {"MirotTechnicalNameAtLevel3",
     [](RxPacketRecord& r, Context& c) {
       c.chipGeneration = 1;
       // The user level decides which name is shown: modulation 3 is ZIVMT_3 at the default level
       // and QAM_2_16 at level 3.
       c.userLevel = 3;
       r.packetType = 0x12;
       r.modulation = 3;
       r.plCheck = kPlOk;
     },
     "00000007 2026-12-14 09:05:07:12 Mirot net:0012 og:0005 fn:0006 sr:0003 ds:0004  md:QAM_2_16 sq:07 cw:08 "
     "type:18 PLTest:OK  size:0003 srv:0010 prt:0001  Data \r\n        01 05 FF \r\n"},
    {"MirotShortPacketInvalidBelowLevel3",
     [](RxPacketRecord& r, Context& c) {
       c.chipGeneration = 1;
       r.packetType = 0x12;
       // Below level 3 the log line shows this modulation as invalid. The side file names it Short
       // Packet even then, as a tracker case below expects.
       r.modulation = 24;
       r.plCheck = kPlOk;
     },
     "00000007 2026-12-14 09:05:07:12 Mirot net:0012 og:0005 fn:0006 sr:0003 ds:0004  md:invalid sq:07 cw:08 "
     "type:18 PLTest:OK  size:0003 srv:0010 prt:0001  Data \r\n        01 05 FF \r\n"},
    {"MirotTrailerTakenOff",
     [](RxPacketRecord& r, Context& c) {
       c.chipGeneration = 1;
       c.trailer = true;
       r.packetType = 0x12;
       r.modulation = 0;
       r.plCheck = kPlOk;
       // The trailer takes 17 bytes off the written size: 30 - 17 = 13.
       r.payloadSize = 30;
       c.hexView = false;
       r.payload[0] = 'A';
       // In the text view the payload ends at the first zero byte, so only the A is written
       // although the size is 13.
       r.payload[1] = 0;
     },
     "00000007 2026-12-14 09:05:07:12 Mirot net:0012 og:0005 fn:0006 sr:0003 ds:0004  md:ZIVMT_0 sq:07 cw:08 "
     "type:18 PLTest:OK  size:0013 srv:0010 prt:0001  Data \r\n        A\r\n"},
    {"MirotPayloadShorterThanTrailerIsSizeZero",
     [](RxPacketRecord& r, Context& c) {
       c.chipGeneration = 1;
       // The payload of 3 bytes is shorter than the 17 of the trailer. The size stops at 0000 and
       // does not wrap round to a large number.
       c.trailer = true;
       r.packetType = 0x12;
       r.modulation = 0;
       r.plCheck = kPlOk;
     },
     "00000007 2026-12-14 09:05:07:12 Mirot net:0012 og:0005 fn:0006 sr:0003 ds:0004  md:ZIVMT_0 sq:07 cw:08 "
     "type:18 PLTest:OK  size:0000 srv:0010 prt:0001  Data \r\n        01 05 FF \r\n"},
    {"NovarToneMapAfterName",
     [](RxPacketRecord& r, Context& c) {
       c.chipGeneration = 2;
       r.modulation = 9;
       // The tone map is written as hex in small letters, whereas the serial uses capitals.
       r.toneMap = 0xABCDEF01;
     },
     "00000007 2026-12-14 09:05:07:12  Novar net:0012 og:0005 fn:0006 sr:0003 ds:0004  md:QPSK  x8tm:abcdef01 "
     "sq:07 cw:08 type:02 PLTest:N/A  size:0003 srv:0010 prt:0001  Data \r\n        01 05 FF \r\n"},
    {"NovarModulationAbove20WritesNone",
     [](RxPacketRecord& r, Context& c) {
       c.chipGeneration = 2;
       // 21 is the first value past the last named one, so the md field is left out altogether.
       r.modulation = 21;
     },
     "00000007 2026-12-14 09:05:07:12  Novar net:0012 og:0005 fn:0006 sr:0003 ds:0004 tm:00000000 sq:07 cw:08 "
     "type:02 PLTest:N/A  size:0003 srv:0010 prt:0001  Data \r\n        01 05 FF \r\n"},
    {"NoPlatformNoChipWordNoModulation", [](RxPacketRecord&, Context& c) { c.chipGeneration = 3; },
     "00000007 2026-12-14 09:05:07:12 net:0012 og:0005 fn:0006 sr:0003 ds:0004 sq:07 cw:08 type:02 "
     "PLTest:N/A  size:0003 srv:0010 prt:0001  Data \r\n        01 05 FF \r\n"},
    {"TextViewStopsAtZeroAndEscapesLineEnds",
     [](RxPacketRecord& r, Context& c) {
       c.hexView = false;
       const char text[] = "ab\r\ncd\0ef";
       // Nine characters without the closing zero. The written size is 0009 even though the text
       // stops after "cd" at the zero inside it.
       r.payloadSize = sizeof text - 1;
       // The closing zero is copied as well, one byte more than the size counts.
       std::copy(text, text + sizeof text, r.payload);
       r.plCheck = kPlBad;
     },
     "00000007 2026-12-14 09:05:07:12 Kavel net:0012 og:0005 fn:0006 sr:0003 ds:0004  md:ZIVM_RM  sq:07 cw:08 "
     "type:02 PLTest:BAD  size:0009 srv:0010 prt:0001  Data \r\n        ab\\r\\ncd\r\n"},
};

class RecordFormat : public testing::TestWithParam<FormatCase> {};

TEST_P(RecordFormat, WritesTheExactBytes) {
  RxPacketRecord record = BaseRecord();
  Context context;
  GetParam().edit(record, context);
  // FormatRecord needs a tracker and a side text for each packet. Both are new here, so no row
  // depends on the one before it; what they hold afterwards is left to the side-file cases.
  PlTestTracker tracker;
  std::string side;
  EXPECT_EQ(datalog::FormatRecord(record, 7, context, tracker, side), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordFormat, testing::ValuesIn(kFormatCases),
                         [](const auto& c) { return std::string(c.param.name); });

TEST(RecordFormat, HeaderAndSerialOrder) {
  EXPECT_EQ(datalog::HeaderLine(), "Data Logger Version: 6 \r\n");
  // Row 2 is SerialAddressed. The index counts on the order of the table, so a row put in before
  // it must be followed here.
  EXPECT_NE(std::string(kFormatCases[2].expected).find(kSerialHex), std::string::npos);
}

// ---- PL-test side file: a sequence of Mirot-format packets, one per step.

struct Step {
  uint8_t modulation;
  // The size before the trailer is taken off: with a trailer, 18 stands for a test packet of size
  // 1.
  uint16_t payloadSize;
  uint8_t plCheck;
};

struct TrackerCase {
  const char* name;
  bool trailer;
  int userLevel;
  std::vector<Step> steps;
  // An empty text means that the sequence had nothing to report.
  const char* side;  // the side file after the steps
  uint16_t expectedSize;
};

void PrintTo(const TrackerCase& c, std::ostream* os) { *os << c.name; }

// The sizes are expected to go up by one from 1. After 1 and 2 the tracker expects 3, so a 5
// reports 3 and 4 as not received and leaves 6 as the next. With a trailer, 18 and 20 count as 1
// and 3, so 2 is reported. Another modulation writes the last size received and starts again at 1;
// a first packet with modulation 24 or 4 does this too, with 0000 as the last size.
const TrackerCase kTrackerCases[] = {
    {"SkippedSizesAreNotReceived", false, 0, {{0, 1, kPlOk}, {0, 2, kPlOk}, {0, 5, kPlOk}},
     " md:ZIVMT_0 size:0003 reason:Not received \r\n md:ZIVMT_0 size:0004 reason:Not received \r\n", 6},
    {"FailedChecksGiveTheirReason", false, 0, {{0, 1, kPlBad}, {0, 2, kPlNotApplicable}, {0, 3, kPlBad}},
     " md:ZIVMT_0 size:0001  Started test \r\n md:ZIVMT_0 size:0002 reason:N/A  \r\n"
     " md:ZIVMT_0 size:0003 reason:BAD  \r\n",
     4},
    {"ModulationChangeRestartsTheSequence", false, 0, {{0, 1, kPlOk}, {0, 2, kPlOk}, {3, 1, kPlOk}},
     "Last received packet:0002 \r\n", 2},
    {"TrailerTakenOffTheSize", true, 0, {{0, 18, kPlOk}, {0, 20, kPlOk}},
     " md:ZIVMT_0 size:0002 reason:Not received \r\n", 4},
    {"PayloadShorterThanTrailerKeptOut", true, 0, {{0, 18, kPlOk}, {0, 5, kPlBad}, {0, 19, kPlOk}}, "", 3},
    {"ShortPacketNamedInSideFileAtEveryLevel", false, 0, {{24, 2, kPlOk}},
     "Last received packet:0000 \r\n md:Short Packet size:0001 reason:Not received \r\n", 3},
    {"TechnicalNamesAtLevel3", false, 3, {{4, 2, kPlOk}},
     "Last received packet:0000 \r\n md:QPSK_1 size:0001 reason:Not received \r\n", 3},
};

class SideFile : public testing::TestWithParam<TrackerCase> {};

TEST_P(SideFile, FollowsTheSequence) {
  const TrackerCase& c = GetParam();
  Context context;
  context.chipGeneration = 1;
  context.trailer = c.trailer;
  context.userLevel = c.userLevel;
  // One tracker and one side text serve all steps, since gaps and restarts show only against the
  // packets before.
  PlTestTracker tracker;
  std::string side;
  uint32_t number = 0;
  for (const Step& step : c.steps) {
    RxPacketRecord r = BaseRecord();
    // The type that gives the Mirot format on this chip generation. Without it the packets would
    // be left out of the tracking.
    r.packetType = 0x12;
    r.modulation = step.modulation;
    r.payloadSize = step.payloadSize;
    r.plCheck = step.plCheck;
    datalog::FormatRecord(r, ++number, context, tracker, side);
  }
  EXPECT_EQ(side, c.side);
  // The side text alone would not tell where the sequence stands, so the next expected size is
  // checked as well.
  EXPECT_EQ(tracker.expectedSize, c.expectedSize);
}

INSTANTIATE_TEST_SUITE_P(Cases, SideFile, testing::ValuesIn(kTrackerCases),
                         [](const auto& c) { return std::string(c.param.name); });

// The packet type stays at 0x02, so the line is in Kavel format. Even a failed check then writes
// nothing to the side file and leaves the expected size at its initial 1.
TEST(SideFile, KavelFormatPacketsOnMirotAreNotTracked) {
  Context context;
  context.chipGeneration = 1;
  PlTestTracker tracker;
  std::string side;
  RxPacketRecord r = BaseRecord();
  r.plCheck = kPlBad;
  datalog::FormatRecord(r, 1, context, tracker, side);
  EXPECT_EQ(side, "");
  EXPECT_EQ(tracker.expectedSize, 1);
}

TEST(SafeSuffix, KeepsPortNamesAndNeutralisesPaths) {
  EXPECT_EQ(datalog::SafeSuffix("COM3"), "COM3");
  EXPECT_EQ(datalog::SafeSuffix("SPI1"), "SPI1");
  EXPECT_EQ(datalog::SafeSuffix("/dev/ttyUSB0"), "_dev_ttyUSB0");
  // Slashes and dots each become an underscore, so the result has no path parts left. The input
  // has 16 characters and the result 15, which is why the last letter is gone.
  EXPECT_EQ(datalog::SafeSuffix("../../etc/passwd"), "______etc_passw");
}

}  // namespace
