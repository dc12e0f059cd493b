#include "link/abandonedtries.h"

#include <algorithm>

AbandonedTries::Try* AbandonedTries::FindLocked(uint64_t key, Clock::time_point now) {
  const auto it = std::find_if(tries_.begin(), tries_.end(), [key](const Try& t) { return t.key == key; });
  if (it == tries_.end()) return nullptr;
  if (it->awaited && now >= it->deadline) {
    // Given up: its answer may still come for the time-out once more.
    it->awaited = false;
    it->until = std::max(it->until, it->deadline + Grace(it->ms));
  }
  if (!it->awaited && now >= it->until) {
    tries_.erase(it);
    return nullptr;
  }
  return &*it;
}

AbandonedTries::Clock::duration AbandonedTries::WaitBefore(uint64_t key, uint64_t print, Clock::time_point now) {
  std::lock_guard guard(mutex_);
  const Try* t = FindLocked(key, now);
  if (t == nullptr) return Clock::duration::zero();
  if (t->awaited) return t->deadline - now;
  if (t->print == print) return Clock::duration::zero();  // a retry: the late answer answers it too
  return t->until - now;
}

void AbandonedTries::Sent(uint64_t key, uint64_t print, uint32_t ms, Clock::time_point now) {
  std::lock_guard guard(mutex_);
  Try* t = FindLocked(key, now);
  if (t == nullptr) {
    tries_.push_back({});
    t = &tries_.back();
    t->key = key;
  }
  // A retry keeps the memory of the try before it: either answer may come.
  t->print = print;
  t->ms = ms;
  t->awaited = true;
  t->twice = false;
  t->deadline = now + std::chrono::milliseconds(ms);
}

void AbandonedTries::LeftNow(uint64_t key, Clock::time_point now) {
  std::lock_guard guard(mutex_);
  Try* t = FindLocked(key, now);
  if (t != nullptr && t->awaited) t->deadline = std::max(t->deadline, now + std::chrono::milliseconds(t->ms));
}

void AbandonedTries::MaybeTwice(uint64_t key, Clock::time_point now) {
  std::lock_guard guard(mutex_);
  Try* t = FindLocked(key, now);
  if (t == nullptr) return;
  t->twice = true;
  // Already answered: the second answer may follow for the time-out once more.
  if (!t->awaited) t->until = std::max(t->until, now + Grace(t->ms));
}

AbandonedTries::Answer AbandonedTries::Offer(uint64_t key, Clock::time_point now) {
  std::lock_guard guard(mutex_);
  Try* t = FindLocked(key, now);
  if (t == nullptr) return Answer::Unasked;
  if (t->awaited) {
    t->awaited = false;
    // The request is done; one sent twice may be answered twice.
    if (t->twice) t->until = std::max(t->until, now + Grace(t->ms));
    return Answer::Taken;
  }
  ++stale_;
  return Answer::Stale;
}

uint32_t AbandonedTries::StaleCount() const {
  std::lock_guard guard(mutex_);
  return stale_;
}
