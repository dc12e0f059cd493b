// OwedRequest: one request's life on a channel whose answers carry no
// sequence number, from its first try to its verdict. The local modem, the
// remote nodes and the boot-strap program run their requests through it,
// each over its own AnswerLedger (link/answerledger.h, whose rules this
// follows); the RF window, whose commands are single tries queued on one
// sender, keeps its turns in its queue and owes each copy of a packet with
// PacketDebts below:
//
//   1. Its turn. Before its first try the request waits (AwaitTurn) while a
//      try of another question it cannot be told from is owed on its key,
//      or while a request that came before it waits for or holds a turn it
//      would be in the way of. First in line, it waits until the tries in
//      its way are past their horizon; behind another, for that one's
//      verdict. It never gives up for having waited: only a stop, or its
//      channel's give-up (the port that reaches the peer went), ends the
//      wait without its turn. A wait that grows long is told once.
//   2. Its hold. From its turn to its verdict the request holds its key:
//      no other question asked after it goes on the key, so each retry goes
//      before them, and an answer that comes after its try timed out is
//      kept for the retry (TimedOut, TakeKept) through the request's
//      verdict, however long the retry waits for the link, and answers it,
//      as with one thread.
//   3. Its debts. Each try owes its answer before its frame can leave (Owe,
//      before the write; a channel whose transport repeats the frame owes
//      one answer for each copy, before each leaves), the end of its write
//      is told (Written), and a try that never left owes nothing
//      (Withdraw). A debt lasts the horizon of its key: the longest of the
//      channel's questions on that key, counted from the end of the write,
//      in real time.
//   4. Its verdict. When the request ends (the object goes), its place goes:
//      the next request in line takes its turn once the debts in its way
//      are paid or past their horizon. What it still owes stays owed.
//
// The object lives on the requesting thread's stack. The members named
// ...Locked run under the channel's lock (the one the ledger is used
// under); the others take it.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>

#include "link/answerledger.h"

template <class Lock>
class OwedRequest {
 public:
  using Clock = AnswerLedger::Clock;

  OwedRequest(Lock& lock, AnswerLedger& ledger, uint64_t key, uint64_t print, const AnswerLedger::Echo& echo)
      : lock_(lock), ledger_(ledger), key_(key), print_(print), echo_(echo) {}
  ~OwedRequest() {
    if (!ticket_) return;
    std::lock_guard guard(lock_);
    ledger_.Release(*ticket_);
  }
  OwedRequest(const OwedRequest&) = delete;
  OwedRequest& operator=(const OwedRequest&) = delete;

  uint64_t Key() const { return key_; }
  uint64_t Print() const { return print_; }
  const AnswerLedger::Echo& Echo() const { return echo_; }

  // Rule 1: true once the request holds its turn; false at the stop, or
  // when `giveUp` says so (under the lock, at least every `every`).
  // `notice` hears a long wait once (no lock).
  template <class GiveUp, class Notice>
  bool AwaitTurn(std::stop_token stop, Clock::duration every, GiveUp&& giveUp, Notice&& notice) {
    std::unique_lock guard(lock_);
    ticket_ = ledger_.AwaitTurn(guard, key_, print_, echo_, stop, every, giveUp, notice);
    return ticket_.has_value();
  }

  // Rule 2: the answer kept for this try from the one before (valid until
  // the next call of the ledger): the try need not leave.
  std::optional<std::span<const uint8_t>> TakeKeptLocked(Clock::time_point now) {
    return ledger_.TakeKept(ticket_.value_or(0), key_, print_, now);
  }
  // Rule 3: a try owes its answer from now; its frame may leave once this
  // returns. `timeout` is its own time-out before any division for a fast
  // line; `write` the channel's count of this write (0: none is counted).
  uint64_t OweLocked(Clock::duration timeout, Clock::time_point now, uint64_t write = 0) {
    return ledger_.Owe(key_, print_, timeout, now, echo_, write);
  }
  void WrittenLocked(uint64_t id, Clock::time_point now) { ledger_.Written(id, now); }
  void WithdrawLocked(uint64_t id) { ledger_.Withdraw(id); }
  // Rule 2: a try timed out after waiting `wait`: its question stays
  // asked until the retry, through the request's verdict and one such
  // wait after it.
  void TimedOutLocked(Clock::duration wait, Clock::time_point now) {
    ledger_.Linger(ticket_.value_or(0), key_, print_, wait, now);
  }

 private:
  Lock& lock_;
  AnswerLedger& ledger_;
  const uint64_t key_;
  const uint64_t print_;
  const AnswerLedger::Echo echo_;
  std::optional<AnswerLedger::Ticket> ticket_;
};

// The debts of one try of a request whose transport sends the frame in
// tries of its own (a data packet, which the local modem may be asked for
// twice): one answer is owed before each copy can leave, the end of its
// write is told once the local modem answered, and a copy it refused never
// left and is taken back. Its Before and After are the transport's hooks
// (HTx::PacketTries), run on the sending thread; they take the lock.
template <class Lock>
struct PacketDebts {
  using Clock = AnswerLedger::Clock;
  Lock& lock;
  AnswerLedger& ledger;
  uint64_t key = 0;
  uint64_t print = 0;
  AnswerLedger::Echo echo{};
  Clock::duration timeout{};
  bool owes = true;  // false: the peer answers none of it
  uint64_t owed = 0;
  uint8_t onAir = 0;  // copies that may have left

  static void Before(void* ctx) {
    auto* d = static_cast<PacketDebts*>(ctx);
    if (!d->owes) return;
    std::lock_guard guard(d->lock);
    d->owed = d->ledger.Owe(d->key, d->print, d->timeout, Clock::now(), d->echo);
  }
  static void After(void* ctx, bool onAir) {
    auto* d = static_cast<PacketDebts*>(ctx);
    if (onAir) ++d->onAir;
    if (!d->owes) return;
    std::lock_guard guard(d->lock);
    if (onAir) {
      d->ledger.Written(d->owed, Clock::now());  // the link may have held it: its horizon runs from here
    } else {
      d->ledger.Withdraw(d->owed);
    }
  }
};

