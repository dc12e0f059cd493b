#include "platform/jcomport.h"

#include <sys/stat.h>

#include <chrono>
#include <thread>
#include <utility>

namespace {

bool IsSerialPort(uint8_t port) { return port >= PortMap::kFirstCom && port <= PortMap::kLastCom; }
bool IsSpiPort(uint8_t port) { return port >= PortMap::kFirstSpi && port <= PortMap::kLastSpi; }

// How often a watch that found its device tries the lifecycle lock (ms).
constexpr uint32_t kWatchPollMs = 10;

std::unique_ptr<ParallelPortRegisters> OpenPpdev(const std::string& device, std::string& error) {
  return PpdevRegisters::Open(device, error);
}

}  // namespace

jcomport_c::jcomport_c(const PortMap& map) : jcomport_c(map, &OpenPpdev) {}

jcomport_c::jcomport_c(const PortMap& map, RegistersFactory factory, SpiLink::Timing spi_timing)
    : map_(map), factory_(std::move(factory)), spi_timing_(spi_timing) {}

jcomport_c::~jcomport_c() {
  std::lock_guard guard(lifecycle_mutex_);
  CloseLocked();
}

void jcomport_c::Sink(void* ctx, uint8_t byte) { static_cast<jcomport_c*>(ctx)->Deliver(byte); }

void jcomport_c::SerialLost(void* ctx, const std::string& name, const std::string& device) {
  // No lifecycle lock here: a Close or an Open that holds it joins this very
  // thread. They replace the link only after this call has returned, so the
  // state written here is never the state of a newer link.
  auto* self = static_cast<jcomport_c*>(ctx);
  self->open_ = false;
  self->port_ = 0;
  self->baud_ = 0;
  self->lost_ = true;
  self->ReportLost(name, device);
  self->StartWatch(name, device);
}

void jcomport_c::StartWatch(const std::string& name, const std::string& device) {
  std::lock_guard guard(watch_mutex_);
  watch_.Stop();  // an earlier watch has ended, or ends now
  watch_.Start([this, name, device](std::stop_token stop) { WatchLoop(stop, name, device); }, JosPriority::Normal,
               "port-watch");
}

void jcomport_c::StopWatch() {
  std::lock_guard guard(watch_mutex_);
  watch_.Stop();
}

void jcomport_c::WatchLoop(std::stop_token stop, const std::string& name, const std::string& device) {
  while (jos_sleep(kWatchIntervalMs, stop)) {
    if (!lost_) return;  // opened by a command, by Open, or closed
    struct stat info {};
    if (::stat(device.c_str(), &info) != 0) continue;
    // The device is there. Close and Open join this thread under the
    // lifecycle lock, so the lock is only tried, never waited for.
    std::unique_lock guard(lifecycle_mutex_, std::try_to_lock);
    while (!guard.owns_lock()) {
      if (!jos_sleep(kWatchPollMs, stop)) return;
      guard.try_lock();
    }
    if (closed_ || open_ || !lost_) return;
    // A device that is there but does not open yet (its permissions being
    // set) is looked at again at the next turn.
    if (OpenLocked(saved_port_, saved_baud_, odd_parity_)) {
      TellFoundLocked(name, device);
      return;
    }
  }
}

void jcomport_c::TellFoundLocked(const std::string& name, const std::string& device) {
  if (lost_.exchange(false)) ReportFound(name, device);
}

uint16_t jcomport_c::SpiBaseAddress(uint8_t port) {
  switch (port) {
    case 102: return 0x378;
    case 103: return 0x278;
    case 104: return 0x3BC;
    default: return 0;
  }
}

bool jcomport_c::OnLinkThread() const {
  return (serial_ && serial_->OnLinkThread()) || (spi_ && spi_->OnLinkThread());
}

std::string jcomport_c::LastError() const {
  std::lock_guard guard(lifecycle_mutex_);
  return last_error_;
}

void jcomport_c::SetTraceHook(void* ctx, SpiTraceHook fn) {
  std::lock_guard guard(lifecycle_mutex_);
  trace_ctx_ = ctx;
  trace_ = fn;
}

void jcomport_c::SetWriteTimeout(uint32_t ms) {
  std::lock_guard guard(lifecycle_mutex_);
  write_timeout_ms_ = ms;
  if (serial_) serial_->SetWriteTimeout(ms);
}

bool jcomport_c::GetPortName(std::string& name) const {
  const uint8_t port = port_.load();
  if (port >= 1 && port <= 101) {
    name = "COM" + std::to_string(port);
    return true;
  }
  if (IsSpiPort(port)) {
    name = "SPI" + std::to_string(port - PortMap::kFirstSpi + 1);
    return true;
  }
  return false;
}

bool jcomport_c::Open(uint8_t port, uint32_t baud, uint32_t oddParity) {
  std::lock_guard guard(lifecycle_mutex_);
  if (open_) {
    last_error_ = "A port is already open";
    return false;
  }
  saved_port_ = port;
  saved_baud_ = baud;
  closed_ = false;
  lost_ = false;
  StopWatch();  // the owner's Open takes the place of the watch
  return OpenLocked(port, baud, oddParity);
}

