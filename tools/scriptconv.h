// The embedded script converter: test scripts (text) with their start times
// become two schedule files of time-stamped host frames, one for each target
// of the modem (1: script interpreter, 2: configuration agent).
//
// Script: the first line is a heading. Every other line is blank, a comment
// (";" first), or an item "t,k,n..." of a target character t, one separator,
// a kind character k, one separator, a decimal number n (leading blanks
// allowed) and one separator:
//   k = 2            delay: the script clock advances by n ms (any target)
//   k = 6, t = 1/2   frame: a second decimal number and one separator, then
//                    hexadecimal bytes (each modulo 256) separated by commas,
//                    at most kMaxFrameBytes: command byte and payload of one
//                    host frame for target t; the first character after a
//                    byte that is not a comma ends the item
//   anything else    skipped
// Lines may end in LF or CR LF. A line that is not one of these forms is a
// syntax error, reported with its line number.
//
// Schedule record (multi-byte fields little-endian):
//   offset  size   field
//   0       1      record kind: 1
//   1       6      script clock, BCD: seconds, minutes, hours, day, month, year
//   7       1      checksum: 8-bit sum of every other byte of the record
//   8       2      m + 7 (bytes after this field; m = bytes of the item)
//   10      2      0x1000
//   12      m + 5  host frame: CA, u16 m + 1, flags 0, the m bytes, 8-bit sum
//                  of the length bytes, the flags and the m bytes
//
// The script clock counts milliseconds (64 bits) on a calendar of 365-day
// years (February has 28 days) with two-digit years; a delay carries through
// seconds, minutes, hours, days, months and years.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace scriptconv {

inline constexpr std::size_t kMaxFrameBytes = 2043;
inline constexpr uint8_t kRecordKind = 1;
inline constexpr uint16_t kRecordTag = 0x1000;

// A calendar time of the script clock; year is two digits (0 to 99).
struct ClockTime {
  uint8_t seconds = 0, minutes = 0, hours = 0, day = 1, month = 1, year = 0;
  bool operator==(const ClockTime&) const = default;
};

// Days of `month` (1 to 12) on the script calendar.
uint8_t DaysInMonth(uint8_t month);
// Whether the fields name a real time of the script calendar.
bool IsValid(const ClockTime& t);

class ScriptClock {
 public:
  explicit ScriptClock(const ClockTime& start);  // start must be valid
  void Advance(uint64_t ms);
  ClockTime Now() const;

 private:
  uint64_t ms_ = 0;  // since 1 January of year 0, 00:00:00
};

// "%02u:%02u %02u:%02u:%02u": hour, minute, day, month, year; and back
// (nullopt when the text is not of that form or the time is not valid).
std::string FormatStart(const ClockTime& t);
std::optional<ClockTime> ParseStart(const std::string& text);

// One record of a schedule file for the item bytes at clock time `t`.
std::vector<uint8_t> BuildRecord(const ClockTime& t, const std::vector<uint8_t>& item);

struct Script {
  std::string path;
  ClockTime start;  // seconds are ignored: a script starts at second 0
};

struct Result {
  bool ok = false;
  std::string error;   // when not ok: what failed (file, line)
  std::string file1;   // final names when ok
  std::string file2;
};

// Converts the scripts, in order, into two files written beside base +
// "1.bin" and base + "2.bin", then puts them in place as base +
// "1_from_HHMM_to_HHMM.bin" and the same with
// "2" (from: the first script's start, to: the clock after the last
// script). `progress` (may be empty) is told the index of each script as it
// begins. A script that cannot be read (no regular file, larger than 64 MB)
// or is malformed ends the conversion: both files are removed again.
Result Generate(const std::string& base, const std::vector<Script>& scripts,
                const std::function<void(std::size_t)>& progress);

}  // namespace scriptconv
