// Work posted to the GUI thread: a FIFO of closures that any thread may add
// to and the GUI thread drains.
//
// PostCoalesced keeps at most one pending closure per key: a newer closure
// replaces the pending one in its place in the queue, so a worker that
// reports thousands of updates a second costs the GUI one run per drain.
// The backend's wake function is called (on the posting thread) when work
// arrives and no drain is scheduled yet; it must only schedule a drain.
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

namespace ui {

class PostQueue {
 public:
  using Closure = std::function<void()>;

  PostQueue() = default;
  PostQueue(const PostQueue&) = delete;
  PostQueue& operator=(const PostQueue&) = delete;

  // Set once, before any thread posts.
  void SetWake(std::function<void()> wake) { wake_ = std::move(wake); }

  void Post(Closure closure);
  void PostCoalesced(const std::string& key, Closure closure);

  // GUI thread: runs, in order, at most the closures that were queued when
  // the drain began (later ones wait for the next drain, so a flood cannot
  // hold the GUI thread). A closure may drain again (a nested modal loop);
  // order is kept. Returns the number run.
  std::size_t Drain();
  std::size_t Pending() const;

 private:
  struct Item {
    std::string key;  // empty: not coalesced
    Closure fn;
  };
  void Add(const std::string& key, Closure closure);

  mutable std::mutex mutex_;
  std::list<Item> items_;
  std::unordered_map<std::string, std::list<Item>::iterator> keyed_;
  bool wake_pending_ = false;
  std::function<void()> wake_;
};

}  // namespace ui
