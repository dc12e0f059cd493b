// MsgStorage: the status log behind a status box: a ring of text lines from
// which the box shows the latest ones.
//
// The ring holds `lineCount` lines of at most 2255 characters each (a longer
// line is cut, never split inside a UTF-8 sequence). GetLastLines(n) joins
// the last n lines, oldest first, each followed by CR LF, and cuts the joined
// text to outputSize - 1 characters. While fewer than n lines are stored
// (since construction or the last Clear), the stored lines come first and
// empty lines fill up to n.
//
// Instances in use: main window status log 9 lines / 4000 characters, routing
// dialogs 9 / 4000, debug monitor 200 / 262144, file transfer 28 / 14336.
//
// Safe from any thread: every operation takes the store's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class MsgStorage {
 public:
  static constexpr std::size_t kLineSize = 2256;               // characters, with the terminator
  static constexpr std::size_t kMaxLineLength = kLineSize - 1;  // 2255 characters

  // `lineCount` lines (0 gives a store that keeps nothing); joined output of
  // at most `outputSize` - 1 characters.
  MsgStorage(uint32_t lineCount, uint32_t outputSize);
  MsgStorage(const MsgStorage&) = delete;
  MsgStorage& operator=(const MsgStorage&) = delete;

  // Stores `text` (up to its first zero character, cut to 2255 characters)
  // as the newest line, overwriting the oldest once the ring is full.
  void AddLine(std::string_view text);
  // The last n lines (at most the line count), oldest first, each followed by
  // "\r\n"; empty for n <= 0.
  std::string GetLastLines(int n) const;
  // Empties the ring.
  void Clear();

  uint32_t LineCount() const { return static_cast<uint32_t>(lines_.size()); }

 private:
  mutable std::mutex lock_;
  std::vector<std::string> lines_;
  int newest_ = -1;       // index of the newest line; -1 when empty
  bool wrapped_ = false;  // the ring has gone round at least once
  std::size_t outputSize_;
};
