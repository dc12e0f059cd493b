/*
 * Simulates a boot loader in front of the simulated modem. A restart puts it into Starting; the
 * thread in Loop then sends a hello and opens the Hello window, after which the application runs
 * unless a host frame arrives first and selects Loader. Host bytes come in through the modem's
 * tap, are parsed into frames by OnHostBytes, served by Serve and answered by ReplyLocked. Methods
 * ending in Locked expect mutex_ to be held, since the thread, the tap and the test share all
 * state. FaultHitsLocked is asked at each point where a fault can bend the behavior.
 */
#include "sim/sim_bootloader.h"

#include <algorithm>

#include "link/hostframe.h"
#include "link/lebytes.h"
#include "sim/simmodem.h"

namespace sim {

namespace {

// A frame is this byte, a 16-bit length with the low byte first, the body and a one-byte sum.
constexpr uint8_t kStart = 0xCC;
constexpr uint8_t kCmdPing = 0, kCmdErase = 1, kCmdWrite = 2, kCmdRead = 3, kCmdHello = 4, kCmdReset = 6;
// Set in an address, it selects flash; clear, it selects the RAM held in memory_.
constexpr uint32_t kFlashBit = 0x80000000u;
constexpr uint16_t kMaxBody = 2112;
// Host-command bytes that restart the modem: type 1 op 0 (reset) and op 4 (restart).
constexpr uint8_t kDeviceReset = hostframe::CommandByte(1, 0);
constexpr uint8_t kDeviceRestart = hostframe::CommandByte(1, 4);

}  // namespace

std::string_view BootFaultModeName(BootFaultMode mode) {
  switch (mode) {
    case BootFaultMode::None: return "none";
    case BootFaultMode::NoAnswer: return "no-answer";
    case BootFaultMode::BadSum: return "bad-sum";
    case BootFaultMode::RefuseErase: return "refuse-erase";
    case BootFaultMode::RefuseWrite: return "refuse-write";
    case BootFaultMode::EraseIgnored: return "erase-ignored";
    case BootFaultMode::NoHelloAfterReset: return "no-hello-after-reset";
    case BootFaultMode::WriteDropped: return "write-dropped";
    case BootFaultMode::ShortReply: return "short-reply";
    case BootFaultMode::LateReply: return "late-reply";
    case BootFaultMode::DuplicatedReply: return "duplicated-reply";
  }
  return "?";
}

// The origin is taken off an address before flash_ is indexed: on Mirot 0x800C0000 loses the flash
// bit, then 0xC0000, and becomes offset 0.
FlashGeometry FlashGeometryOf(Generation generation) {
  switch (generation) {
    case Generation::Kavel: return {0x0, 0x8000, 32};
    case Generation::Mirot: return {0xC0000, 0x10000, 32};
    case Generation::Novar: return {0x0, 0x10000, 32};
  }
  return {};
}

SimBootLoader::SimBootLoader(SimModem& modem, BootLoaderOptions options)
    : modem_(modem),
      options_(options),
      geometry_(FlashGeometryOf(options.generation)),
      flash_(geometry_.Size()),
      memory_(options.memoryBytes, 0) {
  // The older image: a pattern with cleared bits, as a programmed part has.
  for (std::size_t i = 0; i < flash_.size(); ++i) flash_[i] = static_cast<uint8_t>((i * 37 + 11) ^ (i >> 9));
  // Saved before being replaced, so that the wrappers can call them and the destructor can put
  // them back.
  original_reset_ = modem_.GetHandler(kDeviceReset);
  original_restart_ = modem_.GetHandler(kDeviceRestart);
  for (uint8_t command : {kDeviceReset, kDeviceRestart}) {
    SimHandler original = command == kDeviceReset ? original_reset_ : original_restart_;
    modem_.SetHandler(command, [this, original](SimCall& call) {
      // Runs before mutex_ is taken, so the original handler may take its time or use the loader.
      SimReply reply = original ? original(call) : SimReply::Status(0);
      std::lock_guard guard(mutex_);
      RestartLocked();  // the reply goes out first: the loader starts after restartDelayMs
      return reply;
    });
  }
  modem_.SetHostTap([this](std::span<const uint8_t> bytes) { return OnHostBytes(bytes); });
  // Started last, when the members and hooks it works with are in place.
  thread_ = std::jthread([this](std::stop_token stop) { Loop(stop); });
}

// Detaches from the modem first, so no new calls arrive, then stops and joins the thread while the
// mutex and the buffers still exist.
SimBootLoader::~SimBootLoader() {
  modem_.SetHostTap({});
  modem_.SetHandler(kDeviceReset, original_reset_);
  modem_.SetHandler(kDeviceRestart, original_restart_);
  thread_.request_stop();
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void SimBootLoader::PressReset() {
  std::lock_guard guard(mutex_);
  RestartLocked();
}

void SimBootLoader::SetFault(const BootFault& fault) {
  std::lock_guard guard(mutex_);
  fault_ = fault;
  // Starting from zero makes nth count from this call, not from an earlier fault.
  fault_matches_ = 0;
}

BootMode SimBootLoader::Mode() const {
  std::lock_guard guard(mutex_);
  return mode_;
}

bool SimBootLoader::WaitForMode(BootMode mode, uint32_t ms) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return mode_ == mode; });
}

