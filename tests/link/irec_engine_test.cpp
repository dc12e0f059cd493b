// The reception engine fed straight through its data-listener entry, with an
// injected clock: ring and readers, numbering, packet numbers and the
// time-stamp table, the PL check, hooks, capture, statistics and freezing.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "link/irec.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Keeps the bytes just as given, without a terminating zero, so a test controls the exact payload
// length.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// `digits` counts bytes, each holding two decimal digits. Bcd(1234, 2) gives {0x12, 0x34}; Bcd(7,
// 2) gives {0x00, 0x07}. Pairs that do not fit fall off at the top, so Bcd(123456, 2) leaves
// {0x34, 0x56}.
Bytes Bcd(uint32_t number, uint8_t digits) {
  Bytes out(digits);
  // Filled from the back because number % 100 yields the lowest pair first. The index is signed so
  // that the loop can end below zero.
  for (int i = digits - 1; i >= 0; --i) {
    const uint32_t pair = number % 100;
    number /= 100;
    out[static_cast<std::size_t>(i)] = static_cast<uint8_t>(((pair / 10) << 4) | (pair % 10));
  }
  return out;
}

// A PL-test pattern as a sender builds it: N BCD bytes, the marker,
// `generated` bytes, the check byte, then `trailer` bytes the chip appends.
Bytes PlPattern(uint32_t number, uint8_t digits, std::size_t generated, std::size_t trailer = 0,
                uint8_t marker = '^') {
  Bytes p = Bcd(number, digits);
  p.push_back(marker);
  // The check value is seeded with the packet number, so it covers the number as well as the
  // generated bytes. 64 bits are needed: x stays below 2^31 after each step and the multiplier is
  // below 2^31 too, so the product would overflow 32 bits.
  uint64_t x = number;
  for (std::size_t k = 0; k < generated; ++k) {
    // Runs through 'A' to 'Y' only. For number 7 the first bytes are 'H' (7) and 'S' (18), so a
    // generated byte can never be mistaken for the '^' or '<' marker.
    const uint8_t b = static_cast<uint8_t>('A' + (k * 11 + number) % 25);
    p.push_back(b);
    x = (x * 1103515245u + b) % (1u << 31);
  }
  p.push_back(static_cast<uint8_t>(x & 0xFF));
  // The trailer follows the check byte and is not part of x. A receiver that does not strip it
  // finds 0xE0 + trailer - 1 in last place instead of the check byte.
  for (std::size_t k = 0; k < trailer; ++k) p.push_back(static_cast<uint8_t>(0xE0 + k));
  return p;
}

// One indication with defaults that suit most tests: packet type 0x02, and a port other than 1, so
// that the hook for port one stays quiet unless a test asks for it.
struct Packet {
  Bytes payload;
  uint8_t packetType = 0x02;
  uint8_t modulation = 4;
  uint8_t service = 10;
  uint16_t netId = 1;
  uint16_t originator = 7;
  uint16_t port = 0;
  uint8_t header12 = 0;
  uint8_t header13 = 0;
  uint32_t toneMap = 0xFFFF;
};

// Calls the static listener entry directly, on the calling thread. Record, statistics and hooks
// are therefore finished when Feed returns, and the tests can check them without waiting. The
// management argument is the top bit of the packet type.
void Feed(IRec& irec, const Packet& p) {
  static const uint8_t kSerial[16] = {};
  IRec::OnDataIndication(&irec, 0, p.packetType, p.modulation, 30, p.service, 0, 5, p.netId, 2, 3,
                         p.originator, 4, p.header12, p.header13, p.port,
                         static_cast<uint16_t>(p.payload.size()), p.payload.data(), kSerial, 0,
                         p.packetType & 0x80u, p.toneMap);
}

// Splits milliseconds since midnight into clock fields: 47107345 becomes 13:05:07.345. The date is
// fixed and the day of week keeps its default, which the time-stamp table test relies on. Values
// of 24 hours or more are not wrapped.
RxTime AtMs(uint32_t msOfDay) {
  RxTime t;
  t.year = 2026;
  t.month = 12;
  t.day = 14;
  t.hour = static_cast<uint16_t>(msOfDay / 3600000);
  t.minute = static_cast<uint16_t>(msOfDay / 60000 % 60);
  t.second = static_cast<uint16_t>(msOfDay / 1000 % 60);
  t.milliseconds = static_cast<uint16_t>(msOfDay % 1000);
  return t;
}

// A file that cannot be opened gives an empty result, just like an empty file. The helpers that
// use it therefore check the save result first.
Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

