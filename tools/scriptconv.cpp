/*
 * Turns text scripts into time-stamped binary records, split over two files by target. For each
 * script a clock is set to its start time, the text is parsed into items, and the items are played
 * in order: a delay moves the clock, a frame becomes a record stamped with the current time. Both
 * targets share that clock. Errors travel up as text, gaining the line number in ParseScript and
 * the path in GenerateInto. The output files get their final names last, because the end time in
 * the name is known only then.
 */
#include "tools/scriptconv.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>

#include <unistd.h>

#include "platform/filereader.h"
#include "platform/filereplace.h"

namespace scriptconv {

namespace {

constexpr uint64_t kMsPerSecond = 1000;
constexpr uint64_t kMsPerMinute = 60 * kMsPerSecond;
constexpr uint64_t kMsPerHour = 60 * kMsPerMinute;
constexpr uint64_t kMsPerDay = 24 * kMsPerHour;
constexpr uint64_t kDaysPerYear = 365;
constexpr uint64_t kYears = 100;  // two-digit years wrap
// The clock's period: 100 years of 365 days, 3,153,600,000,000 ms.
constexpr uint64_t kCycleMs = kYears * kDaysPerYear * kMsPerDay;
constexpr std::size_t kMaxScriptBytes = 64u << 20;

constexpr uint8_t kFrameStart = 0xCA;
constexpr uint8_t kFrameFlags = 0;
constexpr uint8_t kKindDelay = '2';
constexpr uint8_t kKindFrame = '6';

// Packs two decimal digits into one byte, for values 0 to 99: 59 gives 9 + 5 * 16 = 0x59.
uint8_t Bcd(uint8_t v) { return static_cast<uint8_t>(v % 10 + (v / 10) * 16); }

// One item of a script: a delay, or the bytes of a frame for a target.
struct Item {
  // Selects which fields count: ms for a delay, target and bytes for a frame.
  bool delay = false;
  uint64_t ms = 0;
  uint8_t target = 0;  // 1 or 2
  std::vector<uint8_t> bytes;
};

class LineReader {
 public:
  explicit LineReader(const std::string& line) : line_(line) {}
  bool AtEnd() const { return pos_ >= line_.size(); }
  // The '\0' at the end lets callers compare without a bounds check; to the byte loop in ParseLine
  // it is simply not a comma.
  char Peek() const { return AtEnd() ? '\0' : line_[pos_]; }
  void Skip() {
    if (!AtEnd()) ++pos_;
  }
  void SkipBlanks() {
    while (!AtEnd() && (line_[pos_] == ' ' || line_[pos_] == '\t')) ++pos_;
  }
  std::optional<uint64_t> Decimal() {
    SkipBlanks();
    uint64_t value = 0;
    std::size_t digits = 0;
    while (!AtEnd() && line_[pos_] >= '0' && line_[pos_] <= '9') {
      const uint64_t digit = static_cast<uint64_t>(line_[pos_] - '0');
      // Tested before multiplying, since the product could wrap unnoticed. The largest 64-bit
      // value still passes; one more is refused, and the caller reports it like a missing number.
      if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
      value = value * 10 + digit;
      ++pos_;
      ++digits;
    }
    if (digits == 0) return std::nullopt;
    return value;
  }
  // A hexadecimal value (an optional 0x), modulo 256.
  std::optional<uint8_t> Hex() {
    SkipBlanks();
    // The prefix is skipped only when a hex digit follows. In "0x," the 0 is read as the value and
    // the x is left standing, which ends the item.
    if (pos_ + 1 < line_.size() && line_[pos_] == '0' && (line_[pos_ + 1] | 0x20) == 'x' &&
        pos_ + 2 < line_.size() && std::isxdigit(static_cast<unsigned char>(line_[pos_ + 2]))) {
      pos_ += 2;
    }
    unsigned value = 0;
    std::size_t digits = 0;
    while (!AtEnd() && std::isxdigit(static_cast<unsigned char>(line_[pos_]))) {
      const char c = line_[pos_];
      const unsigned digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
      // Masking at each step keeps the last two digits, so a long number cannot overflow: 1FF goes
      // 01, 1F, FF.
      value = ((value << 4) | digit) & 0xFF;
      ++pos_;
      ++digits;
    }
    if (digits == 0) return std::nullopt;
    return static_cast<uint8_t>(value);
  }

