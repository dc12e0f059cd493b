// Sequential reading of a packet log: lines taken in place from a large
// read-ahead buffer, and scanf-like patterns compiled once.
//
// A ScanPattern applies its pattern as scanf would: a blank skips any white
// space (line ends too); %d reads a decimal number, %s one blank-free word,
// %Ns at most N characters of one, %Nc exactly N characters, %*d reads a
// number and drops it; any other character must match the input (a
// mismatch stops the pattern and leaves that character unread). The result
// is the count of fields stored, -1 when the input ended before the first
// one, or kScanOverflow when a number does not fit an int (the caller reads
// that line over: no field of it is trusted).
//
// Memory stays flat whatever the log's size: one buffer of kBufferSize
// bytes, and a line longer than kMaxKept keeps only its first kMaxKept
// characters.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace sniffer {

inline constexpr int kScanOverflow = -2;

class LogReader {
 public:
  static constexpr std::size_t kMaxKept = 1u << 20;     // characters kept of one line
  static constexpr std::size_t kBufferSize = 4u << 20;  // bytes; holds a kept line whole

  explicit LogReader(std::FILE* file);
  // The next line in place, without its line end (LF, or CR LF); valid until
  // the reader is used again. A last line without a line end keeps a CR at
  // its end. False at the end of the log with nothing read.
  bool NextLine(std::string_view& line);
  // The same, copied.
  bool ReadLine(std::string& out);
  int Peek() {
    if (pos_ == end_ && !Fill()) return -1;
    return static_cast<unsigned char>(buffer_[pos_]);
  }
  int Get() {
    const int c = Peek();
    if (c >= 0) ++pos_;
    return c;
  }
  // Reads up to and with the next line end; false when the log ended first.
  bool DropLine();
  // Reads up to `n` characters.
  void Drop(std::size_t n);
  bool Failed() const { return failed_; }
  uint64_t Offset() const { return consumed_ + pos_; }
  void Rewind();

 private:
  // Moves the unread bytes to the buffer's start and reads more after them;
  // false when nothing more came.
  bool Fill();
  std::FILE* file_;
  std::unique_ptr<char[]> buffer_;
  std::size_t pos_ = 0, end_ = 0;
  uint64_t consumed_ = 0;  // bytes moved out of the buffer's front
  bool failed_ = false;
  std::string long_;  // the kept part of a line longer than kMaxKept
};

// A line already read, scanned from its start (blanks do not reach past it).
struct LineCursor {
  explicit LineCursor(std::string_view text) : line(text) {}
  std::string_view Rest() const { return line.substr(pos); }
  std::string_view line;
  std::size_t pos = 0;
};

// Where a conversion stores its field. A view points into the scanned line
// (LineCursor sources only) and is valid as long as that line.
struct ScanOut {
  ScanOut(int* i) : number(i) {}
  ScanOut(std::string* s) : text(s) {}
  ScanOut(std::string_view* v) : view(v) {}
  int* number = nullptr;
  std::string* text = nullptr;
  std::string_view* view = nullptr;
};

class ScanPattern {
 public:
  explicit ScanPattern(std::string_view pattern);

  // `Source` is the log read as a stream (LogReader) or one line of it
  // (LineCursor, whose position moves on).
  template <class Source>
  int Apply(Source& in, std::initializer_list<ScanOut> outs) const;

 private:
  enum class Op : uint8_t { kSpace, kLiteral, kNumber, kWord, kChars, kBad };
  struct Step {
    Op op;
    bool store;
    uint32_t width;  // 0: none given; kLiteral: its length
    uint32_t at;     // kLiteral: its place in literals_
  };
  // ' ', and '\t' '\n' '\v' '\f' '\r' (9 to 13)
  static bool IsSpace(int c) { return c == ' ' || static_cast<unsigned>(c - '\t') <= '\r' - '\t'; }
  static constexpr std::size_t kWordMax = 4096;  // characters kept of a %s word
  std::vector<Step> steps_;
  std::string literals_;
};

