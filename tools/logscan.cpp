/*
 * Cuts a packet log into lines inside one fixed buffer and compiles scan patterns into steps. The
 * unread bytes are [pos_, end_): taking a line or a character moves pos_ forward, and Fill, the
 * one place that reads the file, runs when more bytes are needed. Fill shifts the buffer, so a
 * view from NextLine must be used before the next read. The ScanPattern constructor only fills
 * steps_ and literals_, which Apply then walks in order.
 */
#include "tools/logscan.h"

#include <algorithm>
#include <cstring>

namespace sniffer {

// Bytes asked of one read: little enough that what was read is still in the
// processor's cache when the lines are scanned.
constexpr std::size_t kReadSize = 128u << 10;

LogReader::LogReader(std::FILE* file) : file_(file), buffer_(new char[kBufferSize]) {
  // Reads go straight into our buffer.
  std::setvbuf(file_, nullptr, _IONBF, 0);
}

bool LogReader::Fill() {
  if (failed_) return false;
  // consumed_ grows by as much as pos_ falls, so Offset() stays the same across the move.
  if (pos_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + pos_, end_ - pos_);
    consumed_ += pos_;
    end_ -= pos_;
    pos_ = 0;
  }
  if (end_ == kBufferSize) return false;
  const std::size_t got = std::fread(buffer_.get() + end_, 1, std::min(kReadSize, kBufferSize - end_), file_);
  if (got == 0 && std::ferror(file_)) failed_ = true;
  end_ += got;
  return got > 0;
}

void LogReader::Rewind() {
  std::rewind(file_);
  pos_ = end_ = 0;
  consumed_ = 0;
}

bool LogReader::NextLine(std::string_view& line) {
  std::size_t scanned = pos_;  // no line end in [pos_, scanned)
  for (;;) {
    const char* start = buffer_.get() + pos_;
    const void* nl = std::memchr(buffer_.get() + scanned, '\n', end_ - scanned);
    if (nl) {
      // For "ab\r\n" n is 3: the view becomes "ab" and pos_ moves on 4. A longer line is cut in
      // the view, but pos_ still passes all of it.
      const std::size_t n = static_cast<const char*>(nl) - start;
      line = std::string_view(start, n < kMaxKept ? n : kMaxKept);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      pos_ += n + 1;
      return true;
    }
    // Checked before Fill, so the unread part stays far below kBufferSize and a false from Fill
    // here means no more input, not a full buffer.
    if (end_ - pos_ > kMaxKept) {
      // Longer than we keep: the first kMaxKept characters, the rest dropped.
      long_.assign(start, kMaxKept);
      // long_ had to be a copy: DropLine may refill the buffer over these bytes.
      pos_ += kMaxKept;
      if (DropLine() && long_.back() == '\r') long_.pop_back();
      line = long_;
      return true;
    }
    const std::size_t kept = end_ - pos_;
    if (!Fill()) {
      if (pos_ == end_) return false;
      line = std::string_view(buffer_.get() + pos_, end_ - pos_);
      pos_ = end_;
      return true;
    }
    // Fill has moved pos_ to 0; the kept bytes were already searched, so only the new ones are.
    scanned = pos_ + kept;
  }
}

bool LogReader::ReadLine(std::string& out) {
  std::string_view line;
  if (!NextLine(line)) {
    out.clear();
    return false;
  }
  out.assign(line);
  return true;
}

bool LogReader::DropLine() {
  for (;;) {
    if (pos_ == end_ && !Fill()) return false;
    const void* nl = std::memchr(buffer_.get() + pos_, '\n', end_ - pos_);
    if (nl) {
      pos_ = static_cast<const char*>(nl) - buffer_.get() + 1;
      return true;
    }
    pos_ = end_;
  }
}

void LogReader::Drop(std::size_t n) {
  while (n-- > 0 && Get() >= 0) {
  }
}

// Runs of plain characters become one step; a blank before %d or %s is
// dropped, as those skip white space themselves.
ScanPattern::ScanPattern(std::string_view pattern) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char p = pattern[i];
    if (IsSpace(p)) {
      if (steps_.empty() || steps_.back().op != Op::kSpace) steps_.push_back({Op::kSpace, false, 0, 0});
      continue;
    }
    if (p != '%') {
      if (steps_.empty() || steps_.back().op != Op::kLiteral) {
        steps_.push_back({Op::kLiteral, false, 0, static_cast<uint32_t>(literals_.size())});
      }
      literals_ += p;
      ++steps_.back().width;
      continue;
    }
    bool store = true;
    uint32_t width = 0;
    if (++i < pattern.size() && pattern[i] == '*') {
      store = false;
      ++i;
    }
    while (i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9') width = width * 10 + (pattern[i++] - '0');
    // A pattern that ends inside a conversion gives 0 here, hence kBad, where Apply stops with the
    // count so far.
    const char conv = i < pattern.size() ? pattern[i] : 0;
    const Op op = conv == 'd' ? Op::kNumber : conv == 's' ? Op::kWord : conv == 'c' ? Op::kChars : Op::kBad;
    if ((op == Op::kNumber || op == Op::kWord) && !steps_.empty() && steps_.back().op == Op::kSpace) {
      steps_.pop_back();
    }
    steps_.push_back({op, store, width, 0});
    if (op == Op::kBad) break;
  }
}

}  // namespace sniffer
