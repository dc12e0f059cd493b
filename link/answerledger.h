// AnswerLedger: which question an answer answers, for a channel whose
// answers carry no sequence number (the local modem, the remote nodes, the
// boot-strap program, the RF remotes).
//
// The rule, per key (a channel names its keys: for example the command byte,
// or the start byte, peer and command byte of a remote command):
//   1. Every try owes one answer, written in the ledger before its frame can
//      leave (Owe); the channel tells when the try's write ended (Written)
//      and takes back a try that never left (Withdraw).
//   2. One question is open at a time among those whose answers cannot be
//      told apart. A question is its request bytes (the channel's print);
//      what tells two questions' answers apart is an echo: part of the
//      request that an accepted answer repeats (a session id, a chunk
//      number). Two questions can be told apart only when both pass an
//      echo and the echoes differ. A request of a question waits for its
//      turn (AwaitTurn) while a try of another question it cannot be told
//      from is owed on its key, or while a request that came before it
//      waits for or holds a turn it would be in the way of; retries of one
//      question are interchangeable. A request holds its turn from its
//      first try to its verdict (Release): its retries go before any other
//      question asked after it (link/owedrequest.h).
//   3. An answer pays a try that it fits (its echo, if the try passed one)
//      and that was written before the answer began (rule 5). Every try it
//      fits then asks one question, whatever the order the answers come
//      in: the answer goes to the waiter of that question. A refusal
//      (status 0) carries no echo: it fits every try of its key, and where
//      those ask more than one question (each with its own echo) it cannot
//      be placed. It then pays nothing and is dropped (Unplaced).
//   4. An answer that fits no try owed is dropped: it carries none of their
//      echoes (Unfit), began before they were written (Early), or nothing
//      is owed on its key (Unowed).
//   5. A channel that knows when an answer began (the count of its writes
//      then, and the time) passes it: an answer that began before a try was
//      written never pays that try (a doubled reply's second copy), and one
//      that began before a try's horizon pays it however late the channel
//      gets to it (a busy host is no slower modem).
//   6. A try is forgotten after its horizon: the channel's number of
//      time-outs (never less than the channel's floor) of the longest
//      question the channel asks on its key, whatever its own time-out:
//      a short question's answer may come as late as any other on the key,
//      and a short horizon would let it pay the next question. The key's
//      longest time-out is declared by the channel (Declare) and raised by
//      every try that owes longer; it counts from the end of the try's
//      write, in real time: a channel that waits less for a fast line (a
//      divided time-out) still owes the answer as long as a slow peer may
//      send it. Nothing else ends a debt but an answer or a proof that none
//      can come any more (Forget): the peer reported its own restart, or
//      the peer itself went (the boot-strap program's hello). The loss of
//      the port that reaches the peer is no proof: a peer that was not
//      restarted sends what it owes once the port is back.
//   7. A try that timed out leaves its question asked (Linger): an answer
//      to it that comes with nobody waiting is kept (Keep) for the retry,
//      which then need not leave (TakeKept). While the request holds its
//      turn (until its verdict, Release) the kept answer stays for its next
//      try, however long that try waits for the link: no other question on
//      the key can go meanwhile. After the verdict it is kept one more wait
//      from the time-out, for the caller's own next request of the
//      question, and goes when a try of another question leaves on its key.
//      Every kept answer goes at a proof (Forget).
//   8. A restart report judges each try by the end of its write: one whose
//      write ended more than the channel's reach before the report began
//      reached the peer before its restart and is forgotten; one still
//      being written, or written later, may have reached it after, and
//      stays owed.
//
// A lost answer therefore leaves its try owed until the horizon: a request
// of the same question goes at once (its answer pays the owed try, and goes
// to it), one of another question waits until the tries in its way are
// past their horizon once it is first in line, and then goes out with
// nothing owed before it and is answered on its first try. A request ends
// without its answer only by its own tries, a stop, or what its channel's
// give-up says (the port that reaches the peer went): never for having
// waited. No answer is ever placed by its order alone.
//
// Not thread-safe: the channel calls every member under its own lock, the
// one AwaitTurn is given. No member allocates once the ledger holds
// kReserved tries, waiting requests and keys or fewer, but Keep, the first
// time.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <vector>

class AnswerLedger {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kMaxEcho = 16;
  static constexpr std::size_t kReserved = 32;
  static constexpr std::size_t kReservedKeys = 256;
  // An answer whose beginning the channel does not know.
  static constexpr uint64_t kAnyWrite = ~uint64_t{0};
  // A request that has waited this long for its turn is told to its channel
  // (AwaitTurn's `notice`): a long horizon is never a silent freeze.
  static constexpr Clock::duration kNoticeAfter = std::chrono::seconds(2);

