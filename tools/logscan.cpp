#include "tools/logscan.h"

#include <cstring>

namespace sniffer {

bool LogReader::Fill() {
  if (failed_) return false;
  consumed_ += end_;
  pos_ = end_ = 0;
  end_ = std::fread(buffer_, 1, sizeof buffer_, file_);
  if (end_ == 0 && std::ferror(file_)) failed_ = true;
  return end_ > 0;
}

void LogReader::Rewind() {
  std::rewind(file_);
  pos_ = end_ = 0;
  consumed_ = 0;
}

bool LogReader::ReadLine(std::string& out) {
  out.clear();
  if (Peek() < 0) return false;
  for (;;) {
    if (pos_ == end_ && !Fill()) return true;
    const char* start = buffer_ + pos_;
    const void* nl = std::memchr(start, '\n', end_ - pos_);
    const std::size_t n = nl ? static_cast<const char*>(nl) - start : end_ - pos_;
    if (out.size() < kMaxKept) out.append(start, std::min(n, kMaxKept - out.size()));
    pos_ += n;
    if (nl) {
      ++pos_;
      if (!out.empty() && out.back() == '\r') out.pop_back();
      return true;
    }
  }
}

void LogReader::DropLine() {
  for (;;) {
    if (pos_ == end_ && !Fill()) return;
    const void* nl = std::memchr(buffer_ + pos_, '\n', end_ - pos_);
    if (nl) {
      pos_ = static_cast<const char*>(nl) - buffer_ + 1;
      return;
    }
    pos_ = end_;
  }
}

void LogReader::Drop(std::size_t n) {
  while (n-- > 0 && Get() >= 0) {
  }
}

}  // namespace sniffer