struct TempDir {
  std::string path;
  TempDir() {
    // Must be a writable array: mkdtemp replaces the six X characters in place.
    char name[] = "/tmp/medrana-irec-XXXXXX";
    if (mkdtemp(name) != nullptr) path = name;
  }
  ~TempDir() {
    // The overload taking an error code does not throw on a file system error, as an exception
    // leaving a destructor would end the test program.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

class IRecFixture : public ::testing::Test {
 protected:
  void Send(const Bytes& payload, uint8_t packetType = 0x02) {
    Packet p;
    p.payload = payload;
    p.packetType = packetType;
    Feed(*irec_, p);
  }
  // Walks `reader` and returns the record numbers, newest first.
  std::vector<uint32_t> Walk(uint32_t reader) {
    std::vector<uint32_t> serials;
    irec_->BeginRead(reader);
    while (const RxPacketRecord* r = irec_->NextRecord(reader)) serials.push_back(r->serialNumber);
    return serials;
  }
  // Restarts reader 1 at the newest record, so a walk that reader 1 had in progress is lost. Tests
  // that check a walk of their own use reader 0 or finish with reader 1 first.
  const RxPacketRecord& Newest() {
    irec_->BeginRead(1);
    const RxPacketRecord* r = irec_->NextRecord(1);
    EXPECT_NE(r, nullptr);
    return *r;
  }
  // Reads the time-stamp table by way of its saved file. An entry takes 20 bytes, so entry i
  // starts at offset 20 * i.
  Bytes RxTable() {
    const std::string path = dir_.path + "/table._rx";
    EXPECT_EQ(irec_->SaveTimestampStats(path), RxSaveResult::kSaved);
    return ReadFile(path);
  }
  // Works while capture is enabled; otherwise the save reports kNotCapturing and the expectation
  // fails. The reported length is compared with the real file size on each call.
  Bytes Captured() {
    const std::string path = dir_.path + "/capture.bin";
    uint32_t length = 0;
    EXPECT_EQ(irec_->SaveCapturedData(path, length), RxSaveResult::kSaved);
    Bytes bytes = ReadFile(path);
    EXPECT_EQ(bytes.size(), length);
    return bytes;
  }

  // The engine gets the addresses of these two and reads them while handling packets, so a test
  // can change them between packets. They are declared before irec_ so that they outlive it.
  uint32_t trailer_ = 0;
  uint8_t generation_ = 1;
  // Noon as milliseconds of the day. Atomic because the clock callback reads it on whichever
  // thread feeds the engine.
  std::atomic<uint32_t> now_ms_{12 * 3600000};
  std::unique_ptr<IRec> irec_ =
      std::make_unique<IRec>(nullptr, &trailer_, &generation_, [this] { return AtMs(now_ms_); });
  TempDir dir_;
};

TEST_F(IRecFixture, RingKeepsTheNewest400AndReadersWalkNewestFirst) {
  // Past 400 packets the oldest number is newest - 399: after 801 packets the ring holds 801 down
  // to 402.
  const struct {
    uint32_t packets, available, newest, oldest;
  } cases[] = {
      {0, 0, 0, 0},       {1, 1, 1, 1},       {3, 3, 3, 1},         {399, 399, 399, 1},
      {400, 400, 400, 1}, {401, 400, 401, 2}, {800, 400, 800, 401}, {801, 400, 801, 402},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.packets);
    irec_->Clear();
    for (uint32_t i = 0; i < c.packets; ++i) Send(Text("x"));
    for (uint32_t reader : {0u, 1u}) {
      EXPECT_EQ(irec_->BeginRead(reader), c.available);
      // Counts down with each record read, so it ends one below the oldest. For 401 packets it
      // goes from 401 to 1 in 400 steps, and 1 + 1 is the oldest number, 2.
      uint32_t expected = c.newest;
      uint32_t count = 0;
      while (const RxPacketRecord* r = irec_->NextRecord(reader)) {
        EXPECT_EQ(r->serialNumber, expected--);
        ++count;
      }
      EXPECT_EQ(count, c.available);
      // With an empty ring nothing was counted down: expected + 1 would be 1, while the case says
      // 0.
      if (c.available > 0) {
        EXPECT_EQ(expected + 1, c.oldest);
      }
      // An exhausted walk keeps returning null; it does not start over by itself.
      EXPECT_EQ(irec_->NextRecord(reader), nullptr);
    }
  }
  // There are two readers, 0 and 1. Another index finds nothing rather than touching a reader's
  // state.
  EXPECT_EQ(irec_->BeginRead(2), 0u);
  EXPECT_EQ(irec_->NextRecord(2), nullptr);
}

TEST_F(IRecFixture, ReadersWalkIndependently) {
  for (int i = 0; i < 5; ++i) Send(Text("x"));
  irec_->BeginRead(0);
  ASSERT_EQ(irec_->NextRecord(0)->serialNumber, 5u);
  EXPECT_EQ(Walk(1), (std::vector<uint32_t>{5, 4, 3, 2, 1}));
  // Reader 0 goes on where it was; a record it already holds stays its own.
  const RxPacketRecord* second = irec_->NextRecord(0);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->serialNumber, 4u);
  // A packet arriving now must not change the record that reader 0 still points to.
  Send(Text("y"));
  EXPECT_EQ(second->serialNumber, 4u);
}