std::vector<uint8_t> SimBootLoader::Flash(uint32_t address, uint32_t count) const {
  std::lock_guard guard(mutex_);
  // An address below the origin wraps to a huge offset, which the next line rejects: address 0 on
  // Mirot gives 0xFFF40000. Comparing count with the remaining size avoids an overflow in offset +
  // count.
  const uint32_t offset = (address & ~kFlashBit) - geometry_.origin;
  if (offset > flash_.size() || count > flash_.size() - offset) return {};
  return {flash_.begin() + offset, flash_.begin() + offset + count};
}

void SimBootLoader::FillFlash(uint8_t value) {
  std::lock_guard guard(mutex_);
  std::fill(flash_.begin(), flash_.end(), value);
}

SimBootLoader::Counters SimBootLoader::GetCounters() const {
  std::lock_guard guard(mutex_);
  return counters_;
}

void SimBootLoader::ClearCounters() {
  std::lock_guard guard(mutex_);
  counters_ = {};
}

// The deadline matters only in Starting and Hello; for the other modes Loop waits without one, so
// callers pass 0.
void SimBootLoader::SetModeLocked(BootMode mode, uint32_t afterMs) {
  mode_ = mode;
  deadline_ = Clock::now() + std::chrono::milliseconds(afterMs);
  changed_.notify_all();
}

void SimBootLoader::RestartLocked() {
  // Drops a half-received frame, which would otherwise swallow the first bytes after the restart.
  rx_ = Rx::Start;
  silent_start_ = FaultHitsLocked(BootFaultMode::NoHelloAfterReset);
  SetModeLocked(BootMode::Starting, options_.restartDelayMs);
}

void SimBootLoader::Loop(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    if (mode_ != BootMode::Starting && mode_ != BootMode::Hello) {
      changed_.wait(lock, stop, [&] { return mode_ == BootMode::Starting || mode_ == BootMode::Hello; });
      continue;
    }
    const auto deadline = deadline_;
    const BootMode waiting = mode_;
    // Comparing the deadline as well catches a second reset during Starting, where the mode stays
    // the same but the delay begins anew.
    if (changed_.wait_until(lock, stop, deadline, [&] { return mode_ != waiting || deadline_ != deadline; })) {
      continue;  // the mode moved on (an answer, another reset)
    }
    if (stop.stop_requested()) break;
    // Either the Hello window ran out with no host frame, or the fault suppresses the hello; both
    // lead to the application.
    if (waiting == BootMode::Hello || silent_start_) {
      SetModeLocked(BootMode::Application, 0);
    } else {
      ++counters_.hellos;
      SetModeLocked(BootMode::Hello, options_.helloWindowMs);
      ReplyLocked(kCmdHello, 1);
    }
  }
}

