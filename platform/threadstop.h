// The stop request of the work a thread runs, for the waits deep below it.
//
// A worker's stop token reaches the waits it makes itself; a modem command
// made on its behalf waits inside the command layer, which has no token
// parameter. The worker's entry installs its token for the thread
// (ThreadStopScope); the command layer ends a wait and refuses further tries
// once CurrentThreadStop() is requested, so that closing a window never
// waits out a silent modem. jos_thread_c and ui::DialogWorker install the
// scope for every thread they start.
//
// Threads: the token is the calling thread's own (thread_local); scopes nest.
#pragma once

#include <optional>
#include <stop_token>

class ThreadStopScope {
 public:
  explicit ThreadStopScope(std::stop_token stop);
  ~ThreadStopScope();
  ThreadStopScope(const ThreadStopScope&) = delete;
  ThreadStopScope& operator=(const ThreadStopScope&) = delete;

 private:
  std::stop_token previous_;
};

// The token of the innermost scope on this thread (none: a token that is
// never requested).
std::stop_token CurrentThreadStop();

// A token requested as soon as `own` or the calling thread's stop
// (CurrentThreadStop) is: what a command layer passes to its waits. Lives
// on the stack of the call that waits.
class CallStop {
 public:
  explicit CallStop(std::stop_token own);
  CallStop(const CallStop&) = delete;
  CallStop& operator=(const CallStop&) = delete;
  std::stop_token Token() const { return token_; }
  bool Requested() const { return token_.stop_requested(); }

 private:
  struct Forward {
    std::stop_source* source;
    void operator()() const { source->request_stop(); }
  };
  std::stop_source source_{std::nostopstate};
  std::stop_token token_;
  std::optional<std::stop_callback<Forward>> own_, thread_;
};
