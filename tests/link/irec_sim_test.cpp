// The reception engine against the simulated modem: indications go out as
// real frames through the fake port into the command layer's receive
// machine, dispatcher and indication thread, and on into IRec.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "link/hcmd.h"
#include "link/irec.h"
#include "platform/jos.h"
#include "record_collector.h"
#include "sim/fakeport.h"
#include "sim/sim_rx.h"
#include "sim/simmodem.h"

namespace {

using Bytes = std::vector<uint8_t>;
using sim::Generation;
using sim::SimRxPacket;

// The overall block as the statistics hook saw it last.
struct StatsCopy {
  std::mutex mutex;
  std::unique_ptr<RxStatBlock> overall = std::make_unique<RxStatBlock>();
  std::unique_ptr<RxSourceTable> sources = std::make_unique<RxSourceTable>();

  static void Overall(void* ctx, const RxStatBlock* b) {
    auto* self = static_cast<StatsCopy*>(ctx);
    std::lock_guard guard(self->mutex);
    *self->overall = *b;
  }
  static void Sources(void* ctx, const RxSourceTable* t) {
    auto* self = static_cast<StatsCopy*>(ctx);
    std::lock_guard guard(self->mutex);
    *self->sources = *t;
  }
};

// A simulated modem on a fake port, the command layer and the engine.
struct Rig {
  // The clock can be replaced so that a test controls reception times; by default it is the local
  // time.
  explicit Rig(Generation g = Generation::Kavel, IRec::Clock clock = IRec::LocalTime)
      : generation(static_cast<uint8_t>(g)), modem(sim::SimOptions{.generation = g}) {
    sim::ConnectModem(modem, port);
    hcmd = std::make_unique<HCmd>(&port, &sendAck, &generation);
    irec = std::make_unique<IRec>(hcmd.get(), &trailer, &generation, std::move(clock));
    irec->SetDataLogHook(&collector, &RecordCollector::Take);
  }
  // Taken apart from the sending end: the emitter uses the modem, and the command layer's threads
  // use the engine.
  ~Rig() {
    emitter.Stop();
    hcmd.reset();  // no indication reaches the engine any more
    irec.reset();
    modem.Detach();
  }
  void Send(const SimRxPacket& p) {
    const Generation g = modem.WithState([](sim::SimState& s) { return s.generation; });
    modem.SendFrame(hostframe::kClassIndication, 3, 8, sim::EncodeRxIndication(p, g));
  }
  // Bypasses the encoder, so a test can send an indication that is cut short or empty.
  void SendPayload(const Bytes& payload) {
    modem.SendFrame(hostframe::kClassIndication, 3, 8, payload);
  }
  // Sends `count` packets at `perSecond` (0: as fast as the port takes
  // them); waits until the engine has all of them.
  bool Burst(uint32_t count, const sim::SimRxEmitter::Make& make, uint32_t perSecond = 0) {
    // Read before the start, since packets may arrive while the emitter is still running. The
    // collector is separate from the ring, so a Clear() does not disturb this count.
    const std::size_t target = collector.Count() + count;
    // False if a run is already in progress, if sending takes more than 20 seconds, or if a packet
    // does not arrive.
    return emitter.Start(make, count, perSecond) && emitter.WaitDone(20000) &&
           collector.WaitFor(target);
  }