  // What an accepted answer repeats of its request: `size` bytes at data
  // offset `offset`. Size 0: nothing.
  struct Echo {
    uint16_t offset = 0;
    uint8_t size = 0;
    std::array<uint8_t, kMaxEcho> bytes{};
    static Echo Of(uint16_t offset, std::span<const uint8_t> bytes);
    // Answers to the two can be told apart by what they repeat.
    bool TellsFrom(const Echo& other) const;
  };
  // An answer as the channel read it.
  struct Answer {
    std::span<const uint8_t> data{};  // the data bytes after the status
    bool refusal = false;             // status 0: no data, no echo
    uint64_t began = kAnyWrite;       // the channel's write count when it began
    Clock::time_point beganAt{};      // and when (unknown: when it is settled)
    std::span<const uint8_t> whole{};  // the answer as it came: what Keep keeps
  };
  enum class Verdict : uint8_t {
    Taken,     // paid a try of the awaited question: the waiter's answer
    Kept,      // paid a try whose question lingers: kept for its retry
    Dropped,   // paid a try of another question: not the waiter's
    Unplaced,  // a refusal that fits tries of several questions: paid none
    Unfit,     // owed tries, but the answer carries none of their echoes
    Early,     // it began before every owed try was written: a copy
    Unowed,    // nothing owed on the key: the peer spoke of its own accord
  };
  // What an answer paid (Settle): the verdict is Taken for a paid try (the
  // channel tells Taken from Dropped by `print`), else why nothing was paid.
  struct Payment {
    Verdict verdict = Verdict::Unowed;
    uint64_t print = 0;  // the question of the try paid
    uint64_t id = 0;     // the try paid (Owe's id)
  };
  struct Counters {
    uint32_t taken = 0;
    uint32_t kept = 0;       // answers kept for a retry
    uint32_t keptUnused = 0;  // kept answers whose retry did not come in time
    uint32_t dropped = 0;    // answers to another question's try
    uint32_t unplaced = 0;   // refusals that could be several questions'
    uint32_t unfit = 0;      // answers without the echo of an owed try
    uint32_t early = 0;      // answers that began before the tries owed
    uint32_t unowed = 0;     // answers with nothing owed on their key
    uint32_t forgotten = 0;  // tries past their horizon
    uint32_t waited = 0;     // requests that waited for their turn
    uint32_t raised = 0;     // tries that owed longer than their key's declared longest
  };
  // A request's place in the order of turns (AwaitTurn, Release).
  using Ticket = uint64_t;
  // What the ledger knows of a key beyond its tries, in the order of keys.
  struct KeyState {
    uint64_t key = 0;
    Clock::duration longest{};
    uint64_t heard = 0;
  };

  // `horizonTimeouts`: how many time-outs a try stays owed; `floor`: and
  // never less than this; `keptBytes`: the longest answer Keep keeps (0:
  // none is kept).
  explicit AnswerLedger(uint32_t horizonTimeouts, Clock::duration floor = {}, std::size_t keptBytes = 0);
  AnswerLedger(const AnswerLedger&) = delete;
  AnswerLedger& operator=(const AnswerLedger&) = delete;

  uint32_t HorizonTimeouts() const { return horizon_timeouts_; }
  // For a channel whose clock a test scales: the floor from the next try
  // on, and when a waiting request is told.
  void SetFloor(Clock::duration floor) { floor_ = floor; }
  void SetNoticeAfter(Clock::duration after) { notice_after_ = after; }

  // Rule 6: the longest time-out of a question the channel asks on `key`
  // is at least `timeout` (a try that owes longer raises it, and the
  // counter `raised` counts it: a declaration the channel forgot).
  void Declare(uint64_t key, Clock::duration timeout);
  // Every key's longest time-out is forgotten (a test that scales the
  // channel's clock declares again).
  void ForgetDeclared() {
    for (KeyState& k : keys_) k.longest = {};
  }
  // How long a try on `key` with this time-out stays owed.
  Clock::duration Horizon(uint64_t key, Clock::duration timeout) const {
    return std::max(std::max(timeout, Longest(key)) * horizon_timeouts_, floor_);
  }
  // Answers settled on `key` so far, whatever became of them: while it
  // stands still the peer said nothing on the key.
  uint64_t Heard(uint64_t key) const;

