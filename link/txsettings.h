// `TxSettings`: one transmit profile, the block the transmit engine sends
// from and the exact content of a .lmxt file (2184 bytes, no header).
//
// The block is kept as its byte image; every field is read and written at its
// offset, multi-byte fields little-endian. Flags are u32, true when non-zero;
// setters store 1 or 0. Reserved bytes are written as 0 and ignored on reading.
//
//   offset  size  field                                            built-in
//   0       4     reserved                                         0
//   4       2     destination node id (1..2047; 0 = none)          2
//   6       2     reserved                                         0
//   8       4     packets in a session                             100
//   12      1     service: 1 acknowledged, 0 unacknowledged        1
//   13      1     priority: 0 normal, 1 high, 2 emergency          0
//   14      1     gain, 0..7                                       7
//   15      1     reserved                                         0
//   16      4     flag: data starts with the BCD packet number     0
//   20      4     reserved (the built-in profile holds 50)         50
//   24      4     flag: long time-out (first try 60000 ms)         0
//   28      4     host delay after each packet, ms                 0
//   32      1     hops, 0..127 (0 = the modem's default)           8
//   33      1     destination port, 0..15                          0
//   34      2     reserved                                         0
//   36      2     payload length, bytes, 0..2048                   5
//   38      2048  payload bytes                                    "ABCDE"
//   2086    2     reserved                                         0
//   2088    4     tone mask, bits 0..15                            0x0000FFFF
//   2092    4     flag: data is the PL-test pattern                0
//   2096    2     PL-test pattern length, bytes, 9..1960           16
//   2098    2     reserved                                         0
//   2100    4     flag: PL counter steps after each accepted packet 1
//   2104    4     flag: next PL-test packet restarts the counter   0
//   2108    4     flag: ASCII generated data (marker '^', else '<') 1
//   2112    4     flag: encrypted                                  0
//   2116    4     flag: former NSK (only with encrypted)           0
//   2120    4     flag: 13-character time stamp before the data    0
//   2124    1     chip generation (0 Kavel, 1 Mirot, 2 Novar, 3 none) 1
//   2125    1     modulation code, Mirot and Novar (0..27, 31)     31
//   2126    2     all-lengths sweep: start length, bytes           1
//   2128    2     all-lengths sweep: stop length, bytes            1760
//   2130    2     all-lengths sweep: start modulation (low byte)   0
//   2132    2     all-lengths sweep: stop modulation (low byte)    22
//   2134    1     packet-number BCD bytes, 1..10                   1
//   2135    16    destination serial number, +2135 least significant 01 00 .. 00
//   2151    1     addressing (TxAddressing)                        1
//   2152    4     TTL, ms (0 = the modem's default)                0
//   2156    1     Kavel modulation code: 0 Auto, 6 SM, 4 RM, 3 ERM 0
//   2157    3     reserved                                         0
//   2160    4     flag: disable flow control                       0
//   2164    4     flag: payload shown as hexadecimal               0
//   2168    2     fragment size, bytes (0 = the modem's default)   0
//   2170    2     reserved                                         0
//   2172    4     flag: end-to-end service                         0
//   2176    1     end-to-end retries                               4
//   2177    3     reserved                                         0
//   2180    4     end-to-end time-out, slots                       0
#pragma once

#include "link/chipgeneration.h"
#include "link/lebytes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// Addressing of a data request (header byte 0, profile +2151).
enum TxAddressing : uint8_t {
  kAddrIntraBroadcast = 0,    // "Intranetworking Broadcast": no destination
  kAddrIntraUnicast = 1,      // "Intranetworking Unicast": u16 node id
  kAddrIntraUnicastLong = 2,  // "Intranetworking Unicast - Long": 16-byte serial number
  kAddrInterBroadcast = 3,    // "Internetworking Broadcast": no destination
  kAddrInterUnicast = 4,      // "Internetworking Unicast": 16-byte serial number
};

// Result of reading or writing a block file.
enum class ImageFileError : uint8_t {
  kNone = 0,
  kCannotOpen,    // the file cannot be opened or created
  kIoFailed,      // reading or writing it failed part-way
  kTooShort,      // fewer bytes than the block
  kTooLong,       // more bytes than the block (where the block must be the whole file)
  kBadContent,    // a length, count or code in the block is out of range
};