 private:
  // A reference, not a copy: the line must outlive the reader.
  const std::string& line_;
  std::size_t pos_ = 0;
};

// The items of one line; false with `error` set for a syntax error.
bool ParseLine(const std::string& line, std::vector<Item>& items, std::string& error) {
  std::size_t blank = 0;
  while (blank < line.size() && (line[blank] == ' ' || line[blank] == '\t')) ++blank;
  // A semicolon marks a comment in the first column only; after leading blanks the line is parsed
  // as an item.
  if (blank == line.size() || line[0] == ';') return true;
  // Guarantees that the fixed positions 0 and 2 read below exist. The separators at 1 and 3 may be
  // any character.
  if (line.size() < 4) {
    error = "an item needs a target, a kind and a number";
    return false;
  }
  const char target = line[0];
  const char kind = line[2];
  LineReader in(line);
  for (int i = 0; i < 4; ++i) in.Skip();
  const auto n = in.Decimal();
  if (!n) {
    error = "a decimal number is expected after the kind";
    return false;
  }
  // Steps over one separator, whatever it is; at the end of the line this does nothing, so a delay
  // may stop right after its number.
  in.Skip();
  if (kind == kKindDelay) {
    items.push_back({true, *n, 0, {}});
    return true;
  }
  // Unknown kinds and targets are passed over only here, after the first number was read, so such
  // a line without a number is still an error.
  if (kind != kKindFrame || (target != '1' && target != '2')) return true;
  // The number must be present, but its value is not used.
  if (!in.Decimal()) {
    error = "a second decimal number is expected in a frame item";
    return false;
  }
  in.Skip();
  Item item{false, 0, static_cast<uint8_t>(target - '0'), {}};
  for (;;) {
    const auto byte = in.Hex();
    if (!byte) {
      error = item.bytes.empty() ? "a frame item has no bytes"
                                 : "a hexadecimal byte is expected after a comma";
      return false;
    }
    // Checked before the byte is added, so exactly kMaxFrameBytes are accepted and the next one is
    // refused.
    if (item.bytes.size() == kMaxFrameBytes) {
      error = "a frame item holds more than " + std::to_string(kMaxFrameBytes) + " bytes";
      return false;
    }
    item.bytes.push_back(*byte);
    // After a comma another byte must follow, so a trailing comma such as "1A," is an error.
    if (in.Peek() != ',') break;
    in.Skip();
  }
  items.push_back(std::move(item));
  return true;
}

// The items of a whole script (its first line is the heading).
bool ParseScript(const std::string& text, std::vector<Item>& items, std::string& error) {
  std::size_t start = 0;
  for (std::size_t number = 1; start < text.size(); ++number) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A last line without a line feed moves start past the end of the text, which ends the loop; a
    // final line feed adds no empty line.
    start = end + 1;
    if (number == 1) continue;
    std::string what;
    if (!ParseLine(line, items, what)) {
      error = "line " + std::to_string(number) + ": " + what;
      return false;
    }
  }
  return true;
}

std::string HourMinute(const char* format, const ClockTime& t) {
  char text[32];
  std::snprintf(text, sizeof text, format, static_cast<unsigned>(t.hours),
                static_cast<unsigned>(t.minutes));
  return text;
}

}  // namespace

uint8_t DaysInMonth(uint8_t month) {
  static constexpr uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Months outside 1 to 12 give 0 instead of reading beyond the table.
  return month >= 1 && month <= 12 ? kDays[month - 1] : 0;
}

bool IsValid(const ClockTime& t) {
  return t.seconds < 60 && t.minutes < 60 && t.hours < 24 && t.month >= 1 && t.month <= 12 &&
         t.day >= 1 && t.day <= DaysInMonth(t.month) && t.year < kYears;
}