// Returns true if the loader took the bytes and false if they are left to the modem. The parser
// state survives between calls, so a frame may arrive in pieces.
bool SimBootLoader::OnHostBytes(std::span<const uint8_t> bytes) {
  std::lock_guard guard(mutex_);
  if (mode_ == BootMode::Application) {
    // A write that does not go on a 0xCC frame is the modem's.
    if (!options_.channelWhileRunning || (rx_ == Rx::Start && (bytes.empty() || bytes[0] != kStart))) return false;
  }
  if (mode_ == BootMode::Starting) return true;  // nobody listens yet
  for (uint8_t byte : bytes) {
    switch (rx_) {
      case Rx::Start:
        if (byte == kStart) {
          rx_sum_ = 0;
          rx_body_.clear();
          rx_ = Rx::LengthLow;
        }
        break;
      case Rx::LengthLow:
        rx_length_ = byte;
        rx_sum_ = byte;
        rx_ = Rx::LengthHigh;
        break;
      case Rx::LengthHigh:
        rx_length_ = static_cast<uint16_t>(rx_length_ | (byte << 8));
        rx_sum_ = static_cast<uint8_t>(rx_sum_ + byte);
        // A body under 2 bytes has no command at index 1, which OnFrameLocked reads unchecked.
        rx_ = (rx_length_ < 2 || rx_length_ > kMaxBody) ? Rx::Start : Rx::Body;
        break;
      case Rx::Body:
        rx_body_.push_back(byte);
        rx_sum_ = static_cast<uint8_t>(rx_sum_ + byte);
        if (rx_body_.size() == rx_length_) rx_ = Rx::Sum;
        break;
      case Rx::Sum:
        rx_ = Rx::Start;
        // The sum covers length and body but not the start byte, modulo 256: CC 02 00 00 04 is
        // closed by 06. A frame with a wrong sum is dropped without an answer.
        if (byte == rx_sum_) OnFrameLocked();
        break;
    }
  }
  return true;
}

void SimBootLoader::OnFrameLocked() {
  const uint8_t cmd = rx_body_[1];
  // Any valid frame ends the Hello window, a ping as well as a hello.
  if (mode_ == BootMode::Hello) SetModeLocked(BootMode::Loader, 0);  // the host is there
  if (cmd == kCmdHello) {
    ++counters_.answers;
    return;
  }
  if (FaultHitsLocked(BootFaultMode::NoAnswer)) return;
  Serve(cmd, std::span<const uint8_t>(rx_body_).subspan(2));
}

// Counts an event only if its mode is the one set, so call it once per event. An nth of 0 hits
// each time, 3 hits the third event alone.
bool SimBootLoader::FaultHitsLocked(BootFaultMode mode) {
  if (fault_.mode != mode) return false;
  ++fault_matches_;
  return fault_.nth == 0 || fault_matches_ == fault_.nth;
}

// Returns null if the range does not fit completely; `flash` is set in either case and tells the
// caller how to write.
uint8_t* SimBootLoader::Locate(uint32_t address, uint32_t count, bool& flash) {
  flash = (address & kFlashBit) != 0;
  if (flash) {
    const uint32_t at = address & ~kFlashBit;
    if (at < geometry_.origin) return nullptr;
    const uint32_t offset = at - geometry_.origin;
    if (offset > flash_.size() || count > flash_.size() - offset) return nullptr;
    return flash_.data() + offset;
  }
  if (address > memory_.size() || count > memory_.size() - address) return nullptr;
  return memory_.data() + address;
}

