// LineBlocks: a file read from an offset in blocks of whole lines, each block
// read and worked on by one of a few threads, the blocks handed back in file
// order.
//
// Road: the file from `offset` on is cut into ranges of `blockBytes`; a
// block is the lines that start in one range. The worker threads take the
// ranges in turn, each into a free slot: it reads its range and the byte
// before it (a line starts where the byte before is a line end), reads on
// past the range to the end of the last line that starts in it, and runs
// `work` on the block. The reads of several ranges overlap; nothing is read
// under a lock. Next hands the slots back in file order, passing over ranges
// in which no line starts; a slot is free again when Next is called for the
// one after it. SlotsFor(threads) slots exist, so memory stays flat
// whatever the file's size.
//
// Lines are cut as LogReader cuts them: a block is whole lines, each ended by
// LF, except that the file's last line may lack its line end. A line longer
// than `keptBytes` comes as its first `keptBytes` characters with a LF after
// them (none when the file ended within the line); the rest is read over.
// BlockLines walks a block's lines with LogReader's rules.
//
// Threads: Next, Offset, Failed and the destructor belong to the thread that
// made the object; `work` runs on the worker threads, on one slot at a time,
// and must not touch the other slots. The destructor stops the workers and
// joins them; a block being worked on is finished first.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace sniffer {

// Bytes that grow and never shrink. Room is never zero-filled, so memory
// is touched only where bytes are written.
struct ByteBuffer {
  // Room for `bytes` in all; the first `size` are kept.
  void Reserve(std::size_t bytes);
  char* End() { return data.get() + size; }
  std::unique_ptr<char[]> data;
  std::size_t size = 0, capacity = 0;
};

class LineBlocks {
 public:
  // Works on the block `text`, held in slot `slot` (0 to SlotsFor(threads) - 1).
  using Work = std::function<void(std::size_t slot, std::string_view text)>;

  // `offset` must be where a line starts.
  LineBlocks(int fd, uint64_t offset, int threads, std::size_t blockBytes, std::size_t keptBytes, Work work);
  ~LineBlocks();
  LineBlocks(const LineBlocks&) = delete;
  LineBlocks& operator=(const LineBlocks&) = delete;

  // The slots of a reader with `threads` workers: one each, one handed out,
  // one ready to hand out next.
  static std::size_t SlotsFor(int threads) { return static_cast<std::size_t>(std::max(threads, 1)) + 2; }
  // The next block in file order, once worked on; false at the end of the
  // file or after a read error.
  bool Next(std::size_t& slot, std::string_view& text);
  // The file offset after the block handed out last.
  uint64_t Offset() const { return offset_; }
  bool Failed() const;

 private:
  enum class State { kFree, kBusy, kDone, kEnd };
  struct Slot {
    ByteBuffer bytes;
    std::size_t textAt = 0, textSize = 0;  // the block within bytes
    uint64_t end = 0;    // file offset after the block's range
    bool last = false;   // the file ended within the block
    uint64_t range = 0;  // the range the slot takes next, or holds
    State state = State::kFree;
  };

  void RunWorker();
  // Reads range `range` into `slot`; false past the file's end or on a read
  // error. `skip` is the worker's room for reading over a long line.
  bool ReadRange(Slot& slot, uint64_t range, ByteBuffer& skip);
  // Appends up to `want` bytes read at `at` to `to`; the count read.
  std::size_t ReadAt(ByteBuffer& to, uint64_t at, std::size_t want);
  Slot& SlotOf(uint64_t range) { return slots_[range % slots_.size()]; }

  const int fd_;
  const uint64_t base_;
  const std::size_t block_, kept_;
  const Work work_;
  std::vector<Slot> slots_;
  std::atomic<bool> read_failed_ = false;

  // Slot states, the ranges taken and the stop request.
  mutable std::mutex state_mutex_;
  std::condition_variable free_;  // a slot became free, or stop
  std::condition_variable done_;  // a slot was worked on or ends the file
  uint64_t next_range_ = 0;       // the next range a worker takes
  uint64_t end_range_ = UINT64_MAX;  // no range from here on is read
  bool stop_ = false;

  // The consumer's side.
  uint64_t next_out_ = 0;
  bool holding_ = false;   // the slot of next_out_ - 1 is still handed out
  bool finished_ = false;  // the file's last block was handed out
  uint64_t offset_;

  std::vector<std::thread> threads_;
};

// The lines of a block one after the other, cut as LogReader cuts lines: LF
// ends a line and a CR before it is dropped, a line keeps at most
// `keptBytes` characters, and a tail without a line end (the file's last
// line) keeps its CR.
class BlockLines {
 public:
  BlockLines(std::string_view text, std::size_t keptBytes)
      : p_(text.data()), end_(text.data() + text.size()), kept_(keptBytes) {}
  // False after the last line.
  bool Next(std::string_view& line) {
    if (p_ == end_) return false;
    const char* nl = static_cast<const char*>(std::memchr(p_, '\n', static_cast<std::size_t>(end_ - p_)));
    const bool ended = nl != nullptr;
    if (!ended) nl = end_;
    std::size_t n = std::min(static_cast<std::size_t>(nl - p_), kept_);
    if (ended && n > 0 && p_[n - 1] == '\r') --n;
    line = std::string_view(p_, n);
    p_ = ended ? nl + 1 : end_;
    return true;
  }

 private:
  const char* p_;
  const char* end_;
  std::size_t kept_;
};

}  // namespace sniffer
