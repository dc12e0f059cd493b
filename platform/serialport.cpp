/*
 * Runs a serial link with one reader thread beside the callers' threads. Open configures the
 * device and starts the reader, which polls the device together with an eventfd, counts and
 * delivers bytes, and replaces the descriptor after a failure. fd_mutex_ covers writing through
 * the descriptor and replacing it, rx_mutex_ the receive counters; where both are needed,
 * fd_mutex_ is taken first. Close signals through the eventfd, joins the reader and only then
 * closes the device.
 */
#include "platform/serialport.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cstring>

namespace {

// Pseudo-terminals (major numbers 128 to 143) take no rate and have no
// modem lines; neither is an error there.
bool IsPseudoTerminal(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) return false;
  const unsigned major_number = major(info.st_rdev);
  return major_number >= 128 && major_number <= 143;
}

void ConfigureLine(termios& tio, bool odd_parity) {
  tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF | IXANY | INPCK | IGNPAR);
  tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  if (odd_parity) {
    tio.c_cflag |= PARENB | PARODD;
    // With PARMRK and IGNPAR cleared above, a byte that fails the parity check is read as 0
    // instead of being marked or dropped.
    tio.c_iflag |= INPCK;
  }
  // The reader takes a read of 0 bytes for end of file; with VMIN at 0 an empty queue could look
  // the same.
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
}

}  // namespace

std::string SerialOpenError(const SerialLineSettings& settings, int err) {
  std::string cause;
  switch (err) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      cause = "no such device";
      break;
    case EACCES:
    case EPERM:
      cause = "permission denied; the user must be a member of the \"dialout\" group (log in "
              "again after adding it)";
      break;
    case EBUSY:
    case EWOULDBLOCK:
      cause = "in use by another program";
      break;
    case ENOTTY:
      cause = "not a serial port";
      break;
    default:
      cause = std::strerror(err);
  }
  return "Cannot open " + settings.name + " (" + settings.device + "): " + cause;
}

SerialLink::SerialLink(SerialLineSettings settings, void* sink_ctx, ByteCallback sink, LostCallback lost)
    : settings_(std::move(settings)),
      sink_ctx_(sink_ctx),
      sink_(sink),
      lost_(lost),
      wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

SerialLink::~SerialLink() {
  Close();
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

int SerialLink::OpenDevice(std::string& error) const {
  // O_NONBLOCK keeps the open from waiting for a carrier and makes later reads and writes return
  // EAGAIN rather than block; O_NOCTTY keeps the tty from becoming the controlling terminal.
  const int fd = ::open(settings_.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = SerialOpenError(settings_, errno);
    return -1;
  }
  auto fail = [&](int err) {
    ::close(fd);
    error = SerialOpenError(settings_, err);
    return -1;
  };
  // Exclusive use: TIOCEXCL keeps other openers out of the tty, the lock
  // keeps out other programs that lock their ports as well (and root).
  if (ioctl(fd, TIOCEXCL) != 0) return fail(errno);
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) return fail(errno == EWOULDBLOCK ? EBUSY : errno);
  termios tio {};
  if (tcgetattr(fd, &tio) != 0) return fail(errno);
  ConfigureLine(tio, settings_.odd_parity);
  // A pseudo-terminal has no parity and drops the flag; the C library then
  // reports EINVAL although the rest of the settings took effect.
  const bool pty = IsPseudoTerminal(fd);
  if (tcsetattr(fd, TCSANOW, &tio) != 0 && !(pty && errno == EINVAL)) return fail(errno);
  // The rate comes after tcsetattr, which would otherwise put back the rate held in tio.
  if (const int err = SetSerialBaud(fd, settings_.baud); err != 0 && !pty) {
    ::close(fd);
    error = "Cannot open " + settings_.name + " (" + settings_.device + "): the rate " +
            std::to_string(settings_.baud) + " bit/s is not supported (" + std::strerror(err) + ")";
    return -1;
  }
  int lines = TIOCM_DTR | TIOCM_RTS;
  if (ioctl(fd, TIOCMBIC, &lines) != 0 && errno != ENOTTY && errno != EINVAL) return fail(errno);
  tcflush(fd, TCIOFLUSH);
  return fd;
}

bool SerialLink::Open(std::string& error) {
  if (wake_fd_ < 0) {
    error = "Cannot open " + settings_.name + ": " + std::strerror(errno);
    return false;
  }
  const int fd = OpenDevice(error);
  if (fd < 0) return false;
  {
    std::lock_guard guard(rx_mutex_);
    closing_ = false;
  }
  {
    std::lock_guard guard(fd_mutex_);
    fd_ = fd;
  }
  // fd_ is set before the thread starts because the reader polls it without fd_mutex_; while it
  // runs, the reader alone replaces the descriptor.
  if (!reader_.Start([this](std::stop_token stop) { ReaderLoop(stop); }, JosPriority::TimeCritical,
                     "serial-reader")) {
    std::lock_guard guard(fd_mutex_);
    ::close(fd_);
    fd_ = -1;
    error = "Cannot open " + settings_.name + ": the reader thread cannot be started";
    return false;
  }
  return true;
}