  // When a try of `print` (with `echo`) may not leave on `key` now: the
  // time by which the tries in its way are past their horizon. Nullopt:
  // it may leave.
  std::optional<Clock::time_point> InTheWay(uint64_t key, uint64_t print, const Echo& echo,
                                            Clock::time_point now);
  // Waits, under the channel's `lock` (held on entry and on return), until
  // a request of `print` may send on `key`: nothing is in its way, and no
  // request that came before it waits for or holds a place that it would
  // be in the way of. Returns the request's ticket then: its place holds
  // until Release (the request's verdict). Nullopt at the stop, or when
  // `giveUp` says so; never for having waited. First in line, a request has
  // its turn once the tries in its way are past their horizon (at most one
  // horizon); behind others, once each of them had its verdict, however
  // long its tries took. `giveUp` runs under the lock before every check,
  // at least every `every`. `notice` runs once, without the lock, when the
  // request has waited kNoticeAfter (or what SetNoticeAfter set).
  template <class Lock, class GiveUp, class Notice>
  std::optional<Ticket> AwaitTurn(Lock& lock, uint64_t key, uint64_t print, const Echo& echo,
                                  std::stop_token stop, Clock::duration every, GiveUp&& giveUp, Notice&& notice);
  template <class Lock>
  std::optional<Ticket> AwaitTurn(Lock& lock, uint64_t key, uint64_t print, const Echo& echo,
                                  std::stop_token stop) {
    return AwaitTurn(lock, key, print, echo, stop, Clock::duration::max(), [] { return false; }, [] {});
  }
  // The request of `ticket` has its verdict (or gives its place up).
  void Release(Ticket ticket);
  // Every request waiting for its turn looks at its give-up again (the
  // channel learned something that may end the waits: its port went).
  void Wake() { Changed(); }

  // A try of `print` owes its answer on `key` from now: its frame may
  // leave once this returns. `timeout` is its own time-out (the one the
  // command was given, before any division for a fast line); `write` is the
  // channel's write count of this try (rule 5; 0 when the channel counts
  // none). Returns the try's id.
  uint64_t Owe(uint64_t key, uint64_t print, Clock::duration timeout, Clock::time_point now,
               const Echo& echo, uint64_t write = 0);
  uint64_t Owe(uint64_t key, uint64_t print, Clock::duration timeout, Clock::time_point now) {
    return Owe(key, print, timeout, now, Echo{});
  }
  // The try's write ended now: its horizon runs from here (rules 6 and 8).
  void Written(uint64_t id, Clock::time_point now);
  // The try never left (nothing was written): it owes nothing.
  void Withdraw(uint64_t id);
  // An answer on `key`: the try it pays, if any (rules 3 to 5).
  Payment Settle(uint64_t key, const Answer& answer, Clock::time_point now);
  // As Settle, for a channel with one waiter per key: Taken when the try
  // paid asked `awaited` (the waiter's question), Kept when it asked the
  // question lingering on the key (rule 7), else Dropped. `paid` (may be
  // null) gets the id of the try paid, 0 when none was.
  Verdict Pay(uint64_t key, const Answer& answer, std::optional<uint64_t> awaited, Clock::time_point now,
              uint64_t* paid = nullptr);
  // Tries owed on `key` (all keys: nullopt).
  std::size_t Owed(std::optional<uint64_t> key, Clock::time_point now);
  // A try of `print` is owed on `key`.
  bool Owes(uint64_t key, uint64_t print, Clock::time_point now);

  // Rule 7. A try of the request of `ticket` (asking `print` on `key`)
  // timed out now after waiting `wait`: its question stays asked until the
  // request's verdict, and one such wait after it.
  void Linger(Ticket ticket, uint64_t key, uint64_t print, Clock::duration wait, Clock::time_point now);
  // An answer of `print` on `key` that began at `began`, paid with no
  // waiter: true when that question lingers (a request holds it, or the
  // answer began within its window) and the answer is now kept for its
  // retry.
  bool Keep(uint64_t key, uint64_t print, std::span<const uint8_t> whole, Clock::time_point began);
  // A try of the request of `ticket`, asking `print`, is about to leave on
  // `key`: the answer kept for it, if any (valid until the next call of the
  // ledger; the try then need not leave). What the request left lingering
  // ends here, and so does what lingers on `key` from requests that had
  // their verdict.
  std::optional<std::span<const uint8_t>> TakeKept(Ticket ticket, uint64_t key, uint64_t print,
                                                   Clock::time_point now);

  // The peer will answer nothing more that it owes (it restarted); every
  // kept answer goes too. `began`: the channel's write count when the news
  // began (a reset frame), `beganAt` when, and `reach` how long a written
  // try may take to reach the peer (rule 8).
  void Forget();
  void Forget(uint64_t began, Clock::time_point beganAt, Clock::duration reach);
  Counters GetCounters() const { return counters_; }

