// The reply record of a host command and the tri-state result of the
// command wrappers.
#pragma once

#include <cstdint>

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
//   data     the data bytes; bytes beyond `length` are left as they were
struct CmdResult {
  static constexpr uint32_t kMaxData = 2560;  // bytes

  uint32_t command = 0;
  uint8_t status = 0;
  uint32_t length = 0;
  uint8_t data[kMaxData];
};
