// The reply record of a host command and the tri-state result of the
// command wrappers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

// Result of the command wrappers that can fail. The values are the program's
// own (they never travel on the wire).
enum class CmdStatus : uint8_t {
  Done = 0,        // a reply came and its status was acceptable
  NoResponse = 1,  // no reply within the time-out
  Refused = 2,     // a reply came with status 0, or did not hold what was asked
};

// One reply, as HCmd::SendAndWait hands it to the caller.
//   field    meaning
//   command  the reply's command byte (frame byte 4)
//   status   payload byte 0; 0 when the reply has no payload
//   length   data bytes (the payload after the status byte), at most 2560
//   data     the data bytes; every byte beyond `length` is 0
// A new record is empty (length 0). Fillers go through Assign, so a reader
// that looks past `length`, or at a record that a failed command left alone,
// sees zeros and never the bytes of an earlier reply. A reader still checks
// `length` before it takes a data byte: a short reply is a failure.
struct CmdResult {
  static constexpr uint32_t kMaxData = 2560;  // bytes

  uint32_t command = 0;
  uint8_t status = 0;
  uint32_t length = 0;
  uint8_t data[kMaxData] = {};

  // Takes a reply: at most kMaxData of the `n` bytes, the rest cleared.
  void Assign(uint32_t replyCommand, uint8_t replyStatus, const uint8_t* bytes, uint32_t n) {
    command = replyCommand;
    status = replyStatus;
    length = bytes != nullptr ? std::min(n, kMaxData) : 0;
    if (length > 0) std::memcpy(data, bytes, length);
    std::memset(data + length, 0, kMaxData - length);
  }
};
