// `MsTable`: the multisession table, eight session rows and a tail with the
// cycle count and the totals; the exact content of a .lmxm file (17208
// bytes, counters included, no header). Kept as its byte image, every field
// little-endian at its offset.
//
// Rows at 0, 2144, ..., 15008 (2144 bytes each; offsets within the row):
//   offset  size  field                                       row 0    rows 1-7
//   0       1     Kavel modulation code (dialog only)         0        0
//   1       1     modulation code (Mirot, Novar)              31       31
//   2       2     packets per cycle (0 = row skipped)         100      0
//   4       2     destination: 0 intra broadcast, 2048 inter
//                 broadcast, else the unicast node id         2        2
//   6       1     addressing: 0, 1 or 3 (from +4)             0        0
//   7       1     priority: 0 normal, 1 high, 2 emergency     1        1
//   8       1     service: 1 acknowledged, 0 unacknowledged   1        1
//   9       1     hops                                        5        0
//   10      1     gain, 0..7                                  7        7
//   11      1     reserved                                    0        0
//   12      4     flag: data starts with the packet-number text 0      0
//   16      4     flag: encrypted                             0        0
//   20      4     flag: former NSK                            0        0
//   24      4     pause after each packet, ms                 0        0
//   28      2     payload length, bytes, 0..2050              6        0
//   30      2050  payload text, zero-terminated               "ABCDEF" empty
//   2080    4     session id of the row's packets (low 16)    0x1200   0x1200 + row
//   2084    1     destination port                            0        0
//   2085    1     reserved                                    0        0
//   2086    2     fragment size, bytes                        0        0
//   2088    4     TTL, ms (non-zero adds the TTL field)       0        0
//   2092    4     tone mask                                   0xFFF    0xFFF
//   2096    1     end-to-end retries (non-zero adds the field) 0       0
//   2097    1     reserved                                    0        0
//   2098    2     end-to-end time-out, slots                  0        0
//   2100    44    counters, u32 each (MsCounter order)        0        0
//
// Tail (offsets within the table):
//   17152   4     cycles: how many times the rows are sent    1
//   17156   4     packets done (progress)                     100
//   17160   4     packets in all: cycles x sum of packets     100
//   17164   44    totals, u32 each (MsCounter order)          0
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>

#include "link/txsettings.h"

// Result counters; a row holds them from +2100, the tail from 17164, both
// in this order, 4 bytes apart.
enum class MsCounter : uint8_t {
  kAccepted = 0,
  kReserved1 = 1,  // never changed
  kReserved2 = 2,  // never changed; the tail's is reported as "no response"
  kError = 3,
  kRouted = 4,
  kSuccess = 5,
  kNoAck = 6,
  kBlocked = 7,
  kRxFailed = 8,
  kCode5 = 9,      // results with code 5
  kCountSum = 10,  // sum of the results' count byte
};
inline constexpr std::size_t kMsCounterCount = 11;

// A view of one row inside a table image. `Byte` is uint8_t for a writable
// view and const uint8_t for a read-only one.
template <typename Byte>
class MsRowView {
  static constexpr bool kWritable = !std::is_const_v<Byte>;

 public:
  static constexpr std::size_t kSize = 2144;
  static constexpr std::size_t kPayloadCapacity = 2050;  // bytes at +30

  enum Offset : std::size_t {
    kOffKavelModulation = 0,
    kOffModulation = 1,
    kOffPackets = 2,
    kOffDestination = 4,
    kOffAddressing = 6,
    kOffPriority = 7,
    kOffService = 8,
    kOffHops = 9,
    kOffGain = 10,
    kOffPacketNumberFlag = 12,
    kOffEncrypted = 16,
    kOffFormerNsk = 20,
    kOffDelay = 24,
    kOffPayloadLength = 28,
    kOffPayload = 30,
    kOffSessionId = 2080,
    kOffPort = 2084,
    kOffFragmentSize = 2086,
    kOffTtl = 2088,
    kOffToneMask = 2092,
    kOffEndToEndRetries = 2096,
    kOffEndToEndTimeout = 2098,
    kOffCounters = 2100,
  };

  explicit MsRowView(std::span<Byte, kSize> bytes) : b_(bytes.data()) {}
  // A read-only view of a writable one.
  operator MsRowView<const uint8_t>() const
    requires kWritable
  {
    return MsRowView<const uint8_t>(std::span<const uint8_t, kSize>(b_, kSize));
  }

