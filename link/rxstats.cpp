#include "link/rxstats.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr uint8_t kNovar = 2;

// PHY of the Novar generation by bandwidth class: tones, symbol period (s)
// and bits per symbol with 16QAM for rate classes 0, 1 and 2.
struct Bandwidth {
  double tones;
  double symbolPeriod;
  double bitsPerSymbol[3];
};
constexpr Bandwidth kBandwidths[] = {
    {16, 0.00036, {234, 204.75, 87.75}},
    {10, 0.00072, {72, 54, 36}},
};

// Share of the base rate that a modulation code carries.
double ModulationFactor(uint8_t code) {
  switch (code) {
    case 1: return 0.9;
    case 4: return 0.5;
    case 5: return 0.9 / 2;
    case 7: return 0.9 / 4;
    case 8: return 0.9 / 8;
    case 9: return 0.9 / 16;
    case 10: return 0.9 / 32;
    case 11: case 16: return 0.9 / 64;
    case 12: case 17: return 0.9 / 128;
    case 13: case 18: return 0.9 / 256;
    case 14: case 19: return 0.9 / 512;
    case 15: case 20: return 0.9 / 1024;
    default: return 1;  // 0, 2, 3, 6 and above 20
  }
}

bool SameSerial(const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, kRxSerialSize) == 0; }

}  // namespace

double PhyRate(uint8_t chipGeneration, uint8_t bandwidthClass, uint8_t rateClass, uint32_t toneMap,
               uint8_t modulation) {
  if (chipGeneration != kNovar || bandwidthClass >= std::size(kBandwidths) || rateClass >= 3) return 0;
  const Bandwidth& bw = kBandwidths[bandwidthClass];
  const double base = bw.bitsPerSymbol[rateClass] / bw.symbolPeriod;
  return std::popcount(toneMap) * base * ModulationFactor(modulation) / bw.tones;
}

RxStatistics::RxStatistics()
    : overall_(std::make_unique<RxStatBlock>()), sources_(std::make_unique<RxSourceTable>()) {}

void RxStatistics::Clear() {
  *overall_ = RxStatBlock{};
  sources_->count = 0;
}

void RxStatistics::Freeze(uint32_t& packets, uint32_t& bits) {
  frozen_ = true;
  packets = overall_->packetsCounted;
  bits = overall_->bitsCounted;
}

void RxStatistics::SetWindowSize(uint8_t size) {
  window_ = std::clamp<uint8_t>(size, 1, static_cast<uint8_t>(kRxWindowMax));
}

void RxStatistics::Update(const RxPacketRecord& record, const RxStamp& stamp, uint8_t chipGeneration) {
  if (frozen_) return;
  if (RxStatBlock* source = FindOrAddSource(record)) UpdateBlock(*source, record, stamp, chipGeneration);
  UpdateBlock(*overall_, record, stamp, chipGeneration);
}

RxStatBlock* RxStatistics::FindOrAddSource(const RxPacketRecord& record) {
  // Packets of the inter-network services, and packets that carry the
  // originator's serial number, are told apart by that number; the others by
  // network id and originator. A block matches only a key of its own kind.
  const bool bySerial = record.service == kRxServiceInterNetBroadcast ||
                        record.service == kRxServiceInterNetUnicast || record.serialPresent == 1;
  for (uint32_t i = 0; i < sources_->count; ++i) {
    RxStatBlock& b = sources_->blocks[i];
    if (bySerial ? (b.keyKind == kKeySerial && SameSerial(b.keySerial, record.originSerial))
                 : (b.keyKind == kKeyNetIdOriginator && b.keyNetId == record.netId &&
                    b.keyOriginator == record.originator)) {
      return &b;
    }
  }
  if (sources_->count >= kRxMaxSources) return nullptr;  // counts only in the overall block
  RxStatBlock& b = sources_->blocks[sources_->count++];
  b = RxStatBlock{};
  if (bySerial) {
    b.keyKind = kKeySerial;
    std::memcpy(b.keySerial, record.originSerial, kRxSerialSize);
  } else {
    b.keyKind = kKeyNetIdOriginator;
    b.keyNetId = record.netId;
    b.keyOriginator = record.originator;
  }
  return &b;
}

