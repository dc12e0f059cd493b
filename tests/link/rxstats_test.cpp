/*
 * Feeds hand-built packet records to an RxStatistics object and checks the counters, latencies,
 * bit rates, PHY rates and per-source blocks it derives from them. Most tests go through Count,
 * which fills one shared record and hands it to Update; results are read back through Overall()
 * and Sources(). Record fields that Count does not set keep their value between calls, and the
 * statistics build up over a test, so an expected value depends on the packets before it. PhyRate
 * is a free function and is tested with no statistics object.
 */
#include "link/rxstats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

RxTime At(uint16_t h, uint16_t m, uint16_t s, uint16_t ms) {
  RxTime t;
  t.hour = h;
  t.minute = m;
  t.second = s;
  t.milliseconds = ms;
  return t;
}

// Splits a millisecond of the day into clock fields: 43200010 becomes 12:00:00.010. Nothing wraps
// here, so 86400000 would give hour 24; callers stay below one day.
RxTime AtMs(uint32_t msOfDay) {
  return At(static_cast<uint16_t>(msOfDay / 3600000), static_cast<uint16_t>(msOfDay / 60000 % 60),
            static_cast<uint16_t>(msOfDay / 1000 % 60), static_cast<uint16_t>(msOfDay % 1000));
}

// The leading true marks the stamp as present. The default RxStamp{} that Count passes stands for
// a packet without one.
RxStamp Stamp(uint16_t h, uint16_t m, uint16_t s, uint16_t ms) { return RxStamp{true, h, m, s, ms}; }

// One statistics object and one record to feed it.
class RxStatsFixture : public ::testing::Test {
 protected:
  // Counts a packet of `kind` from (net id 1, originator `from`).
  void Count(uint8_t kind, uint32_t msOfDay = 0, uint16_t payload = 0, uint16_t from = 7,
             RxStamp stamp = RxStamp{}) {
    // Routing flag, tone map, modulation and the remaining fields are left as the test last set
    // them, which is how they reach Update.
    rec_->packetType = kind;
    rec_->netId = 1;
    rec_->originator = from;
    rec_->payloadSize = payload;
    rec_->receptionTime = AtMs(msOfDay);
    stats_.Update(*rec_, stamp, generation_);
  }

  RxStatistics stats_;
  std::unique_ptr<RxPacketRecord> rec_ = std::make_unique<RxPacketRecord>();
  // Generation 2 is the one the tests expect to have a PHY rate; a test changes this member to try
  // another.
  uint8_t generation_ = 2;
};

TEST_F(RxStatsFixture, PacketKindsLandInTheirCounters) {
  const struct {
    uint8_t type;
    uint16_t routed, result;
    uint32_t mine, other, routedCount, bad, imposter;
    int resultIndex;  // routing-result counter raised, -1 none
  } cases[] = {
      {0x02, 0, 0, 1, 0, 0, 0, 0, -1},
      {0x04, 0, 0, 0, 0, 0, 0, 1, -1},
      {0x05, 0, 0, 0, 0, 0, 1, 0, -1},
      {0x03, 1, 2, 0, 1, 1, 0, 0, 2},   // repeated and routed: Routed, result 2 and Other
      {0x93, 1, 4, 0, 1, 1, 0, 0, 4},   // only the low four bits give the kind
      {0x03, 0, 2, 0, 1, 0, 0, 0, -1},  // repeated, not routed
      {0x03, 1, 5, 0, 1, 1, 0, 0, -1},  // unknown routing result
      {0x00, 0, 0, 0, 1, 0, 0, 0, -1},
      {0x0F, 0, 0, 0, 1, 0, 0, 0, -1},
  };
  for (const auto& c : cases) {
    // The uint8_t is cast to int because a stream would print it as a character.
    SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " result " << c.result);
    // Clearing per case keeps the counts at 0 or 1 and makes this case's source the first one, so
    // it sits in blocks[0].
    stats_.Clear();
    rec_->routedFlag = c.routed;
    rec_->routingResult = c.result;
    Count(c.type);
    // One packet has to be counted twice, in the overall block and in its source's block, with the
    // same outcome.
    for (const RxStatBlock* b : {&stats_.Overall(), &stats_.Sources().blocks[0]}) {
      EXPECT_EQ(b->total, 1u);
      EXPECT_EQ(b->mine, c.mine);
      EXPECT_EQ(b->other, c.other);
      EXPECT_EQ(b->routed, c.routedCount);
      EXPECT_EQ(b->bad, c.bad);
      EXPECT_EQ(b->imposter, c.imposter);
      // There are five result counters, so result 5 in the table raises Routed and Other but none
      // of these.
      for (int i = 0; i < 5; ++i) EXPECT_EQ(b->routingResults[i], i == c.resultIndex ? 1u : 0u) << i;
    }
  }
}