  uint8_t kavelModulation() const { return b_[kOffKavelModulation]; }
  uint8_t modulation() const { return b_[kOffModulation]; }
  uint16_t packets() const { return le::Get16(b_ + kOffPackets); }
  uint16_t destination() const { return le::Get16(b_ + kOffDestination); }
  uint8_t addressing() const { return b_[kOffAddressing]; }
  uint8_t priority() const { return b_[kOffPriority]; }
  uint8_t service() const { return b_[kOffService]; }
  uint8_t hops() const { return b_[kOffHops]; }
  uint8_t gain() const { return b_[kOffGain]; }
  bool packetNumberFlag() const { return le::Get32(b_ + kOffPacketNumberFlag) != 0; }
  bool encrypted() const { return le::Get32(b_ + kOffEncrypted) != 0; }
  bool formerNsk() const { return le::Get32(b_ + kOffFormerNsk) != 0; }
  uint32_t delayMs() const { return le::Get32(b_ + kOffDelay); }
  uint16_t payloadLength() const { return le::Get16(b_ + kOffPayloadLength); }
  // The stored payload bytes, clipped to the payload area.
  std::span<const uint8_t> payload() const {
    const std::size_t n = payloadLength() < kPayloadCapacity ? payloadLength() : kPayloadCapacity;
    return {b_ + kOffPayload, n};
  }
  uint16_t sessionId() const { return le::Get16(b_ + kOffSessionId); }
  uint8_t port() const { return b_[kOffPort]; }
  uint16_t fragmentSize() const { return le::Get16(b_ + kOffFragmentSize); }
  uint32_t ttlMs() const { return le::Get32(b_ + kOffTtl); }
  uint32_t toneMask() const { return le::Get32(b_ + kOffToneMask); }
  uint8_t endToEndRetries() const { return b_[kOffEndToEndRetries]; }
  uint16_t endToEndTimeoutSlots() const { return le::Get16(b_ + kOffEndToEndTimeout); }
  uint32_t counter(MsCounter c) const { return le::Get32(b_ + CounterOffset(c)); }

  void SetKavelModulation(uint8_t v) const requires kWritable { b_[kOffKavelModulation] = v; }
  void SetModulation(uint8_t v) const requires kWritable { b_[kOffModulation] = v; }
  void SetPackets(uint16_t v) const requires kWritable { le::Put16(b_ + kOffPackets, v); }
  void SetDestination(uint16_t v) const requires kWritable { le::Put16(b_ + kOffDestination, v); }
  void SetAddressing(uint8_t v) const requires kWritable { b_[kOffAddressing] = v; }
  void SetPriority(uint8_t v) const requires kWritable { b_[kOffPriority] = v; }
  void SetService(uint8_t v) const requires kWritable { b_[kOffService] = v; }
  void SetHops(uint8_t v) const requires kWritable { b_[kOffHops] = v; }
  void SetGain(uint8_t v) const requires kWritable { b_[kOffGain] = v; }
  void SetPacketNumberFlag(bool v) const requires kWritable { PutFlag(kOffPacketNumberFlag, v); }
  void SetEncrypted(bool v) const requires kWritable { PutFlag(kOffEncrypted, v); }
  void SetFormerNsk(bool v) const requires kWritable { PutFlag(kOffFormerNsk, v); }
  void SetDelayMs(uint32_t v) const requires kWritable { le::Put32(b_ + kOffDelay, v); }
  // Replaces the payload text and its length; refuses (returns false,
  // nothing changed) more than 2050 bytes. The rest of the area is zeroed,
  // so a shorter text stays zero-terminated.
  bool SetPayload(std::span<const uint8_t> data) const
    requires kWritable
  {
    if (data.size() > kPayloadCapacity) return false;
    for (std::size_t i = 0; i < kPayloadCapacity; ++i) {
      b_[kOffPayload + i] = i < data.size() ? data[i] : 0;
    }
    le::Put16(b_ + kOffPayloadLength, static_cast<uint16_t>(data.size()));
    return true;
  }
  void SetSessionId(uint16_t v) const requires kWritable {
    le::Put32(b_ + kOffSessionId, v);
  }
  void SetPort(uint8_t v) const requires kWritable { b_[kOffPort] = v; }
  void SetFragmentSize(uint16_t v) const requires kWritable { le::Put16(b_ + kOffFragmentSize, v); }
  void SetTtlMs(uint32_t v) const requires kWritable { le::Put32(b_ + kOffTtl, v); }
  void SetToneMask(uint32_t v) const requires kWritable { le::Put32(b_ + kOffToneMask, v); }
  void SetEndToEndRetries(uint8_t v) const requires kWritable { b_[kOffEndToEndRetries] = v; }
  void SetEndToEndTimeoutSlots(uint16_t v) const requires kWritable {
    le::Put16(b_ + kOffEndToEndTimeout, v);
  }
  void SetCounter(MsCounter c, uint32_t v) const requires kWritable {
    le::Put32(b_ + CounterOffset(c), v);
  }

