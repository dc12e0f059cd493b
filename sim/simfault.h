// Faults the simulated modem can show, chosen per test or by option.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace sim {

// What the modem does instead of its normal reply to a chosen request. The
// result the host sees is listed after each mode.
enum class FaultMode : uint8_t {
  None,              // every request gets its normal reply
  NoReply,           // no reply at all -> the command times out (no response)
  LateReply,         // the reply goes out delayMs late, and the replies behind it wait for it (the
                     // modem answers in order) -> the command times out; the late reply completes
                     // nothing
  WrongCommandByte,  // the reply carries op + 1 -> not taken; the command times out
  BadSum,            // the reply's sum is off by one -> dropped by the host; time-out
  Garbage,           // junk bytes (no start byte) and an unknown short frame AA 13 precede the
                     // reply -> ignored; the command succeeds
  TruncatedFrame,    // the reply loses its sum and last payload byte -> the command times out;
                     // the next reply may be swallowed while the host resynchronises
  UnsolicitedReset,  // the modem restarts instead of answering: a type 1 op 4 response carrying
                     // its start flags -> the reset hook is called (kind 1); the command times
                     // out unless it was the restart command itself
  PortClosing,       // the modem side of the port closes instead of answering and comes back
                     // after delayMs -> the command times out; later commands succeed once the
                     // host has re-opened the port
  ShortReply,        // the reply keeps its status but only keepBytes of its data bytes (always
                     // fewer than it holds; a reply without data goes out whole) -> the command
                     // fails at once: a short reply is never data
  DuplicatedReply,   // the reply goes out twice, the copy delayMs after it (0: in the same write)
                     // -> the command succeeds; the copy completes nothing (released)
  RemovedDevice,     // the modem's port goes away instead of answering and stays away until
                     // SimModem::PlugBack -> the host finds its port lost; commands fail as
                     // not connected until the device is plugged back
  OvertakenReply,    // the reply goes out delayMs late, and the replies behind it do not wait:
                     // they overtake it (answers out of order) -> the command times out; the
                     // late reply completes nothing
};

inline constexpr FaultMode kAllFaultModes[] = {
    FaultMode::NoReply,        FaultMode::LateReply,        FaultMode::WrongCommandByte,
    FaultMode::BadSum,         FaultMode::Garbage,          FaultMode::TruncatedFrame,
    FaultMode::UnsolicitedReset, FaultMode::PortClosing,      FaultMode::ShortReply,
    FaultMode::DuplicatedReply,
    FaultMode::RemovedDevice,  FaultMode::OvertakenReply,
};

// Which requests a fault hits: the nth matching request after the fault was
// set (1 = the next one), or every matching request when nth is 0; a request
// matches when no command byte is chosen or it carries the chosen one, and
// its payload begins with payloadPrefix (any payload when it is empty). So
// NoReply with the command 0x42 and the prefix 02 51 00 silences every
// parameter read of table 2 index 81 and leaves the reads of every other
// index answered.
struct Fault {
  FaultMode mode = FaultMode::None;
  uint32_t nth = 0;
  std::optional<uint8_t> command;
  uint32_t delayMs = 200;  // LateReply: how late; PortClosing: how long the port stays closed
  uint32_t keepBytes = 0;  // ShortReply: data bytes the reply keeps
  std::vector<uint8_t> payloadPrefix;  // the first payload bytes of a matching request
};

std::string_view FaultModeName(FaultMode mode);
// The mode with this name (as FaultModeName gives it, e.g. "no-reply").
std::optional<FaultMode> FaultModeFromName(std::string_view name);
// Payload bytes written as hexadecimal digits, two a byte ("025100": 02 51
// 00); nullopt for an odd count or a character that is no digit.
std::optional<std::vector<uint8_t>> FaultBytesFromText(std::string_view text);

}  // namespace sim
