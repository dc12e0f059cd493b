// Session statistics: the transmit engine's per-packet time stamps matched
// with the reception time stamps, packet by packet, giving per-packet times,
// latency figures and the loss of one test session. A pure function over
// the two tables; the dialog (DlgSessionStatistics) shows its result.
//
// Matching: each used Tx record (handle not 65535), in table order, looks
// for the first Rx record with its packet number, in the order given. The
// latency is the Rx time of day minus the Tx time of day, taken over
// midnight when the Rx time is the smaller (a session never lasts a day).
// A latency at or above the limit does not count as received.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/htx.h"
#include "link/rxrecord.h"

struct SessionStatsRow {
  std::string packet;       // "Packet #"
  std::string txTime;       // "Tx Time"
  std::string rxTime;       // "Rx Time"
  std::string latency;      // "Latency"
  std::string hostTxTime;   // "Host Tx Time"
  std::string acceptedTime; // "Accepted Time"
  std::string resultTime;   // "Tx Result Time"
};

struct SessionStatsResult {
  std::vector<SessionStatsRow> rows;
  uint32_t samples = 0;
  uint32_t maxMs = 0, minMs = 0, averageMs = 0;
  uint32_t rxCount = 0, txCount = 0;
  // The result fields as shown; empty when there is nothing to show.
  std::string maxText, minText, averageText, rxText, txText, lostText;
};

inline constexpr uint16_t kEmptyTxHandle = 65535;

// `limitMs`: latencies at or above it are not counted (nullopt: no limit).
SessionStatsResult ComputeSessionStatistics(const std::vector<TxTimestampRecord>& tx,
                                            const std::vector<RxTimestampRecord>& rx,
                                            std::optional<uint32_t> limitMs);

// The ._tx and ._rx files: 1000 little-endian records each. nullopt unless
// `bytes` holds at least the whole table (of a longer one the rest is ignored).
std::optional<std::vector<TxTimestampRecord>> DecodeTxTimestampFile(const std::vector<uint8_t>& bytes);
std::optional<std::vector<RxTimestampRecord>> DecodeRxTimestampFile(const std::vector<uint8_t>& bytes);
