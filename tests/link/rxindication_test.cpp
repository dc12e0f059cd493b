/*
 * Checks how a stored indication frame is decoded into an RxIndication, and which frames are
 * refused. The frames are built here with a byte pattern, so that a field read from the wrong
 * place gives a wrong value. One table of layouts serves both the decoding test and the test that
 * cuts frames short: service, serial flag and format flags select the layout, and the table gives
 * the offsets expected for it. The decoded payload and serial are pointers into the frame, so the
 * frame's buffer has to outlive the result. The last test covers the counters that sort refusals
 * by reason.
 */
#include "link/rxindication.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Builds a stored indication frame (start byte to last payload byte, no sum)
// of `size` bytes whose body bytes follow a pattern, with the layout-selecting
// bytes set as given.
Bytes MakeIndication(std::size_t size, uint8_t service, uint8_t serialFlag, uint8_t formatFlags,
                     uint8_t packetType = 0x85) {
  // At least 21 bytes are allocated so that the write to f[20] stays inside the vector even for a
  // shorter frame; the resize at the end cuts it back.
  Bytes f(std::max<std::size_t>(size, 21));
  // Neighbouring bytes differ, so an offset wrong by one shows. Bytes 14 and 15 become 101 and 108
  // (0x65, 0x6C), which makes the net id of a plain frame 0x6C65.
  for (std::size_t i = 0; i < size; ++i) f[i] = static_cast<uint8_t>(i * 7 + 3);
  // The length field leaves out the start byte and its own two bytes: a frame of 38 bytes declares
  // 35. A size below 3 would wrap around.
  const std::size_t l = size - 3;
  f[0] = 0xCA;
  f[1] = static_cast<uint8_t>(l & 0xFF);
  f[2] = static_cast<uint8_t>(l >> 8);
  f[3] = hostframe::kClassIndication;
  f[4] = hostframe::CommandByte(3, 8);
  f[5] = packetType;
  f[6] = formatFlags;
  f[9] = service;
  f[12] = 0x37;
  f[20] = serialFlag;
  f.resize(size);  // a frame cut inside its header keeps what it has
  return f;
}

uint16_t U16At(const Bytes& f, std::size_t at) {
  return static_cast<uint16_t>(f[at] | (f[at + 1] << 8));
}

// Expected result for one layout. When `payloadAt` equals `toneMapAt`, the tone-map word is read
// from the first two payload bytes; otherwise four extra bytes, starting with that word, lie
// between the port and the payload.
struct LayoutCase {
  const char* name;
  uint8_t service;
  uint8_t serialFlag;
  uint8_t formatFlags;
  bool forceExtra;
  std::size_t payloadAt;    // frame offset of the first payload byte
  std::size_t toneMapAt;    // frame offset of the tone-map word
  int serialAt;             // frame offset of the serial, -1 for none
  int netIdAt, sourceAt, destinationAt, originatorAt, finalAt;  // -1: 0xFFFF, -2: 0
  std::size_t portAt;
  uint8_t header12;
};

// Offsets a hand reading of the layouts gives, with and without the extra bytes.
const LayoutCase kLayouts[] = {
    {"broadcast13", 13, 0, 0x00, false, 31, 31, 14, -1, -1, -1, -1, -1, 30, 0x37},
    {"broadcast13Extra", 13, 0, 0x02, false, 35, 31, 14, -1, -1, -1, -1, -1, 30, 0x37},
    {"unicast16Forced", 16, 0, 0x00, true, 35, 31, 14, -1, -1, -1, -1, -1, 30, 1},
    {"serial", 10, 1, 0x00, false, 40, 40, 21, 14, 16, 18, -2, 37, 39, 1},
    {"serialExtra", 10, 9, 0x03, false, 44, 40, 21, 14, 16, 18, -2, 37, 39, 1},
    {"plain", 8, 0, 0x00, false, 26, 26, -1, 14, 16, 18, 21, 23, 25, 1},
    {"plainForced", 8, 0, 0x01, true, 30, 26, -1, 14, 16, 18, 21, 23, 25, 1},
};

// Turns the table's markers into values: -1 stands for an address the layout lacks, reported as
// 0xFFFF, and -2 for one reported as 0. Other entries are offsets of a word stored low byte first.
uint16_t Expected(const Bytes& f, int at) {
  if (at == -1) return 0xFFFF;
  if (at == -2) return 0;
  return U16At(f, static_cast<std::size_t>(at));
}

