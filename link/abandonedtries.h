// AbandonedTries: the rule for answers that carry no echo, for a channel
// whose requests go out one after another and whose answers come on their
// own (a data packet from a node, not the reply the command layer waits
// for), so that nothing but the peer and the kind of request ties an answer
// to its request.
//
// Per key (a peer and a kind of request):
//   - a request that went out is awaited for its time-out; the first answer
//     in that time is its own (Taken), and the request is done;
//   - a request not answered in its time is abandoned: it is remembered
//     until its time-out has passed once more, plus a quarter of it; an
//     answer in that time is late (Stale) and must be dropped;
//   - a request that may have gone on the air twice (said when it has left,
//     LeftNow) is remembered in the same way after its answer, since a
//     second answer may follow; an answer that comes while the request is
//     still leaving is its own, and a second one in that time is Stale;
//   - a new request of that key waits (WaitBefore) while one is awaited and
//     while an abandoned one is remembered; a retry of the very request that
//     was abandoned (the same print) goes at once, since a late answer
//     answers it as well;
//   - an answer for a key with nothing awaited or remembered is Unasked:
//     the peer sent it of its own accord, and the caller decides.
// A peer slower than the time-out therefore gives no answer, never the
// answer to another request of its kind.
//
// Time is passed in by the caller (a steady clock's now), so the rule runs
// the same whether the caller sleeps or a test steps the time.
//
// Threads: every member may be called from any thread; one lock guards the
// table.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

class AbandonedTries {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Answer : uint8_t { Taken, Stale, Unasked };

  // Time to wait before a request with `print` may go to `key` (zero: now).
  Clock::duration WaitBefore(uint64_t key, uint64_t print, Clock::time_point now);
  // A request with `print` goes to `key` now; its answer is awaited for `ms`.
  void Sent(uint64_t key, uint64_t print, uint32_t ms, Clock::time_point now);
  // The request last sent to `key` left only now (the link held it): its
  // time-out runs from now, unless it was answered already. `maybeTwice`:
  // it may have gone on the air twice, so a second answer may follow its
  // first, also when the first came while it was leaving.
  void LeftNow(uint64_t key, Clock::time_point now, bool maybeTwice = false);
  // An answer from `key` came now.
  Answer Offer(uint64_t key, Clock::time_point now);
  // Answers dropped as stale so far.
  uint32_t StaleCount() const;

 private:
  struct Try {
    uint64_t key = 0;
    uint64_t print = 0;
    uint32_t ms = 0;
    bool awaited = false;          // sent, not answered, in its time
    bool twice = false;            // may have gone on the air twice
    bool leaving = false;          // sent, LeftNow not called yet (a caller that never
                                   // calls it keeps the entry until its next Sent)
    Clock::time_point deadline{};  // awaited: the end of its time-out
    Clock::time_point until{};     // remembered: a late answer may come until then
  };
  // Under mutex_: the key's entry, brought up to `now` (a try past its
  // time-out is abandoned, a memory past its time is forgotten); null when
  // nothing is left of it.
  Try* FindLocked(uint64_t key, Clock::time_point now);
  static Clock::duration Grace(uint32_t ms) { return std::chrono::milliseconds(ms + ms / 4); }

  mutable std::mutex mutex_;
  std::vector<Try> tries_;
  uint32_t stale_ = 0;
};
