// DialogJobs: how many dialog workers of one GUI are busy (ui/dialogworker.h).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <stop_token>

namespace ui {

class Ui;

// DialogJobs: the busy dialog workers of one GUI, kept writes of closed
// windows included (their worker counts until its work has ended). Work
// that must not run beside a dialog's modem job waits until none is busy:
// the main window's configuration update after its port came back, which
// must never read or restart the modem under a page that reads or writes.
//
// One count per Ui, which owns it (Ui::Jobs). Threads: the workers count on
// the GUI thread, a standing loop's jobs on its own; WaitNone and Busy are
// any thread's, but WaitNone never the GUI thread's (the jobs end there).
class DialogJobs {
 public:
  // The count of `ui` (its Jobs).
  static DialogJobs& Of(const Ui& ui);

  // The workers busy now.
  std::size_t Busy() const {
    std::lock_guard guard(lock_);
    return busy_;
  }
  // True once no worker is busy; false when `stop` was requested first.
  bool WaitNone(std::stop_token stop) {
    std::unique_lock guard(lock_);
    return changed_.wait(guard, stop, [this] { return busy_ == 0; });
  }

  // Any thread: one job of a standing loop, counted while it lives.
  class Running {
   public:
    explicit Running(DialogJobs& jobs) : jobs_(jobs) { jobs_.Enter(); }
    ~Running() { jobs_.Leave(); }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

   private:
    DialogJobs& jobs_;
  };

  // A worker or a job became busy, or idle again.
  void Enter() {
    std::lock_guard guard(lock_);
    ++busy_;
  }
  void Leave() {
    {
      std::lock_guard guard(lock_);
      --busy_;
    }
    changed_.notify_all();
  }

 private:
  mutable std::mutex lock_;
  std::condition_variable_any changed_;
  std::size_t busy_ = 0;
};

}  // namespace ui
