// Operating-system layer of the link core: threads, signals, locks, sleep and
// heap allocation. Everything above this file goes through it instead of
// calling the thread or heap primitives directly.
//
//   signal  auto-reset event, created unsignalled: one Set releases exactly one
//           waiter (or the next thread to wait) and the signal clears itself.
//   lock    auto-reset event created signalled: not re-entrant and not owned
//           (any thread may release it). Take and release on one thread.
//   thread  started with a priority (best effort: a refused priority is not an
//           error). Threads never get killed: Stop() asks the thread to end,
//           wakes every wait that was given the thread's stop token, and joins.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

// Priorities, in the values the link core was designed with.
enum class JosPriority : int {
  BelowNormal = -1,
  Normal = 0,
  AboveNormal = 1,
  Highest = 2,
  TimeCritical = 15,
};

inline constexpr uint32_t kJosForever = 0xFFFFFFFFu;

// Auto-reset signal.
class jos_signal_c {
 public:
  jos_signal_c() = default;
  jos_signal_c(const jos_signal_c&) = delete;
  jos_signal_c& operator=(const jos_signal_c&) = delete;

  void Set();
  void Reset();
  // Waits up to `ms` milliseconds (kJosForever: no limit). True when the
  // signal came (and was consumed); false on time-out or when `stop` was
  // requested meanwhile.
  bool Wait(uint32_t ms, std::stop_token stop = {});

 private:
  std::mutex mutex_;
  std::condition_variable_any cv_;
  bool set_ = false;
};

// Non-owned, non-re-entrant lock. Satisfies BasicLockable, so it works with
// std::lock_guard and std::unique_lock. Waiting takers get it in the order
// they came: a thread that takes it again at once never passes one that
// waits, however often it asks.
class jos_lock_c {
 public:
  jos_lock_c() { waiting_.reserve(16); }
  jos_lock_c(const jos_lock_c&) = delete;
  jos_lock_c& operator=(const jos_lock_c&) = delete;

  void lock() { lock(std::stop_token{}); }
  // Takes the lock unless `stop` is requested first: true when taken.
  bool lock(std::stop_token stop);
  void unlock();
  // Takes it when it is free and nobody waits for it.
  bool try_lock();

 private:
  std::mutex mutex_;
  std::condition_variable_any cv_;
  bool free_ = true;
  uint64_t next_ = 0;
  std::vector<uint64_t> waiting_;  // the tickets of the waiting takers, in order
};

// A thread that stops cooperatively. The entry function receives a stop
// token; it must return soon after a stop is requested, and pass the token to
// every wait it makes (jos_signal_c::Wait, jwtbfque_c::WaitNotEmpty,
// jos_sleep) so that the request wakes it.
class jos_thread_c {
 public:
  using Entry = std::function<void(std::stop_token)>;

  jos_thread_c() = default;
  ~jos_thread_c();  // stops and joins
  jos_thread_c(const jos_thread_c&) = delete;
  jos_thread_c& operator=(const jos_thread_c&) = delete;

  // Starts the thread. False when it is already running or cannot be created.
  // `name` shows in debuggers (at most 15 characters are kept).
  bool Start(Entry entry, JosPriority priority = JosPriority::Normal,
             const std::string& name = {});
  // Requests a stop, runs `wake` (for waits the token cannot reach, such as a
  // blocking read), then joins. Calling it from the thread itself only
  // requests the stop. Safe to call when not running.
  void Stop(const std::function<void()>& wake = {});
  void RequestStop();
  bool Running() const { return thread_.joinable(); }
  bool IsCurrent() const;

 private:
  std::jthread thread_;
};

// Sleeps at least `ms` milliseconds; returns early (false) when `stop` is
// requested. True when the full time passed.
bool jos_sleep(uint32_t ms, std::stop_token stop = {});

void* jos_malloc(std::size_t size);
void jos_free(void* p);

// Best-effort priority of the calling thread.
void jos_set_current_priority(JosPriority priority);
