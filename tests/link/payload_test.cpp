/*
 * Checks the bytes of data requests built from transmit settings, from rows of a multisession
 * table and for single packets, and the receiver's check of generated test patterns. A typical
 * test fills a settings object, adds the per-session state, calls a builder and compares the
 * output with bytes written out by hand. Header, destination, option fields, time stamp and data
 * follow each other in that order, and the result's data index marks where the part after the
 * option fields begins. Several builders also write back to the settings or the session state, so
 * tests check those after the call too.
 */
#include "link/payload.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/lcgrandom.h"
#include "link/rxrecord.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the characters without a terminating zero, so the result can be placed directly inside an
// expected request.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes Of(const DataRequest& r) { return Bytes(r.view().begin(), r.view().end()); }
// Lets an expected request be written in pieces (header, options, data), which keeps the field
// borders visible.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The profile of the unicast example: node 5, priority 2, service 1, hops 8,
// gain 7, Kavel code 6 ("SM"), port 0, data "AB".
TxSettings UnicastProfile(uint8_t generation) {
  TxSettings p;
  p.SetAddressing(kAddrIntraUnicast);
  p.SetDestinationId(5);
  p.SetPriority(2);
  p.SetService(1);
  p.SetHops(8);
  p.SetGain(7);
  p.SetKavelModulation(6);
  // Both modulation settings are filled so that one profile serves every generation: Kavel puts
  // its code 6 in the header, the others send 31 (0x1F) in the modulation field.
  p.SetModulation(31);
  p.SetToneMask(0xFFFF);
  p.SetChipGeneration(generation);
  p.SetPayload(Text("AB"));
  return p;
}

// The digits argument becomes counterBytes, a number of bytes holding two decimal digits each, so
// 2 allows numbers up to 9999.
SessionPacketState State(uint16_t sessionId, uint8_t digits, uint32_t plCounter = 0) {
  SessionPacketState s;
  s.sessionId = sessionId;
  s.counterBytes = digits;
  s.plCounter = plCounter;
  return s;
}

const TimeOfDay kNoon{12, 0, 0, 0};

