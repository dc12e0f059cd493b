// JobRunner: one background job of a window at a time.
//
// The window starts a job on the GUI thread; the runner marks itself busy
// there, before the thread exists, so a second click while the first job
// starts is refused (Start returns false). The job runs on its own thread
// and never touches a control: it posts its texts through Post. When it
// returns, `done` runs on the GUI thread with its result, and only then is
// the runner idle again.
//
// Stop asks the job to end (its stop token) and joins it; a job checks the
// token between its steps and in every wait (Pause). The destructor stops.
// Posts still queued when the runner goes are dropped.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <stop_token>
#include <thread>

#include "ui/guiposter.h"

namespace emb {

// How jobs wait: the real clock, or a test's (which may not sleep at all).
// Returns false when the stop was requested.
using PauseFn = std::function<bool(uint32_t ms, std::stop_token stop)>;
bool SleepFor(uint32_t ms, std::stop_token stop);

class JobRunner {
 public:
  using Work = std::function<bool(std::stop_token stop)>;
  using Done = std::function<void(bool ok)>;

  explicit JobRunner(ui::Ui& ui) : poster_(ui) {}
  ~JobRunner() { Stop(); }
  JobRunner(const JobRunner&) = delete;
  JobRunner& operator=(const JobRunner&) = delete;

  bool Busy() const { return busy_.load(); }
  // GUI thread. False (nothing started) while a job runs.
  bool Start(Work work, Done done);
  // Any thread: runs `fn` on the GUI thread unless the runner is gone.
  void Post(std::function<void()> fn) { poster_.Post(std::move(fn)); }
  // As Post; only the newest pending closure under `key` runs (progress).
  void PostCoalesced(const std::string& key, std::function<void()> fn) {
    poster_.PostCoalesced(key, std::move(fn));
  }
  // GUI thread: asks the job to end and waits for its thread.
  void Stop();

 private:
  GuiPoster poster_;
  std::atomic<bool> busy_{false};
  std::jthread thread_;
};

}  // namespace emb