TEST_F(RxStatsFixture, LatencyAverageAndWindowOverThreePackets) {
  stats_.SetWindowSize(3);
  const uint32_t latencies[] = {10, 20, 30, 40};
  const uint32_t average[] = {10, 15, 20, 25};
  const uint32_t window[] = {10, 15, 20, 30};
  // The fourth packet separates the two figures: the average is (10+20+30+40)/4 = 25, while the
  // window has dropped the 10 and gives (20+30+40)/3 = 30.
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    Count(kKindMine, 12 * 3600000 + latencies[i], 0, 7, Stamp(12, 0, 0, 0));
    const RxStatBlock& b = stats_.Overall();
    EXPECT_EQ(b.lastLatency, latencies[i]);
    EXPECT_EQ(b.averageLatency, average[i]);
    EXPECT_EQ(b.windowLatency, window[i]);
    EXPECT_EQ(b.minLatency, 10u);
    // The latencies rise from packet to packet, so the newest is also the largest and the minimum
    // stays at the first, 10.
    EXPECT_EQ(b.maxLatency, latencies[i]);
  }
}

// The latencies are 1010-1000 = 10 and 1030-1000 = 30, average 20, although the mine counter is 0.
// The divisor therefore has to be the number of stamped packets and not that counter.
TEST_F(RxStatsFixture, StampedPacketsOfOtherKindsAverageWithoutDividingByZero) {
  Count(0, 1010, 0, 7, Stamp(0, 0, 1, 0));
  Count(kKindImposter, 1030, 0, 7, Stamp(0, 0, 1, 0));
  EXPECT_EQ(stats_.Overall().mine, 0u);
  EXPECT_EQ(stats_.Overall().averageLatency, 20u);
}

// The reception time is numerically smaller than the stamp: 100 ms up to midnight plus 100 ms
// after it make 200, where a plain subtraction would go negative.
TEST_F(RxStatsFixture, LatencyAcrossMidnight) {
  Count(kKindMine, 100, 0, 7, Stamp(23, 59, 59, 900));
  EXPECT_EQ(stats_.Overall().lastLatency, 200u);
}

TEST_F(RxStatsFixture, UnstampedPacketsLeaveTheLatencyAlone) {
  Count(kKindMine, 5000);
  // A fill of 0 shows that no entry was put into the latency window, not merely that a zero was
  // stored there.
  EXPECT_EQ(stats_.Overall().latencyFill, 0);
  EXPECT_EQ(stats_.Overall().lastLatency, 0u);
}

TEST_F(RxStatsFixture, BitRatesSinceFirstAndOverTheWindow) {
  stats_.SetWindowSize(2);
  const struct {
    uint32_t t;
    uint16_t payload;
    double bitRate, windowBitRate;
  } steps[] = {
      {1000, 100, 0, 0},          // starts the clock, adds no bits to the rate
      {1500, 100, 1600, 1600},    // 800 bits in 500 ms
      {2000, 50, 1200, 1200},     // 1200 bits in 1000 ms; window still filling
      {2100, 100, 2000.0 / 1100 * 1000, 2000},  // window: 400 + 800 bits since 1500 ms
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.t);
    // In the last step the overall rate covers 800+400+800 = 2000 bits in 1100 ms, and the window
    // of two covers 1200 bits in the 600 ms since 1500.
    Count(kKindMine, s.t, s.payload);
    EXPECT_DOUBLE_EQ(stats_.Overall().bitRate, s.bitRate);
    EXPECT_DOUBLE_EQ(stats_.Overall().bitRateCopy, s.bitRate);
    EXPECT_DOUBLE_EQ(stats_.Overall().windowBitRate, s.windowBitRate);
  }
  // The bit counter does include the first packet, which the rate leaves out: 350 bytes are 2800
  // bits.
  EXPECT_EQ(stats_.Overall().bitsCounted, 2800u);
  EXPECT_EQ(stats_.Overall().packetsCounted, 4u);
}