TEST(PayloadTest, SessionRequestMatchesTheWireVectorPerGeneration) {
  // Byte 1 joins the Kavel code 6 and priority 2 into 0x62. The session id 0x0102 and destination
  // 5 follow low byte first, as 02 01 and 05 00.
  const Bytes head = {0x01, 0x62, 0x01, 0x08, 0x07, 0x02, 0x01, 0x00, 0x00, 0x05, 0x00};
  struct Case {
    uint8_t generation;
    Bytes expected;
  };
  // Mirot and Novar carry 7 in the upper half of byte 1 and add a seven-byte field: modulation,
  // two bytes of fragment size, four bytes of tone mask. The mask is set in all three profiles,
  // but only Novar sends it here.
  const Case cases[] = {
      {kChipKavel, Cat({head, {0x41, 0x42}})},
      {kChipMirot, Cat({{0x01, 0x72, 0x01, 0x08, 0x07, 0x02, 0x01, 0x00, 0x00, 0x05, 0x00},
                        {0x1F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // tone mask only for Novar
                        {0x41, 0x42}})},
      {kChipNovar, Cat({{0x01, 0x72, 0x01, 0x08, 0x07, 0x02, 0x01, 0x00, 0x00, 0x05, 0x00},
                        {0x1F, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00},
                        {0x41, 0x42}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.generation));
    TxSettings p = UnicastProfile(c.generation);
    SessionPacketState s = State(0x0102, 1);
    DataRequest out;
    const PayloadResult r = BuildSessionPayload(p, s, kNoon, out);
    ASSERT_TRUE(r.ok()) << PayloadStatusText(r.status);
    EXPECT_EQ(Of(out), c.expected);
    // Neither the number flag nor the generator is on, so the packet has no number to report.
    EXPECT_FALSE(r.hasNumber);
  }
}

TEST(PayloadTest, OptionFieldsFollowTheHeaderInTheirOrder) {
  TxSettings p;
  p.SetAddressing(kAddrIntraBroadcast);
  p.SetPriority(1);
  p.SetHops(3);
  p.SetGain(6);
  p.SetPort(9);
  p.SetEncrypted(true);
  p.SetFormerNsk(true);
  p.SetTtlMs(1000);
  p.SetChipGeneration(kChipNovar);
  p.SetModulation(5);
  p.SetFragmentSize(0x0100);
  p.SetToneMask(0x0FFF);
  p.SetEndToEnd(true);
  p.SetEndToEndRetries(4);
  p.SetEndToEndTimeoutSlots(300);
  p.SetPayload(Text("AB"));
  SessionPacketState s = State(0xABCD, 1);
  DataRequest out;
  const PayloadResult r = BuildSessionPayload(p, s, kNoon, out);
  ASSERT_TRUE(r.ok());
  // A broadcast has no destination, so the index is 9 header bytes + 4 for the lifetime + 7 for
  // modulation + 5 for end-to-end = 25.
  EXPECT_EQ(r.dataIndex, 25u);
  // Multi-byte fields go low byte first: 1000 ms is E8 03 00 00 and the timeout of 300 slots is 2C
  // 01 00 00, after the retry count 04.
  EXPECT_EQ(Of(out), Cat({{0x20, 0xF1, 0x00, 0x03, 0x06, 0xCD, 0xAB, 0x03, 0x09},
                          {0xE8, 0x03, 0x00, 0x00},
                          {0x05, 0x00, 0x01, 0xFF, 0x0F, 0x00, 0x00},
                          {0x04, 0x2C, 0x01, 0x00, 0x00},
                          {0x41, 0x42}}));
}

TEST(PayloadTest, FormerNskBitNeedsTheEncryptedBit) {
  struct Case {
    bool encrypted, formerNsk;
    uint8_t byte7;
  };
  // Encrypted contributes 1 and the former-NSK flag 2, but the second counts only beside the
  // first: alone it leaves the byte at 0.
  const Case cases[] = {{false, false, 0}, {true, false, 1}, {false, true, 0}, {true, true, 3}};
  for (const Case& c : cases) {
    TxSettings p = UnicastProfile(kChipKavel);
    p.SetEncrypted(c.encrypted);
    p.SetFormerNsk(c.formerNsk);
    uint8_t header[kTxHeaderSize];
    BuildHeader(header, p, false, kChipKavel, 1);
    EXPECT_EQ(header[7], c.byte7) << c.encrypted << c.formerNsk;
  }
}

TEST(PayloadTest, DestinationFollowsTheAddressing) {
  TxSettings base = UnicastProfile(kChipKavel);
  // The profile now holds both a short destination id (5) and a recognisable serial, so the output
  // shows which of the two an addressing mode uses.
  for (uint8_t i = 0; i < 16; ++i) base.serialArea()[i] = static_cast<uint8_t>(0xA0 + i);
  Bytes serial;
  for (uint8_t i = 0; i < 16; ++i) serial.push_back(static_cast<uint8_t>(0xA0 + i));
  struct Case {
    uint8_t addressing;
    PayloadStatus status;
    Bytes destination;
  };
  const Case cases[] = {
      {kAddrIntraBroadcast, PayloadStatus::kOk, {}},
      {kAddrIntraUnicast, PayloadStatus::kOk, {0x05, 0x00}},
      {kAddrIntraUnicastLong, PayloadStatus::kOk, serial},
      {kAddrInterBroadcast, PayloadStatus::kOk, {}},
      {kAddrInterUnicast, PayloadStatus::kOk, serial},
      {5, PayloadStatus::kBadAddressing, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.addressing));
    TxSettings p = base;
    p.SetAddressing(c.addressing);
    SessionPacketState s = State(1, 1);
    DataRequest out;
    const PayloadResult r = BuildSessionPayload(p, s, kNoon, out);
    ASSERT_EQ(r.status, c.status);
    // A refused request has no header or index worth comparing.
    if (!r.ok()) continue;
    EXPECT_EQ(out.bytes[0], c.addressing);
    EXPECT_EQ(r.dataIndex, kTxHeaderSize + c.destination.size());
    // The header is taken from the output itself, so this comparison is about what follows it: the
    // destination, then the data, with nothing between or after.
    EXPECT_EQ(Of(out), Cat({Bytes(out.bytes.begin(), out.bytes.begin() + kTxHeaderSize),
                            c.destination, Text("AB")}));
  }
}

TEST(PayloadTest, PacketNumbersArePackedBcdMostSignificantPairFirst) {
  struct Case {
    uint8_t digits;
    uint64_t number;
    Bytes bcd;
  };
  // Numbers too long for the bytes keep their low digits: 123456 in two bytes gives 34 56. Short
  // ones are padded with zeros in front, and five bytes are enough for the largest 32-bit value.
  const Case cases[] = {
      {2, 1234, {0x12, 0x34}},
      {2, 123456, {0x34, 0x56}},
      {1, 7, {0x07}},
      {1, 99, {0x99}},
      {3, 0, {0x00, 0x00, 0x00}},
      {5, 4294967295u, {0x42, 0x94, 0x96, 0x72, 0x95}},
      {6, 4294967295u, {0x00, 0x42, 0x94, 0x96, 0x72, 0x95}},
      {10, 4294967295u, {0x00, 0x00, 0x00, 0x00, 0x00, 0x42, 0x94, 0x96, 0x72, 0x95}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    // 0xEE is not a valid pair of decimal digits, so a byte the encoder failed to write stands
    // out.
    Bytes out(c.digits, 0xEE);
    // Wrapping comes before encoding, so the encoder receives a number that fits its span.
    EncodeBcdNumber(WrapToBcdDigits(c.number, c.digits), out);
    EXPECT_EQ(out, c.bcd);
  }
  EXPECT_EQ(ValueToBcd(10), 0x10);
  EXPECT_EQ(ValueToBcd(59), 0x59);
}

TEST(PayloadTest, NumberedDataCountsAcceptedPacketsFromOne) {
  struct Case {
    uint32_t accepted;
    Bytes number;
  };
  // The packet being built is the one after those accepted: 0 accepted gives number 1, and 9999
  // gives 10000, which wraps to 0000 in two bytes.
  const Case cases[] = {{0, {0x00, 0x01}}, {41, {0x00, 0x42}}, {9999, {0x00, 0x00}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.accepted);
    TxSettings p = UnicastProfile(kChipKavel);
    p.SetPacketNumberFlag(true);
    SessionPacketState s = State(1, 2);
    s.acceptedSoFar = c.accepted;
    DataRequest out;
    const PayloadResult r = BuildSessionPayload(p, s, kNoon, out);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r.hasNumber);
    EXPECT_EQ(r.number, (c.accepted + 1) % 10000);
    // The number starts at 11, after the 9 header bytes and the 2-byte destination, and stands
    // directly before the text.
    EXPECT_EQ(Bytes(out.view().begin() + 11, out.view().end()), Cat({c.number, Text("AB")}));
  }
}

TEST(PayloadTest, GeneratorRepeatsTheRunTimeLibrarySequence) {
  // The values hold only for seed 1 and in this order, because every call moves the generator's
  // state on.
  LcgRandom seeded(1);
  const int expected[] = {41, 18467, 6334, 26500, 19169};
  for (int v : expected) EXPECT_EQ(seeded.Next(), v);
}

// PL-test pattern of session 0x0102, counter 7, one BCD byte, 16 bytes, on a
// Kavel broadcast, computed independently of this code.
TEST(PayloadTest, PlTestPatternMatchesGoldenBytes) {
  struct Case {
    bool ascii;
    Bytes data;
  };
  // The 16 bytes are one for the number (07), one for the marker, 13 generated ones and the check
  // byte. The marker tells the kinds apart: 0x5E ('^') before letters, 0x3C before binary data.
  const Case cases[] = {
      {true, {0x07, 0x5e, 0x47, 0x56, 0x47, 0x55, 0x48, 0x4b, 0x55, 0x4d, 0x41, 0x41, 0x4c, 0x57, 0x50, 0x12}},
      {false, {0x07, 0x3c, 0x71, 0x88, 0xb2, 0xd4, 0xbf, 0x7d, 0x71, 0xf8, 0x68, 0x7b, 0xcd, 0x29, 0x4c, 0xa0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ascii);
    TxSettings p;
    p.SetGeneratorFlag(true);
    p.SetGeneratorLength(16);
    p.SetAsciiData(c.ascii);
    // The generator replaces the profile's payload, so none of this text may appear in the
    // request.
    p.SetPayload(Text("ignored"));
    SessionPacketState s = State(0x0102, 1, 7);
    DataRequest out;
    const PayloadResult r = BuildSessionPayload(p, s, kNoon, out);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r.hasNumber);
    EXPECT_EQ(r.number, 7u);
    EXPECT_EQ(Of(out), Cat({{0, 0, 0, 0, 0, 0x02, 0x01, 0, 0}, c.data}));
    EXPECT_EQ(s.plCounter, 7u);  // the engine steps it when the packet is accepted
  }
}

// Every generated pattern passes the receiver's check; a changed generated
// byte or check byte fails it; a changed marker makes it no pattern at all.
TEST(PayloadTest, GeneratedPatternPassesTheCheckAndOneFlippedByteFailsIt) {
  struct Case {
    uint8_t digits;
    uint16_t length;
    uint32_t counter;
    bool ascii, stamp;
    std::size_t trailer;
  };
  // The cases sit at the edges: 9 is the shortest length used, ten number bytes in a length of 12
  // leave no generated byte between marker and check byte, and 4294967295 fills five number bytes
  // completely.
  const Case cases[] = {
      {1, 16, 7, true, false, 0},        {2, 9, 1234, false, false, 0},
      {5, 1960, 4294967295u, true, true, 0}, {10, 12, 99, false, false, 0},
      {10, 300, 123456789, true, true, kPlMirotTrailer}, {1, 9, 0, false, true, kPlMirotTrailer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "N=" << int{c.digits} << " G=" << c.length);
    TxSettings p;
    p.SetGeneratorFlag(true);
    p.SetGeneratorLength(c.length);
    p.SetAsciiData(c.ascii);
    p.SetTimeStamp(c.stamp);
    SessionPacketState s = State(0x3344, c.digits, c.counter);
    DataRequest out;
    const PayloadResult r = BuildSessionPayload(p, s, kNoon, out);
    ASSERT_TRUE(r.ok()) << PayloadStatusText(r.status);
    // The generator length covers the pattern alone, so a time stamp in front of it has to be
    // stepped over before the length is compared.
    Bytes data(out.view().begin() + static_cast<long>(r.dataIndex + (c.stamp ? kTxStampLength : 0)),
               out.view().end());
    ASSERT_EQ(data.size(), c.length);
    data.insert(data.end(), c.trailer, 0x5A);  // a chip's trailer after the check byte
    EXPECT_EQ(CheckPlTestPayload(data, c.digits, c.trailer), PlTestResult::kOk);

    // Starts behind the number and the marker and ends with the check byte. The trailer lies
    // beyond c.length and is left alone.
    for (std::size_t i = c.digits + 1u; i < c.length; ++i) {
      Bytes damaged = data;
      damaged[i] ^= 0x01;
      EXPECT_EQ(CheckPlTestPayload(damaged, c.digits, c.trailer), PlTestResult::kBad) << i;
    }
    Bytes noMarker = data;
    // 'A' is neither of the two markers, so the data is ordinary payload to the receiver and not a
    // damaged pattern.
    noMarker[c.digits] = 'A';
    EXPECT_EQ(CheckPlTestPayload(noMarker, c.digits, c.trailer), PlTestResult::kNotApplicable);
  }
}

// The reception engine's own record check, fed with the data of a built
// request (time stamp included), as a modem peer delivers it.
TEST(PayloadTest, ReceptionSideAcceptsTheBuiltPatternAndRejectsAFlippedByte) {
  for (bool stamp : {false, true}) {
    SCOPED_TRACE(stamp);
    TxSettings p = TxSettings::BuiltIn();
    p.SetGeneratorFlag(true);
    p.SetGeneratorLength(40);
    p.SetTimeStamp(stamp);
    // 271828 has six digits and fills the three number bytes exactly, so the receiver must read
    // back the same number.
    SessionPacketState s = State(0x0BCD, 3, 271828);
    DataRequest out;
    const PayloadResult r = BuildSessionPayload(p, s, TimeOfDay{23, 59, 58, 999}, out);
    ASSERT_TRUE(r.ok());
    const Bytes data(out.view().begin() + static_cast<long>(r.dataIndex), out.view().end());

    const auto check = [&](const Bytes& payload) {
      RxIndication indication;
      // The indication holds plain pointers. The payload and the serial array both live until the
      // lambda returns, which covers the filling of the record.
      indication.payload = payload.data();
      indication.payloadLength = static_cast<uint16_t>(payload.size());
      const uint8_t noSerial[kRxSerialSize] = {};
      indication.serial = noSerial;
      RxFillOptions options;
      options.parseStamps = true;
      options.numberDigits = 3;
      auto record = std::make_unique<RxPacketRecord>();
      RxStamp parsed;
      FillRxPacketRecord(indication, RxTime{}, 1, options, *record, parsed);
      EXPECT_EQ(parsed.parsed, stamp);
      // This holds for the damaged payload too, because the flipped byte lies behind the number.
      EXPECT_EQ(record->packetNumber, r.number);
      return CheckPlTest(*record, parsed, 3, false, kChipMirot);
    };
    EXPECT_EQ(check(data), kPlOk);
    Bytes damaged = data;
    // Fifth from the end is pattern byte 35 of 40: past the number and marker (0 to 3) and before
    // the check byte (39). Counting from the end gives the same byte with or without the stamp.
    damaged[data.size() - 5] ^= 0x10;
    EXPECT_EQ(check(damaged), kPlBad);
  }
}

TEST(PayloadTest, PatternWithoutRoomForItsCheckByteCountsAsDamaged) {
  // The marker already makes this a pattern, so the missing check byte counts as damage and not as
  // "no pattern". Data too short to contain the marker, as in the last two checks, is not
  // applicable instead.
  const Bytes markerOnly = {0x07, '^'};
  EXPECT_EQ(CheckPlTestPayload(markerOnly, 1, 0), PlTestResult::kBad);
  // The trailer is counted off the end first, and what is left of these five bytes is too short.
  const Bytes noRoomForTrailer = {0x07, '^', 'A', 'B', 0x42};
  EXPECT_EQ(CheckPlTestPayload(noRoomForTrailer, 1, kPlMirotTrailer), PlTestResult::kBad);
  EXPECT_EQ(CheckPlTestPayload(Bytes{0x07}, 1, 0), PlTestResult::kNotApplicable);
  EXPECT_EQ(CheckPlTestPayload(Bytes{}, 1, 0), PlTestResult::kNotApplicable);
}

TEST(PayloadTest, ResetRequestRestartsTheCounterOnlyWhenThePacketIsBuilt) {
  TxSettings p;
  p.SetGeneratorFlag(true);
  p.SetGeneratorLength(11);
  p.SetResetCounterRequest(true);
  SessionPacketState refused = State(9, 10, 55);  // 10 + marker + check > 11: no room
  DataRequest out;
  EXPECT_EQ(BuildSessionPayload(p, refused, kNoon, out).status, PayloadStatus::kLengthTooShort);
  // A refused build leaves both the request and the counter alone, so the restart still takes
  // effect with the next packet that is built.
  EXPECT_TRUE(p.resetCounterRequest());
  EXPECT_EQ(refused.plCounter, 55u);

  SessionPacketState s = State(9, 1, 55);
  const PayloadResult r = BuildSessionPayload(p, s, kNoon, out);
  ASSERT_TRUE(r.ok());
  // The request is used up by one packet. That packet carries number 0, and the counter stays
  // there, since building a session packet does not step it.
  EXPECT_FALSE(p.resetCounterRequest());
  EXPECT_EQ(s.plCounter, 0u);
  EXPECT_EQ(r.number, 0u);
  EXPECT_EQ(out.bytes[r.dataIndex], 0x00);
}

TEST(PayloadTest, TimeStampPrecedesTheDataUnchanged) {
  TxSettings p;
  p.SetPayload(Text("ABCDE"));
  p.SetTimeStamp(true);
  SessionPacketState s = State(1, 1);
  DataRequest out;
  ASSERT_TRUE(BuildSessionPayload(p, s, TimeOfDay{7, 5, 9, 42}, out).ok());
  // 9 header bytes, 13 for the stamp and 5 of text. The stamp is a dollar sign followed by
  // hh:mm:ss.mmm.
  EXPECT_EQ(out.size, 9u + 13u + 5u);
  EXPECT_EQ(Bytes(out.view().begin() + 9, out.view().end()), Text("$07:05:09.042ABCDE"));

  uint8_t stamp[kTxStampLength];
  // Out-of-range fields keep the stamp at 13 characters by dropping leading digits: hour 123
  // prints as 23 and 1042 ms as 042. A second of 60 has two digits and prints as it is.
  FormatTimeStamp(TimeOfDay{123, 59, 60, 1042}, stamp);
  EXPECT_EQ(Bytes(stamp, stamp + kTxStampLength), Text("$23:59:60.042"));
}

TEST(PayloadTest, AllLengthsPatternMatchesGoldenBytes) {
  struct Case {
    bool ascii;
    uint8_t generation;
    Bytes options;
    Bytes data;
  };
  // One number byte, the marker and ten letters make the 12 bytes asked for. Unlike the
  // generator's pattern, this one has no check byte.
  const Bytes asciiData = Cat({{0x01, '^'}, Text("MEHNXERFMD")});
  const Case cases[] = {
      {true, kChipKavel, {}, asciiData},
      {false, kChipKavel, {}, {0x01, 0x3c, 0x83, 0x2c, 0x4f, 0x88, 0xf2, 0x2b, 0xb3, 0x39, 0x7e, 0x1f}},
      // The sweep's modulation field always carries the tone mask.
      {true, kChipMirot, {0x03, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00}, asciiData},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ascii);
    TxSettings p;
    p.SetAsciiData(c.ascii);
    p.SetChipGeneration(c.generation);
    p.SetToneMask(0xFFFF);
    p.SetModulation(31);
    SessionPacketState s = State(0x0001, 1, 0);
    DataRequest out;
    // The sweep passes its own length and modulation: the Mirot field starts with 03 although the
    // profile says 31.
    const PayloadResult r = BuildLengthPayload(p, s, 12, 3, kNoon, out);
    ASSERT_TRUE(r.ok());
    // A sweep packet steps the counter itself and carries the new value, so the first one is
    // number 1. Session patterns leave the stepping to their caller.
    EXPECT_EQ(s.plCounter, 1u);
    EXPECT_EQ(r.number, 1u);
    const uint8_t rate = c.generation == kChipKavel ? 0x00 : 0x70;
    EXPECT_EQ(Of(out), Cat({{0, rate, 0, 0, 0, 0x01, 0x00, 0, 0}, c.options, c.data}));
  }
}

