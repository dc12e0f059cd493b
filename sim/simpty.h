// SimPty: the simulated modem on a pseudo-terminal. The host opens the
// terminal side (SlavePath, or the symbolic link at LinkPath) like any
// serial port; the modem reads and writes the controlling side on its own
// reader thread, and hears the rate the host set on the terminal whenever
// the host's bytes come.
//
// The port-closing fault closes the controlling side (the host's reads end
// with a hang-up and its writes fail) and removes the link, when there is
// one, and later opens a new pseudo-terminal; the link is then pointed at
// the new terminal, so a host that opened the link path finds the modem
// again there (and nothing while the modem is gone).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>

#include "platform/jos.h"

namespace sim {

class SimModem;

class SimPty {
 public:
  // `linkPath`: where to put a symbolic link to the terminal; empty for none.
  // An existing symbolic link there is replaced; any other file is left
  // alone and Open fails.
  explicit SimPty(SimModem& modem, std::string linkPath = {});
  ~SimPty();
  SimPty(const SimPty&) = delete;
  SimPty& operator=(const SimPty&) = delete;

  // Creates the terminal, the link, and starts the reader; attaches the
  // modem. False with `error` set when it cannot.
  bool Open(std::string& error);
  // The terminal's path (/dev/pts/N); empty while closed.
  std::string SlavePath() const;
  const std::string& LinkPath() const { return link_path_; }
  // The path a host should open: the link when there is one.
  std::string HostPath() const { return link_path_.empty() ? SlavePath() : link_path_; }
  bool IsOpen() const;

  // Closes the controlling side: the host sees its port go away.
  void Close();
  // Opens a new terminal (and re-points the link).
  bool Reopen();

 private:
  bool OpenLocked(std::string& error);
  void CloseLocked();
  void ReaderLoop(std::stop_token stop, int master);
  void Write(std::span<const uint8_t> bytes);

  SimModem& modem_;
  const std::string link_path_;
  std::mutex lifecycle_mutex_;  // Open, Close, Reopen
  mutable std::mutex fd_mutex_;  // the descriptors and the path
  int master_ = -1;
  int slave_ = -1;  // kept open so that the controlling side never sees a hang-up
  std::string slave_path_;
  int wake_fd_ = -1;
  jos_thread_c reader_;
};

}  // namespace sim