TEST(RxIndication, EachLayoutDecodesIntoItsFields) {
  for (const LayoutCase& c : kLayouts) {
    SCOPED_TRACE(c.name);
    // Long enough that the tone-map word lies inside the frame even in layouts without the extra
    // bytes.
    const std::size_t payloadLength = 12;
    const Bytes f = MakeIndication(c.payloadAt + payloadLength, c.service, c.serialFlag, c.formatFlags);
    RxIndication r;
    ASSERT_EQ(ParseRxIndication(hostframe::FrameView(f.data(), f.size()), c.forceExtra, r), RxParse::Ok);
    EXPECT_EQ(r.packetType, 0x85);
    EXPECT_EQ(r.managementFlag, 0x80u);
    EXPECT_EQ(r.modulation, f[7]);
    EXPECT_EQ(r.signalQuality, f[8]);
    EXPECT_EQ(r.service, c.service);
    EXPECT_EQ(r.priority, f[10]);
    EXPECT_EQ(r.cw, f[11]);
    EXPECT_EQ(r.header12, c.header12);
    EXPECT_EQ(r.header13, f[13]);
    EXPECT_EQ(r.netId, Expected(f, c.netIdAt));
    EXPECT_EQ(r.source, Expected(f, c.sourceAt));
    EXPECT_EQ(r.destination, Expected(f, c.destinationAt));
    EXPECT_EQ(r.originator, Expected(f, c.originatorAt));
    EXPECT_EQ(r.finalDestination, Expected(f, c.finalAt));
    EXPECT_EQ(r.port, f[c.portAt]);
    EXPECT_EQ(r.toneMap, U16At(f, c.toneMapAt));
    EXPECT_EQ(r.payloadLength, payloadLength);
    EXPECT_EQ(r.payload, f.data() + c.payloadAt);
    // The flag in the result must also be set when the extra bytes were forced and the frame's own
    // flag is clear, so users of the result can rely on it alone.
    EXPECT_EQ((r.formatFlags & 0x02) != 0, c.payloadAt != c.toneMapAt);
    // `serial` is non-null even in layouts without one: it then points to 16 zero bytes, and
    // `serialPresent` tells the two apart.
    ASSERT_NE(r.serial, nullptr);
    if (c.serialAt >= 0) {
      EXPECT_EQ(r.serialPresent, 1);
      EXPECT_EQ(r.serial, f.data() + c.serialAt);
    } else {
      EXPECT_EQ(r.serialPresent, 0);
      EXPECT_EQ(Bytes(r.serial, r.serial + 16), Bytes(16, 0));
    }
  }
}

// Service 13 passes the byte through unchanged; the other services tried reduce it to 0 or 1, so
// 0x37 becomes 1 for service 16.
TEST(RxIndication, HeaderByte12IsKeptOnlyForInterNetworkBroadcast) {
  const struct {
    uint8_t service, byte12, expected;
  } cases[] = {{13, 0x37, 0x37}, {13, 0, 0}, {16, 0x37, 1}, {16, 0, 0}, {10, 0xFF, 1}, {10, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "service " << int(c.service) << " byte " << int(c.byte12));
    Bytes f = MakeIndication(50, c.service, 0, 0);
    f[12] = c.byte12;
    RxIndication r;
    ASSERT_EQ(ParseRxIndication(hostframe::FrameView(f.data(), f.size()), false, r), RxParse::Ok);
    EXPECT_EQ(r.header12, c.expected);
  }
}

TEST(RxIndication, ForcingTheExtraBytesNeverWritesTheFrame) {
  const Bytes f = MakeIndication(40, 8, 0, 0x00);
  const Bytes before = f;
  RxIndication r;
  ASSERT_EQ(ParseRxIndication(hostframe::FrameView(f.data(), f.size()), true, r), RxParse::Ok);
  EXPECT_EQ(f, before);
  // Forcing moves the payload start from 26 to 30, which leaves 10 of the 40 bytes.
  EXPECT_EQ(r.payloadLength, 10);
}

