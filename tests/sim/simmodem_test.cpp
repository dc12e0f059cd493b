// The simulated modem on its own: its tables, its answers and its faults,
// byte for byte.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "link/hcmd.h"
#include "sim/fakeport.h"
#include "sim/simmodem.h"

namespace {

using Bytes = std::vector<uint8_t>;
using hostframe::CommandByte;
using sim::FaultMode;
using sim::Generation;
using sim::ParamTables;

// Builds the exact wire bytes of one host frame. The flags byte tells the kinds apart in these
// tests: 0 for a host request, 1 for a modem reply, 2 for a frame the modem sends unasked.
Bytes Frame(uint8_t flags, uint8_t command, const Bytes& payload) {
  uint8_t out[hostframe::kMaxHostWire];
  const std::size_t n =
      hostframe::Encode(hostframe::kStart, flags, command, payload, out, sizeof out);
  return Bytes(out, out + n);
}

// Turns a refused read into the single byte EE, so a table of cases can compare both outcomes as
// plain bytes. The items read here are at least two bytes wide, so no successful read can look
// like a refusal.
Bytes Read(const ParamTables& t, uint8_t table, uint16_t index, uint16_t count) {
  Bytes out;
  if (!t.Read(table, index, count, out)) return {0xEE};  // marks a refusal
  return out;
}

TEST(SimTables, ItemsTravelWithTheirTableWidth) {
  ParamTables t(Generation::Novar, 0);
  ASSERT_TRUE(t.Set(13, 2, 0x12345678));
  ASSERT_TRUE(t.Set(6, 5, 0xBEEF));
  struct Case {
    const char* name;
    uint8_t table;
    uint16_t index, count;
    Bytes wire;
  };
  // Words go low byte first: BEEF travels as EF BE. Table 6 has 140 words in this generation, so
  // five items asked for from 138 yield just 138 and 139 (2000 and 15), while a read that starts
  // at 140 has nothing to give and is refused. Table 5 counts in words too: 8 items are its 16
  // bytes.
  const Case cases[] = {
      {"32-bit table 13", 13, 2, 1, {0x78, 0x56, 0x34, 0x12}},
      {"16-bit table 6", 6, 5, 1, {0xEF, 0xBE}},
      {"table 5 is 16 raw bytes", 5, 0, 8, t.Serial()},
      {"read stops at the end of table 6", 6, 138, 5, {0xD0, 0x07, 15, 0}},
      {"read starting past the end is refused", 6, 140, 1, {0xEE}},
      {"unknown table is refused", 20, 0, 1, {0xEE}},
      {"zero items are refused", 6, 0, 0, {0xEE}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Read(t, c.table, c.index, c.count), c.wire);
  }
}

// A flag id is 256 times the flag word plus the bit: 773 = 3 * 256 + 5. Bits run from 0 to 15, so
// 784 = 768 + 16 is refused instead of spilling into the next word.
TEST(SimTables, FlagIdsAddressBitsOfTheFlagWords) {
  ParamTables t(Generation::Kavel, 0);
  ASSERT_TRUE(t.Set(6, 773, 1));  // bit 5 of flag word 3
  Bytes wire = Read(t, 6, 768, 16);
  ASSERT_EQ(wire.size(), 32u);
  // Each flag is read as a whole 16-bit item holding 0 or 1, so 16 flags take 32 bytes and the
  // value of flag i sits in byte 2 * i.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(wire[2 * i], i == 5 ? 1 : 0) << i;
  EXPECT_EQ(Read(t, 6, 784, 1), (Bytes{0xEE}));  // bit 16 does not exist
  EXPECT_EQ(Read(t, 6, 1280, 1), (Bytes{0xEE}));  // nor flag word 5
  // The reset type (517) is clear: the host restarts rather than resets.
  EXPECT_EQ(t.Get(6, 517), 0u);
}

TEST(SimTables, WritesAreAllOrNothing) {
  ParamTables t(Generation::Kavel, 0);
  const Bytes serial(16, 0x42);
  struct Case {
    const char* name;
    uint8_t table;
    uint16_t index;
    Bytes values;
    bool accepted;
  };
  // Table 6 has 126 words here, so two words written at 125 would fit only by half, and the whole
  // write is refused. Table 5 takes a write only at index BAAB with all 16 bytes. The cases share
  // one set of tables, and the checks after the loop depend on what they leave behind.
  const Case cases[] = {
      {"two words", 6, 10, {1, 0, 2, 0}, true},
      {"past the end of table 6", 6, 125, {1, 0, 2, 0}, false},
      {"odd byte count", 6, 10, {1, 0, 2}, false},
      {"table 5 without the guard", 5, 0, serial, false},
      {"table 5 with the guard", 5, 0xBAAB, serial, true},
      {"table 5 too short", 5, 0xBAAB, Bytes(15, 1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(t.Write(c.table, c.index, c.values), c.accepted);
  }
  EXPECT_EQ(t.Get(6, 125), 180u);  // the refused write left no trace
  EXPECT_EQ(t.Serial(), serial);
}

// Table 8 holds the factory defaults and table 9 tells which of them were set. An unset word is
// marked FF, an unset flag 0; flag 259 is bit 3 of flag word 1.
TEST(SimTables, WritingAFactoryDefaultMarksItSet) {
  ParamTables t(Generation::Mirot, 0);
  EXPECT_EQ(t.Get(8, 5), 9600u);  // the default image
  EXPECT_EQ(t.Get(8, 111), 30u);
  EXPECT_EQ(t.Get(9, 5), 0xFFu);  // not set
  EXPECT_EQ(t.Get(9, 259), 0u);
  // 80 25 is 2580 hex, or 9600: the very value already there. The mark must therefore come from
  // the write itself, not from a changed value.
  ASSERT_TRUE(t.Write(8, 5, Bytes{0x80, 0x25}));
  ASSERT_TRUE(t.Write(8, 259, Bytes{1, 0}));
  EXPECT_NE(t.Get(9, 5), 0xFFu);
  EXPECT_EQ(t.Get(9, 259), 1u);
  t.LoadFactoryDefaults();
  EXPECT_EQ(t.Get(6, 5), 0x2580u);
  EXPECT_EQ(t.Get(6, 259), 1u);
}

// The edges of the values kept at two addresses (the addresses themselves
// are read through the serial code in sim_serial_test.cpp).
TEST(SimTables, AValueAtTwoAddressesStaysOneValue) {
  ParamTables kavel(Generation::Kavel, 0);
  // Table 6 of 126 words has no room for table 18: it keeps its own items.
  ASSERT_TRUE(kavel.Set(18, 1, 0x1234));
  EXPECT_EQ(kavel.Get(18, 1), 0x1234u);
  EXPECT_EQ(Read(kavel, 6, 161, 1), (Bytes{0xEE}));
  // Loading the factory defaults loads the node settings of table 2 too.
  ASSERT_TRUE(kavel.Set(2, 81, 77));
  // The 77 must be gone afterwards, replaced by the entry of the default image that belongs to
  // this setting.
  kavel.LoadFactoryDefaults();
  EXPECT_EQ(kavel.Get(2, 81), sim::kDefaultImage[24]);

  ParamTables novar(Generation::Novar, 0);
  // The low byte of this table 13 item follows the band word of table 6: 01 goes with band 2 and
  // 00 with band 0. The high byte 05 is not part of the band and must survive each change made
  // from the other side.
  ASSERT_TRUE(novar.Set(13, sim::kNovarBandIndex, 0x0501));  // the CA band, other bits kept
  EXPECT_EQ(novar.Get(6, sim::kBandWord), 2u);
  ASSERT_TRUE(novar.Set(6, sim::kBandWord, 0));
  EXPECT_EQ(novar.Get(13, sim::kNovarBandIndex), 0x0500u);
  ASSERT_TRUE(novar.Set(6, sim::kBandWord, sim::kBandWordUnset));
  EXPECT_EQ(novar.Get(13, sim::kNovarBandIndex), 0x0500u) << "no band: nothing to follow";
  ASSERT_TRUE(novar.Set(13, sim::kNovarBandIndex, 0x0500));
  EXPECT_EQ(novar.Get(6, sim::kBandWord), sim::kBandWordUnset) << "still no band";
  // The band is written to table 8 only, so neither live copy changes yet. Loading the defaults
  // must then carry it to table 13 as well, turning 0500 into 0501.
  ASSERT_TRUE(novar.Write(8, sim::kBandWord, Bytes{2, 0}));
  novar.LoadFactoryDefaults();
  EXPECT_EQ(novar.Get(13, sim::kNovarBandIndex), 0x0501u) << "the factory band, loaded";

  ParamTables mirot(Generation::Mirot, 0);  // a band word of any generation but Novar stands alone
  ASSERT_TRUE(mirot.Set(6, sim::kBandWord, 2));
  EXPECT_EQ(mirot.Get(13, sim::kNovarBandIndex), 0u);
}

TEST(SimTables, GenerationsMatchTheBuiltInVersionRows) {
  struct Case {
    Generation generation;
    uint8_t rom;
    uint16_t table6Length;
  };
  const Case cases[] = {{Generation::Kavel, 5, 126}, {Generation::Mirot, 9, 188},
                        {Generation::Novar, 10, 140}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.generation));
    sim::SimState state(sim::SimOptions{c.generation});
    EXPECT_EQ(state.romVersion[0], c.rom);
    EXPECT_EQ(state.tables.Get(19, 1), c.rom);
    EXPECT_EQ(state.tables.Table6Length(), c.table6Length);
  }
  // The fourth option overrides the length of table 6, which is 140 words for this generation
  // otherwise.
  EXPECT_EQ(sim::SimState(sim::SimOptions{Generation::Novar, 0, 6, 150}).tables.Table6Length(),
            150);
}

// The modem on a fake port, with the host's side collected byte by byte.
class SimWire : public ::testing::Test {
 protected:
  SimWire() {
    sim::ConnectModem(modem_, port_);
    // The callback gets the fixture through ctx because a plain function pointer cannot capture.
    // It locks because delayed replies arrive while the test thread sleeps or polls in TakeWithin.
    port_.PushCallback(this, [](void* ctx, uint8_t byte) {
      auto* self = static_cast<SimWire*>(ctx);
      std::lock_guard guard(self->mutex_);
      self->received_.push_back(byte);
    });
  }
  // Detaching comes first because mutex_ and received_ are declared after modem_ and so are
  // destroyed before it, while a reply may still be pending, as after the 60-second delay of one
  // test below.
  ~SimWire() override { modem_.Detach(); }