TEST(PayloadTest, SweepLengthTooShortForNumberAndMarkerIsRefused) {
  const TxSettings p = TxSettings::BuiltIn();
  SessionPacketState s = State(1, 5, 10);
  DataRequest out;
  // Five number bytes need at least one more for the marker, so 5 is refused without touching the
  // counter and 6 is accepted.
  EXPECT_EQ(BuildLengthPayload(p, s, 5, 0, kNoon, out).status, PayloadStatus::kLengthTooShort);
  EXPECT_EQ(s.plCounter, 10u);
  EXPECT_TRUE(BuildLengthPayload(p, s, 6, 0, kNoon, out).ok());
  EXPECT_EQ(AllLengthsPacketCount(p), 1760u);
  TxSettings backwards = p;
  backwards.SetSweepStopLength(0);
  // A stop length below the start gives no packets; the count does not wrap round to a huge
  // number.
  EXPECT_EQ(AllLengthsPacketCount(backwards), 0u);
}

TEST(PayloadTest, RequestsThatDoNotFitAreRefusedNotCut) {
  const auto fullProfile = [] {
    TxSettings p;
    p.SetAddressing(kAddrInterUnicast);
    p.SetChipGeneration(kChipNovar);
    p.SetTtlMs(1);
    p.SetEndToEnd(true);
    p.SetTimeStamp(true);
    // The payload area is filled completely and every optional field is switched on, so the plain
    // case is the largest request without a packet number.
    p.SetPayload(Bytes(TxSettings::kPayloadCapacity, 'p'));
    return p;
  };
  struct Case {
    const char* name;
    std::function<void(TxSettings&, SessionPacketState&)> change;
    PayloadStatus status;
  };
  const Case cases[] = {
      {"largest plain request", [](TxSettings&, SessionPacketState&) {}, PayloadStatus::kOk},
      {"numbered with ten digits", [](TxSettings& p, SessionPacketState&) { p.SetPacketNumberFlag(true); },
       PayloadStatus::kDoesNotFit},
      {"payload length beyond its area",
       [](TxSettings& p, SessionPacketState&) {
         // Writes the length field directly, two bytes before the payload area, to get a length
         // larger than the area into the settings.
         le::Put16(p.payloadArea().data() - 2, TxSettings::kPayloadCapacity + 1);
       },
       PayloadStatus::kPayloadTooLong},
      {"no counter bytes",
       [](TxSettings& p, SessionPacketState& s) { p.SetPacketNumberFlag(true); s.counterBytes = 0; },
       PayloadStatus::kBadCounterBytes},
      {"pattern length 8",
       [](TxSettings& p, SessionPacketState&) { p.SetGeneratorFlag(true); p.SetGeneratorLength(8); },
       PayloadStatus::kBadGeneratorLength},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TxSettings p = fullProfile();
    // Ten counter bytes stay without effect until a case turns numbering on; then they add 10
    // bytes to an already full request.
    SessionPacketState s = State(1, 10);
    c.change(p, s);
    DataRequest out;
    const PayloadResult r = BuildSessionPayload(p, s, kNoon, out);
    EXPECT_EQ(r.status, c.status) << PayloadStatusText(r.status);
    if (r.ok()) {
      // 9 header bytes and the 16-byte serial make 25; the lifetime, modulation and end-to-end
      // fields add 4 + 7 + 5 = 16; then come the stamp and the payload, 2102 in all.
      EXPECT_EQ(out.size, 25u + 16u + 13u + 2048u);
    }
  }
}