ScriptClock::ScriptClock(const ClockTime& start) {
  uint64_t days = start.year * kDaysPerYear;
  for (uint8_t m = 1; m < start.month; ++m) days += DaysInMonth(m);
  // Days count from 1 in ClockTime but from 0 here: 1 March of year 0 is 31 + 28 + 0 = 59 days.
  days += start.day - 1u;
  ms_ = days * kMsPerDay + start.hours * kMsPerHour + start.minutes * kMsPerMinute +
        start.seconds * kMsPerSecond;
}

// Both terms are reduced first, so the sum stays below two cycles and cannot wrap at 64 bits,
// which would shift the time. One second after 23:59:59 on 31 December 99 is midnight on 1 January
// 00.
void ScriptClock::Advance(uint64_t ms) { ms_ = (ms_ % kCycleMs + ms % kCycleMs) % kCycleMs; }

ClockTime ScriptClock::Now() const {
  ClockTime t;
  uint64_t rest = ms_ % kCycleMs;
  uint64_t days = rest / kMsPerDay;
  rest %= kMsPerDay;
  t.hours = static_cast<uint8_t>(rest / kMsPerHour);
  t.minutes = static_cast<uint8_t>(rest % kMsPerHour / kMsPerMinute);
  // Milliseconds are dropped from the result but kept in ms_, so two delays of 600 ms together
  // move the shown second by one.
  t.seconds = static_cast<uint8_t>(rest % kMsPerMinute / kMsPerSecond);
  t.year = static_cast<uint8_t>(days / kDaysPerYear);
  days %= kDaysPerYear;
  t.month = 1;
  // Takes off whole months: day 59 becomes 28 after January and 0 after February, giving 1 March.
  // The twelve months add up to 365 and days is below that, so month cannot pass 12.
  while (days >= DaysInMonth(t.month)) {
    days -= DaysInMonth(t.month);
    ++t.month;
  }
  t.day = static_cast<uint8_t>(days + 1);
  return t;
}

std::string FormatStart(const ClockTime& t) {
  char text[40];
  std::snprintf(text, sizeof text, "%02u:%02u %02u:%02u:%02u", static_cast<unsigned>(t.hours),
                static_cast<unsigned>(t.minutes), static_cast<unsigned>(t.day),
                static_cast<unsigned>(t.month), static_cast<unsigned>(t.year));
  return text;
}

std::optional<ClockTime> ParseStart(const std::string& text) {
  unsigned hour, minute, day, month, year;
  char tail;
  // The extra %c catches trailing text: with anything after the year, six fields are stored
  // instead of five.
  if (std::sscanf(text.c_str(), "%u:%u %u:%u:%u%c", &hour, &minute, &day, &month, &year, &tail) !=
      5) {
    return std::nullopt;
  }
  // Checked before narrowing to 8 bits, where an hour of 256 would turn into a valid 0.
  if (hour > 255 || minute > 255 || day > 255 || month > 255 || year > 255) return std::nullopt;
  ClockTime t{0, static_cast<uint8_t>(minute), static_cast<uint8_t>(hour),
              static_cast<uint8_t>(day), static_cast<uint8_t>(month), static_cast<uint8_t>(year)};
  if (!IsValid(t)) return std::nullopt;
  return t;
}

std::vector<uint8_t> BuildRecord(const ClockTime& t, const std::vector<uint8_t>& item) {
  const std::size_t m = item.size();
  // These 16 bytes precede the item. For m = 3 the record has 16 + 3 + 1 = 20 bytes; the first
  // length is 10, the bytes from offset 10 on, and the frame length is 4, the flags and the item.
  const uint8_t header[] = {kRecordKind,  Bcd(t.seconds), Bcd(t.minutes), Bcd(t.hours),
                            Bcd(t.day),   Bcd(t.month),   Bcd(t.year),    0,
                            static_cast<uint8_t>(m + 7),  static_cast<uint8_t>((m + 7) >> 8),
                            static_cast<uint8_t>(kRecordTag & 0xFF),
                            static_cast<uint8_t>(kRecordTag >> 8),
                            kFrameStart,  static_cast<uint8_t>(m + 1),
                            static_cast<uint8_t>((m + 1) >> 8), kFrameFlags};
  std::vector<uint8_t> record(sizeof header + m);
  std::copy(std::begin(header), std::end(header), record.begin());
  std::copy(item.begin(), item.end(), record.begin() + sizeof header);
  uint8_t frameSum = 0;
  // Starts at offset 13, the frame's length bytes, and so leaves out the start byte at 12. The sum
  // wraps modulo 256.
  for (std::size_t i = 13; i < record.size(); ++i) frameSum = static_cast<uint8_t>(frameSum + record[i]);
  record.push_back(frameSum);
  uint8_t sum = 0;
  // Runs after the frame sum is appended, because the record checksum covers that byte too.
  for (std::size_t i = 0; i < record.size(); ++i) {
    if (i != 7) sum = static_cast<uint8_t>(sum + record[i]);
  }
  record[7] = sum;
  return record;
}

