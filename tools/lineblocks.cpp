#include "tools/lineblocks.h"

#include <cerrno>
#include <unistd.h>

namespace sniffer {

constexpr std::size_t kSkipRead = 64u << 10;  // bytes read at once of a line read over

void LineBlocks::Buffer::Reserve(std::size_t bytes) {
  if (bytes <= capacity) return;
  const std::size_t grown = std::max(bytes, 2 * capacity);
  auto bigger = std::make_unique_for_overwrite<char[]>(grown);
  if (size > 0) std::memcpy(bigger.get(), data.get(), size);
  data = std::move(bigger);
  capacity = grown;
}

LineBlocks::LineBlocks(int fd, uint64_t offset, int threads, std::size_t fillBytes, std::size_t keptBytes, Work work)
    : fd_(fd),
      fill_(std::max<std::size_t>(fillBytes, 1)),
      kept_(keptBytes),
      work_(std::move(work)),
      slots_(static_cast<std::size_t>(std::max(threads, 1)) + 2),
      read_at_(offset),
      offset_(offset) {
  for (int i = 0; i < std::max(threads, 1); ++i) threads_.emplace_back([this] { RunWorker(); });
}

LineBlocks::~LineBlocks() {
  {
    std::lock_guard lock(state_mutex_);
    stop_ = true;
  }
  free_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

bool LineBlocks::Failed() const { return read_failed_.load(); }

bool LineBlocks::Next(std::size_t& slot, std::string_view& text) {
  std::unique_lock lock(state_mutex_);
  if (holding_) {
    SlotOf(next_out_ - 1).state = State::kFree;
    holding_ = false;
    free_.notify_all();
  }
  Slot& next = SlotOf(next_out_);
  done_.wait(lock, [&] { return next.state == State::kDone || next.state == State::kEnd; });
  if (next.state == State::kEnd) return false;
  slot = next_out_ % slots_.size();
  text = std::string_view(next.bytes.data.get(), next.textSize);
  offset_ = next.end;
  ++next_out_;
  holding_ = true;
  return true;
}

void LineBlocks::RunWorker() {
  for (;;) {
    std::unique_lock turn(read_mutex_);
    if (ended_) return;
    const uint64_t sequence = next_read_;
    Slot& slot = SlotOf(sequence);
    {
      std::unique_lock lock(state_mutex_);
      free_.wait(lock, [&] { return stop_ || slot.state == State::kFree; });
      if (stop_) return;
      slot.state = State::kBusy;
    }
    ++next_read_;
    const bool read = ReadBlock(slot);
    if (read) {
      turn.unlock();
      work_(sequence % slots_.size(), std::string_view(slot.bytes.data.get(), slot.textSize));
    } else {
      ended_ = true;
    }
    {
      std::lock_guard lock(state_mutex_);
      slot.state = read ? State::kDone : State::kEnd;
    }
    done_.notify_all();
  }
}

std::size_t LineBlocks::ReadMore(Buffer& to, std::size_t want) {
  to.Reserve(to.size + want);
  for (;;) {
    const ssize_t got = ::pread(fd_, to.data.get() + to.size, want, static_cast<off_t>(read_at_));
    if (got >= 0) {
      to.size += static_cast<std::size_t>(got);
      read_at_ += static_cast<uint64_t>(got);
      return static_cast<std::size_t>(got);
    }
    if (errno != EINTR) {
      read_failed_ = true;
      return 0;
    }
  }
}

bool LineBlocks::ReadBlock(Slot& slot) {
  Buffer& bytes = slot.bytes;
  bytes.size = 0;
  bytes.Reserve(carry_.size + fill_ + 1);
  if (carry_.size > 0) std::memcpy(bytes.data.get(), carry_.data.get(), carry_.size);
  bytes.size = carry_.size;
  carry_.size = 0;

  // Reads until the block holds a line end and at least fill_ bytes, the
  // file ends, or one line is longer than kept_.
  std::size_t searched = 0;       // no line end in [0, searched) but the last one found
  std::size_t lineEnd = SIZE_MAX;  // the last line end seen
  bool atEnd = false;
  for (;;) {
    if (bytes.size > searched) {
      const char* from = bytes.data.get() + searched;
      if (const void* nl = ::memrchr(from, '\n', bytes.size - searched)) {
        lineEnd = static_cast<std::size_t>(static_cast<const char*>(nl) - bytes.data.get());
      }
      searched = bytes.size;
    }
    if (atEnd || (lineEnd != SIZE_MAX && bytes.size >= fill_) || (lineEnd == SIZE_MAX && bytes.size > kept_)) break;
    // Past fill_ without a line end: the read doubles what is held.
    atEnd = ReadMore(bytes, bytes.size < fill_ ? fill_ - bytes.size : bytes.size) == 0;
  }
  if (read_failed_) return false;

  if (atEnd) {
    slot.textSize = bytes.size;  // the last line may lack its line end
  } else if (lineEnd != SIZE_MAX) {
    slot.textSize = lineEnd + 1;
    carry_.Reserve(bytes.size - slot.textSize);
    carry_.size = bytes.size - slot.textSize;
    if (carry_.size > 0) std::memcpy(carry_.data.get(), bytes.data.get() + slot.textSize, carry_.size);
  } else {
    // One line longer than kept_: its first kept_ characters, the rest read
    // over up to its line end.
    slot.textSize = kept_;
    for (;;) {
      carry_.size = 0;
      if (ReadMore(carry_, std::max(fill_, kSkipRead)) == 0) break;
      const char* start = carry_.data.get();
      if (const void* nl = std::memchr(start, '\n', carry_.size)) {
        const std::size_t after = static_cast<std::size_t>(static_cast<const char*>(nl) - start) + 1;
        carry_.size -= after;
        std::memmove(carry_.data.get(), start + after, carry_.size);
        bytes.data[slot.textSize++] = '\n';
        break;
      }
    }
    if (read_failed_) return false;
  }
  slot.end = read_at_ - carry_.size;
  return slot.textSize > 0;
}

}  // namespace sniffer
