// DialogWorker: the one worker thread of a dialog, and the road of its
// results to the GUI thread.
//
// The GUI thread starts work with Start; the work runs with a stop token
// and reports through Post (closures run on the GUI thread, and never once
// the worker object is gone). When the work returns, `ended` runs on the GUI
// thread. Stop (GUI thread) requests a stop and joins: the work must pass
// the token to every wait and must never wait for the GUI thread. Modem
// commands the work makes see the token too (platform/threadstop.h): a
// command waiting for a silent modem ends at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "platform/threadstop.h"
#include "ui/form.h"
#include "ui/guiposter.h"
#include "ui/ui.h"

namespace ui {

class DialogWorker {
 public:
  explicit DialogWorker(Ui& ui) : poster_(ui) {}
  ~DialogWorker() { Stop(); }
  DialogWorker(const DialogWorker&) = delete;
  DialogWorker& operator=(const DialogWorker&) = delete;

  bool Busy() const { return running_.load(); }

  // GUI thread. False (nothing starts) while earlier work runs.
  bool Start(std::function<void(std::stop_token)> work, std::function<void()> ended = {}) {
    if (running_.load()) return false;
    if (thread_.joinable()) thread_.join();  // it has returned
    running_.store(true);
    const uint64_t run = ++runs_;
    thread_ = std::jthread([this, run, work = std::move(work), ended = std::move(ended)](std::stop_token stop) {
      {
        const ThreadStopScope scope(stop);  // modem commands of the work end at Stop
        work(stop);
      }
      // Busy until the GUI thread has taken the end: what the work posted
      // runs before, and a new start waits for it. The end of a stopped run
      // that a newer run has followed is dropped: the newer one ends itself.
      Post([this, run, ended] {
        if (run != runs_) return;
        running_.store(false);
        if (ended) ended();
      });
    });
    return true;
  }

  // GUI thread: the road of a window's modem command. The named controls of
  // `form` become unavailable, `command` runs on the worker, the closure it
  // returns (may be empty) runs on the GUI thread, and the controls come
  // back. False (nothing runs) while earlier work runs.
  using Command = std::function<std::function<void()>(std::stop_token)>;
  bool RunCommand(Form& form, std::vector<std::string> controls, Command command) {
    if (running_.load()) return false;
    for (const std::string& name : controls) form.Enable(name, false);
    return Start([this, command = std::move(command)](std::stop_token stop) {
      if (auto then = command(stop)) Post(std::move(then));
    }, [&form, controls = std::move(controls)] {
      for (const std::string& name : controls) form.Enable(name, true);
    });
  }

  // GUI thread: asks the work to stop and waits until it has returned.
  void Stop() {
    if (!thread_.joinable()) return;
    thread_.request_stop();
    thread_.join();
    running_.store(false);
  }

  // Any thread: runs `fn` on the GUI thread unless this object is gone.
  void Post(std::function<void()> fn) { poster_.Post(std::move(fn)); }
  // As Post; only the newest pending closure under `key` runs.
  void PostCoalesced(const std::string& key, std::function<void()> fn) {
    poster_.PostCoalesced(key, std::move(fn));
  }

 private:
  GuiPoster poster_;
  std::atomic<bool> running_{false};
  uint64_t runs_ = 0;  // GUI thread: runs started
  std::jthread thread_;
};

}  // namespace ui