bool jcomport_c::OpenLocked(uint8_t port, uint32_t baud, uint32_t oddParity) {
  odd_parity_ = oddParity;
  port_ = 0;
  baud_ = 0;
  std::string error;
  if (IsSerialPort(port)) {
    SerialLineSettings settings{"COM" + std::to_string(port), map_.DevicePath(port), baud, oddParity != 0};
    auto link = std::make_unique<SerialLink>(std::move(settings), this, &Sink, &SerialLost);
    link->SetWriteTimeout(write_timeout_ms_);
    if (!link->Open(error)) {
      last_error_ = error;
      return false;
    }
    std::lock_guard write_guard(write_mutex_);
    std::lock_guard catch_up_guard(catch_up_mutex_);
    serial_ = std::move(link);
  } else if (IsSpiPort(port)) {
    const std::string name = "SPI" + std::to_string(port - PortMap::kFirstSpi + 1);
    const std::string device = map_.DevicePath(port);
    auto regs = factory_ ? factory_(device, error) : nullptr;
    if (!regs) {
      last_error_ = "Cannot open " + name + " (" + device + "): " + error;
      return false;
    }
    auto link = std::make_unique<SpiLink>(std::move(regs), this, &Sink, spi_timing_, trace_ctx_, trace_);
    if (!link->Start()) {
      last_error_ = "Cannot open " + name + ": the link threads cannot be started";
      return false;
    }
    std::lock_guard write_guard(write_mutex_);
    spi_ = std::move(link);
  } else {
    last_error_ = "Port number " + std::to_string(port) + " names no port that can be opened";
    return false;
  }
  port_ = port;
  baud_ = baud;
  open_ = true;
  saved_port_ = port;
  saved_baud_ = baud;
  last_error_.clear();
  return true;
}

void jcomport_c::Close() {
  std::lock_guard guard(lifecycle_mutex_);
  if (OnLinkThread()) return;  // the link cannot close itself under its own thread
  CloseLocked();
  closed_ = true;
  lost_ = false;
}

void jcomport_c::CloseLocked() {
  // Stopping first wakes a writer (and a caller catching up) that waits, so
  // their locks come free. The reader, once joined, starts no watch.
  if (serial_) serial_->Close();
  if (spi_) spi_->Stop();
  StopWatch();
  {
    std::lock_guard write_guard(write_mutex_);
    std::lock_guard catch_up_guard(catch_up_mutex_);
    serial_.reset();
    spi_.reset();
  }
  port_ = 0;
  baud_ = 0;
  open_ = false;
}

bool jcomport_c::Reopen() {
  std::unique_lock guard(lifecycle_mutex_);
  // Only a connected port is opened again: after Close (the user's
  // Disconnect) it stays closed until the next Open.
  if (OnLinkThread() || closed_) return false;
  const bool was_open = open_;
  if (was_open) {
    saved_port_ = port_;
    saved_baud_ = baud_;
    CloseLocked();
  }
  std::string name = "COM" + std::to_string(saved_port_);
  if (IsSpiPort(saved_port_)) name = "SPI" + std::to_string(saved_port_ - PortMap::kFirstSpi + 1);
  const auto opened = [&] {
    // A lost port that opened again: its owners hear that it is back.
    TellFoundLocked(name, map_.DevicePath(saved_port_));
    return true;
  };
  if (OpenLocked(saved_port_, saved_baud_, odd_parity_)) return opened();
  if (!was_open) return false;
  // The device went away under an open port. As for the reader, it is lost
  // only when it stays away: a device back within SerialLink::kLostAfterMs
  // is the same device, and the modem behind it still owes what it owed.
  // The lock is free between the tries, so that a Close ends them.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(SerialLink::kLostAfterMs);
  while (std::chrono::steady_clock::now() < giveUp) {
    guard.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(SerialLink::kReopenIntervalMs));
    guard.lock();
    if (closed_ || open_) return open_;  // closed by the user, or opened by another caller
    if (OpenLocked(saved_port_, saved_baud_, odd_parity_)) return opened();
  }
  lost_ = true;
  ReportLost(name, map_.DevicePath(saved_port_));
  StartWatch(name, map_.DevicePath(saved_port_));
  return false;
}

bool jcomport_c::Write(uint16_t count, const uint8_t* data) {
  std::lock_guard guard(write_mutex_);
  if (serial_) return serial_->Write(data, count);
  if (spi_) return spi_->Send(data, count);
  return false;
}

bool jcomport_c::CatchUpReceived(uint32_t ms, std::stop_token stop) {
  std::lock_guard guard(catch_up_mutex_);
  return serial_ ? serial_->CatchUpReceived(ms, std::move(stop)) : true;
}

void jcomport_c::ResetModem() {
  std::lock_guard guard(lifecycle_mutex_);
  if (serial_) serial_->ResetModem();
  if (spi_) spi_->ResetModem();
}