TEST_F(IRecFixture, ClearRestartsNumberingAndTellsBothReaders) {
  struct Events {
    std::vector<int> reader0, reader1;
    // Starts at a value the test cannot produce, so a hook that never ran is not taken for a total
    // of 0.
    uint32_t statsTotal = 99;
    int statsCalls = 0;
  } events;
  // The event code is 1 for a stored packet and 0 for a clear, as the expected sequences below
  // show.
  irec_->SetMainPacketHook(
      &events, [](void* ctx, uint8_t e) { static_cast<Events*>(ctx)->reader0.push_back(e); });
  irec_->SetReaderHook1(
      &events, [](void* ctx, uint8_t e) { static_cast<Events*>(ctx)->reader1.push_back(e); });
  irec_->SetMainStatsHook(&events, [](void* ctx, const RxStatBlock* b) {
    auto* ev = static_cast<Events*>(ctx);
    ev->statsTotal = b->total;
    ++ev->statsCalls;
  });
  irec_->SetPacketCounterDigits(2);
  irec_->EnableCapture();
  Send(Bcd(1111, 2));
  Send(Bcd(2222, 2));
  EXPECT_EQ(events.statsTotal, 2u);
  uint32_t packets = 0, bits = 0;
  // Freezes on purpose before the clear, to show further down that clearing also ends the freeze.
  irec_->FreezeStatistics(packets, bits);

  irec_->Clear();
  EXPECT_EQ(events.reader0, (std::vector<int>{1, 1, 0}));
  EXPECT_EQ(events.reader1, (std::vector<int>{1, 1, 0}));
  // Two packets and the clear: the clear reports the emptied statistics through the hook, although
  // they were frozen at that moment.
  EXPECT_EQ(events.statsCalls, 3);
  EXPECT_EQ(events.statsTotal, 0u);
  EXPECT_EQ(irec_->BeginRead(0), 0u);
  EXPECT_TRUE(Captured().empty());

  Send(Bcd(3333, 2));
  EXPECT_EQ(Walk(0), (std::vector<uint32_t>{1}));
  EXPECT_EQ(events.statsTotal, 1u) << "clearing unfreezes the statistics";
  // The time-stamp table starts again at its first entry.
  const Bytes table = RxTable();
  // The number is stored as 32 bits, little-endian. With two BCD bytes it is at most 9999, so the
  // low two bytes are enough here.
  EXPECT_EQ(table[0] | (table[1] << 8), 3333);
}

TEST_F(IRecFixture, ClearEndsAWalkInProgress) {
  for (int i = 0; i < 3; ++i) Send(Text("x"));
  // The walk has two records left when the clear comes; they must not be handed out afterwards.
  ASSERT_EQ(irec_->BeginRead(0), 3u);
  ASSERT_NE(irec_->NextRecord(0), nullptr);
  irec_->Clear();
  EXPECT_EQ(irec_->NextRecord(0), nullptr);
}

