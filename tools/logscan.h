// Sequential reading of a packet log with scanf's rules, over a buffered
// read-only stream (the log is read once, front to back).
//
// ScanPattern applies a pattern as scanf would: a blank skips any white
// space (line ends too); %d reads a decimal number, %s one blank-free word,
// %Ns at most N characters of one, %Nc exactly N characters, %*d reads a
// number and drops it; any other character must match the input (a
// mismatch stops the pattern and leaves that character unread). The result
// is the count of fields stored, -1 when the input ended before the first
// one, or kScanOverflow when a number does not fit an int (the caller reads
// that line over: no field of it is trusted).
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

namespace sniffer {

class LogReader {
 public:
  static constexpr std::size_t kMaxKept = 1u << 20;  // characters kept of one line

  explicit LogReader(std::FILE* file) : file_(file) {}
  int Peek() {
    if (pos_ == end_ && !Fill()) return -1;
    return static_cast<unsigned char>(buffer_[pos_]);
  }
  int Get() {
    const int c = Peek();
    if (c >= 0) ++pos_;
    return c;
  }
  // The rest of the line; the line end is read but not kept. Lines of any
  // length are read whole (at most kMaxKept characters kept). False at the
  // end of the log with nothing read.
  bool ReadLine(std::string& out);
  void DropLine();
  // Reads up to `n` characters.
  void Drop(std::size_t n);
  bool AtEnd() { return Peek() < 0; }
  bool Failed() const { return failed_; }
  uint64_t Offset() const { return consumed_ + pos_; }
  void Rewind();

 private:
  bool Fill();
  std::FILE* file_;
  char buffer_[1 << 16];
  std::size_t pos_ = 0, end_ = 0;
  uint64_t consumed_ = 0;
  bool failed_ = false;
};

// A line already read, scanned from its start (blanks do not reach past it).
struct LineCursor {
  explicit LineCursor(std::string_view text) : line(text) {}
  int Peek() const { return pos < line.size() ? static_cast<unsigned char>(line[pos]) : -1; }
  int Get() { return pos < line.size() ? static_cast<unsigned char>(line[pos++]) : -1; }
  std::string_view Rest() const { return line.substr(pos); }
  std::string_view line;
  std::size_t pos = 0;
};

// Where a conversion stores its field.
struct ScanOut {
  ScanOut(int* i) : number(i) {}
  ScanOut(std::string* s) : text(s) {}
  int* number = nullptr;
  std::string* text = nullptr;
};

inline constexpr int kScanOverflow = -2;

namespace scan_detail {

inline bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
inline constexpr std::size_t kWordMax = 4096;  // characters kept of a %s word

}  // namespace scan_detail

// `Source` has Peek() and Get(), -1 at its end: LogReader or LineCursor.
template <class Source>
int ScanPattern(Source& in, std::string_view pattern, std::initializer_list<ScanOut> outs) {
  using scan_detail::IsSpace;
  const ScanOut* out = outs.begin();
  int stored = 0;
  bool converted = false;  // a conversion (stored or not) succeeded
  auto inputEnded = [&] { return converted || stored > 0 ? stored : -1; };
  auto skipSpace = [&] {
    while (IsSpace(in.Peek())) in.Get();
  };

  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char p = pattern[i];
    if (IsSpace(p)) {
      skipSpace();
      continue;
    }
    if (p != '%') {
      const int c = in.Peek();
      if (c < 0) return inputEnded();
      if (c != static_cast<unsigned char>(p)) return stored;
      in.Get();
      continue;
    }
    bool suppress = false;
    std::size_t width = 0;
    if (++i < pattern.size() && pattern[i] == '*') {
      suppress = true;
      ++i;
    }
    while (i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9') width = width * 10 + (pattern[i++] - '0');
    if (i >= pattern.size()) return stored;
    const char conv = pattern[i];
    if (conv == 'd') {
      skipSpace();
      if (in.Peek() < 0) return inputEnded();
      bool negative = false;
      if (in.Peek() == '-' || in.Peek() == '+') negative = in.Get() == '-';
      // The magnitude of INT_MIN is the largest that fits.
      constexpr uint64_t kLimit = uint64_t{1} << 31;
      uint64_t value = 0;
      std::size_t digits = 0;
      bool overflow = false;
      while (in.Peek() >= '0' && in.Peek() <= '9' && (width == 0 || digits < width)) {
        value = value * 10u + static_cast<uint64_t>(in.Get() - '0');
        if (value > kLimit) {
          overflow = true;
          value = kLimit;
        }
        ++digits;
      }
      if (digits == 0) return stored;
      if (overflow || (!negative && value == kLimit)) return kScanOverflow;
      converted = true;
      if (!suppress) {
        *out->number = negative ? static_cast<int>(-static_cast<int64_t>(value)) : static_cast<int>(value);
        ++out;
        ++stored;
      }
    } else if (conv == 's' || conv == 'c') {
      if (conv == 's') skipSpace();
      if (in.Peek() < 0) return inputEnded();
      std::string* text = suppress ? nullptr : out->text;
      if (text) text->clear();
      std::size_t n = 0;
      if (conv == 's') {
        const std::size_t limit = width ? width : scan_detail::kWordMax;
        for (; n < limit && in.Peek() >= 0 && !IsSpace(in.Peek()); ++n) {
          const char c = static_cast<char>(in.Get());
          if (text) *text += c;
        }
      } else {
        const std::size_t count = width ? width : 1;
        for (; n < count && in.Peek() >= 0; ++n) {
          const char c = static_cast<char>(in.Get());
          if (text) *text += c;
        }
        if (n < count) return inputEnded();
      }
      converted = true;
      if (!suppress) {
        ++out;
        ++stored;
      }
    } else {
      return stored;
    }
  }
  return stored;
}

}  // namespace sniffer
