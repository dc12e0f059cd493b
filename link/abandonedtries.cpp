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
  if (!it->awaited && !it->leaving && now >= it->until) {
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
  t->leaving = true;
  t->deadline = now + std::chrono::milliseconds(ms);
}

void AbandonedTries::LeftNow(uint64_t key, Clock::time_point now, bool maybeTwice) {
  std::lock_guard guard(mutex_);
  Try* t = FindLocked(key, now);
  if (t == nullptr) return;
  t->leaving = false;
  if (t->awaited) {
    t->deadline = std::max(t->deadline, now + std::chrono::milliseconds(t->ms));
    t->twice = t->twice || maybeTwice;
  } else if (maybeTwice && !t->twice) {
    // Answered while it was leaving: the second answer may follow for the
    // time-out once more.
    t->twice = true;
    t->until = std::max(t->until, now + Grace(t->ms));
  }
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