  static constexpr std::size_t CounterOffset(MsCounter c) {
    return kOffCounters + 4 * static_cast<std::size_t>(c);
  }

 private:
  void PutFlag(std::size_t off, bool v) const { le::Put32(b_ + off, v ? 1u : 0u); }

  Byte* b_;
};

using MsRow = MsRowView<uint8_t>;
using MsRowConst = MsRowView<const uint8_t>;

class MsTable {
 public:
  static constexpr std::size_t kSize = 17208;
  static constexpr std::size_t kRows = 8;
  static constexpr std::size_t kRowSize = MsRow::kSize;
  static constexpr std::size_t kOffCycles = 17152;
  static constexpr std::size_t kOffPacketsDone = 17156;
  static constexpr std::size_t kOffPacketsInAll = 17160;
  static constexpr std::size_t kOffTotals = 17164;
  static constexpr uint16_t kFirstSessionId = 0x1200;  // row r uses 0x1200 + r
  static constexpr uint16_t kInterBroadcast = 2048;    // row destination of internetworking broadcast

  using Image = std::array<uint8_t, kSize>;

  // An all-zero table.
  MsTable() = default;
  // The table the engine builds when it is constructed.
  static MsTable BuiltIn();
  static MsTable FromImage(const Image& image) {
    MsTable t;
    t.bytes_ = image;
    return t;
  }

  const Image& image() const { return bytes_; }

  // Rows 0 to 7; `index` must be below kRows.
  MsRow row(std::size_t index) {
    return MsRow(std::span<uint8_t, kRowSize>(bytes_.data() + index * kRowSize, kRowSize));
  }
  MsRowConst row(std::size_t index) const {
    return MsRowConst(std::span<const uint8_t, kRowSize>(bytes_.data() + index * kRowSize, kRowSize));
  }

  uint32_t cycles() const { return le::Get32(bytes_.data() + kOffCycles); }
  void SetCycles(uint32_t v) { le::Put32(bytes_.data() + kOffCycles, v); }
  uint32_t packetsDone() const { return le::Get32(bytes_.data() + kOffPacketsDone); }
  void SetPacketsDone(uint32_t v) { le::Put32(bytes_.data() + kOffPacketsDone, v); }
  uint32_t packetsInAll() const { return le::Get32(bytes_.data() + kOffPacketsInAll); }
  void SetPacketsInAll(uint32_t v) { le::Put32(bytes_.data() + kOffPacketsInAll, v); }
  uint32_t total(MsCounter c) const { return le::Get32(bytes_.data() + TotalOffset(c)); }
  void SetTotal(MsCounter c, uint32_t v) { le::Put32(bytes_.data() + TotalOffset(c), v); }

  // Packets in all := cycles x the sum of the rows' packets per cycle and
  // packets done := 0. A product above 2^32 - 1 is held at 2^32 - 1.
  void ComputePacketsInAll();
  // Zeroes the result counters of every row and the tail's totals.
  void ClearCounters();

  // Empty when every row's payload length fits its area and every row's
  // addressing is 0, 1 or 3; otherwise "row N: ..." naming the first fault.
  std::string Validate() const;

  // Reads a .lmxm file. The table changes only when the file holds a whole
  // table that passes Validate(); of a longer file the first 17208 bytes count.
  ImageFileResult Load(const std::string& path);
  // Writes the table unchanged (counters included), atomically.
  ImageFileResult Save(const std::string& path) const { return WriteImageFileAtomic(path, bytes_); }

  friend bool operator==(const MsTable&, const MsTable&) = default;

 private:
  static constexpr std::size_t TotalOffset(MsCounter c) {
    return kOffTotals + 4 * static_cast<std::size_t>(c);
  }

  Image bytes_{};
};
