#include "link/hostframe.h"

#include <algorithm>
#include <cstring>

namespace hostframe {

uint8_t Sum8(std::size_t count, const uint8_t* bytes) {
  uint8_t sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
  return sum;
}

std::size_t Encode(uint8_t start, uint8_t flags, uint8_t command, std::span<const uint8_t> payload,
                   uint8_t* out, std::size_t outSize, uint16_t maxL) {
  const std::size_t l = payload.size() + 2;
  if (l > maxL || l + 4 > outSize) return 0;
  out[0] = start;
  out[1] = static_cast<uint8_t>(l & 0xFF);
  out[2] = static_cast<uint8_t>(l >> 8);
  out[3] = flags;
  out[4] = command;
  if (!payload.empty()) std::memcpy(out + kHeaderSize, payload.data(), payload.size());
  out[l + 3] = Sum8(l + 2, out + 1);
  return l + 4;
}

std::size_t FrameView::PayloadSize() const {
  if (!IsFrame()) return 0;
  const std::size_t l = L();
  const std::size_t declared = l >= 2 ? l - 2 : 0;
  return std::min(declared, count_ - kHeaderSize);
}

FrameReceiver::FrameReceiver(jmem_c& pool, void* ctx, Sink sink, OutOfBlocks outOfBlocks)
    : pool_(pool), ctx_(ctx), sink_(sink), out_of_blocks_(outOfBlocks) {}

FrameReceiver::~FrameReceiver() { Release(); }

void FrameReceiver::Store(uint8_t byte) {
  if (block_ != nullptr && block_->count < JBlock::kDataSize) block_->data[block_->count++] = byte;
}

void FrameReceiver::Release() {
  pool_.Free(block_);
  block_ = nullptr;
  state_ = State::Idle;
}

bool FrameReceiver::OnByte(uint8_t byte) {
  switch (state_) {
    case State::Idle:
      if (byte != kStart && byte != kShortStart) return false;
      block_ = pool_.Alloc();
      if (block_ == nullptr) {
        ++lost_for_blocks_;
        if (out_of_blocks_ != nullptr) out_of_blocks_(ctx_);
      }
      taken_ = 0;
      Store(byte);
      short_frame_ = byte == kShortStart;
      state_ = State::LengthLow;
      return true;

    case State::LengthLow:
      Store(byte);
      if (short_frame_) {
        if (block_ != nullptr) sink_(ctx_, block_);
        block_ = nullptr;
        state_ = State::Idle;
        return true;
      }
      length_ = byte;
      state_ = State::LengthHigh;
      return true;

    case State::LengthHigh:
      length_ = static_cast<uint16_t>(length_ + byte * 256);
      if (length_ == 0 || length_ > kMaxRxL) {
        ++bad_lengths_;
        Release();
        return true;
      }
      Store(byte);
      state_ = State::Body;
      return true;

    case State::Body:
      Store(byte);
      if (++taken_ < length_) return true;
      state_ = State::Checksum;
      return false;  // the sum byte follows at once

    case State::Checksum: {
      if (block_ == nullptr) {
        state_ = State::Idle;
        return true;
      }
      if (Sum8(length_ + 2u, block_->data + 1) == byte) {
        sink_(ctx_, block_);
        block_ = nullptr;
        state_ = State::Idle;
      } else {
        ++bad_sums_;
        Release();
      }
      return true;
    }
  }
  return false;
}

bool FrameReceiver::DropStalled() {
  if (state_ == State::Idle) return false;
  ++stalled_;
  Release();
  return true;
}

}  // namespace hostframe