// The packets are 500+500 = 1000 ms apart across midnight. The second carries 125 bytes, or 1000
// bits, hence 1000 bits per second; the 10 bytes of the first only start the clock.
TEST_F(RxStatsFixture, BitRateAcrossMidnight) {
  Count(kKindMine, kMsPerDay - 500, 10);
  Count(kKindMine, 500, 125);
  EXPECT_DOUBLE_EQ(stats_.Overall().bitRate, 1000);
}

TEST_F(RxStatsFixture, PacketsInTheSameMillisecondGiveNoInfiniteRate) {
  stats_.SetWindowSize(1);
  // With equal times the elapsed time is 0 for the whole span and for the window, so a rate must
  // not be formed by dividing by it; the overall rate stays 0.
  for (int i = 0; i < 4; ++i) Count(kKindMine, 3000, 100);
  EXPECT_TRUE(std::isfinite(stats_.Overall().bitRate));
  EXPECT_TRUE(std::isfinite(stats_.Overall().windowBitRate));
  EXPECT_EQ(stats_.Overall().bitRate, 0);
}

// The full rate of the first rows is 234 / 0.00036 = 650000. Code 4 halves it, and so does a map
// with 8 of 16 tones set. In the second bandwidth class ten tones give 36 / 0.00072 = 50000, times
// 0.9 is 45000.
TEST(RxPhyRate, RateByGenerationClassesToneMapAndModulation) {
  const struct {
    uint8_t generation, bandwidth, rateClass;
    uint32_t toneMap;
    uint8_t modulation;
    double expected;
  } cases[] = {
      {2, 0, 0, 0xFFFF, 4, 325000},              // half of 234 / 0.00036
      {2, 0, 0, 0xFFFF, 2, 650000},
      {2, 0, 0, 0x00FF, 0, 325000},              // half the tones
      {2, 0, 1, 0xFFFF, 21, 204.75 / 0.00036},   // codes above 20 carry the full rate
      {2, 1, 2, 0x03FF, 1, 45000},               // 10 tones, 36 / 0.00072 * 0.9
      {2, 1, 0, 0x03FF, 16, 100000 * 0.9 / 64},
      {2, 1, 0, 0x03FF, 20, 100000 * 0.9 / 1024},
      {1, 0, 0, 0xFFFF, 2, 0},                   // other generations: no PHY rate
      {0, 0, 0, 0xFFFF, 2, 0},
      {2, 2, 0, 0xFFFF, 2, 0},                   // unknown bandwidth class
      {2, 0, 3, 0xFFFF, 2, 0},                   // unknown rate class
      {2, 0, 0, 0, 2, 0},                        // empty tone map
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.generation) << "/" << int(c.bandwidth) << "/" << int(c.rateClass)
                                    << " map " << c.toneMap << " code " << int(c.modulation));
    // The divisors have no exact binary form, so the results are compared within a small
    // tolerance.
    EXPECT_NEAR(PhyRate(c.generation, c.bandwidth, c.rateClass, c.toneMap, c.modulation), c.expected, 1e-6);
  }
}

