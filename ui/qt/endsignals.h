// EndSignals: the signals that end a desktop program from outside (SIGTERM
// from kill or a session's end, SIGINT from Ctrl+C in its terminal, SIGHUP
// from a closed terminal) as a call on the GUI thread, so that the program
// ends on its own road (its Quit) instead of where the signal found it.
//
// The handler only writes a byte to a pipe, which is all a signal handler
// may safely do; a socket notifier on the GUI thread reads the pipe and runs
// the call from whatever event loop runs (a modal dialog's too). A signal
// that comes before any event loop runs, or before Watch, waits in the pipe.
// Each handler is a one-shot: the same signal a second time has its default
// action again and ends the program at once, so a program that cannot end
// on its road (a dialog that will not close) is still ended by a second
// Ctrl+C.
//
// Lifetime: one at a time, made on the GUI thread before anything the
// program must take down (a temporary folder, an open port); the former
// actions of the signals come back when it goes.
#pragma once

#include <csignal>
#include <functional>
#include <iterator>
#include <memory>

class QSocketNotifier;

namespace ui::qt {

class EndSignals {
 public:
  static constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

  EndSignals();
  ~EndSignals();
  EndSignals(const EndSignals&) = delete;
  EndSignals& operator=(const EndSignals&) = delete;

  // False when the pipe could not be made: the signals keep their actions.
  bool Installed() const { return read_fd_ >= 0; }
  // With a QApplication, on the GUI thread: `ended` runs there after a
  // signal came (one before this call too); signals that come together make
  // one call.
  void Watch(std::function<void()> ended);

 private:
  int read_fd_ = -1;
  int write_fd_ = -1;
  struct sigaction former_[std::size(kSignals)] = {};
  std::unique_ptr<QSocketNotifier> notifier_;
  std::function<void()> ended_;
};

}  // namespace ui::qt