TEST_F(IRecFixture, PacketNumbersAndTheTimestampTable) {
  // `digits` is the number of BCD bytes at the start of the payload, or behind the 13-character
  // stamp when stamps are enabled. Payload bytes after them are ignored: {0x12, 0x34, 0x56} with
  // two bytes gives 1234. A payload shorter than that gives number 0 and no table entry.
  const struct {
    const char* name;
    bool numbers, stamps;
    uint8_t digits;
    Bytes payload;
    uint32_t number;
    bool tabled;
  } cases[] = {
      {"twoDigitPairs", true, false, 2, {0x12, 0x34, 0x56}, 1234, true},
      {"flagClear", false, false, 2, {0x12, 0x34}, 0, false},
      {"tooShort", true, false, 3, {0x12, 0x34}, 0, false},
      {"exactlyN", true, false, 1, {0x99}, 99, true},
      {"afterStamp", true, true, 2, Text("$12:00:01.500\x12\x34"), 1234, true},
      {"stampOff", true, false, 1, Text("$12:00:01.500"), 24, true},  // '$' = 0x24
      {"emptyPayload", true, false, 1, {}, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    irec_->Clear();
    c.numbers ? irec_->EnablePacketNumbers() : irec_->DisablePacketNumbers();
    c.stamps ? irec_->EnableTimestamps() : irec_->DisableTimestamps();
    irec_->SetPacketCounterDigits(c.digits);
    // Taken after the clear and before the packet, so a case without a number can show that the
    // table did not change at all.
    const Bytes before = RxTable();
    // Differs from the 12:00:01.500 stamp some payloads carry: the table must hold the time of
    // reception, not the sender's stamp.
    now_ms_ = 13 * 3600000 + 5 * 60000 + 7 * 1000 + 345;
    Send(c.payload);
    EXPECT_EQ(Newest().packetNumber, c.number);
    // The terminator lies one past payloadSize, so the record's buffer needs room for one byte
    // more than the payload. It holds for an empty payload too.
    EXPECT_EQ(Newest().payload[c.payload.size()], 0) << "payload is zero-terminated";
    const Bytes table = RxTable();
    ASSERT_EQ(table.size(), IRec::kRxStatsFileSize);
    if (!c.tabled) {
      EXPECT_EQ(table, before);
      continue;
    }
    // {u32 number, year, month, day of week, day, hour, minute, second, ms}, little-endian.
    const uint32_t n = c.number;
    // 2026 is 0x07EA and 345 is 0x0159, each stored low byte first.
    const Bytes expected = {
        uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24),  // packet number
        0xEA, 0x07, 12, 0, 0, 0, 14, 0,  // 2026, December, day of week 0, day 14
        13, 0, 5, 0, 7, 0, 0x59, 0x01};  // 13:05:07.345
    EXPECT_EQ(Bytes(table.begin(), table.begin() + 20), expected);
  }
}

TEST_F(IRecFixture, TimestampTableWrapsAfter1000Packets) {
  irec_->SetPacketCounterDigits(2);
  // Packet i lands in entry i % 1000. Numbers run from 0 to 1000, so the last packet is the first
  // to reuse an entry.
  for (uint32_t i = 0; i < 1001; ++i) Send(Bcd(i % 10000, 2));
  const Bytes table = RxTable();
  // Entry 0 was overwritten by packet 1000, entry 1 still holds packet 1.
  EXPECT_EQ(table[0] | (table[1] << 8), 1000);
  EXPECT_EQ(table[20] | (table[21] << 8), 1);
  EXPECT_EQ(table[999 * 20] | (table[999 * 20 + 1] << 8), 999);
}

TEST_F(IRecFixture, PlCheckOfEachStoredRecord) {
  Bytes flipped = PlPattern(7, 1, 13);
  // Byte 0 is the number and byte 1 the marker, so byte 5 is the fourth generated byte. The flip
  // changes x by an odd amount, and the odd multiplier keeps it odd in every later step, so the
  // check byte is sure to differ.
  flipped[5] ^= 0x01;
  Bytes stamped = Text("$12:00:01.500");
  const Bytes pattern2 = PlPattern(1234, 2, 20);
  stamped.insert(stamped.end(), pattern2.begin(), pattern2.end());
  // The four trailer cases send the same 17 extra bytes. They are stripped when the trailer flag
  // is set, the generation is 1 and the packet type is 0x12; if one of these is missing, the check
  // fails. A missing marker means not applicable, while a marker with no check byte behind it
  // counts as bad. In digitsDiffer the engine looks for the marker at byte 2 and finds the
  // generated 'H' there.
  const struct {
    const char* name;
    Bytes payload;
    uint8_t digits;
    bool stamps;
    uint8_t packetType;
    uint32_t trailer;
    uint8_t generation;
    uint8_t expected;
  } cases[] = {
      {"good", PlPattern(7, 1, 13), 1, false, 0x02, 0, 1, kPlOk},
      {"binaryMarker", PlPattern(42, 1, 13, 0, '<'), 1, false, 0x02, 0, 1, kPlOk},
      {"flippedByte", flipped, 1, false, 0x02, 0, 1, kPlBad},
      {"noMarker", Text("7 not a pattern"), 1, false, 0x02, 0, 1, kPlNotApplicable},
      {"afterStamp", stamped, 2, true, 0x02, 0, 1, kPlOk},
      {"digitsDiffer", PlPattern(7, 1, 13), 2, false, 0x02, 0, 1, kPlNotApplicable},
      {"mirotTrailer", PlPattern(9, 1, 13, 17), 1, false, 0x12, 1, 1, kPlOk},
      {"trailerFlagOff", PlPattern(9, 1, 13, 17), 1, false, 0x12, 0, 1, kPlBad},
      {"kavelHasNoTrailer", PlPattern(9, 1, 13, 17), 1, false, 0x12, 1, 0, kPlBad},
      {"notMirotFormat", PlPattern(9, 1, 13, 17), 1, false, 0x02, 1, 1, kPlBad},
      {"markerOnly", Bytes{0x07, '^'}, 1, false, 0x02, 0, 1, kPlBad},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    irec_->SetPacketCounterDigits(c.digits);
    c.stamps ? irec_->EnableTimestamps() : irec_->DisableTimestamps();
    // Changed without rebuilding the engine: both values take effect with the next packet.
    trailer_ = c.trailer;
    generation_ = c.generation;
    Send(c.payload, c.packetType);
    EXPECT_EQ(Newest().plCheck, c.expected);
  }
}