  uint32_t sendAck = 0;
  uint32_t trailer = 0;
  uint8_t generation;
  sim::FakePort port;
  sim::SimModem modem;
  sim::SimRxEmitter emitter{modem};
  RecordCollector collector;
  std::unique_ptr<HCmd> hcmd;
  std::unique_ptr<IRec> irec;
};

// The first byte carries the low 8 bits of the index, which tells packets apart in the ring. The
// five bytes count as 40 bits in the statistics.
SimRxPacket Numbered(uint32_t i) {
  SimRxPacket p;
  p.payload = {static_cast<uint8_t>(i), 'd', 'a', 't', 'a'};
  return p;
}

TEST(IRecSim, EachLayoutDecodesIntoItsRecordFields) {
  struct LayoutCase {
    const char* name;
    uint8_t service;
    bool serialAddressed;
  };
  const LayoutCase layouts[] = {
      {"interNetBroadcast", 13, false},
      {"interNetUnicast", 16, false},
      {"serialAddressed", 10, true},
      {"plain", 8, false},
  };
  for (Generation g : {Generation::Kavel, Generation::Mirot, Generation::Novar}) {
    Rig rig(g);
    std::size_t received = 0;
    for (const LayoutCase& c : layouts) {
      for (bool extra : {false, true}) {
        SCOPED_TRACE(testing::Message()
                     << "generation " << int(g) << " " << c.name << (extra ? " extra" : ""));
        SimRxPacket p;
        // Both values have the top bit set, which has to come back as management 0x80.
        p.packetType = g == Generation::Mirot ? 0x92 : 0x82;
        p.modulation = 6;
        p.signalQuality = 41;
        p.service = c.service;
        p.priority = 2;
        p.cw = 9;
        // Expected back unchanged for service 13; for the other services the record holds just 1.
        p.header12 = 0x37;
        p.header13 = 3;
        p.netId = 0x0123;
        p.source = 0x0456;
        p.destination = 0x0789;
        p.originator = 0x0ABC;
        p.finalDestination = 0x0DEF;
        p.serialAddressed = c.serialAddressed;
        for (int i = 0; i < 16; ++i) p.serial[i] = static_cast<uint8_t>(0xB0 + i);
        p.port = 1;
        p.extra = extra;
        p.toneMap = 0xC33C;
        p.payload = {0x11, 0x22, 0x33, 0x44, 0x55};
        rig.Send(p);
        ASSERT_TRUE(rig.collector.WaitFor(++received));
        const RxPacketRecord r = rig.collector.At(received - 1);

        // Both inter-net services replace the node ids with the origin serial, so all five ids
        // must read 0xFFFF.
        const bool inter = c.service == 13 || c.service == 16;
        const bool carriesExtra = extra || g == Generation::Novar;
        EXPECT_EQ(r.packetType, p.packetType);
        EXPECT_EQ(r.management, 0x80u);
        EXPECT_EQ(r.modulation, 6);
        EXPECT_EQ(r.signalQuality, 41);
        EXPECT_EQ(r.service, c.service);
        EXPECT_EQ(r.priority, 2);
        EXPECT_EQ(r.cw, 9);
        EXPECT_EQ(r.routedFlag, c.service == 13 ? 0x37 : 1);
        EXPECT_EQ(r.routingResult, 3);
        EXPECT_EQ(r.port, 1);
        EXPECT_EQ(r.netId, inter ? 0xFFFF : 0x0123);
        EXPECT_EQ(r.source, inter ? 0xFFFF : 0x0456);
        EXPECT_EQ(r.destination, inter ? 0xFFFF : 0x0789);
        EXPECT_EQ(r.originator, inter ? 0xFFFF : c.serialAddressed ? 0 : 0x0ABC);
        EXPECT_EQ(r.finalDestination, inter ? 0xFFFF : 0x0DEF);
        const bool hasSerial = inter || c.serialAddressed;
        EXPECT_EQ(r.serialPresent, hasSerial ? 1 : 0);
        EXPECT_EQ(r.originSerial[0], hasSerial ? 0xB0 : 0);
        EXPECT_EQ(r.originSerial[15], hasSerial ? 0xBF : 0);
        // Without extra bytes, the first two payload bytes 0x11 and 0x22 are taken low byte first,
        // giving 0x2211. The payload itself still arrives complete.
        EXPECT_EQ(r.toneMap, carriesExtra ? 0xC33Cu : 0x2211u);
        ASSERT_EQ(r.payloadSize, p.payload.size());
        EXPECT_EQ(Bytes(r.payload, r.payload + r.payloadSize), p.payload);
        EXPECT_EQ(r.payload[r.payloadSize], 0);
        // Packet numbers are on by default with one BCD byte, so 0x11 reads as 11.
        EXPECT_EQ(r.packetNumber, 11u);
        EXPECT_EQ(r.serialNumber, received);
      }
    }
  }
}

TEST(IRecSim, FourHundredAndOnePacketsLeave401DownTo2InTheRing) {
  Rig rig;
  ASSERT_TRUE(rig.Burst(401, Numbered));
  ASSERT_EQ(rig.irec->BeginRead(0), 400u);
  uint32_t expected = 401;
  while (const RxPacketRecord* r = rig.irec->NextRecord(0)) {
    ASSERT_EQ(r->serialNumber, expected);
    // Packet i got serial number i + 1, so record 401 must hold index 400, whose low byte is 144.
    EXPECT_EQ(r->payload[0], static_cast<uint8_t>(expected - 1)) << "record " << expected;
    --expected;
  }
  // 400 steps down from 401. This also catches a walk that ends too early, which the checks inside
  // the loop would not notice.
  EXPECT_EQ(expected, 1u);
}

TEST(IRecSim, ClearRestartsTheNumbering) {
  Rig rig;
  ASSERT_TRUE(rig.Burst(3, Numbered));
  rig.irec->Clear();
  ASSERT_TRUE(rig.Burst(2, Numbered));
  // The three packets from before the clear are gone from the ring, and the two new ones are
  // numbered from 1.
  ASSERT_EQ(rig.irec->BeginRead(1), 2u);
  EXPECT_EQ(rig.irec->NextRecord(1)->serialNumber, 2u);
  EXPECT_EQ(rig.irec->NextRecord(1)->serialNumber, 1u);
}

TEST(IRecSim, ShortOrMalformedIndicationIsDroppedAndCounted) {
  Rig rig;
  SimRxPacket plain;
  plain.payload = {1, 2, 3};
  SimRxPacket serial = plain;
  serial.serialAddressed = true;
  SimRxPacket inter = plain;
  inter.service = 13;
  SimRxPacket extra = plain;
  extra.extra = true;
  // Encodes a complete indication and keeps its first `keep` bytes, so each case ends at a chosen
  // field.
  auto cut = [](const SimRxPacket& p, std::size_t keep) {
    Bytes b = sim::EncodeRxIndication(p, Generation::Kavel);
    b.resize(keep);
    return b;
  };
  SimRxPacket huge = plain;
  // One byte above the largest payload; otherwise well formed.
  huge.payload.assign(kRxMaxPayload + 1, 0x42);
  const struct {
    const char* name;
    Bytes payload;  // frame payload, from offset 5
  } cases[] = {
      {"empty", {}},
      {"packetTypeOnly", {0x02}},
      {"beforeSerialFlag", cut(plain, 15)},
      {"plainWithoutPort", cut(plain, 20)},
      {"serialWithoutPort", cut(serial, 34)},
      {"interWithoutPort", cut(inter, 25)},
      {"extraBytesMissing", cut(extra, 21 + 3)},
      {"payloadAbove1900", sim::EncodeRxIndication(huge, Generation::Kavel)},
  };
  uint32_t dropped = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rig.SendPayload(c.payload);
    ++dropped;
    // A good packet behind the bad one shows that the bad one was handled.
    rig.Send(plain);
    ASSERT_TRUE(rig.collector.WaitFor(dropped));
    // The count goes up by one per case: the good packet that follows must not be counted as
    // dropped.
    EXPECT_EQ(rig.hcmd->GetCounters().indicationsDropped, dropped);
    EXPECT_EQ(rig.collector.Count(), dropped);
  }
  EXPECT_EQ(rig.irec->BeginRead(0), dropped);
  // The command layer rejected these indications itself, so the engine's own drop counter stays at
  // 0.
  EXPECT_EQ(rig.irec->GetDroppedCount(), 0u);
  // The largest payload passes.
  huge.payload.resize(kRxMaxPayload);
  rig.Send(huge);
  ASSERT_TRUE(rig.collector.WaitFor(dropped + 1));
  // The collector counts from 0 and holds one good packet per case, so index `dropped` is the
  // large one.
  EXPECT_EQ(rig.collector.At(dropped).payloadSize, kRxMaxPayload);
}

