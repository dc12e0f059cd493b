// Decoding of management frames into the logger's texts, the 300-frame ring
// and the save format.
#include <gtest/gtest.h>

#include <initializer_list>

#include "netlayer/zvllog.h"

namespace {

// A frame of type 5 (or `type`) and op with the given payload, as the hook
// gives it: no sum byte, count = its size.
ZvlLogRecord Frame(uint8_t op, std::initializer_list<uint8_t> payload, uint8_t type = 5) {
  // The payload starts at offset 5, after 0xCA, two length bytes, 0x02 and the byte holding type
  // and op.
  ZvlLogRecord r;
  // Counts the 0x02 byte and the type/op byte besides the payload, so a one-byte payload gives 3.
  // It is stored low byte first.
  const std::size_t len = payload.size() + 2;
  r.frame = {0xCA, static_cast<uint8_t>(len), static_cast<uint8_t>(len >> 8), 0x02,
             static_cast<uint8_t>((type << 5) | op)};
  // The type sits in the top three bits and the op in the low five, so type 5 with op 3 gives
  // 0xA3, the number shown in "Unknown Message (a3)".
  r.frame.insert(r.frame.end(), payload);
  r.count = static_cast<uint16_t>(r.frame.size());
  // Read back in ZvlDecodeTime as 7 March 2026, 09:05:04 and 321 ms; the third value, 0, does not
  // show in that text.
  r.time = CalendarTime{2026, 3, 0, 7, 9, 5, 4, 321};
  return r;
}

// Sixteen consecutive bytes, lowest first as they lie in the frame: Serial(0x01) is 0x01 to 0x10,
// which the decoder prints in reverse.
std::vector<uint8_t> Serial(uint8_t first) {
  std::vector<uint8_t> s;
  for (uint8_t i = 0; i < 16; ++i) s.push_back(static_cast<uint8_t>(first + i));
  return s;
}

// Does the work of Frame for payloads built at run time, since a vector cannot be turned into an
// initializer_list.
ZvlLogRecord FrameV(uint8_t op, std::vector<uint8_t> payload, uint8_t type = 5) {
  ZvlLogRecord r = Frame(op, {}, type);
  // Frame was called with an empty payload and stored a length of 2, so both length bytes and the
  // count must be set again; 80 payload bytes give a length of 82.
  const std::size_t len = payload.size() + 2;
  r.frame[1] = static_cast<uint8_t>(len);
  r.frame[2] = static_cast<uint8_t>(len >> 8);
  r.frame.insert(r.frame.end(), payload.begin(), payload.end());
  r.count = static_cast<uint16_t>(r.frame.size());
  return r;
}

// One row of the table: a record and the exact texts expected from it. The name becomes part of
// the GoogleTest test name, so it must be unique and hold only letters and digits.
struct DecodeCase {
  const char* name;
  ZvlLogRecord record;
  std::string subtype;
  std::array<std::string, 4> params;
};
// GoogleTest finds this by argument lookup and prints the row's name in failure messages; without
// it the struct would be dumped as raw bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

// Takes the vector by value, so `status` stays unchanged and serves both the row with a verdict
// byte and the one without.
std::vector<uint8_t> Cat(std::vector<uint8_t> a, std::initializer_list<uint8_t> b) {
  a.insert(a.end(), b);
  return a;
}

const char* const kSn01 = "100F0E0D0C0B0A090807060504030201";  // bytes 0x01..0x10, shown MSB first

// Numbers of two bytes come low byte first: 0x34 0x12 is 4660 and 0xE8 0x03 is 1000. In a received
// echo the fifth payload byte gives the suffix of the source: 0x85 reads as QPSK2, 0x05 as SQ:5.
// The byte after it selects the third text and is also the first byte printed after "PL:". Rows
// with cut payloads expect the fields whose bytes are absent to stay empty.
std::vector<DecodeCase> Cases() {
  std::vector<uint8_t> sn = Serial(0x01);
  // Node ID 5 in two bytes, then the serial number: 18 bytes in all, so an appended verdict lands
  // at frame offset 23.
  std::vector<uint8_t> status = {0x05, 0x00};
  status.insert(status.end(), sn.begin(), sn.end());
  // These two lengths straddle the limit: at 80 bytes the dots are added although all 80 bytes are
  // printed, at 79 they are not.
  std::vector<uint8_t> p80(80, 0xAB), p79(79, 0xAB);
  // A space follows each byte, the last one included, so the dots of the 80-byte row come after
  // two spaces.
  std::string pl80 = "PL: ", pl79 = "PL: ";
  for (int i = 0; i < 80; ++i) pl80 += "AB ";
  for (int i = 0; i < 79; ++i) pl79 += "AB ";
  return {
      {"StateKnown", Frame(20, {3}), "Child State Changed", {"Current State: - CONNECTED TO NETWORK", "", "", ""}},
      {"StateUnknownHasTwoSpaces", Frame(20, {9}), "Child State Changed", {"Current State:  UNKNOWN - 9", "", "", ""}},
      {"RxEchoWithModulation", Frame(21, {0x34, 0x12, 0x05, 0x00, 0x85, 0x03, 0xEE}), "Rx Echo",
       {"Source ID: 4660 - QPSK2", "Dest ID: 5", "ZV_PARENT_EXISTS", "PL: 03 EE "}},
      {"RxEchoWithSignalQuality", Frame(21, {0x01, 0x00, 0x02, 0x00, 0x05, 0x2E}), "Rx Echo",
       {"Source ID: 1 - SQ:5", "Dest ID: 2", "ZVL_PKT_HANDLER_EXT_NETWORK_COLLISION", "PL: 2E "}},
      {"TxEchoWithoutSignalQuality", Frame(22, {0x01, 0x00, 0x02, 0x00, 0x05, 0x15}), "Tx Echo",
       {"Source ID: 1", "Dest ID: 2", "", "PL: 15 "}},
      {"EchoWithoutTypeByteHasNoPayloadText", Frame(21, {0x01, 0x00, 0x02, 0x00, 0x9F}), "Rx Echo",
       {"Source ID: 1 - Auto", "Dest ID: 2", "", ""}},
      {"ErrorNamed", Frame(23, {4}), "Error Frame", {"ZVL_ERR_EVENT_Q_INIT - 4", "", "", ""}},
      {"ErrorZeroHasEmptyName", Frame(23, {0}), "Error Frame", {" - 0", "", "", ""}},
      {"ErrorLastNamed", Frame(23, {78}), "Error Frame", {"ZVL_NET_IMPROVE_CLD_ERR_UNKNOWN_STATE - 78", "", "", ""}},
      {"ErrorBeyondTable", Frame(23, {200}), "Error Frame", {"200", "", "", ""}},
      {"AdmissionRequestOfType4", FrameV(24, sn, 4), "Admission Request",
       {"Node CNC: 10 0F 0E 0D 0C 0B 0A 09 08 07 06 05 04 03 02 01 ", "", "", ""}},
      {"AdmissionRequestCutShort", Frame(24, {1, 2, 3}), "Admission Request", {"", "", "", ""}},
      {"Refuse", Frame(25, {0, 0x20}), "Address Assign Refuse",
       {"Refuse Reason: - Not approved by application", "", "", ""}},
      {"RefuseUnknown", Frame(25, {0, 0x21}), "Address Assign Refuse", {"Refuse Reason: - Unknown reason", "", "", ""}},
      {"ConnectedToBase", Frame(26, {0x07, 0x00, 0x01, 0x00, 0x02}), "Connected to Base",
       {"Direct Parent ID: 7", "Base ID: 1", "Distance to Base: 2", ""}},
      {"ConnectedToParentCutAfterParent", Frame(28, {0x07, 0x00}), "Connected to Parent",
       {"Direct Parent ID: 7", "", "", ""}},
      {"DisconnectedFromBase", Frame(27, {9}), "Disconnected from BS", {"Disconnect Reason: - PARENT LEFT", "", "", ""}},
      {"DisconnectedUnknownReason", Frame(27, {11}), "Disconnected from BS", {"Disconnect Reason: - UNKNOWN", "", "", ""}},
      {"DisconnectedFromParent", Frame(29, {10}), "Disconnected from Direct Parent",
       {"Disconnect Reason: - BY REQUEST", "10", "", ""}},
      {"NewRemote", Frame(30, {0x10, 0x00, 0x01, 0x00}), "New Remote Station",
       {"Remote ID: 16", "Remote's Parent ID: 1", "", ""}},
      {"AddressAssigned", Frame(31, {0xE8, 0x03}), "Network Address Assigned", {"Net ID: 1000", "", "", ""}},
      {"SecurityWarningCutAfterNodeId", Frame(16, {0x05, 0x00}), "Security Warning", {"Node ID: 5", "", "", ""}},
      {"ConnectivityStatusValid", FrameV(17, Cat(status, {1})), "Connectivity Status",
       {"Node ID: 5", std::string("SN: ") + kSn01, "Valid Connection", ""}},
      {"ConnectivityStatusWithoutVerdict", FrameV(17, status), "Connectivity Status",
       {"Node ID: 5", std::string("SN: ") + kSn01, "", ""}},
      {"UnknownMessagePayload", Frame(3, {0x01, 0xFF}), "Unknown Message (a3)", {"PL: 01 FF ", "", "", ""}},
      {"UnknownMessage80BytesEndsWithDots", FrameV(1, p80, 0), "Unknown Message (01)", {pl80 + " ...", "", "", ""}},
      {"UnknownMessage79Bytes", FrameV(1, p79, 0), "Unknown Message (01)", {pl79, "", "", ""}},
  };
}

class ZvlDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(ZvlDecode, GivesSubtypeAndFourParameters) {
  const DecodeCase& c = GetParam();
  // The whole array is compared, so a text in a slot that should be empty fails as well.
  const ZvlDecoded d = DecodeZvlRecord(c.record);
  EXPECT_EQ(d.subtype, c.subtype);
  EXPECT_EQ(d.params, c.params);
}

INSTANTIATE_TEST_SUITE_P(Frames, ZvlDecode, ::testing::ValuesIn(Cases()),
                         [](const auto& tested) { return std::string(tested.param.name); });

// Frames that carry serial numbers: offsets 7..22 (and 23..38 for the new one).
TEST(ZvlDecodeSerials, SerialFieldsPrintMostSignificantFirst) {
  // Node ID and first serial number, shared by the three messages below; each adds its own tail to
  // a copy or uses it as it is.
  std::vector<uint8_t> p = {0x05, 0x00};
  for (uint8_t b : Serial(0x01)) p.push_back(b);
  std::vector<uint8_t> p16 = p;
  for (uint8_t b : Serial(0x11)) p16.push_back(b);
  // The verdict follows the second serial number, at offset 39; the value 2 must read "Node
  // Reconnected".
  p16.push_back(2);
  const ZvlDecoded warning = DecodeZvlRecord(FrameV(16, p16));
  EXPECT_EQ(warning.params[1], std::string("Old SN: ") + kSn01);
  // Unlike "Old SN: ", this label has no space after its colon, and the comparison is exact.
  EXPECT_EQ(warning.params[2], "New SN:201F1E1D1C1B1A191817161514131211");
  EXPECT_EQ(warning.params[3], "Node Reconnected");

  std::vector<uint8_t> p19 = p;
  // Here the same value 2 stands at offset 23 and reads as a reason for leaving, so the code
  // tables differ by op. The reason also takes the second slot and moves the serial number to the
  // third.
  p19.push_back(2);
  const ZvlDecoded left = DecodeZvlRecord(FrameV(19, p19));
  EXPECT_EQ(left.subtype, "Node Left Network");
  EXPECT_EQ(left.params, (std::array<std::string, 4>{"Node ID: 5", "Reason: No parent found",
                                                     std::string("SN: ") + kSn01, ""}));
  const ZvlDecoded nvr = DecodeZvlRecord(FrameV(18, p));
  EXPECT_EQ(nvr.params[0], "Remote ID: 5");
  EXPECT_EQ(nvr.params[1], std::string("SN: ") + kSn01);
}

// The frame has no payload, so the time text does not depend on one. Of the 321 ms only the tenths
// digit, 3, is shown.
TEST(ZvlDecodeTime, ShowsTenthsAndTheDate) { EXPECT_EQ(DecodeZvlRecord(Frame(21, {})).time, "09:05:04.3 - 07.03.2026"); }

TEST(ZvlRing, KeepsTheNewest300AndListsThemNewestFirst) {
  ZvlLogRing ring;
  // One frame more than the ring holds. The loop index goes in as `extra` because the last frame
  // byte wraps at 256 and could not tell frame 0 from frame 256.
  for (uint16_t i = 0; i < 301; ++i) {
    const uint8_t frame[6] = {0xCA, 3, 0, 2, 0xB5, static_cast<uint8_t>(i)};
    ring.Add(frame, 6, i, CalendarTime{});
  }
  // Stops the test here on a wrong count, before index 299 is asked for.
  ASSERT_EQ(ring.Count(), 300u);
  EXPECT_EQ(ring.NewestFirst(0).extra, 300);
  EXPECT_EQ(ring.NewestFirst(299).extra, 1);  // frame 0 is gone
  ring.Clear();
  EXPECT_EQ(ring.Count(), 0u);
}

TEST(ZvlRing, CutsAnOversizedFrameAndItsCount) {
  ZvlLogRing ring;
  std::vector<uint8_t> big(3000, 0x11);
  // Type 5 with op 1. The length bytes stay 0x11 0x11, which claims 4369 bytes, more than were
  // passed in, so decoding the cut record also meets a length field larger than its data.
  big[4] = 0xA1;
  const ZvlLogRecord& r = ring.Add(big.data(), 3000, 0, CalendarTime{});
  EXPECT_EQ(r.frame.size(), ZvlLogRecord::kMaxFrame);
  // The count must shrink together with the bytes, or it would describe data the record no longer
  // holds.
  EXPECT_EQ(r.count, ZvlLogRecord::kMaxFrame);
  EXPECT_NO_FATAL_FAILURE(DecodeZvlRecord(r));
}

TEST(ZvlSaveFormat, NumbersRecordsAndEndsEveryLineWithCrLf) {
  // Three of the four parameters are filled; the empty fourth must still get its line, and a blank
  // line closes the record.
  const ZvlDecoded d = DecodeZvlRecord(Frame(26, {0x07, 0x00, 0x01, 0x00, 0x02}));
  EXPECT_EQ(FormatZvlRecord(d, 3),
            "Packet No: 0003\r\n"
            "  Time: 09:05:04.3 - 07.03.2026\r\n"
            "  Subtype: Connected to Base\r\n"
            "  Param.1: Direct Parent ID: 7\r\n"
            "  Param.2: Base ID: 1\r\n"
            "  Param.3: Distance to Base: 2\r\n"
            "  Param.4: \r\n\r\n");
  // Number 0 leaves out the "Packet No" line. Finding the text at position 0 means that the output
  // starts with the time.
  EXPECT_EQ(FormatZvlRecord(d, 0).rfind("  Time: ", 0), 0u);
}

}  // namespace