// Every frame cut before its payload starts is refused; each one sits in a
// buffer of exactly its own size, so a read past the end shows under ASan.
TEST(RxIndication, EveryFrameEndingInsideItsHeaderIsRefused) {
  for (const LayoutCase& c : kLayouts) {
    SCOPED_TRACE(c.name);
    const Bytes whole = MakeIndication(c.payloadAt, c.service, c.serialFlag, c.formatFlags);
    for (std::size_t size = hostframe::kHeaderSize; size < c.payloadAt; ++size) {
      SCOPED_TRACE(size);
      // The frame declares its own shorter length...
      Bytes cut = MakeIndication(size, c.service, c.serialFlag, c.formatFlags);
      // `cut` may own more memory than its size, as it was built with at least 21 bytes and then
      // shrunk. The copy is allocated for its own size, so a read past the end leaves the
      // allocation.
      std::vector<uint8_t> exact(cut.begin(), cut.end());
      RxIndication r;
      // A marker that the frame cannot produce, because the port is a single byte there; it shows
      // whether a refused parse touched the output.
      r.port = 0x1234;
      const RxParse got = ParseRxIndication(hostframe::FrameView(exact.data(), exact.size()), c.forceExtra, r);
      EXPECT_EQ(got, RxParse::TooShort);
      EXPECT_EQ(r.port, 0x1234) << "a refused frame leaves the output alone";
      // ...or declares the whole length but the block holds fewer bytes.
      std::vector<uint8_t> truncated(whole.begin(), whole.begin() + static_cast<long>(size));
      // A plain frame, for example, still declares 23 here, so the parser must go by the bytes it
      // was given and not by the declared length alone.
      EXPECT_EQ(ParseRxIndication(hostframe::FrameView(truncated.data(), truncated.size()), c.forceExtra, r),
                RxParse::TooShort);
    }
  }
}

TEST(RxIndication, PayloadLimitIs1900Bytes) {
  const struct {
    std::size_t payload;
    RxParse expected;
  } cases[] = {{0, RxParse::Ok}, {1900, RxParse::Ok}, {1901, RxParse::TooLong}, {4000, RxParse::TooLong}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    // The payload of this layout starts at 26, so the longest accepted frame is 1926 bytes, and
    // one byte more gives TooLong.
    const Bytes f = MakeIndication(26 + c.payload, 8, 0, 0);
    RxIndication r;
    ASSERT_EQ(ParseRxIndication(hostframe::FrameView(f.data(), f.size()), false, r), c.expected);
    if (c.expected == RxParse::Ok) {
      EXPECT_EQ(r.payloadLength, c.payload);
    }
  }
}

TEST(RxIndication, EmptyPayloadReadsToneMapAsZeroInsteadOfPastTheFrame) {
  // The frame ends exactly where the payload would start, so the tone-map word at offset 26 has no
  // bytes behind it. The frame is still accepted.
  const Bytes f = MakeIndication(26, 8, 0, 0);
  RxIndication r;
  ASSERT_EQ(ParseRxIndication(hostframe::FrameView(f.data(), f.size()), false, r), RxParse::Ok);
  EXPECT_EQ(r.payloadLength, 0);
  EXPECT_EQ(r.toneMap, 0u);
}

TEST(RxIndication, OtherFramesAreNotIndications) {
  // A full-length frame with another command byte and two frames of two bytes each. The short ones
  // must give NotIndication, not TooShort, or they would be counted as dropped indications.
  Bytes other = MakeIndication(40, 8, 0, 0);
  other[4] = hostframe::CommandByte(3, 0);
  const Bytes shortAck = {0xAA, 0x55};
  const Bytes headerOnly = {0xCA, 0x02};
  for (const Bytes* f : std::initializer_list<const Bytes*>{&other, &shortAck, &headerOnly}) {
    RxIndication r;
    EXPECT_EQ(ParseRxIndication(hostframe::FrameView(f->data(), f->size()), true, r), RxParse::NotIndication);
  }
}

TEST(RxIndication, DropCountsKeepTheReasons) {
  RxDropCounts counts;
  // Ok and NotIndication are not drops, so five notes give a total of 3: two too short and one too
  // long.
  for (RxParse p : {RxParse::Ok, RxParse::TooShort, RxParse::TooLong, RxParse::TooShort, RxParse::NotIndication})
    counts.Note(p);
  EXPECT_EQ(counts.tooShort, 2u);
  EXPECT_EQ(counts.tooLong, 1u);
  EXPECT_EQ(counts.Total(), 3u);
}

}  // namespace