 private:
  struct Try {
    uint64_t id = 0;
    uint64_t key = 0;
    uint64_t print = 0;
    uint64_t write = 0;
    Clock::duration timeout{};
    Clock::time_point left{};      // when it was owed, then when its write ended
    Clock::time_point forgetAt{};
    bool writing = true;  // its write has not been told to have ended
    bool past = false;  // past its horizon: owed no more, paid only by an answer that began before it
    Echo echo;
  };
  // A request waiting for its turn, or holding the turn it got until its
  // verdict, in the order they came.
  struct Turn {
    Ticket ticket = 0;
    uint64_t key = 0;
    uint64_t print = 0;
    Echo echo;
  };
  // A question whose try timed out, asked until its retry: while its
  // request holds its turn, and then until its window ends (rule 7).
  struct Lingering {
    Ticket held = 0;             // the request that holds it; 0 once it had its verdict
    uint64_t key = 0;
    uint64_t print = 0;
    Clock::time_point since{};  // its try timed out
    Clock::time_point until{};  // its window ends, once its request had its verdict
    bool kept = false;
    std::vector<uint8_t> answer;
  };

  // Two questions whose answers cannot be told apart.
  static bool Clash(uint64_t print, const Echo& echo, uint64_t otherPrint, const Echo& otherEcho) {
    return print != otherPrint && !echo.TellsFrom(otherEcho);
  }
  static bool Fits(const Try& t, const Answer& answer);
  void Expire(Clock::time_point now);
  // A request that came before `ticket` waits for, or holds, a turn that a
  // try of `print` would be in the way of.
  bool QueuedBefore(Ticket ticket, uint64_t key, uint64_t print, const Echo& echo) const;
  Ticket Enqueue(uint64_t key, uint64_t print, const Echo& echo);
  std::vector<Lingering>::iterator EndLingering(std::vector<Lingering>::iterator it);
  Clock::duration Longest(uint64_t key) const;
  KeyState& StateOf(uint64_t key);
  const KeyState* Find(uint64_t key) const;  // null: nothing known of `key`
  // A try of `timeout` on `key`: the key's longest rises to it; the tries
  // owed on it then stay owed as long.
  void Raise(uint64_t key, Clock::duration timeout, bool counted);
  void Changed() {
    ++changes_;
    if (sleepers_ != 0) changed_.notify_all();
  }

  const uint32_t horizon_timeouts_;
  Clock::duration floor_;
  Clock::duration notice_after_ = kNoticeAfter;
  const std::size_t kept_bytes_;
  std::vector<Try> tries_;  // in the order they were owed
  std::vector<Turn> turns_;
  std::vector<Lingering> lingering_;
  std::vector<KeyState> keys_;  // sorted by key
  std::vector<uint8_t> taken_;  // the kept answer TakeKept gave last
  uint64_t next_id_ = 0;
  Ticket next_ticket_ = 0;
  uint64_t changes_ = 0;
  uint32_t sleepers_ = 0;  // requests asleep in AwaitTurn
  Counters counters_;
  std::condition_variable_any changed_;  // a try was paid, withdrawn or forgotten, or a turn ended
};

template <class Lock, class GiveUp, class Notice>
std::optional<AnswerLedger::Ticket> AnswerLedger::AwaitTurn(Lock& lock, uint64_t key, uint64_t print,
                                                            const Echo& echo, std::stop_token stop,
                                                            Clock::duration every, GiveUp&& giveUp, Notice&& notice) {
  const Clock::time_point start = Clock::now();
  const Ticket ticket = Enqueue(key, print, echo);
  bool waited = false;
  bool noticed = false;
  for (;;) {
    const bool given = giveUp();
    const Clock::time_point now = Clock::now();
    const bool behind = QueuedBefore(ticket, key, print, echo);
    const std::optional<Clock::time_point> until = InTheWay(key, print, echo, now);
    if (!until && !behind) return ticket;
    if (given || stop.stop_requested()) break;
    if (!waited) {
      waited = true;
      ++counters_.waited;
    }
    if (!noticed && now - start >= notice_after_) {
      noticed = true;
      lock.unlock();
      notice();
      lock.lock();
      continue;
    }
    // Woken when the ledger changes; a try in the way is looked at again
    // when its horizon has passed, and the wait is told once it is long.
    Clock::time_point wake = Clock::time_point::max();
    if (until) wake = *until;
    if (every != Clock::duration::max()) wake = std::min(wake, now + every);
    if (!noticed) wake = std::min(wake, start + notice_after_);
    const uint64_t seen = changes_;
    ++sleepers_;
    if (wake == Clock::time_point::max()) {
      changed_.wait(lock, stop, [&] { return changes_ != seen; });
    } else {
      changed_.wait_until(lock, stop, wake, [&] { return changes_ != seen; });
    }
    --sleepers_;
  }
  Release(ticket);
  return std::nullopt;
}

// The identity of a request: its bytes, FNV-1a. `seed` chains several parts.
uint64_t RequestPrint(std::span<const uint8_t> bytes, uint64_t seed = 0xCBF29CE484222325ull);
