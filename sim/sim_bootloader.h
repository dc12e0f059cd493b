// SimBootLoader: the simulated modem's boot-strap program, speaking the 0xCC
// channel in real bytes on the modem's transport.
//
// Modes:
//   Application  the modem's own program runs; every host byte goes to the
//                simulated modem (0xCA frames), but with channelWhileRunning
//                0xCC frames are served as in Loader
//   Starting     after a reset, for restartDelayMs; host bytes are lost
//   Hello        the hello (cmd 4) went out; the loader waits helloWindowMs
//                for the host's answer (or any good 0xCC frame), else it
//                starts the application
//   Loader       answered: the loader serves ping, erase, write, read and
//                reset until it is reset
// A reset is the modem's reset or restart command (type 1 op 0 / op 4, after
// its reply), the loader's own reset command (after its reply), or
// PressReset (the reset button).
//
// Flash: flash addresses carry bit 31; the flash of a generation is `sectors`
// sectors of `sectorSize` bytes from `origin` on. A write only clears bits
// (flash &= data), an erase sets a sector to 0xFF. Memory addresses (bit 31
// clear) reach memoryBytes of RAM from 0. A request outside either is
// answered with status 0. The flash starts with an older image (a fixed
// pattern that is not erased), so a write without its erase reads back wrong.
//
// Replies: flags 0, the request's command byte, status (1 done, 0 refused),
// then data (the bytes read). All public methods are safe from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <stop_token>
#include <string_view>
#include <thread>
#include <vector>

#include "sim/simmodem.h"
#include "sim/sim_tables.h"

namespace sim {

class SimModem;

// What the loader does instead of its normal answer; the result the host
// sees follows each mode.
enum class BootFaultMode : uint8_t {
  None,
  NoAnswer,           // a request gets no reply -> the command times out
  BadSum,             // the reply's sum is off by one -> dropped by the host; time-out
  RefuseErase,        // an erase is answered with status 0 and erases nothing -> erase fails
  RefuseWrite,        // a write is answered with status 0 and writes nothing -> write fails
  EraseIgnored,       // an erase is answered as done but erases nothing -> the image written
                      // over the old one reads back wrong
  NoHelloAfterReset,  // after a reset the loader says no hello and starts the application ->
                      // the host never sees the restart
  WriteDropped,       // a write is answered as done but stores nothing -> the block reads back
                      // as it was
  ShortReply,         // a read is answered as done with only keepBytes of its data (always
                      // fewer than asked) -> the read fails
  LateReply,          // a write is done, but its reply goes out delayMs late -> the try times
                      // out; the late reply confirms nothing else
  DuplicatedReply,    // a write is done and answered twice, the copy delayMs after the reply
                      // -> the write succeeds; the copy confirms nothing else
};

inline constexpr BootFaultMode kAllBootFaultModes[] = {
    BootFaultMode::NoAnswer,          BootFaultMode::BadSum,       BootFaultMode::RefuseErase,
    BootFaultMode::RefuseWrite,       BootFaultMode::EraseIgnored, BootFaultMode::NoHelloAfterReset,
    BootFaultMode::WriteDropped,      BootFaultMode::ShortReply,   BootFaultMode::LateReply,
    BootFaultMode::DuplicatedReply,
};

std::string_view BootFaultModeName(BootFaultMode mode);

// Which requests a fault hits: the nth matching one after the fault was set
// (1 = the next), or every one when nth is 0. NoAnswer and BadSum match every
// request, RefuseErase and EraseIgnored erases, RefuseWrite, WriteDropped,
// LateReply and DuplicatedReply writes, ShortReply reads and
// NoHelloAfterReset resets.
struct BootFault {
  BootFaultMode mode = BootFaultMode::None;
  uint32_t nth = 0;
  uint32_t keepBytes = 0;  // ShortReply: data bytes the reply keeps
  uint32_t delayMs = 0;    // LateReply: how late; DuplicatedReply: the copy after the reply
};

struct FlashGeometry {
  uint32_t origin = 0;        // address of sector 0 (without bit 31)
  uint32_t sectorSize = 0;    // bytes
  uint16_t sectors = 0;
  uint32_t Size() const { return sectorSize * sectors; }
};
FlashGeometry FlashGeometryOf(Generation generation);

struct BootLoaderOptions {
  Generation generation = Generation::Novar;
  uint32_t restartDelayMs = 20;   // from a reset to the hello
  uint32_t helloWindowMs = 400;   // how long the hello waits for the host's answer
  uint32_t memoryBytes = 0x10000;
  // The modem's own program also serves the boot-strap channel: a 0xCC
  // frame that comes while it runs is answered as the loader answers it
  // (host writes that start with another byte go to the modem).
  bool channelWhileRunning = false;
};

enum class BootMode : uint8_t { Application, Starting, Hello, Loader };

class SimBootLoader {
 public:
  // Wraps the modem's reset and restart handlers and taps its host bytes;
  // the modem must outlive the loader.
  explicit SimBootLoader(SimModem& modem, BootLoaderOptions options = {});
  ~SimBootLoader();
  SimBootLoader(const SimBootLoader&) = delete;
  SimBootLoader& operator=(const SimBootLoader&) = delete;