MsTable RowTable() {
  MsTable t = MsTable::BuiltIn();
  // The row is a view, so these settings land in t and are returned with it.
  const MsRow row = t.row(0);
  row.SetAddressing(kAddrIntraUnicast);
  row.SetDestination(5);
  row.SetPacketNumberFlag(true);
  return t;
}

TEST(PayloadTest, NumberedRowCarriesCycleAndPacketAfterTheModulationField) {
  const MsTable t = RowTable();
  DataRequest out;
  const PayloadResult r = BuildRowHeader(t.row(0), kChipMirot, out);
  ASSERT_TRUE(r.ok());
  const Bytes head = {0x01, 0x71, 0x01, 0x05, 0x07, 0x00, 0x12, 0x00, 0x00, 0x05, 0x00,
                      0x1F, 0x00, 0x00, 0xFF, 0x0F, 0x00, 0x00};
  EXPECT_EQ(r.dataIndex, head.size());
  // Building the header leaves a nine-character placeholder, '#' and eight zeros, in front of the
  // text. The stamping step fills it for each packet, so the header is built once.
  EXPECT_EQ(Of(out), Cat({head, Text("#00000000ABCDEF")}));

  // Cycle and packet are passed counting from 0 and written counting from 1, four digits each: 0
  // and 2 become 0001 and 0003.
  StampRowPacketNumber(out, t.row(0), r.dataIndex, 0, 2);  // third packet, first cycle
  EXPECT_EQ(Of(out), Cat({head, Text("&00010003ABCDEF")}));

  // Beyond four digits each value wraps instead of running into the text.
  StampRowPacketNumber(out, t.row(0), r.dataIndex, 12344, 65534);
  // 12344 + 1 = 12345 keeps 2345, and 65534 + 1 = 65535 keeps 5535.
  EXPECT_EQ(Of(out), Cat({head, Text("&23455535ABCDEF")}));
}

