// What the simulated modem needs for the host's start-up sequence, on top of
// the built-in families: going online by the operation band, the ROM version
// of an unknown or legacy modem, and the legacy single-byte commands.
//
// The built-in families already give the restart's start flags
// (SimState::startFlags), the reset status, the ROM version of each
// generation (5 Kavel, 9 Mirot, 10 Novar), the error code and the table-8
// writes of the default image followed by the action (FF, 0).
//
// The operation band and its words: sim/sim_tables.h.
#pragma once

#include <cstdint>

#include "sim/simmodem.h"

namespace sim {

// Replaces the go-online command (type 1 op 2); every modem registers it at
// construction, after the built-in families:
//   SimState::goOnlineStatus other than 1   that status (a forced answer)
//   band word kBandWordUnset                status 2: band not set
//   band word not a valid band              status 3: invalid band
//   otherwise                               status 1: online
void RegisterStartupHandlers(SimModem& modem);

// The ROM version the modem reports (and its version key, table 19 index 1).
void SetRomVersion(SimModem& modem, uint8_t version, uint8_t second = 0, uint8_t third = 0);

// Makes the modem answer the legacy single-byte commands (they share their
// command bytes with other commands, so this is asked for per modem):
//   command  request                 reply
//   0xA0     u16 network, u16 node   1; table 2 words 81 and 82 take them
//   0xE0     1 byte                  1 (receive type: mask bit k is table 6
//                                    flag 263 + k, k = 0..5)
//            2 bytes                 1 (repeats, retries: table 2 words 84, 85)
//            3..112 bytes            1; the data-link record's first bytes
//                                    take them
//            more                    0 (longer than the record)
//   0xC0     1 byte                  1; data: u16 network, u16 node (modulation,
//                                    or the network/node query)
//   0x00     one byte 0              1; the 112-byte data-link record
//                                    (byte i = i until written), else the
//                                    ping's 1
// Every value these commands set or report is the one the parameter tables
// hold (sim/sim_tables.h); the data-link record holds nothing the tables do.
void MakeLegacyModem(SimModem& modem);

inline constexpr uint16_t kLegacyRecordSize = 112;  // bytes

}  // namespace sim