struct ImageFileResult {
  ImageFileError error = ImageFileError::kNone;
  std::string message;  // empty on success
  bool ok() const { return error == ImageFileError::kNone; }
};

// A stored field and the range a file may hold it in.
struct FieldRange {
  uint32_t value, low, high;
  const char* what;
};
// "<what> <value> outside <low> to <high>" for the first field out of its
// range; empty when every one fits.
std::string FirstOutOfRange(std::span<const FieldRange> ranges);

// How a file longer than its block is taken.
enum class TrailingBytes : uint8_t { kIgnored, kRefused };
// A file whose trailing bytes are ignored is still refused beyond this.
inline constexpr std::size_t kMaxTrailingFile = 1024 * 1024;  // bytes
// Reads the first `image.size()` bytes of `path` into `image`; of a longer
// file the rest is ignored or, with kRefused, the file is refused. A shorter
// file is refused with "<path>: not a <what> file (N bytes, expected M)";
// anything but a regular file, or one that cannot be read, with its name
// and why. On any failure `image` is left unchanged.
ImageFileResult ReadImageFile(const std::string& path, std::span<uint8_t> image, const char* what,
                              TrailingBytes trailing = TrailingBytes::kIgnored);
// Writes `image` to a temporary file beside `path` that then replaces it, so
// a failed write never leaves a damaged or half-written file.
ImageFileResult WriteImageFileAtomic(const std::string& path, std::span<const uint8_t> image);

class TxSettings {
 public:
  static constexpr std::size_t kSize = 2184;
  static constexpr std::size_t kPayloadCapacity = 2048;  // bytes at +38
  static constexpr std::size_t kSerialSize = 16;
  static constexpr uint16_t kMinGeneratorLength = 9;     // bytes
  static constexpr uint16_t kMaxGeneratorLength = 1960;  // bytes
  static constexpr uint8_t kMinCounterBytes = 1;
  static constexpr uint8_t kMaxCounterBytes = 10;
  static constexpr uint16_t kMaxNodeId = 2047;
  static constexpr uint8_t kMaxModulation = 27;   // Mirot and Novar codes 0..27
  static constexpr uint8_t kModulationAuto = 31;  // and 31

  // Field offsets (see the table above).
  enum Offset : std::size_t {
    kOffDestinationId = 4,
    kOffPacketCount = 8,
    kOffService = 12,
    kOffPriority = 13,
    kOffGain = 14,
    kOffPacketNumberFlag = 16,
    kOffReserved20 = 20,
    kOffLongTimeout = 24,
    kOffHostDelay = 28,
    kOffHops = 32,
    kOffPort = 33,
    kOffPayloadLength = 36,
    kOffPayload = 38,
    kOffToneMask = 2088,
    kOffGeneratorFlag = 2092,
    kOffGeneratorLength = 2096,
    kOffIncrementCounter = 2100,
    kOffResetCounter = 2104,
    kOffAscii = 2108,
    kOffEncrypted = 2112,
    kOffFormerNsk = 2116,
    kOffTimeStamp = 2120,
    kOffChipGeneration = 2124,
    kOffModulation = 2125,
    kOffSweepStartLength = 2126,
    kOffSweepStopLength = 2128,
    kOffSweepStartModulation = 2130,
    kOffSweepStopModulation = 2132,
    kOffCounterBytes = 2134,
    kOffSerial = 2135,
    kOffAddressing = 2151,
    kOffTtl = 2152,
    kOffKavelModulation = 2156,
    kOffDisableFlowControl = 2160,
    kOffPayloadIsHex = 2164,
    kOffFragmentSize = 2168,
    kOffEndToEnd = 2172,
    kOffEndToEndRetries = 2176,
    kOffEndToEndTimeout = 2180,
  };

  using Image = std::array<uint8_t, kSize>;

  // An all-zero block, as a sender of single packets starts from.
  TxSettings() = default;
  // The engine's built-in profile (the "built-in" column above).
  static TxSettings BuiltIn();
  static TxSettings FromImage(const Image& image) {
    TxSettings s;
    s.bytes_ = image;
    return s;
  }