void RxStatistics::UpdateBlock(RxStatBlock& b, const RxPacketRecord& record, const RxStamp& stamp,
                               uint8_t chipGeneration) const {
  ++b.total;
  switch (record.packetType & 0x0F) {
    case kKindMine: ++b.mine; break;
    case kKindImposter: ++b.imposter; break;
    case kKindBad: ++b.bad; break;
    case kKindRepeated:
      if (record.routedFlag != 0) {
        ++b.routed;
        if (record.routingResult < kRxRoutingResults) ++b.routingResults[record.routingResult];
      }
      ++b.other;
      break;
    default: ++b.other; break;
  }
  b.bitsCounted += record.payloadSize * 8u;
  ++b.packetsCounted;
  if (stamp.parsed) UpdateLatency(b, MsOfDayDiff(record.receptionTime.MsOfDay(), stamp.MsOfDay()));
  UpdateRates(b, record, chipGeneration);
}

void RxStatistics::UpdateLatency(RxStatBlock& b, uint32_t latency) const {
  // The running average is over the latency samples themselves (not over
  // the packets of kind 2), so it is defined for every kind of packet.
  ++b.latencySamples;
  if (b.latencySamples == 1) {
    b.minLatency = b.maxLatency = b.averageLatency = latency;
  } else {
    if (latency < b.minLatency) {
      b.minLatency = latency;
    } else if (latency > b.maxLatency) {
      b.maxLatency = latency;
    }
    const uint64_t n = b.latencySamples;
    b.averageLatency = static_cast<uint32_t>(((n - 1) * b.averageLatency + latency) / n);
  }
  b.lastLatency = latency;

  const uint8_t w = window_;
  if (b.latencyFill < w) {
    b.latencyWindow[b.latencyFill++] = latency;
    b.windowLatency = b.averageLatency;
  } else {
    if (b.latencyNext >= w) b.latencyNext = 0;  // the window was made smaller
    b.latencyWindow[b.latencyNext] = latency;
    b.latencyNext = static_cast<uint8_t>((b.latencyNext + 1) % w);
    uint64_t sum = 0;
    for (uint8_t i = 0; i < w; ++i) sum += b.latencyWindow[i];
    b.windowLatency = static_cast<uint32_t>(sum / w);
  }
}

void RxStatistics::UpdateRates(RxStatBlock& b, const RxPacketRecord& record, uint8_t chipGeneration) const {
  const uint32_t t = record.receptionTime.MsOfDay();
  if (b.rateStarted == 0) {
    // The first packet starts the clock and adds no bits.
    b.rateStarted = 1;
    b.firstTime = b.lastTime = t;
    return;
  }
  const uint32_t bits = record.payloadSize * 8u;
  b.bitsSinceFirst += bits;
  // A zero rate (other generations, empty tone map) adds no sample.
  const double rate = PhyRate(chipGeneration, bandwidth_class_, rate_class_, record.toneMap, record.modulation);
  if (rate > 0) {
    b.inverseRateSum += 1 / rate;
    ++b.rateSamples;
  }
  b.averagePhyRate = b.rateSamples > 0 ? b.rateSamples / b.inverseRateSum : 0;
  // No time has passed at 0 ms: the rate keeps its last value.
  const uint32_t sinceFirst = MsOfDayDiff(t, b.firstTime);
  if (sinceFirst > 0) b.bitRate = b.bitsSinceFirst / sinceFirst * 1000;
  b.bitRateCopy = b.bitRate;

  const uint8_t w = window_;
  if (b.rateFill < w) {
    b.windowBitRate = b.bitRate;
    b.windowPhyRate = b.averagePhyRate;
    const uint8_t i = b.rateFill++;
    b.windowStartTimes[i] = b.lastTime;
    b.windowToneMaps[i] = record.toneMap;
    b.windowModulations[i] = record.modulation;
    b.windowBits[i] = bits;
  } else {
    if (b.rateNext >= w) b.rateNext = 0;  // the window was made smaller
    const uint8_t i = b.rateNext++;
    b.windowStartTimes[i] = b.lastTime;
    b.windowToneMaps[i] = record.toneMap;
    b.windowModulations[i] = record.modulation;
    b.windowBits[i] = bits;
    if (b.rateNext >= w) b.rateNext = 0;
    // The entry at `next` is now the oldest: the window spans from its start.
    const uint32_t span = MsOfDayDiff(t, static_cast<uint32_t>(b.windowStartTimes[b.rateNext]));
    uint64_t windowBits = 0;
    double inverseSum = 0;
    uint32_t rated = 0;
    for (uint8_t k = 0; k < w; ++k) {
      windowBits += b.windowBits[k];
      const double r = PhyRate(chipGeneration, bandwidth_class_, rate_class_, b.windowToneMaps[k],
                               b.windowModulations[k]);
      if (r > 0) {
        inverseSum += 1 / r;
        ++rated;
      }
    }
    if (span > 0) b.windowBitRate = static_cast<double>(windowBits) / span * 1000;
    b.windowPhyRate = rated > 0 ? rated / inverseSum : 0;
  }
  b.lastTime = t;
}
