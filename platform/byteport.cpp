#include "platform/byteport.h"

#include <algorithm>

bool BytePort::AddLostListener(void* ctx, PortLostHook fn) {
  if (fn == nullptr) return false;
  std::lock_guard guard(lost_mutex_);
  const bool listening = std::any_of(lost_listeners_.begin(), lost_listeners_.end(),
                                     [&](const LostListener& l) { return l.ctx == ctx && l.fn == fn; });
  if (listening) return false;
  lost_listeners_.push_back({ctx, fn, ++next_lost_id_});
  return true;
}

void BytePort::RemoveLostListener(void* ctx, PortLostHook fn) {
  std::unique_lock lock(lost_mutex_);
  const auto it = std::find_if(lost_listeners_.begin(), lost_listeners_.end(),
                               [&](const LostListener& l) { return l.ctx == ctx && l.fn == fn; });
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

void BytePort::ReportLost(const std::string& port, const std::string& device) {
  std::unique_lock lock(lost_mutex_);
  const std::vector<LostListener> told = lost_listeners_;
  const std::thread::id self = std::this_thread::get_id();
  for (const LostListener& listener : told) {
    // One removed meanwhile is not told.
    const bool listening = std::any_of(lost_listeners_.begin(), lost_listeners_.end(),
                                       [&](const LostListener& l) { return l.id == listener.id; });
    if (!listening) continue;
    lost_calls_.push_back({listener.id, self});
    lock.unlock();
    listener.fn(listener.ctx, port, device);
    lock.lock();
    lost_calls_.erase(std::find_if(lost_calls_.begin(), lost_calls_.end(), [&](const LostCall& c) {
      return c.id == listener.id && c.thread == self;
    }));
    lost_call_ended_.notify_all();
  }
}
