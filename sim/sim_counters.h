// The simulated modem's debug counters: the RAM counters (parameter table
// 11) and the non-volatile counters (table 10) as lists of chosen length,
// and the clear-counters command (type 2 op 13).
//
// Reads (type 2 op 2: table, u16 index, u16 count) of tables 10 and 11 are
// answered from the lists: status 1 and the words from the index on (at most
// count, little-endian), or status 0 when the index lies past the list's end.
// Reads of other tables go to the handler installed before. Op 13 sets every
// counter to 0 and answers 1.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "sim/simmodem.h"

namespace sim {

inline constexpr uint8_t kNvCounterTable = 10;
inline constexpr uint8_t kRamCounterTable = 11;

class SimCounters {
 public:
  void SetCounters(uint8_t table, std::vector<uint16_t> values);
  std::vector<uint16_t> Counters(uint8_t table) const;
  // The next `reads` reads of (table, index) are refused (status 0).
  void RefuseReads(uint8_t table, uint16_t index, uint32_t reads);
  uint32_t Clears() const;
  // Reads of (table, index) received, refused ones included.
  uint32_t ReadsOf(uint8_t table, uint16_t index) const;

 private:
  friend std::shared_ptr<SimCounters> AttachCounters(SimModem& modem);
  bool Owns(uint8_t table) const { return table == kNvCounterTable || table == kRamCounterTable; }
  SimReply Read(uint8_t table, uint16_t index, uint16_t count);
  SimReply Clear();

  mutable std::mutex mutex_;
  std::map<uint8_t, std::vector<uint16_t>> lists_;
  std::map<std::pair<uint8_t, uint16_t>, uint32_t> refusals_;
  std::map<std::pair<uint8_t, uint16_t>, uint32_t> reads_;
  uint32_t clears_ = 0;
};

// Installs the counters in `modem` (lists empty until set) and returns them;
// they live as long as the modem or the pointer.
std::shared_ptr<SimCounters> AttachCounters(SimModem& modem);

}  // namespace sim
