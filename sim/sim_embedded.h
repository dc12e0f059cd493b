// The simulated modem's embedded test applications: the sub-band controller,
// the traffic generator, the pattern collector and the flash data base, and
// the CCP test run across the modem and the remote nodes behind it.
//
// Type 0 op 16 (command 0x10), sub-command in payload byte 0:
//   sub   request bytes after it        reply status, data
//   0     none                          1; the configuration block
//   1     the block (at most 2048)      1 (stored), 0 when longer
//   3     u8 sub band                   1
//   4, 5  none                          1; controller runs as master / slave,
//                                       events follow (indications 0x10 with
//                                       payload 0, code)
//   6     u8 0 / 1                      1; controller idle
//   7, 8  none                          1; traffic generator on / off
//   9     none                          1; RAM statistics cleared
//   10    u8 save type                  1; the type is recorded
//   11    none                          controller state (0..5), no data
//   0x20..0x24                          the CCP test (sim/sim_ccp.h)
// Any sub-command listed in `refused` is answered with status 0 (and has no
// effect); any other unknown one is left to the handler installed before.
//
// Type 0 op 17 (command 0x11), the data base: a flash area of `capacity`
// bytes at byte address `base`; the first `used` bytes hold records (byte at
// address a: (a * 7 + 3) & 0xFF), the rest is erased (0xFF).
//   0     none                          1; the data base is cleared (used 0)
//   1     u32 address, u16 length       1; the bytes, 0 outside the area
//   2     none                          1; u32 free bytes (capacity - used)
//
// Table 18 (indices 1..22) starts with kEmbeddedDefaults; the host reaches it
// as table 6 words 161..182 while its MultiPHY flag is 0, and those are the
// same items where the generation's table 6 is long enough (sim_tables.h).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "sim/simmodem.h"

namespace sim {

// Controller states (the status byte of sub-command 11).
enum class SubBandState : uint8_t {
  MasterTransmitting = 0, MasterTraining = 1, SlaveSearching = 2, SlaveTransmitting = 3,
  SlaveTraining = 4, Idle = 5,
};

inline constexpr uint16_t kEmbeddedDefaults[22] = {
    30, 60, 20, 5, 0x00F0, 3, 100, 50, 0x0012,  // controller, 1..9
    2, 1,                                        // data base: start sector, sectors
    0x8064, 40, 0xFFFF, 0x2005, 200, 0x0325,     // traffic analyzer, 12..17
    0, 6, 12, 30,                                // 18 carried, pattern collector 19..21
    4,                                           // 22 stat save loops
};

struct EmbeddedState {
  std::mutex mutex;
  std::set<uint8_t> refused;  // sub-commands of op 16 answered with status 0
  std::vector<uint8_t> config = {0x5A, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
  uint32_t maxConfig = 2048;
  SubBandState state = SubBandState::Idle;
  uint8_t subBand = 0;
  uint8_t lastStop = 0xFF;           // argument of the last stop
  bool transmitting = false;         // traffic generator
  uint32_t statsCleared = 0;
  std::vector<uint8_t> saveTypes;    // sub-command 10, in order
  uint32_t eventDelayMs = 2;         // first event after a start
  // The data base.
  uint32_t base = 2 * 65536;
  uint32_t capacity = 65536;
  uint32_t used = 1000;
  bool refuseDb = false;             // every op 17 request gets status 0
  uint32_t freeOverride = 0xFFFFFFFF;  // not all ones: reported as the free space
  uint32_t clears = 0;

  static uint8_t DbByte(uint32_t address) { return static_cast<uint8_t>(address * 7 + 3); }
};

// Installs the handlers of ops 16 and 17 and the table-18 defaults.
std::shared_ptr<EmbeddedState> AttachEmbeddedApps(SimModem& modem);

}  // namespace sim