// The order matters: the wake event makes a waiting Write give up fd_mutex_, closing_ releases
// CatchUpReceived, then the reader is joined. fd_mutex_ is taken only after that, because a reader
// in ReopenFromReader needs it and the join would never end.
void SerialLink::Close() {
  if (wake_fd_ >= 0) {
    const uint64_t one = 1;
    (void)!::write(wake_fd_, &one, sizeof one);
  }
  {
    std::lock_guard guard(rx_mutex_);
    closing_ = true;
  }
  rx_changed_.notify_all();
  reader_.Stop();
  std::lock_guard guard(fd_mutex_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool SerialLink::WaitForWake(int timeout_ms) const {
  pollfd wake{wake_fd_, POLLIN, 0};
  return poll(&wake, 1, timeout_ms) > 0;
}

void SerialLink::ReaderLoop(std::stop_token stop) {
  uint8_t buffer[4096];
  while (!stop.stop_requested()) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      if (!ReopenFromReader(stop)) return;
      continue;
    }
    if (fds[1].revents != 0) return;  // closing
    const short revents = fds[0].revents;
    if (revents == 0) continue;
    // A hang-up can come with unread data. The read below goes first and returns to poll after
    // each success, so the re-open waits until the queue is empty.
    bool failed = (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    if (revents & POLLIN) {
      ssize_t n = 0;
      int err = 0;
      {
        std::lock_guard guard(rx_mutex_);
        n = ::read(fd_, buffer, sizeof buffer);
        err = errno;
        if (n > 0) read_ += static_cast<uint64_t>(n);
      }
      if (n > 0) {
        // No lock is held during the sink calls, so a sink may call Write. delivered_ rises only
        // after the whole block, so waiters never see a byte counted before the sink had it.
        for (ssize_t i = 0; i < n; ++i) sink_(sink_ctx_, buffer[i]);
        {
          std::lock_guard guard(rx_mutex_);
          delivered_ += static_cast<uint64_t>(n);
        }
        rx_changed_.notify_all();
        continue;
      }
      // 0 is end of file: the device went away. EAGAIN/EINTR are harmless
      // unless the device also reported a hang-up.
      if (n == 0 || (err != EAGAIN && err != EINTR)) failed = true;
    }
    if (failed && !ReopenFromReader(stop)) return;
  }
}

bool SerialLink::ReopenFromReader(std::stop_token stop) {
  {
    // Waits for a write in progress; from here until a re-open succeeds, fd_ is -1 and Write
    // returns false.
    std::lock_guard guard(fd_mutex_);
    ::close(fd_);
    fd_ = -1;
  }
  {
    // The bytes still queued went with the device: nobody waits for them.
    std::lock_guard guard(rx_mutex_);
    ++reopens_;
  }
  rx_changed_.notify_all();
  // Wait before every attempt, also the first: a device that opens but
  // hangs up at once must not make the reader spin.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLostAfterMs);
  while (!stop.stop_requested() && !WaitForWake(static_cast<int>(kReopenIntervalMs))) {
    std::string error;
    const int fd = OpenDevice(error);
    if (fd >= 0) {
      std::lock_guard guard(fd_mutex_);
      fd_ = fd;
      return true;
    }
    // Checked after a failed attempt: with 100 ms between tries and a limit of 1000 ms, about ten
    // are made.
    if (std::chrono::steady_clock::now() >= give_up) {
      // The device stays away: the link is lost, and no reader runs on.
      if (lost_ != nullptr && !stop.stop_requested()) lost_(sink_ctx_, settings_.name, settings_.device);
      return false;
    }
  }
  return false;
}

bool SerialLink::CatchUpReceived(uint32_t ms, std::stop_token stop) {
  if (OnLinkThread()) return true;  // the reader cannot wait for itself
  std::unique_lock lock(rx_mutex_, std::defer_lock);
  uint64_t mark = 0;
  {
    // With both locks held, the device cannot be replaced and the reader cannot take bytes between
    // the queue count and the use of read_. With read_ at 100, delivered_ at 90 and 20 bytes
    // queued, mark is 120, so the wait ends after 30 more deliveries.
    std::lock_guard fd_guard(fd_mutex_);
    lock.lock();
    if (closing_) return false;
    int queued = 0;
    // A closed device or a failed query counts as an empty queue, leaving just the bytes already
    // read to wait for.
    if (fd_ < 0 || ::ioctl(fd_, FIONREAD, &queued) != 0 || queued < 0) queued = 0;
    mark = read_ + static_cast<uint64_t>(queued);
  }
  const uint64_t reopens = reopens_;
  // fd_mutex_ is free again here, so the reader can re-open the device. That loses the queued
  // bytes and mark may never be reached, hence the comparison of reopens_.
  return rx_changed_.wait_for(lock, stop, std::chrono::milliseconds(ms),
                              [&] { return closing_ || delivered_ >= mark || reopens_ != reopens; }) &&
         !closing_;
}

bool SerialLink::Write(const uint8_t* data, uint16_t count) {
  using Clock = std::chrono::steady_clock;
  // Taken before the lock, so time spent waiting for fd_mutex_ counts against the limit.
  const auto deadline = Clock::now() + std::chrono::milliseconds(write_timeout_ms_.load());
  std::lock_guard guard(fd_mutex_);
  if (fd_ < 0 || (data == nullptr && count != 0)) return false;
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(fd_, data + done, count - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // EAGAIN means that the output queue is full; the loop then waits for room, a hang-up, the
    // wake event or the deadline. A false return may follow after part of the data has gone out.
    if (n < 0 && errno != EAGAIN) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    const int wait_ms = static_cast<int>(std::min<int64_t>(left.count(), INT_MAX));
    pollfd fds[2] = {{fd_, POLLOUT, 0}, {wake_fd_, POLLIN, 0}};
    if (poll(fds, 2, wait_ms) < 0 && errno != EINTR) return false;
    if (fds[1].revents != 0) return false;  // closing
    if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
  }
  return true;
}

// Holds fd_mutex_ through the pulse, so writes wait and the descriptor cannot change between
// setting and clearing RTS.
void SerialLink::ResetModem() {
  std::lock_guard guard(fd_mutex_);
  if (fd_ < 0) return;
  int rts = TIOCM_RTS;
  ioctl(fd_, TIOCMBIS, &rts);
  jos_sleep(200);
  ioctl(fd_, TIOCMBIC, &rts);
}
