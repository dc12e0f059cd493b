/*
 * Moves blocks between a pool and FIFO queues by relinking them. The pool carves one array into
 * blocks and keeps the unused ones in a queue of its own. Each block has a single link word, so it
 * may sit in only one queue at a time.
 */
#include "platform/jbuffers.h"

#include <cstring>

void jbfque_c::Put(JBlock* block) {
  if (block == nullptr) return;
  block->link = nullptr;
  std::lock_guard guard(mutex_);
  if (tail_ != nullptr) {
    tail_->link = block;
  } else {
    head_ = block;
  }
  tail_ = block;
  ++size_;
}

JBlock* jbfque_c::Get() {
  std::lock_guard guard(mutex_);
  JBlock* block = head_;
  if (block == nullptr) return nullptr;
  // The last block leaves, so tail_ is cleared too; otherwise the next Put would link onto a block
  // already handed out.
  if (block == tail_) {
    head_ = tail_ = nullptr;
  } else {
    head_ = block->link;
  }
  block->link = nullptr;
  --size_;
  return block;
}

bool jbfque_c::Empty() const {
  std::lock_guard guard(mutex_);
  return head_ == nullptr;
}

std::size_t jbfque_c::Size() const {
  std::lock_guard guard(mutex_);
  return size_;
}

void jwtbfque_c::PutAndSignal(JBlock* block) {
  Put(block);
  not_empty_.Set();
}

bool jwtbfque_c::WaitNotEmpty(std::stop_token stop, uint32_t ms) { return not_empty_.Wait(ms, stop); }

jmem_c::jmem_c(uint16_t count) {
  if (count <= 2) return;
  blocks_ = static_cast<JBlock*>(jos_malloc(sizeof(JBlock) * count));
  if (blocks_ == nullptr) return;
  std::memset(static_cast<void*>(blocks_), 0, sizeof(JBlock) * count);
  capacity_ = count;
  for (std::size_t i = 0; i < capacity_; ++i) free_.Put(&blocks_[i]);
}

jmem_c::~jmem_c() { jos_free(blocks_); }

JBlock* jmem_c::Alloc() {
  JBlock* block = free_.Get();
  // Only count is reset: data keeps the previous user's bytes.
  if (block != nullptr) block->count = 0;
  return block;
}

void jmem_c::Free(JBlock* block) { free_.Put(block); }
