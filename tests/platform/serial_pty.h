// Test helpers for the port tests: a pseudo-terminal pair standing in for
// the modem's end of a serial cable, a byte consumer that collects what a
// port delivers, a hold on a port's reader thread, and a scratch folder.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/byteport.h"

// The modem's end: the test reads and writes `master`; the port under test
// opens `slave_path`.
struct PtyPair {
  int master = -1;
  std::string slave_path;

  PtyPair() {
    int slave = -1;
    char name[128] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) == 0) {
      slave_path = name;
      // Raw like a real device: no echo of what the modem sends before the
      // port under test has set its own line settings.
      termios tio{};
      tcgetattr(slave, &tio);
      cfmakeraw(&tio);
      tcsetattr(slave, TCSANOW, &tio);
      ::close(slave);  // the port under test opens it by path
    }
  }
  ~PtyPair() { Close(); }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  void Close() {
    if (master >= 0) ::close(master);
    master = -1;
  }
  bool Send(const std::vector<uint8_t>& bytes) const {
    return ::write(master, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  // Reads until `count` bytes came or nothing came for `quiet_ms`.
  std::vector<uint8_t> Receive(std::size_t count, int quiet_ms = 2000) const {
    std::vector<uint8_t> got;
    uint8_t buffer[4096];
    while (got.size() < count) {
      pollfd fd{master, POLLIN, 0};
      if (poll(&fd, 1, quiet_ms) <= 0) break;
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      got.insert(got.end(), buffer, buffer + n);
    }
    return got;
  }
};

// A byte consumer for BytePort::PushCallback. It must outlive the port it
// is installed in (declare it first), since the port's thread calls it.
class ByteCollector {
 public:
  static void Take(void* ctx, uint8_t byte) {
    auto* self = static_cast<ByteCollector*>(ctx);
    std::lock_guard guard(self->mutex_);
    self->bytes_.push_back(byte);
    self->cv_.notify_all();
  }
  // Waits until at least `count` bytes came (true) or `limit_ms` passed.
  bool WaitFor(std::size_t count, int limit_ms = 5000) {
    std::unique_lock guard(mutex_);
    return cv_.wait_for(guard, std::chrono::milliseconds(limit_ms),
                        [&] { return bytes_.size() >= count; });
  }
  std::vector<uint8_t> Bytes() {
    std::lock_guard guard(mutex_);
    return bytes_;
  }
  void Clear() {
    std::lock_guard guard(mutex_);
    bytes_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<uint8_t> bytes_;
};

// A fresh folder, removed with everything in it at the end.
struct ScratchDir {
  std::string path;
  ScratchDir() {
    char name[] = "/tmp/medrana-port-XXXXXX";
    if (mkdtemp(name) != nullptr) path = name;
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
};

// Holds the port's reader back: while held, the reader stops at the first
// byte it hands on, as a reader thread the machine does not run for a while.
class ReaderHold {
 public:
  explicit ReaderHold(BytePort& port)
      : thread_([this, &port] {
          port.WithCallbackLock([this] {
            std::unique_lock lock(mutex_);
            held_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_; });
          });
        }) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return held_; });
  }
  ~ReaderHold() { Release(); }
  void Release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool released_ = false;
  std::thread thread_;
};

// Waits until the port knows of bytes it has not handed on yet (they reached
// the driver); false after `bound_ms`.
inline bool PortHasPendingBytes(BytePort& port, int bound_ms = 5000) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(bound_ms);
  while (port.CatchUpReceived(1, {})) {
    if (std::chrono::steady_clock::now() > limit) return false;
  }
  return true;
}

// A second descriptor of the slave, opened before the port under test takes
// the terminal for itself: it shows how many bytes wait in the input queue.
class InputQueueWatch {
 public:
  explicit InputQueueWatch(const std::string& slave_path)
      : fd_(::open(slave_path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {}
  ~InputQueueWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  InputQueueWatch(const InputQueueWatch&) = delete;
  InputQueueWatch& operator=(const InputQueueWatch&) = delete;

  // True once the port's reader has taken some of the `sent` bytes, so that
  // a held reader now waits to hand them on; false after `bound_ms`.
  bool ReaderTookSome(int sent, int bound_ms = 5000) const {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(bound_ms);
    while (std::chrono::steady_clock::now() <= limit) {
      int queued = 0;
      if (fd_ >= 0 && ::ioctl(fd_, FIONREAD, &queued) == 0 && queued < sent) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

 private:
  int fd_;
};

inline std::vector<uint8_t> Pattern(std::size_t count, uint8_t seed) {
  std::vector<uint8_t> bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}
