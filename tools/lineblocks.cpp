/*
 * Reads a file in fixed ranges on several threads and hands the lines back in file order. A worker
 * takes the next range number, waits until that range's slot is free, reads and works on it
 * without the lock, then marks it done or as the end. Next waits for the slot of the next range in
 * order and frees it on the following call, which lets a worker waiting for that slot go on. The
 * slot states, guarded by `state_mutex_`, pass a slot's bytes between the two sides.
 */
#include "tools/lineblocks.h"

#include <cerrno>
#include <unistd.h>

namespace sniffer {

// Bytes read at once past a range, looking for the end of its last line,
// and of a long line read over.
constexpr std::size_t kReadOn = 4u << 10;
constexpr std::size_t kReadOver = 64u << 10;

void ByteBuffer::Reserve(std::size_t bytes) {
  // Growth at least doubles: with 100 held, asking for 101 gives 200 and asking for 500 gives 500.
  // Pointers into the old room die here.
  if (bytes <= capacity) return;
  const std::size_t grown = std::max(bytes, 2 * capacity);
  auto bigger = std::make_unique_for_overwrite<char[]>(grown);
  if (size > 0) std::memcpy(bigger.get(), data.get(), size);
  data = std::move(bigger);
  capacity = grown;
}

LineBlocks::LineBlocks(int fd, uint64_t offset, int threads, std::size_t blockBytes, std::size_t keptBytes,
                       Work work)
    : fd_(fd),
      base_(offset),
      block_(std::max<std::size_t>(blockBytes, 1)),
      kept_(keptBytes),
      work_(std::move(work)),
      slots_(SlotsFor(threads)),
      offset_(offset) {
  for (std::size_t i = 0; i < slots_.size(); ++i) slots_[i].range = i;
  for (int i = 0; i < std::max(threads, 1); ++i) threads_.emplace_back([this] { RunWorker(); });
}

LineBlocks::~LineBlocks() {
  {
    // Set under the lock, so that a worker just about to wait cannot miss the wake-up below.
    std::lock_guard lock(state_mutex_);
    stop_ = true;
  }
  free_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

bool LineBlocks::Failed() const { return read_failed_.load(); }

bool LineBlocks::Next(std::size_t& slot, std::string_view& text) {
  std::unique_lock lock(state_mutex_);
  for (;;) {
    if (holding_) {
      Slot& held = SlotOf(next_out_ - 1);
      held.state = State::kFree;
      // The slot moves on to the next range that maps to it: with 4 slots, slot 1 holds ranges 1,
      // 5, 9. This waits until now because the text handed out points into its bytes.
      held.range += slots_.size();
      holding_ = false;
      free_.notify_all();
    }
    if (finished_) return false;
    Slot& next = SlotOf(next_out_);
    done_.wait(lock, [&] {
      return next.range == next_out_ && (next.state == State::kDone || next.state == State::kEnd);
    });
    if (next.state == State::kEnd) {
      finished_ = true;
      return false;
    }
    ++next_out_;
    holding_ = true;
    offset_ = next.end;
    finished_ = next.last;
    if (next.textSize == 0) continue;  // no line starts in that range
    slot = (next_out_ - 1) % slots_.size();
    text = std::string_view(next.bytes.data.get() + next.textAt, next.textSize);
    return true;
  }
}

void LineBlocks::RunWorker() {
  ByteBuffer skip;
  for (;;) {
    uint64_t range = 0;
    Slot* slot = nullptr;
    {
      std::unique_lock lock(state_mutex_);
      if (stop_ || next_range_ >= end_range_) return;
      range = next_range_++;
      slot = &SlotOf(range);
      free_.wait(lock, [&] { return stop_ || (slot->state == State::kFree && slot->range == range); });
      if (stop_) return;
      slot->state = State::kBusy;
    }
    const bool read = ReadRange(*slot, range, skip);
    if (read && slot->textSize > 0) {
      work_(range % slots_.size(), std::string_view(slot->bytes.data.get() + slot->textAt, slot->textSize));
    }
    {
      std::lock_guard lock(state_mutex_);
      slot->state = read ? State::kDone : State::kEnd;
      // Workers finish out of order, so the minimum keeps the earliest end found.
      if (!read || slot->last) end_range_ = std::min(end_range_, range + 1);
    }
    done_.notify_all();
  }
}

std::size_t LineBlocks::ReadAt(ByteBuffer& to, uint64_t at, std::size_t want) {
  to.Reserve(to.size + want);
  std::size_t got = 0;
  // pread may return fewer bytes than asked, so only a count below `want` after this loop means
  // the file's end or an error.
  while (got < want) {
    const ssize_t n = ::pread(fd_, to.End(), want - got, static_cast<off_t>(at + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) read_failed_ = true;
    if (n <= 0) break;
    to.size += static_cast<std::size_t>(n);
    got += static_cast<std::size_t>(n);
  }
  return got;
}

bool LineBlocks::ReadRange(Slot& slot, uint64_t range, ByteBuffer& skip) {
  // The range and the byte before it (none before the first: it starts a
  // line), at buffer index `lead`.
  const std::size_t lead = range == 0 ? 0 : 1;
  const uint64_t from = base_ + range * block_ - lead;
  ByteBuffer& bytes = slot.bytes;
  bytes.size = 0;
  slot.textAt = slot.textSize = 0;
  slot.last = false;
  const std::size_t got = ReadAt(bytes, from, lead + block_);
  // Nothing lies beyond the byte before the range: a 200-byte file in blocks of 100 from offset 0
  // ends here at range 2, which gets byte 199 alone.
  if (read_failed_ || got <= lead) return false;
  const bool atEnd = got < lead + block_;
  slot.end = from + got;

  // The first line that starts in the range.
  std::size_t first = 0;
  if (lead > 0) {
    // The range's last byte is left out, as a line end there starts a line of the next range. With
    // blocks of 10 from offset 0, range 2 reads bytes 19 to 29 and searches 19 to 28.
    const char* nl = static_cast<const char*>(std::memchr(bytes.data.get(), '\n', std::min(got, block_)));
    first = nl ? static_cast<std::size_t>(nl - bytes.data.get()) + 1 : got;
  }
  if (first >= got) {  // no line starts in the range
    slot.last = atEnd;
    return true;
  }
  slot.textAt = first;
  const std::size_t lastByte = lead + block_ - 1;
  if (atEnd || bytes.data[lastByte] == '\n') {
    slot.textSize = (atEnd ? got : lastByte + 1) - first;
    slot.last = atEnd;
    return true;
  }

  // The last line that starts in the range runs past it: read on to its end,
  // keeping at most kept_ characters of it.
  std::size_t lineAt = first;
  if (const void* nl = ::memrchr(bytes.data.get() + first, '\n', lastByte - first)) {
    lineAt = static_cast<std::size_t>(static_cast<const char*>(nl) - bytes.data.get()) + 1;
  }
  for (;;) {
    // An index and not a pointer, as ReadAt may move the buffer.
    const std::size_t searched = bytes.size;
    const std::size_t more = ReadAt(bytes, from + bytes.size, kReadOn);
    if (read_failed_) return false;
    if (more == 0) {  // the file's last line, without its line end
      slot.textSize = bytes.size - first;
      slot.last = true;
      slot.end = from + bytes.size;
      return true;
    }
    if (const void* nl = std::memchr(bytes.data.get() + searched, '\n', more)) {
      slot.textSize = static_cast<std::size_t>(static_cast<const char*>(nl) - bytes.data.get()) + 1 - first;
      return true;
    }
    // Exactly `kept_` characters is not yet too long, as the line end may come next.
    if (bytes.size - lineAt > kept_) break;
  }

  // Longer than kept_: its first kept_ characters, the rest read over.
  uint64_t at = from + bytes.size;
  bytes.size = lineAt + kept_;
  slot.textSize = bytes.size - first;
  for (;;) {
    skip.size = 0;
    const std::size_t more = ReadAt(skip, at, kReadOver);
    if (read_failed_) return false;
    if (more == 0) {
      slot.last = true;
      slot.end = at;
      return true;
    }
    if (std::memchr(skip.data.get(), '\n', more)) {
      // Room is certain: the loop above ended with more than `kept_` characters of this line in
      // the buffer.
      bytes.data[bytes.size] = '\n';
      ++slot.textSize;
      return true;
    }
    at += more;
  }
}

}  // namespace sniffer
