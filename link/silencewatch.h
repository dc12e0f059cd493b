// SilenceWatch: a sequence of reads (a start-up) that stops asking a modem
// that has gone silent on one command byte.
//
// A read on the byte that got no answer to any of its tries may still be
// answered late, up to its horizon; the modem is taken for silent on the
// byte only when nothing was heard on it from that read's first try until
// its horizon had passed, and the next read on it, sent after that, got no
// answer to any of its tries either. From then on the watch asks nothing
// more on the byte: each further read fails at once, unsent, and its caller
// counts it as not read. A refusal, or any answer heard on the byte (late,
// kept, another question's), is no silence. Each sequence has its own watch:
// the next start-up asks again.
//
// One thread: the sequence's own.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

class HCmd;

class SilenceWatch {
 public:
  SilenceWatch(HCmd* link, uint8_t command) : link_(link), command_(command) {}

  // Runs `read` (a bool() that sends on the byte and tells whether it was
  // answered with data) unless the byte is silent; false when skipped.
  template <class Read>
  bool Ask(Read&& read) {
    if (silent_ || link_ == nullptr) return false;
    const uint64_t heard = Heard();
    const bool ok = read();
    Judge(ok, heard);
    return ok;
  }
  bool Silent() const { return silent_; }
  uint8_t Command() const { return command_; }

 private:
  using Clock = std::chrono::steady_clock;
  uint64_t Heard() const;
  // A read that began when `heard` answers were counted ended `ok`.
  void Judge(bool ok, uint64_t heard);

  struct Unanswered {
    uint64_t heard = 0;     // answers heard on the byte before it began
    Clock::time_point until{};  // when its horizon has passed at the latest
  };
  HCmd* const link_;
  const uint8_t command_;
  std::optional<Unanswered> unanswered_;
  bool silent_ = false;
};