TEST(IRecSim, StatisticsMatchHandComputedValues) {
  // The clock steps 250 ms per packet from 10:00:00.000.
  std::atomic<uint32_t> calls{0};
  Rig rig(Generation::Kavel, [&calls] {
    // Relies on the engine reading the clock once per packet and not before the first one. The
    // four packets then get 0, 250, 500 and 750 ms after ten o'clock.
    const uint32_t ms = 10 * 3600000 + 250 * calls++;
    RxTime t;
    t.hour = static_cast<uint16_t>(ms / 3600000);
    t.minute = static_cast<uint16_t>(ms / 60000 % 60);
    t.second = static_cast<uint16_t>(ms / 1000 % 60);
    t.milliseconds = static_cast<uint16_t>(ms % 1000);
    return t;
  });
  StatsCopy stats;
  rig.irec->SetMainStatsHook(&stats, &StatsCopy::Overall);
  rig.irec->SetRxStatHook(&stats, &StatsCopy::Sources);
  // One packet per category, with sizes that all differ, so a packet counted in the wrong place
  // changes a bit sum.
  const struct {
    uint8_t type, routed, result;
    uint16_t originator;
    std::size_t size;
  } packets[] = {
      {0x02, 0, 0, 7, 50},   // mine
      {0x03, 1, 2, 7, 100},  // repeated, routed, result 2
      {0x04, 0, 0, 8, 25},   // imposter
      {0x05, 0, 0, 7, 75},   // bad
  };
  ASSERT_TRUE(rig.Burst(4, [&packets](uint32_t n) {
    SimRxPacket p;
    p.packetType = packets[n].type;
    p.header12 = packets[n].routed;
    p.header13 = packets[n].result;
    p.netId = 1;
    p.originator = packets[n].originator;
    p.payload.assign(packets[n].size, 'x');
    return p;
  }));
  // Burst has waited for the data-log hook, which runs after both statistics hooks for the same
  // packet. The copies therefore already include the fourth packet.
  std::lock_guard guard(stats.mutex);
  const RxStatBlock& o = *stats.overall;
  EXPECT_EQ(o.total, 4u);
  EXPECT_EQ(o.mine, 1u);
  EXPECT_EQ(o.other, 1u);
  EXPECT_EQ(o.routed, 1u);
  EXPECT_EQ(o.routingResults[2], 1u);
  EXPECT_EQ(o.imposter, 1u);
  EXPECT_EQ(o.bad, 1u);
  // (50 + 100 + 25 + 75) bytes * 8. Imposter and bad packets count here as well.
  EXPECT_EQ(o.bitsCounted, 2000u);
  EXPECT_EQ(o.packetsCounted, 4u);
  EXPECT_EQ(o.firstTime, 36000000u);
  EXPECT_EQ(o.lastTime, 36000750u);
  // 1600 bits after the first packet over 750 ms.
  EXPECT_DOUBLE_EQ(o.bitRate, 1600.0 / 750.0 * 1000.0);
  // The default window of 10 packets is larger than the four sent, so the window covers the same
  // packets as the total.
  EXPECT_DOUBLE_EQ(o.windowBitRate, o.bitRate);

  const RxSourceTable& s = *stats.sources;
  ASSERT_EQ(s.count, 2u);
  EXPECT_EQ(s.blocks[0].keyOriginator, 7);
  EXPECT_EQ(s.blocks[0].total, 3u);
  // Originator 7 sent 50, 100 and 75 bytes, which makes 225 * 8 bits. The first 400 of them are
  // left out of the rate.
  EXPECT_EQ(s.blocks[0].bitsCounted, 1800u);
  // 1400 bits after its first packet (0 ms) up to its last (750 ms).
  EXPECT_DOUBLE_EQ(s.blocks[0].bitRate, 1400.0 / 750.0 * 1000.0);
  EXPECT_EQ(s.blocks[1].keyOriginator, 8);
  EXPECT_EQ(s.blocks[1].imposter, 1u);
  // A single packet spans no time, so the rate stays 0 instead of dividing by zero.
  EXPECT_EQ(s.blocks[1].bitRate, 0.0);
}