void SimBootLoader::Serve(uint8_t cmd, std::span<const uint8_t> payload) {
  switch (cmd) {
    case kCmdPing:
      ++counters_.pings;
      ReplyLocked(cmd, 1);
      return;
    case kCmdErase: {
      const uint8_t sector = payload.empty() ? 0xFF : payload[0];
      counters_.erased.push_back(sector);
      // The fault is tested last, so an erase that is invalid anyway does not use up a match.
      if (payload.empty() || sector >= geometry_.sectors || FaultHitsLocked(BootFaultMode::RefuseErase)) {
        ReplyLocked(cmd, 0);
        return;
      }
      if (!FaultHitsLocked(BootFaultMode::EraseIgnored)) {
        std::fill_n(flash_.begin() + static_cast<std::ptrdiff_t>(sector) * geometry_.sectorSize,
                    geometry_.sectorSize, 0xFF);
      }
      ReplyLocked(cmd, 1);
      return;
    }
    case kCmdWrite: {
      if (payload.size() < 4) {
        ReplyLocked(cmd, 0);
        return;
      }
      const uint32_t address = le::Get32(payload.data());
      const auto data = payload.subspan(4);
      counters_.writes.push_back({address, static_cast<uint16_t>(data.size())});
      bool flash = false;
      uint8_t* at = Locate(address, static_cast<uint32_t>(data.size()), flash);
      if (at == nullptr || FaultHitsLocked(BootFaultMode::RefuseWrite)) {
        ReplyLocked(cmd, 0);
        return;
      }
      if (!FaultHitsLocked(BootFaultMode::WriteDropped)) {
        // Programming flash can clear bits but not set them: 0x3C over 0xF0 leaves 0x30. Only an
        // erase brings back 0xFF; RAM is simply replaced.
        for (std::size_t i = 0; i < data.size(); ++i) at[i] = flash ? (at[i] & data[i]) : data[i];
      }
      if (FaultHitsLocked(BootFaultMode::LateReply)) {
        ReplyLocked(cmd, 1, {}, fault_.delayMs);
        return;
      }
      ReplyLocked(cmd, 1);
      if (FaultHitsLocked(BootFaultMode::DuplicatedReply)) ReplyLocked(cmd, 1, {}, fault_.delayMs);
      return;
    }
    case kCmdRead: {
      ++counters_.reads;
      bool flash = false;
      // Four address bytes and one count byte, so a read returns at most 255 bytes.
      uint8_t* at = payload.size() < 5 ? nullptr : Locate(le::Get32(payload.data()), payload[4], flash);
      if (at == nullptr) {
        ReplyLocked(cmd, 0);
        return;
      }
      std::size_t count = payload[4];
      // Testing count first keeps count - 1 from wrapping. For 16 bytes and a keepBytes of 20 the
      // reply has 15, so it is short in any case.
      if (count > 0 && FaultHitsLocked(BootFaultMode::ShortReply)) {
        count = std::min<std::size_t>(fault_.keepBytes, count - 1);
      }
      ReplyLocked(cmd, 1, std::span<const uint8_t>(at, count));
      return;
    }
    case kCmdReset:
      ++counters_.resets;
      // Sent before the restart, so the host gets its confirmation ahead of the next hello.
      ReplyLocked(cmd, 1);
      RestartLocked();
      return;
    default:
      ReplyLocked(cmd, 0);
      return;
  }
}

// The length covers a zero byte, the command, the status and the data. A ping answer is CC 03 00
// 00 00 01 04, where 3 + 1 gives the sum 04.
void SimBootLoader::ReplyLocked(uint8_t cmd, uint8_t status, std::span<const uint8_t> data, uint32_t delayMs) {
  const auto length = static_cast<uint16_t>(3 + data.size());
  std::vector<uint8_t> frame{kStart, static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>(length >> 8), 0,
                             cmd, status};
  frame.insert(frame.end(), data.begin(), data.end());
  uint8_t sum = 0;
  for (std::size_t i = 1; i < frame.size(); ++i) sum = static_cast<uint8_t>(sum + frame[i]);
  // Hellos are left out, so they neither get damaged nor count toward nth.
  if (cmd != kCmdHello && FaultHitsLocked(BootFaultMode::BadSum)) ++sum;
  frame.push_back(sum);
  if (cmd == kCmdHello) {
    modem_.SendRaw(frame, delayMs);
  } else {
    modem_.SendAnswer(frame, delayMs);  // in order behind a late one
  }
}

}  // namespace sim
