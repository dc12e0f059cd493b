/*
 * Builds signals, a fair lock, threads and sleep on the standard library's stop tokens. Signal and
 * lock each guard plain flags with a mutex and wait on a condition variable that a stop request
 * also wakes. A thread hands its token to its entry, and Stop requests the end before it joins, so
 * waits given that token return.
 */
#include "platform/jos.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/threadstop.h"

void jos_signal_c::Set() {
  {
    std::lock_guard guard(mutex_);
    set_ = true;
  }
  // Several Sets before a Wait leave one flag, so they release one waiter.
  cv_.notify_one();
}

void jos_signal_c::Reset() {
  std::lock_guard guard(mutex_);
  set_ = false;
}

bool jos_signal_c::Wait(uint32_t ms, std::stop_token stop) {
  std::unique_lock guard(mutex_);
  auto ready = [this] { return set_; };
  bool got;
  if (ms == kJosForever) {
    got = cv_.wait(guard, stop, ready);
  } else {
    got = cv_.wait_for(guard, stop, std::chrono::milliseconds(ms), ready);
  }
  // The wait returns the flag's state even after a stop request, so a signal already set wins over
  // the stop and is consumed.
  if (got) set_ = false;  // auto-reset: this waiter consumed it
  return got;
}

bool jos_lock_c::lock(std::stop_token stop) {
  std::unique_lock guard(mutex_);
  // A free lock with a queue still belongs to the first waiter, so a newcomer must line up behind
  // it.
  if (free_ && waiting_.empty()) {
    free_ = false;
    return true;
  }
  const uint64_t ticket = ++next_;
  waiting_.push_back(ticket);
  const bool taken = cv_.wait(guard, stop, [&] { return free_ && waiting_.front() == ticket; });
  std::erase(waiting_, ticket);
  if (taken) {
    free_ = false;
  } else if (free_) {
    // This waiter may have been the front one that unlock woke. Without another wake-up, the next
    // ticket would sleep on beside a free lock.
    cv_.notify_all();  // the next in line may take it now
  }
  return taken;
}

bool jos_lock_c::try_lock() {
  std::lock_guard guard(mutex_);
  if (!free_ || !waiting_.empty()) return false;
  free_ = false;
  return true;
}

void jos_lock_c::unlock() {
  bool waited = false;
  {
    std::lock_guard guard(mutex_);
    free_ = true;
    waited = !waiting_.empty();
  }
  // All are woken because only the front ticket's test passes; a single wake-up could reach the
  // wrong waiter.
  if (waited) cv_.notify_all();
}

void jos_set_current_priority(JosPriority priority) {
  // Linux gives per-thread nice values through setpriority on the thread id.
  // Raising a priority needs rights the user may not have; then the thread
  // simply runs at the normal priority.
  int nice_value = 0;
  switch (priority) {
    case JosPriority::BelowNormal: nice_value = 5; break;
    case JosPriority::Normal: nice_value = 0; break;
    case JosPriority::AboveNormal: nice_value = -5; break;
    case JosPriority::Highest: nice_value = -10; break;
    case JosPriority::TimeCritical: nice_value = -15; break;
  }
  if (nice_value == 0) return;
  const auto tid = static_cast<id_t>(syscall(SYS_gettid));
  (void)setpriority(PRIO_PROCESS, tid, nice_value);
}

jos_thread_c::~jos_thread_c() { Stop(); }

bool jos_thread_c::Start(Entry entry, JosPriority priority, const std::string& name) {
  // A thread whose entry has returned stays joinable, so Start keeps refusing until Stop has
  // joined it.
  if (thread_.joinable() || !entry) return false;
  try {
    thread_ = std::jthread([entry = std::move(entry), priority, name](std::stop_token stop) {
      if (!name.empty()) pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
      jos_set_current_priority(priority);
      const ThreadStopScope scope(stop);  // commands made on this thread end at its stop
      entry(stop);
    });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void jos_thread_c::RequestStop() { thread_.request_stop(); }

bool jos_thread_c::IsCurrent() const { return thread_.get_id() == std::this_thread::get_id(); }

void jos_thread_c::Stop(const std::function<void()>& wake) {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  // Runs after the request, so code that it wakes already sees the stop.
  if (wake) wake();
  if (IsCurrent()) return;  // a thread cannot join itself; its owner joins later
  thread_.join();
}

bool jos_sleep(uint32_t ms, std::stop_token stop) {
  if (!stop.stop_possible()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return true;
  }
  std::mutex mutex;
  std::condition_variable_any cv;
  std::unique_lock guard(mutex);
  // The test is always false, so a spurious wake-up cannot cut the sleep short; only the time or
  // the stop ends it.
  cv.wait_for(guard, stop, std::chrono::milliseconds(ms), [] { return false; });
  return !stop.stop_requested();
}

void* jos_malloc(std::size_t size) { return std::malloc(size); }

void jos_free(void* p) { std::free(p); }
