// Reception statistics: every received packet counts once into an overall
// block and once into the block of its source (up to 200 sources). A block
// counts packets by kind and routing result, measures the latency of
// time-stamped packets, and computes the received bit rate and the average
// PHY rate (Novar generation only), since the first packet and over a
// sliding window of the last W packets.
//
// Times are milliseconds of the day taken from the record's reception time,
// so a span or a latency that crosses midnight is counted on the next day.
// Not thread-safe: the reception engine updates on its indication thread and
// guards clearing and reading with its own locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "link/rxrecord.h"

inline constexpr std::size_t kRxWindowMax = 100;       // entries of each window
inline constexpr uint8_t kRxWindowDefault = 10;        // W after construction
inline constexpr std::size_t kRxMaxSources = 200;      // blocks of the source table
inline constexpr std::size_t kRxRoutingResults = 5;    // 0 okay .. 4 no hops

// Packet kinds (packet-type byte & 15).
enum RxPacketKind : uint8_t { kKindMine = 2, kKindRepeated = 3, kKindImposter = 4, kKindBad = 5 };
// Key kinds of a source block.
enum RxSourceKey : uint8_t { kKeyNetIdOriginator = 0, kKeySerial = 1 };

struct RxStatBlock {
  uint16_t keyNetId = 0;            // source key (key kind 0)
  uint16_t keyOriginator = 0;       // source key (key kind 0)
  uint32_t total = 0;               // packets counted
  uint32_t mine = 0;                // kind 2
  uint32_t other = 0;               // kinds 0, 1, 3 and 6 to 15
  uint32_t routed = 0;              // kind 3 with the routed flag set
  uint32_t bad = 0;                 // kind 5
  uint32_t imposter = 0;            // kind 4
  double bitRate = 0;               // bits per second since the first packet
  uint32_t routingResults[kRxRoutingResults] = {};  // routed packets by routing result
  uint8_t keySerial[kRxSerialSize] = {};            // source key (key kind 1)
  uint32_t rateStarted = 0;         // flag: first packet seen
  uint32_t firstTime = 0;           // ms of the day
  uint32_t lastTime = 0;            // ms of the day
  double bitsSinceFirst = 0;        // bits
  double inverseRateSum = 0;        // sum of 1 / PHY rate (s/bit), over non-zero rates
  uint32_t rateSamples = 0;         // non-zero PHY rates summed
  uint8_t keyKind = kKeyNetIdOriginator;
  uint32_t lastLatency = 0;         // ms
  uint32_t minLatency = 0;          // ms
  uint32_t maxLatency = 0;          // ms
  uint32_t averageLatency = 0;      // ms, over all latency samples
  uint32_t windowLatency = 0;       // ms, average over the latency window
  uint8_t latencyFill = 0;          // 0 to W
  uint8_t latencyNext = 0;          // next index of the latency window
  uint32_t latencyWindow[kRxWindowMax] = {};  // ms
  double bitRateCopy = 0;           // same value as bitRate
  double windowBitRate = 0;         // bits per second over the rate window
  double averagePhyRate = 0;        // bits per second
  double windowPhyRate = 0;         // bits per second, over the rate window
  uint8_t rateFill = 0;             // 0 to W
  uint8_t rateNext = 0;             // next index of the rate window
  uint32_t bitsCounted = 0;         // sum of payload size * 8
  uint32_t packetsCounted = 0;      // packets counted for the bits
  uint32_t windowBits[kRxWindowMax] = {};
  double windowStartTimes[kRxWindowMax] = {};   // ms of the day
  uint32_t windowToneMaps[kRxWindowMax] = {};
  uint8_t windowModulations[kRxWindowMax] = {};
  uint32_t latencySamples = 0;      // time-stamped packets counted into the latency
};

struct RxSourceTable {
  RxStatBlock blocks[kRxMaxSources];
  uint32_t count = 0;               // blocks in use, 0 to 200
};

// PHY rate in bits per second of a packet with tone-map word `toneMap` and
// modulation code `modulation`; 0 unless `chipGeneration` is 2 (Novar) and
// the bandwidth class (0 or 1) and rate class (0 to 2) are known.
double PhyRate(uint8_t chipGeneration, uint8_t bandwidthClass, uint8_t rateClass, uint32_t toneMap,
               uint8_t modulation);

class RxStatistics {
 public:
  RxStatistics();

  // Counts one stored record (nothing while frozen). `stamp` is the time
  // stamp read from its payload; `chipGeneration` selects the PHY rate.
  void Update(const RxPacketRecord& record, const RxStamp& stamp, uint8_t chipGeneration);

  // Source count 0 and the overall block zeroed; the freeze flag is kept.
  void Clear();
  // Freezes and returns the overall block's packets and bits counted.
  void Freeze(uint32_t& packets, uint32_t& bits);
  void Resume() { frozen_ = false; }
  bool Frozen() const { return frozen_; }

  // W, clamped to 1..100.
  void SetWindowSize(uint8_t size);
  uint8_t WindowSize() const { return window_; }

  void SetChipKind(uint8_t bandwidthClass, uint8_t rateClass) {
    bandwidth_class_ = bandwidthClass;
    rate_class_ = rateClass;
  }

  const RxStatBlock& Overall() const { return *overall_; }
  const RxSourceTable& Sources() const { return *sources_; }

 private:
  RxStatBlock* FindOrAddSource(const RxPacketRecord& record);
  void UpdateBlock(RxStatBlock& block, const RxPacketRecord& record, const RxStamp& stamp,
                   uint8_t chipGeneration) const;
  void UpdateLatency(RxStatBlock& block, uint32_t latency) const;
  void UpdateRates(RxStatBlock& block, const RxPacketRecord& record, uint8_t chipGeneration) const;

  // The source table is about half a megabyte: kept off the caller's stack.
  std::unique_ptr<RxStatBlock> overall_;
  std::unique_ptr<RxSourceTable> sources_;
  uint8_t window_ = kRxWindowDefault;
  bool frozen_ = false;
  uint8_t bandwidth_class_ = 0;
  uint8_t rate_class_ = 0;
};
