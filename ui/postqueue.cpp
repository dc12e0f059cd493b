/*
 * Keeps closures in a list under one mutex and runs them with the mutex released, so a running
 * closure may post or drain again.
 */
#include "ui/postqueue.h"

namespace ui {

void PostQueue::Post(Closure closure) { Add({}, std::move(closure)); }

void PostQueue::PostCoalesced(const std::string& key, Closure closure) {
  // Add takes an empty key as "not coalesced"; the one-character key keeps such posts replacing
  // each other.
  Add(key.empty() ? std::string(1, '\0') : key, std::move(closure));
}

void PostQueue::Add(const std::string& key, Closure closure) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto pending = key.empty() ? keyed_.end() : keyed_.find(key);
    if (pending != keyed_.end()) {
      pending->second->fn = std::move(closure);
    } else {
      items_.push_back({key, std::move(closure)});
      if (!key.empty()) keyed_[key] = std::prev(items_.end());
    }
    if (!wake_pending_) {
      wake_pending_ = true;
      wake = true;
    }
  }
  if (wake && wake_) wake_();
}

std::size_t PostQueue::Drain() {
  std::size_t budget;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Cleared before any closure runs, so that a post during the drain schedules the next one.
    wake_pending_ = false;
    budget = items_.size();
  }
  std::size_t run = 0;
  for (; run < budget; ++run) {
    Closure fn;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // A nested drain may have taken the rest of this budget.
      if (items_.empty()) break;
      Item& front = items_.front();
      // Unregistered before it runs: a later post with this key queues a new item.
      if (!front.key.empty()) keyed_.erase(front.key);
      fn = std::move(front.fn);
      items_.pop_front();
    }
    fn();
  }
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!items_.empty() && !wake_pending_) {
      wake_pending_ = true;
      wake = true;
    }
  }
  if (wake && wake_) wake_();
  return run;
}

std::size_t PostQueue::Pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return items_.size();
}

}  // namespace ui
