/*
 * Counts events in relaxed atomics; clearing is one exchange, so an increment racing with it lands
 * in this reading or the next.
 */
#include "link/hdebug.h"

HDebug::HDebug(uint32_t count) : count_(count), counters_(new std::atomic<uint32_t>[count]) {
  for (uint32_t i = 0; i < count_; ++i) counters_[i].store(0, std::memory_order_relaxed);
}

void HDebug::Increment(uint32_t i) {
  if (i < count_) counters_[i].fetch_add(1, std::memory_order_relaxed);
}

uint32_t HDebug::ReadAndClear(uint32_t i) {
  if (i >= count_) return 0;
  return counters_[i].exchange(0, std::memory_order_relaxed);
}
