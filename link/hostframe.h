// Host frames: the modem's host-interface framing, its sum, the frame
// builder and the byte-by-byte receive state machine.
//
// HostFrame on the wire (multi-byte fields little-endian):
//   offset  size  field
//   0       1     start byte 0xCA
//   1       2     L = payload length + 2 (bytes from offset 3 to the last payload byte)
//   3       1     flags: host sends 0; from the modem bits 0..2 are the class
//                 (1 response, 2 indication)
//   4       1     command = (type & 7) << 5 | (op & 31)
//   5       n     payload; in a response payload byte 0 is the status
//   5+n     1     Sum8 of the L + 2 bytes from offset 1
// The frame is L + 4 bytes long. Short frame: 0xAA plus one byte; 0xAA 0x55
// acknowledges the enter-mode request.
//
// A received frame is handed on in a pool block from the start byte to its
// last payload byte (L + 3 bytes, the sum is checked and not stored); a
// short frame is a block of its two bytes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/jbuffers.h"

// The enter-mode request: 15 raw bytes (not a host frame) that switch a
// modem's serial interface into host-command mode; the modem acknowledges
// with the short frame AA 55. Eight sync bytes, then "~MODE~" and CR. These
// are the built-in bytes; the settings may give others (link/entermode.h).
inline constexpr std::size_t kEnterModeRequestSize = 15;
inline constexpr uint8_t kEnterModeRequest[kEnterModeRequestSize] = {
    0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x7E, 0x4D, 0x4F, 0x44, 0x45, 0x7E, 0x0D};

namespace hostframe {

inline constexpr uint8_t kStart = 0xCA;
inline constexpr uint8_t kShortStart = 0xAA;
inline constexpr uint8_t kShortAck = 0x55;
inline constexpr uint8_t kBootStart = 0xCC;    // boot-strap channel frames
inline constexpr uint8_t kRemoteAgentStart = 0xCB;  // remote-download agent frames

inline constexpr uint16_t kHeaderSize = 5;        // start, L (2), flags, command
inline constexpr uint16_t kMaxHostL = 2112;       // largest L the host sends
inline constexpr uint16_t kMaxHostPayload = kMaxHostL - 2;  // 2110 bytes
inline constexpr std::size_t kMaxHostWire = kMaxHostL + 4;  // 2116 bytes
inline constexpr uint16_t kMaxRxL = 4091;         // received L must be 1..4091

enum FrameClass : uint8_t { kClassResponse = 1, kClassIndication = 2 };

// The "no command expected" value of the pending-command state.
inline constexpr uint8_t kNoCommand = 0x18;

uint8_t Sum8(std::size_t count, const uint8_t* bytes);

constexpr uint8_t CommandByte(uint8_t type, uint8_t op) {
  return static_cast<uint8_t>(((type & 7) << 5) | (op & 31));
}

// Writes a whole frame (start byte `start`, flags, command, payload, sum) to
// `out`. Returns the wire length, or 0 when the payload makes L larger than
// `maxL` or the frame does not fit in `outSize`: nothing is ever truncated.
std::size_t Encode(uint8_t start, uint8_t flags, uint8_t command, std::span<const uint8_t> payload,
                   uint8_t* out, std::size_t outSize, uint16_t maxL = kMaxRxL);

// A frame carried inside other bytes (a data packet's payload): its wire
// length when it is whole (L >= 2, all L + 4 bytes present, the sum right),
// else 0. The start byte is not looked at.
std::size_t WholeFrame(std::span<const uint8_t> bytes);

// The host's frame: start 0xCA, flags 0, payload of at most 2110 bytes.
// Returns the wire length, or 0 (nothing built) when the payload is too long.
inline std::size_t BuildHostFrame(uint8_t type, uint8_t op, std::span<const uint8_t> payload,
                                  uint8_t (&out)[kMaxHostWire]) {
  return Encode(kStart, 0, CommandByte(type, op), payload, out, sizeof out, kMaxHostL);
}

// Read-only view of a received frame as stored in a block (no sum byte).
// Every accessor checks the stored length; a field beyond it reads as 0.
class FrameView {
 public:
  FrameView(const uint8_t* bytes, std::size_t count) : bytes_(bytes), count_(count) {}
  explicit FrameView(const JBlock& block) : FrameView(block.data, block.count) {}

  const uint8_t* data() const { return bytes_; }
  std::size_t size() const { return count_; }

  bool IsShort() const { return count_ == 2 && bytes_[0] == kShortStart; }
  bool IsShortAck() const { return IsShort() && bytes_[1] == kShortAck; }
  bool IsFrame() const { return count_ >= kHeaderSize && bytes_[0] != kShortStart; }

  uint16_t L() const { return U16(1); }
  uint8_t Flags() const { return U8(3); }
  uint8_t Class() const { return Flags() & 7; }
  uint8_t Command() const { return U8(4); }
  uint8_t Type() const { return Command() >> 5; }
  uint8_t Op() const { return Command() & 31; }
  // Payload bytes actually present (L - 2, bounded by what was stored).
  std::size_t PayloadSize() const;
  const uint8_t* Payload() const { return bytes_ + kHeaderSize; }
  bool HasStatus() const { return PayloadSize() >= 1; }
  uint8_t Status() const { return U8(5); }
  uint8_t SecondPayloadByte() const { return U8(6); }