namespace {

// The conversion into the two schedule files, written beside <base>1.bin
// and <base>2.bin and put in place under their final names (which hold the
// times) at the end; a refused conversion leaves no schedule file behind.
Result GenerateInto(const std::string& base, const std::vector<Script>& scripts,
                    const std::function<void(std::size_t)>& progress) {
  Result result;
  const std::string temp[2] = {base + "1.bin", base + "2.bin"};
  GrowingFile out[2];
  for (int i = 0; i < 2; ++i) {
    if (!out[i].Open(temp[i], GrowingFile::Start::kReplace).ok()) {
      result.error = "cannot create " + out[i].Error();
      return result;
    }
  }
  std::string from, to;
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    const Script& script = scripts[i];
    if (!IsValid(script.start)) {
      result.error = script.path + ": the start time is not valid";
      return result;
    }
    ClockTime start = script.start;
    start.seconds = 0;
    ScriptClock clock(start);
    // The name takes its start from the first script, while to is overwritten after each one and
    // ends up with the last script's clock.
    if (i == 0) from = HourMinute("_from_%02u%02u", start);
    if (progress) progress(i);
    std::string text;
    const FileReadResult read = ReadFileCapped(script.path, kMaxScriptBytes, text);
    if (!read.ok()) {
      result.error = FileReadError(script.path, read, kMaxScriptBytes);
      return result;
    }
    // ParseScript would accept an empty text as a script without items, so it is refused here.
    if (text.empty()) {
      result.error = script.path + ": the script is empty (no heading line)";
      return result;
    }
    std::vector<Item> items;
    std::string error;
    // The whole script is parsed before its first record is written.
    if (!ParseScript(text, items, error)) {
      result.error = script.path + ": " + error;
      return result;
    }
    for (const Item& item : items) {
      if (item.delay) {
        clock.Advance(item.ms);
        continue;
      }
      // Writing a frame does not advance the clock, so frames with no delay between them carry the
      // same time, whichever file they go to.
      const std::vector<uint8_t> record = BuildRecord(clock.Now(), item.bytes);
      GrowingFile& file = out[item.target - 1];
      if (file.Write({reinterpret_cast<const char*>(record.data()), record.size()}) != GrowingFile::Append::kWritten) {
        result.error = "cannot write " + file.Error();
        return result;
      }
    }
    to = HourMinute("_to_%02u%02u", clock.Now());
  }
  const std::string final1 = base + "1" + from + to + ".bin";
  const std::string final2 = base + "2" + from + to + ".bin";
  if (!out[0].CommitAs(final1).ok()) {
    result.error = "cannot write " + out[0].Error();
    return result;
  }
  if (!out[1].CommitAs(final2).ok()) {
    ::unlink(final1.c_str());  // removed with the other as refused
    result.error = "cannot write " + out[1].Error();
    return result;
  }
  result.ok = true;
  result.file1 = final1;
  result.file2 = final2;
  return result;
}

}  // namespace

Result Generate(const std::string& base, const std::vector<Script>& scripts,
                const std::function<void(std::size_t)>& progress) {
  // Refused before GenerateInto creates any file; without scripts the names would also lack their
  // times.
  if (scripts.empty()) {
    Result result;
    result.error = "no script to convert";
    return result;
  }
  return GenerateInto(base, scripts, progress);
}

}  // namespace scriptconv
