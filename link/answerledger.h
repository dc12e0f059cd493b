// AnswerLedger: which request an answer answers, for a channel whose answers
// carry no sequence number (the local modem, the remote nodes, the boot-strap
// program, the RF remotes).
//
// The rule, per key (a channel names its keys: for example the command byte,
// or the start byte, peer and command byte of a remote command):
//   1. Every try that has left owes one answer, and the peer answers its
//      tries in order. A try is written in the ledger when it leaves (Owe);
//      a try still waiting for the link owes nothing yet.
//   2. An answer pays the oldest try owed on its key (Pay). It goes to the
//      waiting request only when the try it pays asked the same question
//      (the same request bytes: the channel's print); otherwise it is
//      dropped and counted. Retries of one question are interchangeable: a
//      late answer to the first try answers the retry as well, so a prompt
//      peer sees no extra wait.
//   3. A request that asks another question goes out at once: the answers
//      that pay the earlier tries of its key come first and are dropped
//      before its own is taken.
//   4. Where a try's answer repeats part of its request (its echo), an
//      answer that does not carry it cannot pay that try. An answer that
//      carries the echo of a later try proves every older try of the key
//      lost (the peer answers in order): they are struck off (counted), and
//      the count of owed tries is the truth again. A refusal (status 0)
//      carries no echo and pays the oldest try.
//   5. A channel that knows when an answer began (the count of its writes
//      then) passes it: an answer that began before a try was written never
//      pays that try (a doubled reply's second copy).
//   6. A try is forgotten after its horizon: kHorizonTimeouts of its own
//      time-outs from when it left. A peer slower than that can no longer
//      be told from a prompt one; nothing else ends a debt but an answer, a
//      proof by echo or Forget (the peer restarted, the port went away).
//
// A lost answer (a mangled frame, a packet lost on the network) leaves one
// try owed that will never be paid, and the next answer of that key pays it.
// A loop that asks one question loses nothing (retries are interchangeable).
// A request of another question drops that answer and is answered on its
// retry, and the count stays one ahead: every change of question on the key
// costs one retry until an echo places an answer (rule 4), the key's tries
// reach their horizon, or Forget. A poll of a state of the moment (each poll
// a question of its own) whose wait saw an earlier poll's answer dropped and
// then ended unanswered takes that answer as its own (Strike): the next poll
// is answered at once; a peer late by more than a time-out twice in a row
// then gives a poll the state of the poll before.
//
// Not thread-safe: the channel calls it under its own lock. No member
// allocates once the ledger holds kReserved tries or fewer.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

class AnswerLedger {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr uint32_t kHorizonTimeouts = 5;
  static constexpr std::size_t kMaxEcho = 16;
  static constexpr std::size_t kReserved = 32;
  // An answer whose beginning the channel does not know.
  static constexpr uint64_t kAnyWrite = ~uint64_t{0};

  // What an accepted answer repeats of its request: `size` bytes at data
  // offset `offset`. Size 0: nothing.
  struct Echo {
    uint16_t offset = 0;
    uint8_t size = 0;
    std::array<uint8_t, kMaxEcho> bytes{};
    static Echo Of(uint16_t offset, std::span<const uint8_t> bytes);
  };
  // An answer as the channel read it.
  struct Answer {
    std::span<const uint8_t> data{};  // the data bytes after the status
    bool refusal = false;             // status 0: no data, no echo
    uint64_t began = kAnyWrite;       // the channel's write count when it began
  };
  enum class Verdict : uint8_t {
    Taken,     // paid a try of the awaited question: the waiter's answer
    Dropped,   // paid a try of another question: not the waiter's
    Unfit,     // owed tries, but the answer carries none of their echoes
    Early,     // it began before every owed try was written: a copy
    Unowed,    // nothing owed on the key: the peer spoke of its own accord
  };
  struct Counters {
    uint32_t taken = 0;
    uint32_t dropped = 0;    // answers to another question's try
    uint32_t unfit = 0;      // answers without the echo of an owed try
    uint32_t early = 0;      // answers that began before the tries owed
    uint32_t unowed = 0;     // answers with nothing owed on their key
    uint32_t lost = 0;       // tries struck off by a later try's echo
    uint32_t forgotten = 0;  // tries past their horizon
  };

  AnswerLedger() { tries_.reserve(kReserved); }

  // A try of `print` left now for `key`; its answer is awaited `timeout`.
  // `write` is the channel's write count of this try (rule 5; 0 when the
  // channel counts none). Returns the try's id.
  uint64_t Owe(uint64_t key, uint64_t print, Clock::duration timeout, Clock::time_point now,
               const Echo& echo, uint64_t write = 0);
  uint64_t Owe(uint64_t key, uint64_t print, Clock::duration timeout, Clock::time_point now) {
    return Owe(key, print, timeout, now, Echo{});
  }
  // The try held by the link left only now: its horizon runs from now.
  void Left(uint64_t id, Clock::time_point now);
  // The try never left (nothing was written): it owes nothing.
  void Withdraw(uint64_t id);
  // An answer on `key`; `awaited` is the print of the question the key's
  // waiter asks (none: no waiter).
  Verdict Pay(uint64_t key, const Answer& answer, std::optional<uint64_t> awaited, Clock::time_point now);
  // The tries of `print` on `key` are taken as answered: an answer that
  // paid an earlier try of the key was theirs (that try's answer was lost).
  void Strike(uint64_t key, uint64_t print) {
    std::erase_if(tries_, [&](const Try& t) { return t.key == key && t.print == print; });
  }
  // Tries owed on `key` (all keys: nullopt).
  std::size_t Owed(std::optional<uint64_t> key, Clock::time_point now);
  // The peer will answer nothing more that it owes (it restarted, or the
  // link went away). `began`: the channel's write count when the news
  // began (a reset frame). The tries written after it, and the last one
  // written before it (it may have reached the peer after its restart:
  // the line is not instant), still owe their answers.
  void Forget(uint64_t began = kAnyWrite) {
    std::erase_if(tries_, [began](const Try& t) { return began == kAnyWrite || t.write < began; });
  }
  Counters GetCounters() const { return counters_; }

 private:
  struct Try {
    uint64_t id = 0;
    uint64_t key = 0;
    uint64_t print = 0;
    uint64_t write = 0;
    Clock::duration timeout{};
    Clock::time_point forgetAt{};
    Echo echo;
  };
  static bool Fits(const Try& t, const Answer& answer);
  void Expire(Clock::time_point now);

  std::vector<Try> tries_;  // in the order they left
  uint64_t next_id_ = 0;
  Counters counters_;
};

// The identity of a request: its bytes, FNV-1a. `seed` chains several parts.
uint64_t RequestPrint(std::span<const uint8_t> bytes, uint64_t seed = 0xCBF29CE484222325ull);