// Records which hook ran, in order.
struct HookLog {
  std::vector<std::string> calls;
  static void Packet(void* ctx, const RxPacketRecord*) {
    static_cast<HookLog*>(ctx)->calls.push_back("packet");
  }
};

// Hooks are plain function pointers and carry one context. The tag gives each hook a function of
// its own, so that all of them can share one log and still be told apart. Tag must stay below the
// number of names, 7.
template <int Tag>
void Named(void* ctx, const RxPacketRecord* r) {
  static const char* const kNames[] = {"remote", "zvl", "datalog", "spare", "noise", "demo", "rf"};
  static_cast<HookLog*>(ctx)->calls.push_back(std::string(kNames[Tag]) + ":" +
                                              std::to_string(r->serialNumber));
}

// Registers the hooks in the order in which they are expected to run, then feeds a packet for port
// 1 and one for port 2. The sequences differ only in the "zvl" entry, which is missing for port 2.
TEST_F(IRecFixture, HooksRunInTheirOrderAndThePortOneHookOnlyForPortOne) {
  HookLog log;
  irec_->SetRemoteCmdHook(&log, &Named<0>);
  irec_->SetMainStatsHook(&log, [](void* ctx, const RxStatBlock*) {
    static_cast<HookLog*>(ctx)->calls.push_back("stats");
  });
  irec_->SetRxStatHook(&log, [](void* ctx, const RxSourceTable*) {
    static_cast<HookLog*>(ctx)->calls.push_back("sources");
  });
  irec_->SetMainPacketHook(
      &log, [](void* ctx, uint8_t) { static_cast<HookLog*>(ctx)->calls.push_back("reader0"); });
  irec_->SetReaderHook1(
      &log, [](void* ctx, uint8_t) { static_cast<HookLog*>(ctx)->calls.push_back("reader1"); });
  irec_->SetZvlConfigHook(&log, &Named<1>);
  irec_->SetDataLogHook(&log, &Named<2>);
  irec_->SetSpareHook(&log, &Named<3>);
  irec_->SetNoiseHook(&log, &Named<4>);
  irec_->SetDemoHook(&log, &Named<5>);
  irec_->SetRfHook(&log, &Named<6>);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"sources"}))
      << "the source hook runs once at registration";

  // Drops the entry made at registration, so that the log below holds calls caused by packets
  // alone.
  log.calls.clear();
  Packet p;
  p.payload = Text("abc");
  p.port = 1;
  Feed(*irec_, p);
  p.port = 2;
  Feed(*irec_, p);
  const std::vector<std::string> expected = {
      "remote:1", "stats",   "sources",   "reader0", "reader1",  "zvl:1",  "datalog:1",
      "spare:1",  "noise:1", "demo:1",    "rf:1",    "remote:2", "stats",  "sources",
      "reader0",  "reader1", "datalog:2", "spare:2", "noise:2",  "demo:2", "rf:2"};
  EXPECT_EQ(log.calls, expected);
}