  // A normal reply has arrived by the time the port write returns, so this takes it without
  // waiting. An empty result means no reply yet, which is how the tests see a dropped or delayed
  // one.
  Bytes Request(uint8_t command, const Bytes& payload = {}) {
    const Bytes frame = Frame(0, command, payload);
    port_.Write(static_cast<uint16_t>(frame.size()), frame.data());
    return Take();
  }
  // Empties the buffer as it takes it, so bytes left from one request are not mixed into the
  // answer to the next.
  Bytes Take() {
    std::lock_guard guard(mutex_);
    Bytes out;
    out.swap(received_);
    return out;
  }
  // Waits (bounded) until the host side has received `size` bytes (a late
  // frame may come in pieces), then takes what came.
  Bytes TakeWithin(uint32_t ms, std::size_t size) {
    // At the deadline it returns whatever has come, possibly nothing, and leaves the verdict to
    // the caller's comparison. Asking for one byte makes it a check for silence that ends early if
    // anything arrives.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
      {
        // The lock is held for the size check alone; kept through the sleep, it would block the
        // callback that delivers the awaited bytes.
        std::lock_guard guard(mutex_);
        if (received_.size() >= size) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return Take();
  }

  sim::FakePort port_;
  // 48 is the start flags byte, which comes back both in the answer to a restart and in an
  // unsolicited reset.
  sim::SimModem modem_{sim::SimOptions{Generation::Mirot, 0x48}};
  std::mutex mutex_;
  Bytes received_;
};

TEST_F(SimWire, AnswersTheCommandFamilies) {
  struct Case {
    const char* name;
    uint8_t command;
    Bytes request;
    Bytes payload;  // status first
  };
  // The cases run in order on one modem, so later ones see what earlier ones did: the word at
  // index 5 reads 9600 (80 25), is set to 19200 (00 4B) and is read back. A table request carries
  // the table, then the index and the count, low byte first.
  const Case cases[] = {
      {"ping", 0x00, {}, {1}},
      {"ROM version", 0x01, {0}, {1, 9, 2, 0}},
      {"restart gives the start flags", 0x24, {}, {0x48}},
      {"reset", 0x20, {}, {6}},
      {"go online", 0x22, {}, {1}},
      {"go offline", 0x23, {}, {1}},
      {"error code", 0x25, {}, {7}},
      {"read one word", 0x42, {6, 5, 0, 1, 0}, {1, 0x80, 0x25}},
      {"write one word", 0x41, {6, 5, 0, 0x00, 0x4B}, {1}},
      {"read it back", 0x42, {6, 5, 0, 1, 0}, {1, 0x00, 0x4B}},
      {"read a missing table", 0x42, {30, 0, 0, 1, 0}, {0}},
      {"commit", 0x43, {6}, {1}},
      {"band action", 0x40, {2, 3}, {1}},
      {"versions", 0x45, {}, {1, 3, 0, 0, 9, 4, 2, 9, 4, 2, 3, 0, 2, 2, 1, 1, 0, 0}},
      {"unknown command is refused", 0x7F, {}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Request(c.command, c.request), Frame(1, c.command, c.payload));
  }
  // Looks behind the replies: the commit recorded its table, the band action stored 3 in word 95,
  // going offline undid going online, and a restart plus a reset left the restart count at 1.
  modem_.WithState([](sim::SimState& s) {
    EXPECT_EQ(s.lastCommit, 6);
    EXPECT_EQ(s.tables.Get(6, 95), 3u);
    EXPECT_EQ(s.restarts, 1u);
    EXPECT_FALSE(s.online);
    return 0;
  });
}

TEST_F(SimWire, EnterModeRequestIsAcknowledged) {
  // This request is sent raw, without a frame around it, and its acknowledge is two bare bytes as
  // well.
  port_.Write(kEnterModeRequestSize, kEnterModeRequest);
  EXPECT_EQ(Take(), (Bytes{0xAA, 0x55}));
}

TEST_F(SimWire, LogHoldsBothDirectionsAsOnTheWire) {
  Request(0x00);
  const auto log = modem_.Log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].direction, sim::Direction::HostToModem);
  EXPECT_EQ(log[0].bytes, Frame(0, 0x00, {}));
  EXPECT_EQ(log[1].direction, sim::Direction::ModemToHost);
  EXPECT_EQ(log[1].bytes, Frame(1, 0x00, {1}));
  EXPECT_LE(log[0].time, log[1].time);
}

