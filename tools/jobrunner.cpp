/*
 * Waits out a time on a condition variable that nobody notifies, so only a stop request ends it
 * early.
 */
#include "tools/jobrunner.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace emb {

bool SleepFor(uint32_t ms, std::stop_token stop) {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  cv.wait_for(lock, stop, std::chrono::milliseconds(ms), [] { return false; });
  return !stop.stop_requested();
}

}  // namespace emb
