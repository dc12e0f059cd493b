// ZvlCommands: one worker that runs a window's modem commands in the order
// asked, off the GUI thread. Stop (also the destructor) ends it after the
// command in hand; commands still queued are dropped.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/jos.h"

class ZvlCommands {
 public:
  explicit ZvlCommands(const char* name) : name_(name) {}
  ~ZvlCommands() { Stop(); }
  ZvlCommands(const ZvlCommands&) = delete;
  ZvlCommands& operator=(const ZvlCommands&) = delete;

  void Run(std::function<void()> command) {
    {
      std::lock_guard guard(mutex_);
      if (stopped_) return;
      queue_.push_back(std::move(command));
      if (!thread_.Running()) thread_.Start([this](std::stop_token st) { Loop(st); }, JosPriority::Normal, name_);
    }
    wake_.notify_all();
  }
  void Stop() {
    {
      std::lock_guard guard(mutex_);
      stopped_ = true;
      queue_.clear();
    }
    thread_.Stop();
  }

 private:
  void Loop(std::stop_token stop) {
    while (true) {
      std::function<void()> command;
      {
        std::unique_lock lock(mutex_);
        if (!wake_.wait(lock, stop, [this] { return !queue_.empty(); })) return;
        command = std::move(queue_.front());
        queue_.pop_front();
      }
      command();
    }
  }

  const char* name_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<std::function<void()>> queue_;
  bool stopped_ = false;
  jos_thread_c thread_;
};