// Each mode is armed for the first request of any command, hit with a ping, and followed by a
// second ping that must be answered normally. A mode must therefore leave nothing behind: its case
// has to collect late bytes and bring the port back before the loop goes on.
TEST_F(SimWire, EveryFaultModeChangesTheReplyAsDocumented) {
  const Bytes ping = Frame(1, 0x00, {1});
  for (FaultMode mode : sim::kAllFaultModes) {
    SCOPED_TRACE(std::string(sim::FaultModeName(mode)));
    EXPECT_EQ(sim::FaultModeFromName(sim::FaultModeName(mode)), mode);
    // What comes late (a reply, its copy, the port back) comes a second
    // late: on a busy machine the test thread still looks before it.
    modem_.SetFault({mode, 1, std::nullopt, 1000});
    const Bytes now = Request(0x00);
    switch (mode) {
      case FaultMode::NoReply:
        EXPECT_TRUE(now.empty());
        break;
      case FaultMode::LateReply:
      case FaultMode::OvertakenReply:
        EXPECT_TRUE(now.empty());
        EXPECT_EQ(TakeWithin(20000, ping.size()), ping);
        break;
      case FaultMode::WrongCommandByte:
        EXPECT_EQ(now, Frame(1, 0x01, {1}));
        break;
      case FaultMode::BadSum:
        // Written out by hand because Frame computes the checksum itself. The length 3 counts
        // flags, command and the one status byte; only the last byte differs from a good ping
        // reply.
        EXPECT_EQ(now, (Bytes{0xCA, 0x03, 0x00, 0x01, 0x00, 0x01, 0x06}));
        break;
      case FaultMode::Garbage: {
        // None of these seven bytes is the start byte CA, so a host can skip them and still find
        // the intact reply behind.
        Bytes expected = {0x00, 0x13, 0xFF, 0x55, 0xAA, 0x13, 0x7E};
        expected.insert(expected.end(), ping.begin(), ping.end());
        EXPECT_EQ(now, expected);
        break;
      }
      case FaultMode::TruncatedFrame:
        // The status and the checksum are cut off while the length field still announces them,
        // which leaves a host waiting for two more bytes.
        EXPECT_EQ(now, Bytes(ping.begin(), ping.end() - 2));
        break;
      case FaultMode::UnsolicitedReset:
        EXPECT_EQ(now, Frame(1, 0x24, {0x48}));
        break;
      case FaultMode::PortClosing: {
        EXPECT_TRUE(now.empty());
        // The port goes away, then comes back after the delay.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        bool closed = false;
        while (std::chrono::steady_clock::now() < until) {
          const uint8_t probe = 0;
          const bool written = port_.Write(1, &probe);
          if (!written) closed = true;
          // A successful write counts only after a failed one, since the port may still be open
          // when the probing starts. The probe byte 0 is no frame start, so it draws no reply that
          // would disturb the next ping.
          if (closed && written) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_TRUE(closed);
        break;
      }
      case FaultMode::RemovedDevice: {
        EXPECT_TRUE(now.empty());
        // The port goes away and stays away until the device is plugged back.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        const uint8_t probe = 0;
        while (port_.Write(1, &probe) && std::chrono::steady_clock::now() < until) {
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(port_.Write(1, &probe)) << "the device came back on its own";
        // The ping after the switch and the remaining modes need the port, and this mode never
        // restores it by itself.
        modem_.PlugBack();
        break;
      }
      case FaultMode::ShortReply:
        EXPECT_EQ(now, ping) << "a reply without data goes out whole";
        // The ping already used up the one hit, so this read comes back whole, two data bytes
        // longer than a ping reply. Arming the fault anew makes the next read lose those two
        // bytes.
        EXPECT_EQ(Request(0x42, {6, 0, 0, 1, 0}).size(), ping.size() + 2) << "a word read keeps only its status";
        modem_.SetFault({mode, 1, std::nullopt, 30});
        EXPECT_EQ(Request(0x42, {6, 0, 0, 1, 0}).size(), ping.size()) << "its two data bytes are dropped";
        break;
      case FaultMode::DuplicatedReply:
        EXPECT_EQ(now, ping);
        EXPECT_EQ(TakeWithin(20000, ping.size()), ping) << "the copy";
        break;
      case FaultMode::None:
        break;
    }
    // The fault hit the first request only: the next is answered normally.
    EXPECT_EQ(Request(0x00), ping);
  }
}

// A late reply holds back the replies behind it; an overtaken one does not.
TEST_F(SimWire, AnOvertakenReplyLetsTheRepliesBehindItPass) {
  const Bytes ping = Frame(1, 0x00, {1});
  // With a minute's delay the first reply cannot arrive during the test, so the ping received next
  // can only be the second one's.
  modem_.SetFault({FaultMode::OvertakenReply, 1, std::nullopt, 60000});
  EXPECT_TRUE(Request(0x00).empty());
  EXPECT_EQ(Request(0x00), ping) << "the second reply waited for the first";
  modem_.SetFault({FaultMode::LateReply, 1, std::nullopt, 1000});
  EXPECT_TRUE(Request(0x00).empty());
  EXPECT_EQ(TakeWithin(20000, ping.size()), ping);
}

TEST_F(SimWire, FaultHitsTheNthMatchingRequestOrEveryOneOfItsByte) {
  // The second field picks which matching request is hit, counting from 1 since the fault was set;
  // 0 hits all of them. Without a command byte every request counts.
  modem_.SetFault({FaultMode::NoReply, 2});
  EXPECT_FALSE(Request(0x00).empty());
  EXPECT_TRUE(Request(0x00).empty());
  EXPECT_FALSE(Request(0x00).empty());

  modem_.SetFault({FaultMode::NoReply, 0, uint8_t{0x42}});
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(Request(0x42, {6, 0, 0, 1, 0}).empty());
    EXPECT_FALSE(Request(0x00).empty());
  }
}

// A payload prefix narrows a fault to the requests whose payload begins with
// it (here the reads of table 2 index 81); nth counts those alone.
TEST_F(SimWire, FaultWithAPayloadPrefixHitsOnlyTheRequestsThatBeginWithIt) {
  // Table 2 and index 81, low byte first. The third byte matters: index 81 + 256 is sent as 51 01
  // hex and differs from the prefix only there.
  const Bytes prefix = {2, 81, 0};
  struct Case {
    const char* name;
    uint8_t command;
    Bytes payload;
    bool hit;
  };
  const Case cases[] = {
      {"a read of index 81", 0x42, {2, 81, 0, 1, 0}, true},
      {"a read of two items from it", 0x42, {2, 81, 0, 2, 0}, true},
      {"a read of index 82", 0x42, {2, 82, 0, 1, 0}, false},
      {"a read of index 81 + 256", 0x42, {2, 81, 1, 1, 0}, false},
      {"a read of table 6 index 81", 0x42, {6, 81, 0, 1, 0}, false},
      {"a write of index 81 (another command byte)", 0x41, {2, 81, 0, 1, 0}, false},
      {"a payload shorter than the prefix", 0x42, {2, 81}, false},
      {"no payload", 0x42, {}, false},
  };
  modem_.SetFault({FaultMode::NoReply, 0, uint8_t{0x42}, 200, 0, prefix});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Request(c.command, c.payload).empty(), c.hit);
  }

  // Without a command byte the prefix alone decides.
  modem_.SetFault({FaultMode::NoReply, 0, std::nullopt, 200, 0, prefix});
  EXPECT_TRUE(Request(0x41, {2, 81, 0, 1, 0}).empty());
  EXPECT_FALSE(Request(0x42, {2, 82, 0, 1, 0}).empty());

  // Of the four reads below, the first matches and passes as number 1, index 82 does not count,
  // the third request is number 2 and is dropped, and the last is number 3 and passes.
  modem_.SetFault({FaultMode::NoReply, 2, uint8_t{0x42}, 200, 0, prefix});
  EXPECT_FALSE(Request(0x42, {2, 81, 0, 1, 0}).empty());
  EXPECT_FALSE(Request(0x42, {2, 82, 0, 1, 0}).empty()) << "not counted";
  EXPECT_TRUE(Request(0x42, {2, 81, 0, 1, 0}).empty()) << "the second matching request";
  EXPECT_FALSE(Request(0x42, {2, 81, 0, 1, 0}).empty());
}