  // The modem's reset button: the loader starts (Starting, then Hello).
  void PressReset();
  void SetFault(const BootFault& fault);
  BootMode Mode() const;
  // Waits up to `ms` until the loader is in `mode`.
  bool WaitForMode(BootMode mode, uint32_t ms) const;

  const FlashGeometry& Geometry() const { return geometry_; }
  // `count` bytes of flash from `address` (bit 31 optional).
  std::vector<uint8_t> Flash(uint32_t address, uint32_t count) const;
  void FillFlash(uint8_t value);

  struct WriteRecord {
    uint32_t address;  // as requested, bit 31 included
    uint16_t length;   // data bytes
  };
  struct Counters {
    uint32_t hellos = 0, answers = 0, pings = 0, reads = 0, resets = 0;
    std::vector<uint8_t> erased;        // sector numbers, in request order
    std::vector<WriteRecord> writes;    // in request order
  };
  Counters GetCounters() const;
  void ClearCounters();

 private:
  enum class Rx : uint8_t { Start, LengthLow, LengthHigh, Body, Sum };
  using Clock = std::chrono::steady_clock;

  bool OnHostBytes(std::span<const uint8_t> bytes);
  void OnFrameLocked();
  void Serve(uint8_t cmd, std::span<const uint8_t> payload);
  bool FaultHitsLocked(BootFaultMode mode);
  void ReplyLocked(uint8_t cmd, uint8_t status, std::span<const uint8_t> data = {}, uint32_t delayMs = 0);
  void RestartLocked();
  void SetModeLocked(BootMode mode, uint32_t afterMs);
  void Loop(std::stop_token stop);
  uint8_t* Locate(uint32_t address, uint32_t count, bool& flash);

  SimModem& modem_;
  const BootLoaderOptions options_;
  const FlashGeometry geometry_;

  mutable std::mutex mutex_;
  mutable std::condition_variable_any changed_;
  BootMode mode_ = BootMode::Application;
  Clock::time_point deadline_{};  // of Starting and Hello
  bool silent_start_ = false;      // this start says no hello (NoHelloAfterReset)
  SimHandler original_reset_, original_restart_;
  BootFault fault_;
  uint32_t fault_matches_ = 0;
  std::vector<uint8_t> flash_;
  std::vector<uint8_t> memory_;
  Counters counters_;
  Rx rx_ = Rx::Start;
  uint16_t rx_length_ = 0;
  uint8_t rx_sum_ = 0;
  std::vector<uint8_t> rx_body_;

  std::jthread thread_;  // declared last: stopped before the rest goes away
};

}  // namespace sim
