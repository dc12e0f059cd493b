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

bool JobRunner::Start(Work work, Done done) {
  if (busy_.exchange(true)) return false;
  if (thread_.joinable()) thread_.join();  // the thread of a finished job
  thread_ = std::jthread([this, work = std::move(work), done = std::move(done)](std::stop_token stop) {
    const bool ok = work(stop);
    poster_.Post([this, ok, done] {
      busy_.store(false);
      if (done) done(ok);
    });
  });
  return true;
}

void JobRunner::Stop() {
  if (thread_.joinable()) {
    thread_.request_stop();
    thread_.join();
  }
}

}  // namespace emb
