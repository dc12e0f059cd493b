#include "sim/simpty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/serialport.h"
#include "sim/simmodem.h"

namespace sim {

namespace {

constexpr int kWriteWaitMs = 1000;  // a host that reads nothing for this long loses the bytes

std::string ErrnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Removes the symbolic link at `link` when it points to `target`.
void UnlinkIfPointsTo(const std::string& link, const std::string& target) {
  char text[256] = {};
  const ssize_t n = ::readlink(link.c_str(), text, sizeof text - 1);
  if (n > 0 && target == text) ::unlink(link.c_str());
}

}  // namespace

SimPty::SimPty(SimModem& modem, std::string linkPath)
    : modem_(modem), link_path_(std::move(linkPath)) {}

SimPty::~SimPty() {
  modem_.Detach();
  std::lock_guard guard(lifecycle_mutex_);
  CloseLocked();
}

bool SimPty::Open(std::string& error) {
  {
    std::lock_guard guard(lifecycle_mutex_);
    if (!OpenLocked(error)) return false;
  }
  // Outside the lifecycle lock: the modem runs Close and Reopen under its
  // own port lock.
  modem_.Attach([this](std::span<const uint8_t> bytes) { Write(bytes); }, [this] { Close(); },
                [this] { Reopen(); });
  return true;
}

bool SimPty::OpenLocked(std::string& error) {
  if (IsOpen()) return true;
  int master = -1;
  int slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
    error = ErrnoText("cannot open a pseudo-terminal");
    return false;
  }
  termios tio {};
  if (::tcgetattr(slave, &tio) == 0) {
    ::cfmakeraw(&tio);
    ::tcsetattr(slave, TCSANOW, &tio);
  }
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave, F_SETFD, FD_CLOEXEC);
  const char* name = ::ptsname(master);
  const std::string path = name != nullptr ? name : "";
  if (path.empty()) {
    error = ErrnoText("cannot name the pseudo-terminal");
    ::close(master);
    ::close(slave);
    return false;
  }
  if (!link_path_.empty()) {
    struct stat st {};
    if (::lstat(link_path_.c_str(), &st) == 0) {
      if (!S_ISLNK(st.st_mode)) {
        error = link_path_ + " exists and is not a symbolic link";
        ::close(master);
        ::close(slave);
        return false;
      }
      ::unlink(link_path_.c_str());
    }
    if (::symlink(path.c_str(), link_path_.c_str()) != 0) {
      error = ErrnoText(("cannot link " + link_path_).c_str());
      ::close(master);
      ::close(slave);
      return false;
    }
  }
  if (wake_fd_ < 0) wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  {
    std::lock_guard fds(fd_mutex_);
    master_ = master;
    slave_ = slave;
    slave_path_ = path;
  }
  reader_.Start([this, master](std::stop_token st) { ReaderLoop(st, master); },
                JosPriority::AboveNormal, "sim-pty");
  return true;
}

void SimPty::CloseLocked() {
  if (wake_fd_ >= 0) {
    const uint64_t one = 1;
    (void)!::write(wake_fd_, &one, sizeof one);
  }
  reader_.Stop();
  if (wake_fd_ >= 0) {
    uint64_t drained = 0;
    (void)!::read(wake_fd_, &drained, sizeof drained);
  }
  std::lock_guard fds(fd_mutex_);
  // The kernel soon gives the closed terminal's number to another
  // pseudo-terminal (another test's modem); a host that re-opens the link
  // once it sees the hang-up must find nothing there. So the link goes
  // first, and only while it is ours.
  if (!link_path_.empty() && master_ >= 0) UnlinkIfPointsTo(link_path_, slave_path_);
  if (master_ >= 0) ::close(master_);
  if (slave_ >= 0) ::close(slave_);
  master_ = -1;
  slave_ = -1;
}

void SimPty::Close() {
  std::lock_guard guard(lifecycle_mutex_);
  CloseLocked();
}

bool SimPty::Reopen() {
  std::lock_guard guard(lifecycle_mutex_);
  std::string error;
  return OpenLocked(error);
}

std::string SimPty::SlavePath() const {
  std::lock_guard fds(fd_mutex_);
  return master_ >= 0 ? slave_path_ : std::string();
}

bool SimPty::IsOpen() const {
  std::lock_guard fds(fd_mutex_);
  return master_ >= 0;
}

void SimPty::ReaderLoop(std::stop_token stop, int master) {
  std::vector<uint8_t> buffer(4096);
  while (!stop.stop_requested()) {
    pollfd fds[2] = {{master, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    if (fds[0].revents & POLLIN) {
      const ssize_t n = ::read(master, buffer.data(), buffer.size());
      if (n > 0) {
        // The host's rate: the terminal's, which the host set on its side.
        modem_.OnLineRate(GetSerialBaud(master));
        modem_.OnHostBytes({buffer.data(), static_cast<std::size_t>(n)});
        continue;
      }
    }
    // No host on the terminal side (or an error): do not spin.
    if (fds[0].revents & (POLLHUP | POLLERR)) jos_sleep(10, stop);
  }
}

void SimPty::Write(std::span<const uint8_t> bytes) {
  std::lock_guard fds(fd_mutex_);
  std::size_t done = 0;
  while (master_ >= 0 && done < bytes.size()) {
    const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return;
    pollfd out{master_, POLLOUT, 0};
    if (::poll(&out, 1, kWriteWaitMs) <= 0) return;
  }
}

}  // namespace sim
