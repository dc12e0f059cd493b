// Collector of the records the reception engine hands its packet hook,
// shared by the engine tests against the simulated modem (fake port, pty).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "link/rxrecord.h"

// Copies every record a packet hook gets; tests wait (bounded) for a count.
class RecordCollector {
 public:
  static void Take(void* ctx, const RxPacketRecord* r) {
    auto* self = static_cast<RecordCollector*>(ctx);
    {
      std::lock_guard guard(self->mutex_);
      self->records_.push_back(*r);
    }
    self->changed_.notify_all();
  }
  bool WaitFor(std::size_t count, uint32_t ms = 10000) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(ms),
                             [&] { return records_.size() >= count; });
  }
  std::size_t Count() {
    std::lock_guard guard(mutex_);
    return records_.size();
  }
  RxPacketRecord At(std::size_t i) {
    std::lock_guard guard(mutex_);
    return records_.at(i);
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<RxPacketRecord> records_;
};