TEST(PayloadTest, RowOptionsAndKavelHeader) {
  MsTable t = MsTable::BuiltIn();
  const MsRow row = t.row(0);
  row.SetAddressing(kAddrInterBroadcast);
  row.SetPriority(2);
  row.SetEncrypted(true);
  row.SetTtlMs(500);
  row.SetEndToEndRetries(3);
  row.SetEndToEndTimeoutSlots(300);
  DataRequest out;
  const PayloadResult r = BuildRowHeader(t.row(0), kChipKavel, out);
  ASSERT_TRUE(r.ok());
  // Kavel has no modulation field, so the lifetime (500 = F4 01) follows the header directly, then
  // the retries and the 300-slot timeout. An inter-network broadcast has no destination bytes.
  EXPECT_EQ(Of(out), Cat({{0x23, 0x82, 0x01, 0x05, 0x07, 0x00, 0x12, 0x01, 0x00},
                          {0xF4, 0x01, 0x00, 0x00},
                          {0x03, 0x2C, 0x01, 0x00, 0x00},
                          Text("ABCDEF")}));
  StampRowPacketNumber(out, t.row(0), r.dataIndex, 0, 0);  // not numbered: unchanged
  EXPECT_EQ(Bytes(out.view().end() - 6, out.view().end()), Text("ABCDEF"));

  // 2 and 4 are the values a table file is refused for as well; 9 stands for numbers with no
  // meaning at all.
  for (uint8_t bad : {uint8_t{2}, uint8_t{4}, uint8_t{9}}) {
    row.SetAddressing(bad);
    EXPECT_EQ(BuildRowHeader(t.row(0), kChipMirot, out).status, PayloadStatus::kBadAddressing);
  }
}