TEST(IRecSim, FrozenStatisticsStayFrozen) {
  Rig rig;
  StatsCopy stats;
  rig.irec->SetMainStatsHook(&stats, &StatsCopy::Overall);
  ASSERT_TRUE(rig.Burst(2, Numbered));
  uint32_t packets = 0, bits = 0;
  rig.irec->FreezeStatistics(packets, bits);
  EXPECT_EQ(packets, 2u);
  // Two packets of 5 bytes: 2 * 40 bits.
  EXPECT_EQ(bits, 80u);
  ASSERT_TRUE(rig.Burst(5, Numbered));
  {
    // The lock ends with this block. Held any longer, it would stall the statistics hook on the
    // indication thread, and the next burst would never arrive.
    std::lock_guard guard(stats.mutex);
    EXPECT_EQ(stats.overall->total, 2u);
    EXPECT_EQ(stats.overall->bitsCounted, 80u);
  }
  EXPECT_EQ(rig.irec->BeginRead(0), 7u);
  rig.irec->ResumeStatistics();
  ASSERT_TRUE(rig.Burst(1, Numbered));
  std::lock_guard guard(stats.mutex);
  EXPECT_EQ(stats.overall->total, 3u);
}

TEST(IRecSim, PlTestPatternsOfTheSenderCheck) {
  Rig rig(Generation::Mirot);
  // Set after the engine was built: it is read through the pointer. Together with the Mirot
  // generation this strips 17 bytes from packets of type 0x12, while the cases of type 0x02 are
  // checked to their last byte.
  rig.trailer = 1;
  rig.irec->SetPacketCounterDigits(2);
  Bytes flipped = sim::MakePlTestData(4321, 2, 40, true, 9);
  // Changes one bit behind the number, so the check fails but the number is still read as 4321.
  flipped[10] ^= 0x04;
  const struct {
    const char* name;
    uint8_t packetType;
    Bytes payload;
    uint8_t expected;
    uint32_t number;
  } cases[] = {
      {"ascii", 0x02, sim::MakePlTestData(4321, 2, 40, true, 9), kPlOk, 4321},
      {"binary", 0x02, sim::MakePlTestData(99, 2, 200, false, 0xBEEF), kPlOk, 99},
      {"mirotTrailer", 0x12, sim::MakePlTestData(1234, 2, 30, true, 3, 17), kPlOk, 1234},
      {"flipped", 0x02, flipped, kPlBad, 4321},
      {"wrapsAtFourDigits", 0x02, sim::MakePlTestData(123456, 2, 20, true, 1), kPlOk, 3456},
  };
  std::size_t received = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimRxPacket p;
    p.packetType = c.packetType;
    p.payload = c.payload;
    rig.Send(p);
    ASSERT_TRUE(rig.collector.WaitFor(++received));
    const RxPacketRecord r = rig.collector.At(received - 1);
    EXPECT_EQ(r.plCheck, c.expected);
    EXPECT_EQ(r.packetNumber, c.number);
  }
}