// The harmonic mean of 325000 and 650000 is about 433333; an arithmetic mean would give 487500. In
// the last step the window of two holds the 650000 packet and the one without a rate, so the
// 325000 has left it, while the overall average is unchanged.
TEST_F(RxStatsFixture, AveragePhyRateIsTheHarmonicMeanOfRatedPackets) {
  stats_.SetWindowSize(2);
  rec_->toneMap = 0xFFFF;
  const struct {
    uint8_t modulation;
    uint32_t toneMap;
    double average, window;
  } steps[] = {
      {4, 0xFFFF, 0, 0},             // first packet: no rate
      {4, 0xFFFF, 325000, 325000},
      {2, 0xFFFF, 2 / (1 / 325000.0 + 1 / 650000.0), 2 / (1 / 325000.0 + 1 / 650000.0)},
      {2, 0x0000, 2 / (1 / 325000.0 + 1 / 650000.0), 650000},  // empty map: window keeps the rated entry
  };
  uint32_t t = 1000;
  for (const auto& s : steps) {
    SCOPED_TRACE(t);
    rec_->modulation = s.modulation;
    rec_->toneMap = s.toneMap;
    Count(kKindMine, t += 100, 10);
    EXPECT_NEAR(stats_.Overall().averagePhyRate, s.average, 1e-6);
    EXPECT_NEAR(stats_.Overall().windowPhyRate, s.window, 1e-6);
  }
}

TEST_F(RxStatsFixture, OtherGenerationsGiveZeroPhyRates) {
  generation_ = 1;
  // A full tone map makes the generation the only reason for a zero rate.
  rec_->toneMap = 0xFFFF;
  for (uint32_t t = 0; t < 30; ++t) Count(kKindMine, 1000 + t * 10, 10);
  EXPECT_EQ(stats_.Overall().averagePhyRate, 0);
  EXPECT_EQ(stats_.Overall().windowPhyRate, 0);
}

TEST_F(RxStatsFixture, SourceTableHoldsTwoHundredSources) {
  // Source 201 finds the table full. Its two packets are missing from the blocks (200 + 1 for
  // source 5 = 201) but are in the overall total of 203.
  for (uint16_t from = 1; from <= 201; ++from) Count(kKindMine, 0, 0, from);
  Count(kKindMine, 0, 0, 5);    // known source: found again
  Count(kKindMine, 0, 0, 201);  // still no room
  const RxSourceTable& t = stats_.Sources();
  // The assertion ends the test before the loop can index by an unexpected count.
  ASSERT_EQ(t.count, 200u);
  uint32_t sum = 0;
  for (uint32_t i = 0; i < t.count; ++i) {
    // Blocks are in order of first arrival, so originator 5 is in blocks[4].
    EXPECT_EQ(t.blocks[i].keyOriginator, i + 1);
    sum += t.blocks[i].total;
  }
  EXPECT_EQ(t.blocks[4].total, 2u);
  EXPECT_EQ(sum, 201u);
  EXPECT_EQ(stats_.Overall().total, 203u);
}

TEST_F(RxStatsFixture, SourcesAreKeyedBySerialOrByNetIdAndOriginator) {
  const uint8_t serialA[16] = {1, 2, 3};
  const auto countFrom = [&](uint8_t service, uint8_t present, const uint8_t* serial, uint16_t net,
                             uint16_t originator) {
    rec_->service = service;
    rec_->serialPresent = present;
    // Copies a fixed 16 bytes, so the array passed in must be at least that long.
    std::memcpy(rec_->originSerial, serial, 16);
    rec_->packetType = kKindMine;
    rec_->netId = net;
    rec_->originator = originator;
    stats_.Update(*rec_, RxStamp{}, 2);
  };
  const uint8_t zero[16] = {};
  countFrom(13, 1, serialA, 0xFFFF, 0xFFFF);  // inter-network: by serial
  countFrom(10, 1, serialA, 3, 0);            // serial present: the same source
  countFrom(10, 0, zero, 0, 0);               // net id 0, originator 0: not the serial-keyed block
  countFrom(16, 1, zero, 0xFFFF, 0xFFFF);     // zero serial: not the block of net id 0, originator 0
  countFrom(10, 0, serialA, 0, 0);            // no serial: keyed by net id and originator
  const RxSourceTable& t = stats_.Sources();
  ASSERT_EQ(t.count, 3u);
  // Block 0 takes the first two calls, block 1 the third and fifth, block 2 the fourth. The fifth
  // call does carry serialA, but with serialPresent 0 it is not used as the key.
  EXPECT_EQ(t.blocks[0].keyKind, kKeySerial);
  EXPECT_EQ(t.blocks[0].total, 2u);
  EXPECT_EQ(t.blocks[1].keyKind, kKeyNetIdOriginator);
  EXPECT_EQ(t.blocks[1].total, 2u);
  EXPECT_EQ(t.blocks[2].keyKind, kKeySerial);
  EXPECT_EQ(t.blocks[2].total, 1u);
}