TEST(PayloadTest, SinglePacketSettlesAddressingAndService) {
  struct Case {
    uint16_t destination;
    uint8_t addressing;
    uint8_t wantAddressing, wantService;
    std::size_t header;
  };
  // Destination 0 turns the long unicast and the broadcast into a plain broadcast, but an
  // inter-network unicast keeps its mode and its 16-byte serial (9 + 16 = 25). A nonzero
  // destination wins over the mode set: 5 gives a short unicast with service 1.
  const Case cases[] = {
      {0, kAddrIntraUnicastLong, kAddrIntraBroadcast, 0, 9},
      {0, kAddrInterBroadcast, kAddrIntraBroadcast, 0, 9},
      {5, kAddrInterUnicast, kAddrIntraUnicast, 1, 11},
      {0, kAddrInterUnicast, kAddrInterUnicast, 0, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    TxSettings p = UnicastProfile(kChipKavel);
    p.SetDestinationId(c.destination);
    p.SetAddressing(c.addressing);
    // Starts from the opposite service, so the expected value can only come from the builder.
    p.SetService(1 - c.wantService);
    DataRequest out;
    const PayloadResult r = BuildSinglePacketPayload(p, 7, kChipKavel, out);
    ASSERT_TRUE(r.ok());
    // The settled values go back into the caller's settings as well as into the packet.
    EXPECT_EQ(p.addressing(), c.wantAddressing);
    EXPECT_EQ(p.service(), c.wantService);
    EXPECT_EQ(out.bytes[0], c.wantAddressing);
    EXPECT_EQ(out.bytes[2], c.wantService);
    EXPECT_EQ(r.dataIndex, c.header);
    EXPECT_EQ(out.size, c.header + 2);
  }
}

TEST(PayloadTest, SinglePacketHasModulationFieldButNoTtlOrEndToEndField) {
  TxSettings p = UnicastProfile(kChipKavel);
  p.SetPriority(1);
  p.SetPort(1);
  p.SetTtlMs(1000);
  p.SetEndToEnd(true);
  p.SetFragmentSize(0x40);
  p.SetTimeStamp(true);
  DataRequest out;
  // The generation argument decides, not the profile: the settings say Kavel, yet the Mirot
  // modulation field is present. Lifetime, end-to-end and time stamp are set and still add no
  // bytes, so the request is 9 + 2 + 7 + 2 = 20 long.
  ASSERT_TRUE(BuildSinglePacketPayload(p, 7, kChipMirot, out).ok());
  EXPECT_EQ(Of(out), Cat({{0x21, 0x71, 0x01, 0x08, 0x07, 0x07, 0x00, 0x00, 0x01, 0x05, 0x00},
                          {0x1F, 0x40, 0x00, 0xFF, 0xFF, 0x00, 0x00},
                          Text("AB")}));
}

}  // namespace
