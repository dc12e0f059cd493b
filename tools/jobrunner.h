// JobRunner: one background job of a window at a time, with a result.
//
// A ui::DialogWorker whose work returns success or failure: the window
// starts a job on the GUI thread (busy from that moment; a job started
// while another runs waits its turn, so windows check Busy first); the job runs
// on its own thread, never touches a control and posts its texts through
// Post; when it returns, `done` runs on the GUI thread with its result, and
// the runner is idle again. Stop asks the job to end (its stop token) and
// joins it; a job checks the token between its steps and in every wait.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "ui/dialogworker.h"

namespace emb {

// How jobs wait: the real clock, or a test's (which may not sleep at all).
// Returns false when the stop was requested.
using PauseFn = std::function<bool(uint32_t ms, std::stop_token stop)>;
bool SleepFor(uint32_t ms, std::stop_token stop);

class JobRunner {
 public:
  using Work = std::function<bool(std::stop_token stop)>;
  using Done = std::function<void(bool ok)>;

  explicit JobRunner(ui::Ui& ui) : worker_(ui) {}

  bool Busy() const { return worker_.Busy(); }
  // GUI thread. Started while a job runs, the job waits its turn.
  bool Start(Work work, Done done) {
    auto ok = std::make_shared<bool>(false);
    return worker_.Start([ok, work = std::move(work)](std::stop_token stop) { *ok = work(stop); },
                         [ok, done = std::move(done)] {
                           if (done) done(*ok);
                         });
  }
  // Any thread: runs `fn` on the GUI thread unless the runner is gone.
  void Post(std::function<void()> fn) { worker_.Post(std::move(fn)); }
  // As Post; only the newest pending closure under `key` runs (progress).
  void PostCoalesced(const std::string& key, std::function<void()> fn) {
    worker_.PostCoalesced(key, std::move(fn));
  }
  // GUI thread: asks the job to end and waits for its thread.
  void Stop() { worker_.Stop(); }

 private:
  ui::DialogWorker worker_;
};

}  // namespace emb