TEST_F(IRecFixture, HookNeedsBothContextAndFunction) {
  HookLog log;
  // The function would write through its context, so running it with a null one would crash.
  // Setting either part to null switches the hook off.
  irec_->SetDataLogHook(nullptr, &HookLog::Packet);
  Send(Text("a"));
  EXPECT_TRUE(log.calls.empty());
  irec_->SetDataLogHook(&log, &HookLog::Packet);
  Send(Text("b"));
  EXPECT_EQ(log.calls.size(), 1u);
  irec_->SetDataLogHook(&log, nullptr);
  Send(Text("c"));
  EXPECT_EQ(log.calls.size(), 1u);
}

TEST_F(IRecFixture, HookSeesTheCompleteRecord) {
  struct Seen {
    uint32_t serial = 0, number = 0;
    uint8_t pl = 0;
    std::string payload;
  } seen;
  irec_->SetRfHook(&seen, [](void* ctx, const RxPacketRecord* r) {
    auto* s = static_cast<Seen*>(ctx);
    s->serial = r->serialNumber;
    s->number = r->packetNumber;
    s->pl = r->plCheck;
    // Read as a C string, so it depends on the terminating zero. The size comparison below also
    // needs a pattern with no zero byte inside.
    s->payload = reinterpret_cast<const char*>(r->payload);
  });
  // Sent first so that the expected serial number is 2 and cannot be confused with a first record.
  Send(Text("z"));
  const Bytes pattern = PlPattern(5, 1, 10);
  Send(pattern);
  EXPECT_EQ(seen.serial, 2u);
  EXPECT_EQ(seen.number, 5u);
  EXPECT_EQ(seen.pl, kPlOk);
  EXPECT_EQ(seen.payload.size(), pattern.size());
}

