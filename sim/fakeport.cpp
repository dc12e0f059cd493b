/*
 * Stands in for a serial port by recording writes and handing injected bytes to the consumer. The
 * fault switches, the counters and the captured writes share mutex_, and changed_ links stalled
 * writers with Release, the destructor and WaitForStalledWriter. Peer and consumer run without
 * mutex_ held, so they may call back into the port.
 */
#include "sim/fakeport.h"

#include "sim/simmodem.h"

namespace sim {

FakePort::FakePort(uint32_t baud, std::string name) : baud_(baud), name_(std::move(name)) {}

// Stalled writers still use the mutex and the condition variable, so the destructor wakes them and
// waits until they have left; their writes then fail.
FakePort::~FakePort() {
  std::unique_lock lock(mutex_);
  closing_ = true;
  changed_.notify_all();
  changed_.wait(lock, [this] { return stalled_writers_ == 0; });
}

bool FakePort::Write(uint16_t count, const uint8_t* data) {
  std::function<void(std::span<const uint8_t>)> peer;
  std::vector<uint8_t> bytes(data, data + count);
  {
    std::unique_lock lock(mutex_);
    if (stalled_) {
      ++stalled_writers_;
      // Wakes WaitForStalledWriter, which waits for the count to rise.
      changed_.notify_all();
      changed_.wait(lock, [this] { return !stalled_ || closing_; });
      --stalled_writers_;
      changed_.notify_all();
    }
    if (closing_ || unplugged_ || fail_next_ > 0) {
      // Any failing write uses up one pending failure: after FailWrites(1) and Unplug, one failed
      // write clears it, and the next write after Plug succeeds.
      if (fail_next_ > 0) --fail_next_;
      ++failed_;
      return false;
    }
    writes_.push_back(bytes);
    peer = peer_;
  }
  // Called after the lock is gone, on a copy of the function. A peer that unplugs the port would
  // otherwise lock mutex_ twice and hang.
  if (peer) peer(bytes);
  return true;
}

bool FakePort::Reopen() {
  std::lock_guard guard(mutex_);
  ++reopens_;
  if (reopen_fails_) return false;
  unplugged_ = false;
  return true;
}

bool FakePort::GetPortName(std::string& name) const {
  name = name_;
  return !name_.empty();
}

void FakePort::Inject(std::span<const uint8_t> bytes) {
  // One injection at a time, like the one reader thread of a real port.
  std::lock_guard guard(inject_mutex_);
  for (uint8_t byte : bytes) Deliver(byte);
}

void FakePort::SetPeer(std::function<void(std::span<const uint8_t>)> peer) {
  std::lock_guard guard(mutex_);
  peer_ = std::move(peer);
}

void FakePort::FailWrites(uint32_t count) {
  std::lock_guard guard(mutex_);
  fail_next_ = count;
}

void FakePort::StallWrites() {
  std::lock_guard guard(mutex_);
  stalled_ = true;
}

void FakePort::Release() {
  std::lock_guard guard(mutex_);
  stalled_ = false;
  changed_.notify_all();
}

void FakePort::Unplug() {
  std::lock_guard guard(mutex_);
  unplugged_ = true;
}

void FakePort::Lose(const std::string& device) {
  // Comes first, so that listeners who react to the report already find writes failing.
  Unplug();
  std::string name;
  GetPortName(name);
  ReportLost(name, device);
}

void FakePort::Plug() {
  std::lock_guard guard(mutex_);
  unplugged_ = false;
}

void FakePort::SetReopenFails(bool fails) {
  std::lock_guard guard(mutex_);
  reopen_fails_ = fails;
}

std::vector<std::vector<uint8_t>> FakePort::Writes() const {
  std::lock_guard guard(mutex_);
  return writes_;
}

uint32_t FakePort::FailedWrites() const {
  std::lock_guard guard(mutex_);
  return failed_;
}

uint32_t FakePort::Reopens() const {
  std::lock_guard guard(mutex_);
  return reopens_;
}

bool FakePort::WaitForStalledWriter(uint32_t ms) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(ms),
                           [this] { return stalled_writers_ > 0; });
}

// The lambdas hold references, so modem and port must both stay alive as long as either may still
// call the other.
void ConnectModem(SimModem& modem, FakePort& port) {
  port.SetPeer([&modem](std::span<const uint8_t> bytes) { modem.OnHostBytes(bytes); });
  modem.Attach([&port](std::span<const uint8_t> bytes) { port.Inject(bytes); },
               [&port] { port.Unplug(); }, [&port] { port.Plug(); });
}

}  // namespace sim