  const Image& image() const { return bytes_; }

  // Empty when every field with a range (the table above) is in it; the
  // chip generation may also be 255, what a session with a modem of unknown
  // generation saves. Otherwise what is wrong ("payload length 3000 exceeds
  // 2048 bytes").
  std::string Validate() const;

  // Reads a .lmxt file. The profile changes only when the file is exactly one
  // block (2184 bytes) that passes Validate().
  ImageFileResult Load(const std::string& path);
  // Writes the block unchanged, atomically.
  ImageFileResult Save(const std::string& path) const { return WriteImageFileAtomic(path, bytes_); }

  uint16_t destinationId() const { return U16(kOffDestinationId); }
  void SetDestinationId(uint16_t v) { Put16(kOffDestinationId, v); }
  uint32_t packetCount() const { return U32(kOffPacketCount); }
  void SetPacketCount(uint32_t v) { Put32(kOffPacketCount, v); }
  uint8_t service() const { return bytes_[kOffService]; }
  void SetService(uint8_t v) { bytes_[kOffService] = v; }
  uint8_t priority() const { return bytes_[kOffPriority]; }
  void SetPriority(uint8_t v) { bytes_[kOffPriority] = v; }
  uint8_t gain() const { return bytes_[kOffGain]; }
  void SetGain(uint8_t v) { bytes_[kOffGain] = v; }
  bool packetNumberFlag() const { return Flag(kOffPacketNumberFlag); }
  void SetPacketNumberFlag(bool v) { SetFlag(kOffPacketNumberFlag, v); }
  bool longTimeout() const { return Flag(kOffLongTimeout); }
  void SetLongTimeout(bool v) { SetFlag(kOffLongTimeout, v); }
  uint32_t hostDelayMs() const { return U32(kOffHostDelay); }
  void SetHostDelayMs(uint32_t v) { Put32(kOffHostDelay, v); }
  uint8_t hops() const { return bytes_[kOffHops]; }
  void SetHops(uint8_t v) { bytes_[kOffHops] = v; }
  uint8_t port() const { return bytes_[kOffPort]; }
  void SetPort(uint8_t v) { bytes_[kOffPort] = v; }

  uint16_t payloadLength() const { return U16(kOffPayloadLength); }
  // The stored payload bytes, clipped to the payload area.
  std::span<const uint8_t> payload() const;
  std::span<uint8_t, kPayloadCapacity> payloadArea() {
    return std::span<uint8_t, kPayloadCapacity>(bytes_.data() + kOffPayload, kPayloadCapacity);
  }
  // Replaces the payload and its length; refuses (returns false, nothing
  // changed) more than 2048 bytes. The rest of the area is zeroed.
  bool SetPayload(std::span<const uint8_t> data);

