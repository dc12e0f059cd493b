/*
 * Builds and checks summed frames, and cuts a received byte stream back into frames. Each byte
 * goes through Step, which collects it in frame_ and moves the state on. A frame with a good sum
 * is copied to a pool block for the sink; a false start puts its later bytes on rescan_. OnByte,
 * DropOverdue and DropStalled therefore finish with Rescan, which runs those bytes through Step
 * before any new byte arrives.
 */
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
  // The sum covers both length bytes and the l bytes after them. With command 0x20 and the one
  // payload byte 0x00, l is 3, the sum 0x23 goes to out[6] and 7 is returned.
  out[l + 3] = Sum8(l + 2, out + 1);
  return l + 4;
}

std::size_t WholeFrame(std::span<const uint8_t> bytes) {
  constexpr std::size_t kOverhead = 4;  // start, L (2), sum
  constexpr uint16_t kMinL = 2;         // flags and command
  if (bytes.size() < kMinL + kOverhead) return 0;
  const uint16_t l = static_cast<uint16_t>(bytes[1] | bytes[2] << 8);
  // Must come before the sum, which would otherwise read beyond the span.
  if (l < kMinL || l + kOverhead > bytes.size()) return 0;
  if (Sum8(l + 2u, bytes.data() + 1) != bytes[l + 3u]) return 0;
  return l + kOverhead;
}

std::size_t FrameView::PayloadSize() const {
  if (!IsFrame()) return 0;
  const std::size_t l = L();
  const std::size_t declared = l >= 2 ? l - 2 : 0;
  // IsFrame has ensured at least kHeaderSize bytes, so the subtraction cannot wrap.
  return std::min(declared, count_ - kHeaderSize);
}

FrameReceiver::FrameReceiver(jmem_c& pool, void* ctx, Sink sink, OutOfBlocks outOfBlocks)
    : pool_(pool), ctx_(ctx), sink_(sink), out_of_blocks_(outOfBlocks) {
  rescan_.reserve(kMaxWire);
}

void FrameReceiver::SetTiming(uint64_t byteNs, uint64_t marginNs) {
  byte_ns_ = byteNs;
  margin_ns_ = marginNs;
}

uint64_t FrameReceiver::ByteTimeNs(uint32_t baud) {
  constexpr uint64_t kBitsPerByte = 10;
  constexpr uint32_t kUnknownBaud = 9600;
  // At 9600 baud this gives 1041666 ns, rounded down.
  return kBitsPerByte * 1000000000ull / (baud != 0 ? baud : kUnknownBaud);
}

void FrameReceiver::SetDeadline(uint32_t wireBytes) {
  if (byte_ns_ == 0 && margin_ns_ == 0) return;
  // Counted from the start byte, so the call made once the length is known replaces the first
  // limit and does not add to it.
  deadline_ns_.store(start_ns_ + static_cast<int64_t>(wireBytes * byte_ns_ + margin_ns_),
                     std::memory_order_relaxed);
}

void FrameReceiver::Reset() {
  state_ = State::Idle;
  frame_count_ = 0;
  deadline_ns_.store(0, std::memory_order_relaxed);
}

// The frame in progress was a false start: its bytes after the start byte
// go back to be scanned again, in their order.
void FrameReceiver::GiveUp() {
  // Pushed last to first, because Rescan takes from the back: CA 05 AA leaves 05 to be read first.
  // Dropping the start byte makes every give-up shorter, so rescanning ends.
  for (std::size_t i = frame_count_; i > 1; --i) rescan_.push_back(frame_[i - 1]);
  Reset();
}

void FrameReceiver::Rescan() {
  // Step may give up again in here; the bytes it returns land on top and are read before the older
  // ones.
  while (!rescan_.empty()) {
    const uint8_t byte = rescan_.back();
    rescan_.pop_back();
    Step(byte);
  }
}

void FrameReceiver::Deliver() {
  JBlock* block = pool_.Alloc();
  if (block == nullptr) {
    ++lost_for_blocks_;
    if (out_of_blocks_ != nullptr) out_of_blocks_(ctx_);
  } else {
    // A frame is stored without its sum; a short frame is its two bytes.
    const std::size_t stored = short_frame_ ? frame_count_ : frame_count_ - 1;
    std::memcpy(block->data, frame_, stored);
    block->count = static_cast<uint16_t>(stored);
    sink_(ctx_, block);
  }
  Reset();
}

bool FrameReceiver::OnByte(uint8_t byte, int64_t nowNs) {
  // Kept for Rescan too: a frame found among returned bytes starts its time limit now.
  now_ns_ = nowNs;
  const bool activity = Step(byte);
  Rescan();
  return activity;
}

bool FrameReceiver::DropOverdue(int64_t nowNs) {
  const int64_t deadline = DeadlineNs();
  if (state_ == State::Idle || deadline == 0 || nowNs < deadline) return false;
  ++overdue_;
  now_ns_ = nowNs;
  GiveUp();
  Rescan();
  return true;
}

bool FrameReceiver::DropStalled() {
  if (state_ == State::Idle) return false;
  ++stalled_;
  GiveUp();
  Rescan();
  return true;
}

bool FrameReceiver::Step(uint8_t byte) {
  if (state_ != State::Idle) frame_[frame_count_++] = byte;
  switch (state_) {
    case State::Idle:
      if (byte != kStart && byte != kShortStart) return false;
      frame_[0] = byte;
      frame_count_ = 1;
      short_frame_ = byte == kShortStart;
      start_ns_ = now_ns_;
      SetDeadline(3);
      state_ = State::LengthLow;
      return true;

    case State::LengthLow:
      if (short_frame_) {
        Deliver();
        return true;
      }
      length_ = byte;
      state_ = State::LengthHigh;
      return true;

    case State::LengthHigh:
      length_ = static_cast<uint16_t>(length_ + byte * 256);
      // The upper bound also keeps the frame, sum included, within frame_.
      if (length_ == 0 || length_ > kMaxRxL) {
        ++bad_lengths_;
        GiveUp();
        return true;
      }
      SetDeadline(length_ + 4u);
      taken_ = 0;
      state_ = State::Body;
      return true;

    case State::Body:
      if (++taken_ < length_) return true;
      state_ = State::Checksum;
      return false;  // the sum byte follows at once

    case State::Checksum:
      if (Sum8(length_ + 2u, frame_ + 1) == byte) {
        Deliver();
      } else {
        ++bad_sums_;
        GiveUp();
      }
      return true;
  }
  return false;
}

}  // namespace hostframe
