/*
 * Keeps one list of listeners for lost and found ports and calls them without holding its lock.
 * The public methods only choose the found flag; AddListener, RemoveListener and Report do the
 * work under lost_mutex_. Report notes each call in lost_calls_ while it runs, and RemoveListener
 * waits on that record, so a listener's context can go once its removal returns on another thread.
 */
#include "platform/byteport.h"

#include <algorithm>

bool BytePort::AddLostListener(void* ctx, PortLostHook fn) { return AddListener(ctx, fn, false); }
void BytePort::RemoveLostListener(void* ctx, PortLostHook fn) { RemoveListener(ctx, fn, false); }
void BytePort::ReportLost(const std::string& port, const std::string& device) { Report(port, device, false); }
bool BytePort::AddFoundListener(void* ctx, PortFoundHook fn) { return AddListener(ctx, fn, true); }
void BytePort::RemoveFoundListener(void* ctx, PortFoundHook fn) { RemoveListener(ctx, fn, true); }
void BytePort::ReportFound(const std::string& port, const std::string& device) { Report(port, device, true); }

bool BytePort::AddListener(void* ctx, PortLostHook fn, bool found) {
  if (fn == nullptr) return false;
  std::lock_guard guard(lost_mutex_);
  const bool listening = std::any_of(lost_listeners_.begin(), lost_listeners_.end(), [&](const LostListener& l) {
    return l.ctx == ctx && l.fn == fn && l.found == found;
  });
  if (listening) return false;
  // A fresh id per entry matters during a report: a listener removed as 3 and added again as 7 no
  // longer matches the 3 in Report's copy, so it waits for the next one.
  lost_listeners_.push_back({ctx, fn, ++next_lost_id_, found});
  return true;
}

void BytePort::RemoveListener(void* ctx, PortLostHook fn, bool found) {
  std::unique_lock lock(lost_mutex_);
  const auto it = std::find_if(lost_listeners_.begin(), lost_listeners_.end(), [&](const LostListener& l) {
    return l.ctx == ctx && l.fn == fn && l.found == found;
  });
  if (it == lost_listeners_.end()) return;
  const uint64_t id = it->id;
  lost_listeners_.erase(it);
  // A call of it on another thread ends first; one on this thread is the
  // caller itself, which goes on once this returns.
  const std::thread::id self = std::this_thread::get_id();
  lost_call_ended_.wait(lock, [&] {
    return std::none_of(lost_calls_.begin(), lost_calls_.end(),
                        [&](const LostCall& c) { return c.id == id && c.thread != self; });
  });
}

void BytePort::Report(const std::string& port, const std::string& device, bool found) {
  std::unique_lock lock(lost_mutex_);
  // The lock is released around each call, so the live list may change; the loop walks this copy.
  const std::vector<LostListener> told = lost_listeners_;
  const std::thread::id self = std::this_thread::get_id();
  for (const LostListener& listener : told) {
    if (listener.found != found) continue;
    // One removed meanwhile is not told.
    const bool listening = std::any_of(lost_listeners_.begin(), lost_listeners_.end(),
                                       [&](const LostListener& l) { return l.id == listener.id; });
    if (!listening) continue;
    lost_calls_.push_back({listener.id, self});
    lock.unlock();
    listener.fn(listener.ctx, port, device);
    lock.lock();
    // Erases one entry only, as a nested report on this thread may have noted the same listener
    // twice.
    lost_calls_.erase(std::find_if(lost_calls_.begin(), lost_calls_.end(), [&](const LostCall& c) {
      return c.id == listener.id && c.thread == self;
    }));
    lost_call_ended_.notify_all();
  }
}