// Holds an emitter's run at packet `at` (before it is made) until opened, so
// that a check of the run in progress never races the machine. It opens when
// it goes: a failed check never leaves the run waiting for the rig to join it.
class MakerGate {
 public:
  explicit MakerGate(uint32_t at) : at_(at) {}
  ~MakerGate() { Open(); }
  // A copy would share the state, and its destructor would open the gate for the original as well.
  MakerGate(const MakerGate&) = delete;
  MakerGate& operator=(const MakerGate&) = delete;

  // Wraps a packet maker. The returned function holds its own share of the state, so it stays
  // valid in the emitter's thread even after the gate is gone. The packet index must be below the
  // count of the run, or the gate is never reached.
  sim::SimRxEmitter::Make Hold(sim::SimRxEmitter::Make make) {
    return [state = state_, at = at_, make = std::move(make)](uint32_t i) {
      if (i == at) {
        state->reached.Set();
        state->open.Wait(kJosForever);
      }
      return make(i);
    };
  }
  // The run stands at the gate.
  bool WaitReached(uint32_t ms) { return state_->reached.Wait(ms); }
  void Open() { state_->open.Set(); }

 private:
  struct State {
    jos_signal_c reached;
    jos_signal_c open;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
  uint32_t at_;
};

TEST(IRecSim, EmitterSendsTheCountAtItsRateAndStopsEarlyOnRequest) {
  Rig rig;
  // Declared after the rig, so it is destroyed first and opens before the rig stops the emitter.
  MakerGate gate(5);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(rig.emitter.Start(gate.Hold(Numbered), 20, 1000));
  ASSERT_TRUE(gate.WaitReached(10000));
  EXPECT_FALSE(rig.emitter.Start(Numbered, 1, 0)) << "one run at a time";
  // A timeout of 0 just asks for the state, without waiting.
  EXPECT_FALSE(rig.emitter.WaitDone(0));
  // Packets 0 to 4 are out, and number 5 is held before it is made.
  EXPECT_EQ(rig.emitter.Sent(), 5u);
  gate.Open();
  ASSERT_TRUE(rig.emitter.WaitDone(10000));
  // Packet 19 is due 19 ms after the start: the run cannot end before.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(19));
  EXPECT_EQ(rig.emitter.Sent(), 20u);
  ASSERT_TRUE(rig.collector.WaitFor(20));
  for (uint32_t i = 0; i < 20; ++i) EXPECT_EQ(rig.collector.At(i).payload[0], i) << "packet " << i;

  // One packet per second for a thousand seconds: once the first is in, the
  // run waits a second for the next, and stopping ends that wait.
  ASSERT_TRUE(rig.emitter.Start(Numbered, 1000, 1));
  // The first run left 20 records in the collector, so the 21st is the first one of this run.
  ASSERT_TRUE(rig.collector.WaitFor(21));
  rig.emitter.Stop();
  // Stop returns after the run has ended, so there is nothing left to wait for.
  EXPECT_TRUE(rig.emitter.WaitDone(0));
  EXPECT_GE(rig.emitter.Sent(), 1u);
  EXPECT_LT(rig.emitter.Sent(), 1000u);
}

// Readers walk the ring from two threads and another thread clears it while
// the modem sends: every record a reader gets is whole.
TEST(IRecSim, ReadersAndTheWriterRunConcurrently) {
  Rig rig;
  rig.irec->DisablePacketNumbers();
  constexpr uint32_t kPackets = 3000;
  constexpr uint32_t kBurst = 300;
  std::atomic<bool> done{false};
  std::atomic<uint32_t> torn{0}, seen{0};
  // Checks what the packet maker below ties together: the originator equals the payload size, and
  // each byte equals the low 8 bits of the network id, which itself runs up to 2999.
  auto reader = [&](uint32_t which) {
    while (!done) {
      rig.irec->BeginRead(which);
      while (const RxPacketRecord* r = rig.irec->NextRecord(which)) {
        bool whole = r->payloadSize == r->originator && r->payload[r->payloadSize] == 0;
        for (uint16_t k = 0; whole && k < r->payloadSize; ++k)
          whole = r->payload[k] == (r->netId & 0xFF);
        if (!whole) ++torn;
        ++seen;
      }
    }
  };
  std::thread r0(reader, 0u), r1(reader, 1u);
  std::thread clearer([&] {
    for (int i = 0; !done; ++i) {
      // The clear empties the ring in the middle of a walk or a burst. It does not affect the
      // collector, so the bursts can still count their packets.
      if (i % 20 == 0) rig.irec->Clear();
      uint32_t packets = 0, bits = 0;
      rig.irec->FreezeStatistics(packets, bits);
      rig.irec->ResumeStatistics();
      std::this_thread::yield();
    }
  });
  // Bursts smaller than the command layer's block pool: nothing can be lost
  // however slowly the engine runs.
  bool all = true;
  // Ten bursts of 300. A failed burst ends the loop early, but `done` is still set below, so the
  // threads can be joined and the failure is reported with its counters.
  for (uint32_t burst = 0; burst < kPackets / kBurst && all; ++burst) {
    all = rig.Burst(kBurst, [burst](uint32_t n) {
      const uint32_t i = burst * kBurst + n;
      SimRxPacket p;
      p.netId = static_cast<uint16_t>(i);
      p.payload.assign(20 + i % 300, static_cast<uint8_t>(i));
      p.originator = static_cast<uint16_t>(p.payload.size());
      return p;
    });
  }
  done = true;
  r0.join();
  r1.join();
  clearer.join();
  EXPECT_TRUE(all) << "records " << rig.collector.Count() << " out of blocks "
                   << rig.hcmd->GetCounters().outOfBlocks << " sent " << rig.emitter.Sent();
  EXPECT_EQ(torn, 0u);
  EXPECT_GT(seen, 0u);
}

}  // namespace
