// Taking a lock that another thread may hold for a whole modem exchange,
// without outliving a stop request: a worker waiting for the link ends as
// soon as its stop is requested, as every other wait of a worker does.
//
// The lock is tried again every millisecond (the link's locks are released
// once per exchange, so the wait is rare and short-lived; a stop is seen
// within a few milliseconds).
#pragma once

#include <chrono>
#include <stop_token>
#include <thread>

// Takes `lock` (anything with try_lock) unless `stop` is requested first:
// true when taken; the caller then owns it (std::adopt_lock).
template <class Lockable>
bool LockUnlessStopped(Lockable& lock, const std::stop_token& stop) {
  while (!lock.try_lock()) {
    if (stop.stop_requested()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