TEST_F(RxStatsFixture, FrozenStatisticsStayFrozen) {
  Count(kKindMine, 1000, 10, 1);
  Count(kKindMine, 2000, 20, 2);
  uint32_t packets = 0, bits = 0;
  stats_.Freeze(packets, bits);
  EXPECT_EQ(packets, 2u);
  // 10 and 20 bytes: 80 + 160 = 240 bits.
  EXPECT_EQ(bits, 240u);
  const auto overall = std::make_unique<RxStatBlock>(stats_.Overall());
  const auto sources = std::make_unique<RxSourceTable>(stats_.Sources());
  for (uint16_t i = 0; i < 5; ++i) Count(kKindMine, 3000 + i, 30, i, Stamp(0, 0, 1, 0));
  // Comparing raw bytes also catches a change in a field that no test here names.
  EXPECT_EQ(std::memcmp(overall.get(), &stats_.Overall(), sizeof(RxStatBlock)), 0);
  EXPECT_EQ(std::memcmp(sources.get(), &stats_.Sources(), sizeof(RxSourceTable)), 0);
  stats_.Resume();
  Count(kKindMine, 4000, 30, 1);
  // Two packets before the freeze and one after it: the five sent while frozen are dropped, not
  // held back for later.
  EXPECT_EQ(stats_.Overall().total, 3u);
}

TEST_F(RxStatsFixture, ClearingZeroesAndReusedSourceBlocksStartEmpty) {
  for (uint16_t from = 1; from <= 3; ++from) Count(kKindImposter, 1000 * from, 50, from, Stamp(0, 0, 0, 0));
  stats_.Clear();
  EXPECT_EQ(stats_.Sources().count, 0u);
  EXPECT_EQ(stats_.Overall().total, 0u);
  EXPECT_EQ(stats_.Overall().rateStarted, 0u);
  // Originator 9 gets blocks[0], which held originator 1 before the clear, so its old imposter,
  // latency and time values would show up here if they had survived.
  Count(kKindMine, 9000, 0, 9);
  const RxStatBlock& b = stats_.Sources().blocks[0];
  EXPECT_EQ(b.keyOriginator, 9);
  EXPECT_EQ(b.total, 1u);
  EXPECT_EQ(b.imposter, 0u);
  EXPECT_EQ(b.latencyFill, 0);
  EXPECT_EQ(b.firstTime, 9000u);
}

TEST_F(RxStatsFixture, WindowSizeIsClampedAndShrinkingKeepsInsideTheWindow) {
  stats_.SetWindowSize(0);
  EXPECT_EQ(stats_.WindowSize(), 1);
  stats_.SetWindowSize(250);
  EXPECT_EQ(stats_.WindowSize(), 100);

  stats_.SetWindowSize(5);
  // Seven packets overfill the window of five, so the shrink to one happens on a window that has
  // already wrapped.
  for (uint32_t i = 0; i < 7; ++i) Count(kKindMine, 1000 + 100 * i, 10, 7, Stamp(0, 0, 1, 0));
  stats_.SetWindowSize(1);
  Count(kKindMine, 2000 + 77, 10, 7, Stamp(0, 0, 2, 0));
  const RxStatBlock& b = stats_.Overall();
  EXPECT_EQ(b.windowLatency, 77u);      // a window of one is the last latency
  // The next-slot indices must fall back inside the smaller window; one kept from the window of
  // five would point past its only slot.
  EXPECT_LT(b.latencyNext, 1);
  EXPECT_LT(b.rateNext, 1);
  // The previous packet came at 1000 + 600 = 1600 ms, and 2077 - 1600 = 477 ms.
  EXPECT_DOUBLE_EQ(b.windowBitRate, 80.0 / 477 * 1000);  // 80 bits since the previous packet
}

}  // namespace
