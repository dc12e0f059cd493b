// HDebug: a fixed array of 32-bit debug counters of the host link, read and
// cleared by the debug monitor tool. The main window's instance has 10.
//
// An index at or beyond the count is ignored: Increment does nothing and
// ReadAndClear returns 0. Safe from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

class HDebug {
 public:
  explicit HDebug(uint32_t count);
  HDebug(const HDebug&) = delete;
  HDebug& operator=(const HDebug&) = delete;

  // Adds 1 to counter i (wrapping at 2^32).
  void Increment(uint32_t i);
  // Counter i, which is then 0.
  uint32_t ReadAndClear(uint32_t i);
  uint32_t GetCount() const { return count_; }

 private:
  uint32_t count_;
  std::unique_ptr<std::atomic<uint32_t>[]> counters_;
};
