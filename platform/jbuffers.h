// Fixed block pool and intrusive block queues of the link core.
//
// Every received frame lives in one pool block from its first byte to its
// release; queues only relink blocks, so the data path never allocates.
//
// Block layout (4136 bytes):
//   offset  size  field
//   0       8     link: next block of whatever queue holds the block
//   8       2     count: data bytes in use
//   10      30    reserved
//   40      4096  data
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>

#include "platform/jos.h"

struct JBlock {
  static constexpr std::size_t kDataSize = 4096;
  static constexpr std::size_t kHeaderSize = 40;

  JBlock* link;
  uint16_t count;
  uint8_t reserved[kHeaderSize - sizeof(JBlock*) - sizeof(uint16_t)];
  uint8_t data[kDataSize];
};
static_assert(sizeof(JBlock) == 4136, "a pool block is 4136 bytes");

// Intrusive FIFO of blocks; safe from any thread.
class jbfque_c {
 public:
  jbfque_c() = default;
  virtual ~jbfque_c() = default;
  jbfque_c(const jbfque_c&) = delete;
  jbfque_c& operator=(const jbfque_c&) = delete;

  // Appends at the tail; null is ignored.
  void Put(JBlock* block);
  // Removes the head, or returns null when empty. The link word is cleared.
  JBlock* Get();
  bool Empty() const;
  std::size_t Size() const;

 private:
  mutable std::mutex mutex_;
  JBlock* head_ = nullptr;
  JBlock* tail_ = nullptr;
  std::size_t size_ = 0;
};

// Block FIFO with a "not empty" signal. Consumers wait, then drain with Get
// until it returns null: one wake-up may stand for several blocks.
class jwtbfque_c : public jbfque_c {
 public:
  void PutAndSignal(JBlock* block);
  // Waits for "not empty"; false when `stop` was requested (or, with a limit,
  // when `ms` passed).
  bool WaitNotEmpty(std::stop_token stop = {}, uint32_t ms = kJosForever);
  // Wakes a waiting consumer without a block (for shutdown paths that do not
  // use a stop token).
  void Wake() { not_empty_.Set(); }

 private:
  jos_signal_c not_empty_;
};

// Pool of N zero-filled blocks, handed out in address order. A pool of 2 or
// fewer blocks holds none.
class jmem_c {
 public:
  explicit jmem_c(uint16_t count);
  virtual ~jmem_c();
  jmem_c(const jmem_c&) = delete;
  jmem_c& operator=(const jmem_c&) = delete;

  // The first free block, or null when none is left.
  JBlock* Alloc();
  // Gives a block back; null is ignored.
  void Free(JBlock* block);

  std::size_t Capacity() const { return capacity_; }
  std::size_t FreeCount() const { return free_.Size(); }

 private:
  JBlock* blocks_ = nullptr;
  std::size_t capacity_ = 0;
  jbfque_c free_;
};

// Returns a block to its pool when it goes out of scope.
struct JBlockReturn {
  jmem_c* pool;
  void operator()(JBlock* block) const { pool->Free(block); }
};
using JBlockPtr = std::unique_ptr<JBlock, JBlockReturn>;
