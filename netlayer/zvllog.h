// Management frames as the console's logger keeps and shows them.
//
// Road: the network-layer hook hands each frame to ZvlLogRing::Add (stored
// with the local time); the logger window lists the ring newest first, each
// record run through DecodeZvlRecord into a time text, a subtype name and
// four parameter texts; FormatZvlRecord writes one decoded record the way
// the save file and the continuous log hold it.
//
// A frame as the hook gives it (offsets into the frame, u16 little-endian):
//   0     start byte 0xCA
//   1..2  L
//   3     flags
//   4     command byte: type in bits 7..5, op in bits 4..0
//   5..   payload (count - 5 bytes; count = L + 3, the frame without its sum)
// The decoder looks only at the op. A field that lies past `count` is not in
// the frame: the parameter that shows it is empty.
//
// ZvlLogRing is not locked: its owner (the logger window) holds its own lock
// around every use.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "link/calendartime.h"

struct ZvlLogRecord {
  static constexpr std::size_t kMaxFrame = 2048;  // bytes kept of a longer frame

  std::vector<uint8_t> frame;  // from the start byte, at most kMaxFrame bytes
  uint16_t count = 0;          // frame bytes before the sum, cut to frame.size()
  uint16_t extra = 0;          // the hook's fourth argument, kept, not shown
  CalendarTime time;
};

struct ZvlDecoded {
  std::string time;
  std::string subtype;
  std::array<std::string, 4> params;
};

// Station states that the modem reports (payload byte 0 of "Child State
// Changed"); values of 7 and above are unknown.
enum class StationState : uint8_t {
  kBaseStation = 0,
  kHasParent = 1,
  kNoParent = 2,
  kConnectedToNetwork = 3,
  kSeekingNewNetwork = 4,
  kWaitForAdmission = 5,
  kSensingBeforeJoin = 6,
};

// Admission refuse reason the console answers with for an unknown node.
inline constexpr uint8_t kRefuseNotApproved = 0x20;

ZvlDecoded DecodeZvlRecord(const ZvlLogRecord& record);

// Name tables (empty text or "Invalid" where the value has no name).
const char* ZvlModulationName(uint8_t code);
const char* ZvlFrameTypeName(uint8_t code);  // code & 0x1F is looked up
const char* ZvlErrorName(uint8_t code);      // "" for 0 and above 78

// One record as the save file writes it: "  Time: ...\r\n" .. "  Param.4:
// ...\r\n\r\n"; with a packet number > 0 the "Packet No: %04u\r\n" line first.
std::string FormatZvlRecord(const ZvlDecoded& decoded, uint32_t packetNumber);

// The last 300 frames.
class ZvlLogRing {
 public:
  static constexpr uint16_t kSize = 300;

  // Stores the frame (cut to kMaxFrame bytes; count cut to match) and
  // returns the stored record.
  const ZvlLogRecord& Add(const uint8_t* frame, uint16_t count, uint16_t extra, const CalendarTime& time);
  void Clear();
  std::size_t Count() const { return full_ ? kSize : write_; }
  // Record i, newest first (0: the frame added last); i < Count().
  const ZvlLogRecord& NewestFirst(std::size_t i) const;

 private:
  std::array<ZvlLogRecord, kSize> records_;
  uint16_t write_ = 0;
  bool full_ = false;
};