TEST_F(IRecFixture, CaptureSkipsStampAndNumber) {
  // The skip is worked out for each packet. "$01:02:03.004NNxy" loses 13 + 2 bytes and leaves
  // "xy"; the next packet has no stamp and loses just its two number bytes. A payload no longer
  // than the skip adds nothing. With numbers off, the digit count has no effect.
  const struct {
    const char* name;
    bool numbers, stamps;
    uint8_t digits;
    std::vector<Bytes> payloads;
    Bytes expected;
  } cases[] = {
      {"numberedN1", true, false, 1, {Text("1abc"), Text("2de")}, Text("abcde")},
      {"numbersOff", false, false, 3, {Text("1abc"), Text("2de")}, Text("1abc2de")},
      {"stampAndN2", true, true, 2, {Text("$01:02:03.004NNxy"), Text("NNz")}, Text("xyz")},
      {"shorterThanSkip", true, false, 2, {Text("N"), Text("NN"), Text("NNq")}, Text("q")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties the capture area, so the data of one case does not show up in the next.
    irec_->Clear();
    c.numbers ? irec_->EnablePacketNumbers() : irec_->DisablePacketNumbers();
    c.stamps ? irec_->EnableTimestamps() : irec_->DisableTimestamps();
    irec_->SetPacketCounterDigits(c.digits);
    irec_->EnableCapture();
    for (const Bytes& p : c.payloads) Send(p);
    EXPECT_EQ(Captured(), c.expected);
    irec_->DisableCapture();
  }
}

TEST_F(IRecFixture, CaptureOnlyWhileEnabledAndKeptAcrossSaves) {
  // Not 0, so that the check below shows the failed call resetting it.
  uint32_t length = 7;
  EXPECT_EQ(irec_->SaveCapturedData(dir_.path + "/none.bin", length), RxSaveResult::kNotCapturing);
  EXPECT_EQ(length, 0u);
  EXPECT_FALSE(std::filesystem::exists(dir_.path + "/none.bin"));
  irec_->DisablePacketNumbers();
  Send(Text("before"));
  irec_->EnableCapture();
  EXPECT_TRUE(irec_->IsCaptureEnabled());
  Send(Text("kept"));
  EXPECT_EQ(Captured(), Text("kept"));
  EXPECT_EQ(Captured(), Text("kept")) << "saving keeps the data";
  // A missing parent directory is not created; the save reports the failure.
  EXPECT_EQ(irec_->SaveCapturedData(dir_.path + "/no/such/dir/c.bin", length),
            RxSaveResult::kCannotCreate);
}

TEST_F(IRecFixture, FullCaptureAreaStopsAtItsEnd) {
  irec_->DisablePacketNumbers();
  irec_->EnableCapture();
  const Bytes big(kRxMaxPayload, 0x5A);
  // The division rounds down, so one packet more fills the area and a second one goes past its
  // end.
  const std::size_t packets = IRec::kCaptureSize / big.size() + 2;
  for (std::size_t i = 0; i < packets; ++i) Send(big);
  Send(Text("late"));
  const Bytes captured = Captured();
  // An exact match means the payload that no longer fits is cut at the end of the area, not
  // dropped as a whole.
  ASSERT_EQ(captured.size(), IRec::kCaptureSize);
  // 0x5A is the filler; the bytes of "late" must not overwrite it.
  EXPECT_EQ(captured.back(), 0x5A);
}

TEST_F(IRecFixture, OversizedOrMissingPayloadIsDroppedAndCounted) {
  // One byte above the limit. The second call below claims 5 bytes with a null pointer; both must
  // be counted without leaving a record.
  const Bytes big(kRxMaxPayload + 1, 1);
  Send(big);
  IRec::OnDataIndication(irec_.get(), 0, 2, 0, 0, 10, 0, 0, 1, 2, 3, 4, 5, 0, 0, 0, 5, nullptr,
                         nullptr, 0, 0, 0);
  EXPECT_EQ(irec_->GetDroppedCount(), 2u);
  EXPECT_EQ(irec_->BeginRead(0), 0u);
  // The limit itself is still accepted.
  Send(Bytes(kRxMaxPayload, 2));
  EXPECT_EQ(irec_->BeginRead(0), 1u);
  EXPECT_EQ(Newest().payloadSize, kRxMaxPayload);
}

TEST_F(IRecFixture, StatisticsOfASmallSequenceMatchHandValues) {
  // W = 3; four stamped packets of kind 2, 100 bytes each, received 10, 20,
  // 30 and 40 ms after their stamps, one second apart.
  const RxStatBlock* overall = nullptr;
  // Stores the engine's own pointer, not a copy. The loop copies the block after each packet, on
  // the thread that feeds the engine.
  irec_->SetMainStatsHook(&overall, [](void* ctx, const RxStatBlock* b) {
    *static_cast<const RxStatBlock**>(ctx) = b;
  });
  irec_->EnableTimestamps();
  irec_->SetCurrentPacketsCount(3);
  EXPECT_EQ(irec_->GetCurrentPacketsCount(), 3);
  RxStatBlock copy;
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t stampMs = 10 * 3600000 + i * 1000;
    // The stamp has 13 characters and a terminator, so 16 bytes are enough.
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "$10:00:%02u.000", i);
    Bytes payload = Text(stamp);
    // The filler follows the stamp, so each packet counts 100 bytes, or 800 bits, with the stamp
    // included.
    payload.resize(100, 'p');
    // Latency is the reception time minus the stamp: 10, 20, 30 and 40 ms for the four packets.
    now_ms_ = stampMs + 10 * (i + 1);
    Send(payload);
    ASSERT_NE(overall, nullptr);
    copy = *overall;
  }
  EXPECT_EQ(copy.total, 4u);
  EXPECT_EQ(copy.mine, 4u);
  EXPECT_EQ(copy.minLatency, 10u);
  EXPECT_EQ(copy.maxLatency, 40u);
  // (10 + 20 + 30 + 40) / 4 = 25 over all packets. The window holds the last three, so it gives
  // (20 + 30 + 40) / 3 = 30.
  EXPECT_EQ(copy.averageLatency, 25u);
  EXPECT_EQ(copy.windowLatency, 30u);
  EXPECT_EQ(copy.bitsCounted, 3200u);
  // Bits after the first packet: 2400 over 3030 ms (10 ms to 3040 ms).
  EXPECT_DOUBLE_EQ(copy.bitRate, 2400.0 / 3030.0 * 1000.0);
}

TEST_F(IRecFixture, FrozenStatisticsStayFrozenWhileTheRingFills) {
  uint32_t total = 0;
  irec_->SetMainStatsHook(
      &total, [](void* ctx, const RxStatBlock* b) { *static_cast<uint32_t*>(ctx) = b->total; });
  Send(Bytes(10, 1));
  Send(Bytes(20, 1));
  uint32_t packets = 0, bits = 0;
  irec_->FreezeStatistics(packets, bits);
  EXPECT_EQ(packets, 2u);
  // (10 + 20) bytes * 8.
  EXPECT_EQ(bits, 240u);
  for (int i = 0; i < 5; ++i) Send(Bytes(30, 1));
  EXPECT_EQ(total, 2u);
  EXPECT_EQ(irec_->BeginRead(0), 7u);
  // A second freeze reports the frozen values again; the five packets in between are not caught
  // up.
  irec_->FreezeStatistics(packets, bits);
  EXPECT_EQ(packets, 2u);
  EXPECT_EQ(bits, 240u);
  irec_->ResumeStatistics();
  Send(Bytes(10, 1));
  // Counting goes on from 2: packets received during the freeze stay uncounted, although they are
  // in the ring.
  EXPECT_EQ(total, 3u);
}