// Whatever the mode, a request outside the prefix gets its normal reply and
// nothing else: the port stays, no reset, no copy, nothing late.
TEST_F(SimWire, EveryFaultModeSparesTheRequestsOutsideItsPrefix) {
  const Bytes other = {2, 82, 0, 1, 0};
  // Recorded before any fault is set, as the yardstick for each mode.
  const Bytes normal = Request(0x42, other);
  ASSERT_EQ(normal, Frame(1, 0x42, {1, 1, 0}));
  for (FaultMode mode : sim::kAllFaultModes) {
    SCOPED_TRACE(std::string(sim::FaultModeName(mode)));
    // The delay is 0, so a copy or late frame sent by mistake would show within the 20 ms of
    // silence checked at the end of the round.
    modem_.SetFault({mode, 0, uint8_t{0x42}, 0, 0, {2, 81, 0}});
    EXPECT_EQ(Request(0x42, other), normal);
    EXPECT_EQ(Request(0x42, {2, 81, 1, 1, 0}), Frame(1, 0x42, {0})) << "no such index: refused, as always";
    EXPECT_EQ(Request(0x00), Frame(1, 0x00, {1}));
    EXPECT_TRUE(TakeWithin(20, 1).empty()) << "something came unasked";
  }
}

TEST(SimFault, PayloadBytesFromHexadecimalText) {
  struct Case {
    const char* text;
    std::optional<Bytes> bytes;
  };
  // The text is read as pairs of digits in either case, and 025100 gives the prefix for table 2,
  // index 81 (51 hex). Empty text is valid and gives no bytes, which differs from the refusal of
  // an odd digit count, a space or a 0x.
  const Case cases[] = {
      {"025100", Bytes{0x02, 0x51, 0x00}}, {"aBcD", Bytes{0xAB, 0xCD}}, {"", Bytes{}},
      {"251", std::nullopt},               {"02 51", std::nullopt},     {"0x02", std::nullopt},
      {"zz", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(sim::FaultBytesFromText(c.text), c.bytes);
  }
}

TEST_F(SimWire, HandlersCanBeReplacedAndSendFramesAfterTheReply) {
  modem_.SetHandler(0x00, [](sim::SimCall& call) {
    // Emit is called before the handler returns, yet its frame must follow the reply on the wire.
    // Its arguments are the flags, then the command's type and operation: 3 * 32 + 8 = 68 hex.
    call.Emit(2, 3, 8, {7});
    return sim::SimReply{true, 1, {0x99}};
  });
  Bytes expected = Frame(1, 0x00, {1, 0x99});
  const Bytes indication = Frame(2, 0x68, {7});
  expected.insert(expected.end(), indication.begin(), indication.end());
  EXPECT_EQ(Request(0x00), expected);
}

}  // namespace