  uint32_t toneMask() const { return U32(kOffToneMask); }
  void SetToneMask(uint32_t v) { Put32(kOffToneMask, v); }
  bool generatorFlag() const { return Flag(kOffGeneratorFlag); }
  void SetGeneratorFlag(bool v) { SetFlag(kOffGeneratorFlag, v); }
  uint16_t generatorLength() const { return U16(kOffGeneratorLength); }
  void SetGeneratorLength(uint16_t v) { Put16(kOffGeneratorLength, v); }
  bool incrementCounter() const { return Flag(kOffIncrementCounter); }
  void SetIncrementCounter(bool v) { SetFlag(kOffIncrementCounter, v); }
  bool resetCounterRequest() const { return Flag(kOffResetCounter); }
  void SetResetCounterRequest(bool v) { SetFlag(kOffResetCounter, v); }
  bool asciiData() const { return Flag(kOffAscii); }
  void SetAsciiData(bool v) { SetFlag(kOffAscii, v); }
  bool encrypted() const { return Flag(kOffEncrypted); }
  void SetEncrypted(bool v) { SetFlag(kOffEncrypted, v); }
  bool formerNsk() const { return Flag(kOffFormerNsk); }
  void SetFormerNsk(bool v) { SetFlag(kOffFormerNsk, v); }
  bool timeStamp() const { return Flag(kOffTimeStamp); }
  void SetTimeStamp(bool v) { SetFlag(kOffTimeStamp, v); }
  uint8_t chipGeneration() const { return bytes_[kOffChipGeneration]; }
  void SetChipGeneration(uint8_t v) { bytes_[kOffChipGeneration] = v; }
  uint8_t modulation() const { return bytes_[kOffModulation]; }
  void SetModulation(uint8_t v) { bytes_[kOffModulation] = v; }
  uint16_t sweepStartLength() const { return U16(kOffSweepStartLength); }
  void SetSweepStartLength(uint16_t v) { Put16(kOffSweepStartLength, v); }
  uint16_t sweepStopLength() const { return U16(kOffSweepStopLength); }
  void SetSweepStopLength(uint16_t v) { Put16(kOffSweepStopLength, v); }
  // Modulation bounds of the sweep: only the low byte is used.
  uint8_t sweepStartModulation() const { return bytes_[kOffSweepStartModulation]; }
  void SetSweepStartModulation(uint8_t v) { Put16(kOffSweepStartModulation, v); }
  uint8_t sweepStopModulation() const { return bytes_[kOffSweepStopModulation]; }
  void SetSweepStopModulation(uint8_t v) { Put16(kOffSweepStopModulation, v); }
  uint8_t counterBytes() const { return bytes_[kOffCounterBytes]; }
  void SetCounterBytes(uint8_t v) { bytes_[kOffCounterBytes] = v; }
  // Serial number bytes in stored order: [0] is +2135, the least significant.
  std::span<const uint8_t, kSerialSize> serial() const {
    return std::span<const uint8_t, kSerialSize>(bytes_.data() + kOffSerial, kSerialSize);
  }
  std::span<uint8_t, kSerialSize> serialArea() {
    return std::span<uint8_t, kSerialSize>(bytes_.data() + kOffSerial, kSerialSize);
  }
  uint8_t addressing() const { return bytes_[kOffAddressing]; }
  void SetAddressing(uint8_t v) { bytes_[kOffAddressing] = v; }
  uint32_t ttlMs() const { return U32(kOffTtl); }
  void SetTtlMs(uint32_t v) { Put32(kOffTtl, v); }
  uint8_t kavelModulation() const { return bytes_[kOffKavelModulation]; }
  void SetKavelModulation(uint8_t v) { bytes_[kOffKavelModulation] = v; }
  bool disableFlowControl() const { return Flag(kOffDisableFlowControl); }
  void SetDisableFlowControl(bool v) { SetFlag(kOffDisableFlowControl, v); }
  bool payloadIsHex() const { return Flag(kOffPayloadIsHex); }
  void SetPayloadIsHex(bool v) { SetFlag(kOffPayloadIsHex, v); }
  uint16_t fragmentSize() const { return U16(kOffFragmentSize); }
  void SetFragmentSize(uint16_t v) { Put16(kOffFragmentSize, v); }
  bool endToEnd() const { return Flag(kOffEndToEnd); }
  void SetEndToEnd(bool v) { SetFlag(kOffEndToEnd, v); }
  uint8_t endToEndRetries() const { return bytes_[kOffEndToEndRetries]; }
  void SetEndToEndRetries(uint8_t v) { bytes_[kOffEndToEndRetries] = v; }
  uint32_t endToEndTimeoutSlots() const { return U32(kOffEndToEndTimeout); }
  void SetEndToEndTimeoutSlots(uint32_t v) { Put32(kOffEndToEndTimeout, v); }

  friend bool operator==(const TxSettings&, const TxSettings&) = default;

 private:
  uint16_t U16(std::size_t off) const { return le::Get16(bytes_.data() + off); }
  uint32_t U32(std::size_t off) const { return le::Get32(bytes_.data() + off); }
  void Put16(std::size_t off, uint16_t v) { le::Put16(bytes_.data() + off, v); }
  void Put32(std::size_t off, uint32_t v) { le::Put32(bytes_.data() + off, v); }
  bool Flag(std::size_t off) const { return U32(off) != 0; }
  void SetFlag(std::size_t off, bool v) { Put32(off, v ? 1u : 0u); }

  Image bytes_{};
};
