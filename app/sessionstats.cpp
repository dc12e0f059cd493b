/*
 * Matches transmit and receive time stamps by packet number and sums up the latency and loss of a
 * session. The two decoders turn file bytes into record tables, and ComputeSessionStatistics walks
 * such tables once per used Tx record, filling one row each and updating the totals on the way.
 * The summary texts are made at the end, from the final totals.
 */
#include "app/sessionstats.h"

#include <cstdio>

#include "link/lebytes.h"

namespace {

constexpr uint16_t kNotSet = 65535;
constexpr std::size_t kTxRecordSize = sizeof(TxTimestampRecord);  // 72 bytes
constexpr std::size_t kTxRecords = TxTimestampTable::kRecords;
constexpr std::size_t kRxRecords = 1000;

std::string TimeText(const CalendarTime& t) {
  // A day of 65535 marks a time that was not recorded.
  if (t.day == kNotSet) return "N/A";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02u:%02u:%02u.%03u", t.hour, t.minute, t.second, t.milliseconds);
  return buf;
}

std::string Ms(uint32_t v) { return std::to_string(v) + " mSec"; }

CalendarTime DecodeTime(const uint8_t* p) {
  CalendarTime t;
  uint16_t* fields[] = {&t.year, &t.month, &t.dayOfWeek, &t.day, &t.hour, &t.minute, &t.second, &t.milliseconds};
  // The eight 16-bit fields lie in the order of the pointer list, 16 bytes in all, so that order
  // must follow the file layout.
  for (std::size_t i = 0; i < 8; ++i) *fields[i] = le::Get16(p + 2 * i);
  return t;
}

}  // namespace

SessionStatsResult ComputeSessionStatistics(const std::vector<TxTimestampRecord>& tx,
                                            const std::vector<RxTimestampRecord>& rx,
                                            std::optional<uint32_t> limitMs) {
  SessionStatsResult out;
  uint64_t sum = 0;
  for (const TxTimestampRecord& t : tx) {
    if (t.sessionId == kEmptyTxHandle) continue;
    ++out.txCount;
    SessionStatsRow row{std::to_string(t.packetNumber), TimeText(t.report), "N/A", "N/A",
                        TimeText(t.sent), TimeText(t.accepted), TimeText(t.result)};
    const RxTimestampRecord* match = nullptr;
    // The first match wins and is not used up: later Rx duplicates are ignored, and two Tx records
    // with the same number can both match it.
    for (const auto& r : rx) {
      if (r.packetNumber == t.packetNumber) {
        match = &r;
        break;
      }
    }
    if (match != nullptr) {
      ++out.rxCount;
      row.rxTime = TimeText(match->receptionTime);
      // Without a Tx report time the packet still counts as received, but adds no latency sample.
      if (t.report.hour != kNotSet) {
        const uint32_t latency = MsOfDayDiff(match->receptionTime.MsOfDay(), t.report.MsOfDay());
        // With a limit of 500, a latency of 499 is counted and 500 is not; the else branch then
        // takes back the reception counted above, so the packet ends up as lost.
        if (!limitMs || latency < *limitMs) {
          ++out.samples;
          if (out.samples == 1) {
            out.maxMs = out.minMs = latency;
          } else {
            if (latency > out.maxMs) out.maxMs = latency;
            if (latency < out.minMs) out.minMs = latency;
          }
          sum += latency;  // 64 bits: a thousand latencies of a day do not wrap
          // Whole milliseconds, rounded down: 10 and 15 average to 12.
          out.averageMs = static_cast<uint32_t>(sum / out.samples);
          row.latency = std::to_string(latency);
        } else {
          row.rxTime = "N/A";
          --out.rxCount;
        }
      }
    }
    out.rows.push_back(std::move(row));
  }
  if (out.samples > 0) {
    out.maxText = Ms(out.maxMs);
    out.minText = Ms(out.minMs);
    out.averageText = Ms(out.averageMs);
  }
  // Keeps the percentage from dividing by zero. With 40 sent and 38 received the text is "2
  // (5.00%)".
  if (out.txCount > 0) {
    // Cannot wrap, since each Tx record adds at most one to rxCount.
    const uint32_t lost = out.txCount - out.rxCount;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%u (%2.2f%c)", lost, 100.0 * lost / out.txCount, '%');
    out.rxText = std::to_string(out.rxCount);
    out.txText = std::to_string(out.txCount);
    out.lostText = buf;
  }
  return out;
}

std::optional<std::vector<TxTimestampRecord>> DecodeTxTimestampFile(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < kTxRecords * kTxRecordSize) return std::nullopt;
  std::vector<TxTimestampRecord> records(kTxRecords);
  for (std::size_t i = 0; i < kTxRecords; ++i) {
    const uint8_t* p = bytes.data() + i * kTxRecordSize;
    TxTimestampRecord& r = records[i];
    r.sessionId = le::Get16(p);
    r.reserved = le::Get16(p + 2);
    r.packetNumber = le::Get32(p + 4);
    // Four 16-byte times follow the 8-byte head, which makes up the 72 bytes of a record.
    r.sent = DecodeTime(p + 8);
    r.accepted = DecodeTime(p + 24);
    r.result = DecodeTime(p + 40);
    r.report = DecodeTime(p + 56);
  }
  return records;
}

std::optional<std::vector<RxTimestampRecord>> DecodeRxTimestampFile(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < kRxRecords * kRxTimestampRecordSize) return std::nullopt;
  std::vector<RxTimestampRecord> records(kRxRecords);
  for (std::size_t i = 0; i < kRxRecords; ++i) {
    const uint8_t* p = bytes.data() + i * kRxTimestampRecordSize;
    records[i].packetNumber = le::Get32(p);
    records[i].receptionTime = DecodeTime(p + 4);
  }
  return records;
}
