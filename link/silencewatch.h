// SilenceWatch: a start-up that stops asking a modem that has gone silent on
// a command byte.
//
// A request on the byte that got no answer to any of its tries may still be
// answered late, up to its horizon; the modem is taken for silent on the
// byte only when nothing was heard on it from that request's first try
// until its horizon had passed, and the next request on it, sent after
// that, got no answer to any of its tries either. From then on the watch's
// thread asks nothing more on the byte: each further request fails at once,
// unsent, and its caller counts what it asked for as not read. A refusal,
// or any answer heard on the byte (late, kept, another question's), is no
// silence.
//
// The watch also remembers on which bytes its start-up waited long for its
// turn (FirstWaitOn): a start-up's first such wait on a byte is told, even
// where an earlier start-up or a window told one a moment before.
//
// A start-up installs a watch for its run on its thread (Scope); the command
// layer (HCmd::SendAndWait) consults the thread's watch and tells it how each
// request ended. A scope inside another serves the outer one's watch, so a
// byte found silent while the links are wired stays silent through the
// configuration update that follows. The next start-up has a watch of its
// own: it asks again.
//
// One thread: the watch is its thread's alone.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

class SilenceWatch {
 public:
  using Clock = std::chrono::steady_clock;

  // The calling thread's watch, or null.
  static SilenceWatch* Current();
  // Installs a watch on the calling thread for its lifetime, unless one is
  // installed already.
  class Scope {
   public:
    Scope();
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    std::unique_ptr<SilenceWatch> own_;
  };

  // No request on `command` is to be sent any more.
  bool Silent(uint8_t command) const { return bytes_[command].silent; }
  // A request on `command` was sent and ended: `answered` when a reply came
  // to one of its tries; `heardBefore` and `heardAfter` count the answers
  // heard on the byte before its first try and after its verdict (the
  // command layer's Heard); `horizon` is how long its tries stay owed.
  void Judge(uint8_t command, bool answered, uint64_t heardBefore, uint64_t heardAfter,
             std::chrono::milliseconds horizon);
  // True the first time the start-up waits long for its turn on `command`.
  bool FirstWaitOn(uint8_t command) { return !std::exchange(bytes_[command].waitTold, true); }

 private:
  struct Unanswered {
    uint64_t heard = 0;         // answers heard on the byte before it began
    Clock::time_point until{};  // when its horizon has passed at the latest
  };
  struct Byte {
    std::optional<Unanswered> unanswered;  // the first request since the byte was last heard
    bool silent = false;
    bool waitTold = false;
  };
  std::array<Byte, 256> bytes_{};
};