namespace scan_detail {

// The input as Apply reads it. A line is read through pointers held in
// registers, its position written back at the end; the log stream is read
// through its own Peek and Get.
template <class Source>
struct Input;

template <>
struct Input<LineCursor> {
  explicit Input(LineCursor& cursor)
      : line(cursor), p(cursor.line.data() + cursor.pos), end(cursor.line.data() + cursor.line.size()) {}
  ~Input() { line.pos = static_cast<std::size_t>(p - line.line.data()); }
  int Peek() const { return p != end ? static_cast<unsigned char>(*p) : -1; }
  void Next() { ++p; }
  LineCursor& line;
  const char* p;
  const char* end;
};

template <>
struct Input<LogReader> {
  explicit Input(LogReader& reader) : log(reader) {}
  int Peek() const { return log.Peek(); }
  void Next() { log.Get(); }
  LogReader& log;
};

}  // namespace scan_detail

template <class Source>
int ScanPattern::Apply(Source& source, std::initializer_list<ScanOut> outs) const {
  constexpr bool kLine = std::is_same_v<Source, LineCursor>;
  scan_detail::Input<Source> in(source);
  const ScanOut* out = outs.begin();
  int stored = 0;
  bool converted = false;  // a conversion (stored or not) succeeded
  auto inputEnded = [&] { return converted || stored > 0 ? stored : -1; };
  auto skipSpace = [&] {
    while (IsSpace(in.Peek())) in.Next();
  };

  for (const Step& step : steps_) {
    switch (step.op) {
      case Op::kSpace:
        skipSpace();
        break;
      case Op::kLiteral: {
        const std::string_view literal(literals_.data() + step.at, step.width);
        if constexpr (kLine) {
          std::size_t same = 0;
          if (static_cast<std::size_t>(in.end - in.p) >= literal.size()) {
            while (same < literal.size() && in.p[same] == literal[same]) ++same;
          }
          if (same == literal.size()) {
            in.p += same;
            break;
          }
        }
        for (const char expected : literal) {
          const int c = in.Peek();
          if (c < 0) return inputEnded();
          if (c != static_cast<unsigned char>(expected)) return stored;
          in.Next();
        }
        break;
      }
      case Op::kNumber: {
        skipSpace();
        int c = in.Peek();
        if (c < 0) return inputEnded();
        bool negative = false;
        if (c == '-' || c == '+') {
          negative = c == '-';
          in.Next();
          c = in.Peek();
        }
        // The magnitude of INT_MIN is the largest that fits.
        constexpr uint64_t kLimit = uint64_t{1} << 31;
        const uint32_t maxDigits = step.width ? step.width : UINT32_MAX;
        uint64_t value = 0;
        uint32_t digits = 0;
        for (unsigned digit = static_cast<unsigned>(c - '0'); digit <= 9 && digits < maxDigits;
             digit = static_cast<unsigned>(in.Peek() - '0')) {
          in.Next();
          value = value * 10u + digit;
          if (value > kLimit) value = kLimit + 1;  // stays past the limit
          ++digits;
        }
        if (digits == 0) return stored;
        if (value > kLimit || (!negative && value == kLimit)) return kScanOverflow;
        converted = true;
        if (step.store) {
          *out->number = negative ? static_cast<int>(-static_cast<int64_t>(value)) : static_cast<int>(value);
          ++out;
          ++stored;
        }
        break;
      }
      case Op::kWord:
      case Op::kChars: {
        const bool word = step.op == Op::kWord;
        if (word) skipSpace();
        if (in.Peek() < 0) return inputEnded();
        const std::size_t limit = step.width ? step.width : word ? kWordMax : 1;
        std::size_t n = 0;
        if constexpr (kLine) {
          const char* const start = in.p;
          const std::size_t room = std::min(limit, static_cast<std::size_t>(in.end - start));
          if (word) {
            while (n < room && !IsSpace(static_cast<unsigned char>(start[n]))) ++n;
          } else {
            n = room;
          }
          in.p += n;
          if (!word && n < limit) return inputEnded();
          if (step.store) {
            const std::string_view text(start, n);
            if (out->view) {
              *out->view = text;
            } else {
              out->text->assign(text);
            }
          }
        } else {
          std::string* text = step.store ? out->text : nullptr;
          if (text) text->clear();
          for (; n < limit && in.Peek() >= 0 && (!word || !IsSpace(in.Peek())); ++n) {
            if (text) *text += static_cast<char>(in.Peek());
            in.Next();
          }
          if (!word && n < limit) return inputEnded();
        }
        converted = true;
        if (step.store) {
          ++out;
          ++stored;
        }
        break;
      }
      case Op::kBad:
        return stored;
    }
  }
  return stored;
}

}  // namespace sniffer