  uint8_t U8(std::size_t offset) const { return offset < count_ ? bytes_[offset] : 0; }
  uint16_t U16(std::size_t offset) const {
    return static_cast<uint16_t>(U8(offset) | (U8(offset + 1) << 8));
  }
  uint32_t U32(std::size_t offset) const {
    return U16(offset) | (static_cast<uint32_t>(U16(offset + 2)) << 16);
  }

 private:
  const uint8_t* bytes_;
  std::size_t count_;
};

// Byte-by-byte receive state machine. Not thread-safe: OnByte runs on the
// port's reader thread under the port's callback lock, and DropStalled and
// DropOverdue must run under the same lock (DeadlineNs may be read from any
// thread).
//
// Resynchronisation. A stray start byte inside noise or inside another
// frame looks like the start of a frame whose length is whatever follows it.
// Such a false start is given up when
//   - its length is 0 or above kMaxRxL,
//   - its sum is wrong,
//   - it has not ended by its deadline: (L + 4) byte times at the port's rate
//     after its start byte, plus a margin (only when a timing is set), which
//     its owner judges (DropOverdue) once every byte the port received before
//     the deadline has been fed: a byte is fed when the reader gets to it,
//     which on a busy host may be long after it arrived, so a byte fed late
//     never ends the frame it belongs to, or
//   - the watchdog finds the line quiet in the middle of it (DropStalled);
// and every byte after its start byte is scanned again for the next start
// byte. So a glitch costs at most the frames it overlapped, and a good frame
// that arrived inside a false start is still received.
class FrameReceiver {
 public:
  // Called with every complete frame with a good sum and every short frame;
  // the sink owns the block from then on.
  using Sink = void (*)(void* ctx, JBlock* block);
  // Called when a frame is complete and the pool has no block left for it.
  using OutOfBlocks = void (*)(void* ctx);

  FrameReceiver(jmem_c& pool, void* ctx, Sink sink, OutOfBlocks outOfBlocks = nullptr);
  ~FrameReceiver() = default;
  FrameReceiver(const FrameReceiver&) = delete;
  FrameReceiver& operator=(const FrameReceiver&) = delete;

  // The time limit of a frame in progress: (L + 4) x byteNs + marginNs after
  // its start byte (until the length is known, 3 x byteNs + marginNs).
  // Both 0 (the default): no limit.
  void SetTiming(uint64_t byteNs, uint64_t marginNs);
  // The time one byte takes at `baud` (10 bits: start, 8 data, stop); an
  // unknown rate (0) counts as 9600.
  static uint64_t ByteTimeNs(uint32_t baud);

  // Feeds one byte received at `nowNs` (steady clock; ignored without a
  // timing): the time a frame it starts began. Returns true when the byte
  // counts as activity for the watchdog (every byte taken except the one
  // that completes the body).
  bool OnByte(uint8_t byte, int64_t nowNs = 0);
  // The deadline of the frame in progress (steady clock, ns), 0 when idle or
  // without a timing.
  int64_t DeadlineNs() const { return deadline_ns_.load(std::memory_order_relaxed); }
  // Gives up a frame whose deadline has passed at `nowNs` and scans its
  // bytes again. True when one was given up.
  bool DropOverdue(int64_t nowNs);
  // The watchdog found no byte for its whole period: gives up a partial frame
  // and scans its bytes again. True when something was given up (a start byte
  // among those bytes may begin a new partial frame: call again).
  bool DropStalled();
  bool Idle() const { return state_ == State::Idle; }

  // Counters for diagnostics and tests.
  uint32_t BadSums() const { return bad_sums_; }
  uint32_t BadLengths() const { return bad_lengths_; }
  uint32_t LostForBlocks() const { return lost_for_blocks_; }
  uint32_t Stalled() const { return stalled_; }
  uint32_t Overdue() const { return overdue_; }

 private:
  enum class State : uint8_t { Idle, LengthLow, LengthHigh, Body, Checksum };

  bool Step(uint8_t byte);
  void Deliver();
  void GiveUp();
  void Rescan();
  void Reset();
  void SetDeadline(uint32_t wireBytes);

  // The longest frame on the wire: start, L (2), L bytes, sum.
  static constexpr std::size_t kMaxWire = kMaxRxL + 4u;

  jmem_c& pool_;
  void* ctx_;
  Sink sink_;
  OutOfBlocks out_of_blocks_;
  State state_ = State::Idle;
  bool short_frame_ = false;
  uint16_t length_ = 0;
  uint16_t taken_ = 0;
  // The bytes of the frame in progress, from its start byte.
  uint8_t frame_[kMaxWire] = {};
  std::size_t frame_count_ = 0;
  // Bytes given back for a new scan, the next one last. Together with the
  // frame in progress they never exceed kMaxWire, so it never grows.
  std::vector<uint8_t> rescan_;
  uint64_t byte_ns_ = 0;
  uint64_t margin_ns_ = 0;
  int64_t now_ns_ = 0;
  int64_t start_ns_ = 0;
  std::atomic<int64_t> deadline_ns_{0};
  uint32_t bad_sums_ = 0;
  uint32_t bad_lengths_ = 0;
  uint32_t lost_for_blocks_ = 0;
  uint32_t stalled_ = 0;
  uint32_t overdue_ = 0;
};

}  // namespace hostframe
