#include "link/msgstorage.h"

#include <algorithm>

namespace {

// The longest prefix of `text` of at most `limit` bytes that does not end
// inside a UTF-8 sequence.
std::string_view CutAtCharacter(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  // Back off over continuation bytes (10xxxxxx), then over the lead byte of
  // the sequence that they belong to, unless that sequence ends at `limit`.
  std::size_t lead = end;
  while (lead > 0 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) --lead;
  if (lead < end) end = lead;
  return text.substr(0, end);
}

}  // namespace

MsgStorage::MsgStorage(uint32_t lineCount, uint32_t outputSize) : lines_(lineCount), outputSize_(outputSize) {}

void MsgStorage::AddLine(std::string_view text) {
  std::lock_guard<std::mutex> guard(lock_);
  if (lines_.empty()) return;
  text = text.substr(0, text.find('\0'));
  ++newest_;
  if (newest_ >= static_cast<int>(lines_.size())) {
    newest_ = 0;
    wrapped_ = true;
  }
  lines_[static_cast<std::size_t>(newest_)].assign(CutAtCharacter(text, kMaxLineLength));
}

std::string MsgStorage::GetLastLines(int n) const {
  std::lock_guard<std::mutex> guard(lock_);
  std::string out;
  const int count = static_cast<int>(lines_.size());
  if (n <= 0 || count == 0 || outputSize_ <= 1) return out;
  n = std::min(n, count);
  const std::size_t limit = outputSize_ - 1;

  int start = newest_ + 1 - n;
  if (start < 0) start = wrapped_ ? start + count : 0;
  for (int i = 0; i < n; ++i) {
    out += lines_[static_cast<std::size_t>(start)];
    out += "\r\n";
    if (out.size() >= limit) break;
    if (++start == count) start = 0;
  }
  if (out.size() > limit) out.resize(CutAtCharacter(out, limit).size());
  return out;
}

void MsgStorage::Clear() {
  std::lock_guard<std::mutex> guard(lock_);
  newest_ = -1;
  wrapped_ = false;
  for (std::string& line : lines_) line.clear();
}