TEST_F(IRecFixture, SetChipKindFeedsThePhyRate) {
  generation_ = 2;
  const RxStatBlock* overall = nullptr;
  irec_->SetMainStatsHook(&overall, [](void* ctx, const RxStatBlock* b) {
    *static_cast<const RxStatBlock**>(ctx) = b;
  });
  irec_->SetChipKind(0, 0);
  Send(Bytes(10, 1));
  now_ms_ += 1000;
  Send(Bytes(10, 1));  // tone map 0xFFFF, modulation 4: half of 234 / 0.00036
  ASSERT_NE(overall, nullptr);
  // 234 / 0.00036 is 650000, and half of that 325000. The tolerance allows for rounding in the
  // division.
  EXPECT_NEAR(overall->averagePhyRate, 325000.0, 1e-3);
}

TEST_F(IRecFixture, SettingsAfterConstruction) {
  EXPECT_EQ(irec_->GetPacketCounterDigits(), 1);
  EXPECT_EQ(irec_->GetCurrentPacketsCount(), 10);
  EXPECT_TRUE(irec_->IsPacketNumbersEnabled());
  EXPECT_FALSE(irec_->IsCaptureEnabled());
  // Time stamps are not parsed: a stamped payload keeps its '$' as the number's byte.
  Send(Text("$12:00:00.000"));
  // '$' is 0x24, which reads as the BCD number 24.
  EXPECT_EQ(Newest().packetNumber, 24u);
}

// One writer fills the ring while two readers walk it and another thread
// clears and swaps hooks: every record a reader gets must be whole, its
// fields all derived from one packet.
TEST_F(IRecFixture, ReadersNeverSeeATornRecord) {
  // Feeds records whose fields can be checked against each other: every payload byte equals the
  // network id and the originator equals the payload size. A record mixed from two packets breaks
  // at least one of these when the packets differ in value or size.
  constexpr uint32_t kPackets = 6000;
  std::atomic<bool> done{false};
  std::atomic<uint32_t> torn{0};
  std::atomic<uint32_t> seen{0};
  irec_->DisablePacketNumbers();

  std::thread writer([&] {
    Packet p;
    // On a loaded machine the readers may start late: the ring is fed on
    // until they have walked it.
    for (uint32_t i = 0; i < kPackets || (seen.load() == 0 && i < 100 * kPackets); ++i) {
      const uint8_t v = static_cast<uint8_t>(i);
      p.payload.assign(64 + i % 200, v);
      p.netId = v;
      p.originator = static_cast<uint16_t>(p.payload.size());
      Feed(*irec_, p);
    }
    // Set after the last Feed has returned. The other threads leave their loops on it, and no hook
    // can be running any more.
    done = true;
  });
  auto reader = [&](uint32_t which) {
    while (!done) {
      irec_->BeginRead(which);
      while (const RxPacketRecord* r = irec_->NextRecord(which)) {
        bool whole = r->originator == r->payloadSize && r->payload[r->payloadSize] == 0;
        // Stops at the first wrong byte, and does not look at the payload when the sizes already
        // disagree.
        for (uint16_t k = 0; whole && k < r->payloadSize; ++k) whole = r->payload[k] == r->netId;
        if (!whole) ++torn;
        ++seen;
      }
    }
  };
  std::thread r0(reader, 0u), r1(reader, 1u);
  std::thread other([&] {
    // Written by the hook, which runs on the writer's thread. This thread just passes its address
    // on and takes it back below before the log goes out of scope.
    HookLog log;
    for (int i = 0; !done; ++i) {
      // Alternates between a working hook and a null context, which turns the hook off, while
      // packets are arriving.
      irec_->SetDataLogHook(i % 2 ? &log : nullptr, &HookLog::Packet);
      uint32_t packets = 0, bits = 0;
      irec_->FreezeStatistics(packets, bits);
      irec_->ResumeStatistics();
      if (i % 50 == 0) irec_->Clear();
      std::this_thread::yield();
    }
    // Reached after the writer is done, so no packet can still use the log.
    irec_->SetDataLogHook(nullptr, nullptr);
  });
  writer.join();
  r0.join();
  r1.join();
  other.join();
  EXPECT_EQ(torn, 0u);
  // Guards against an empty success: without a single record read, the torn count would say
  // nothing.
  EXPECT_GT(seen, 0u);
}

}  // namespace
