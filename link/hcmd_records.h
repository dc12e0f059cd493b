// Records that the host commands read from and write to the modem, and the
// little-endian helpers the command wrappers lay out their requests with.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "link/lebytes.h"

// One block of an image sent with HCmd::RdlCommand15. Fields are named (and
// the byte count is the span's), so that block index, last block index and
// count cannot be passed in each other's place:
//   hcmd.RdlCommand15({.data = bytes, .index = i, .lastIndex = last, .version = v});
// On the wire: u16 index, u16 last index, the 3 version bytes, the data.
struct RdlBlock {
  std::span<const uint8_t> data;          // at most HCmd::kMaxRdl15Data bytes
  uint16_t index = 0;                     // this block's index, from 0
  uint16_t lastIndex = 0;                 // the index of the image's last block
  std::array<uint8_t, 3> version{};       // the image's version bytes
};

// One entry of the modem's node table (reply of HCmd::QueryNode).
//   reply data  size  field
//   0           2     node id
//   2           2     parent node id
//   4           16    serial number
//   20          1     state (age)
//   21          1     extra (link quality): valid only when the state is 3
struct NodeTableEntry {
  uint16_t nodeId = 0;
  uint16_t parentId = 0;
  uint8_t serial[16] = {};
  uint8_t state = 0;
  uint8_t extra = 0;
};

// Key kinds of the node-table commands (first request byte on the wire).
enum class NodeKey : uint8_t {
  ByIndex = 0,
  ByNodeId = 1,
  BySerial = 2,
};

// Routing table selector (first request byte of the routing commands).
enum class RouteTable : uint8_t {
  Table = 0,   // table routing: intermediate, final
  Source = 1,  // source routing: station, parent
};

// An entry of the table routing: the frame for `wFinal` goes through
// `wInterm` (node ids).
struct RouteEntry {
  uint16_t wInterm = 0;
  uint16_t wFinal = 0;
};

// An entry of the source routing: station, its parent, and the entry's age.
struct SrcRouteEntry {
  uint16_t wStationID = 0;
  uint16_t wParentID = 0;
  uint8_t byAge = 0;
};

// An application descriptor of the modem's EEPROM; on the wire 13 bytes,
// little-endian, in this order:
//   offset  size  field
//   0       1     byIndex          descriptor index, 0 to 8
//   1       2     wImageSize       image size, bytes
//   3       2     wStackSize       stack size, bytes
//   5       4     dwEEPROMAddress  EEPROM address of the image
//   9       4     dwRAMAddress     RAM address of the image
struct StorageDescriptor {
  static constexpr std::size_t kWireSize = 13;

  uint8_t byIndex = 0;
  uint16_t wImageSize = 0;
  uint16_t wStackSize = 0;
  uint32_t dwEEPROMAddress = 0;
  uint32_t dwRAMAddress = 0;
};

// The encryption key record (payload of HCmd::SetEncryptionKey).
//   offset  size  field
//   0       1     key counter, 0 to 255
//   1       16    key bytes 0 to 15, in this order
inline constexpr std::size_t kKeyRecordSize = 17;

// The record of the legacy record command (0x20): u16 id, then `length`
// data bytes on the wire.
struct LegacyDataRecord {
  static constexpr uint16_t kMaxData = 2048;  // bytes
  uint8_t data[kMaxData] = {};
  uint16_t length = 0;
  uint16_t id = 0;
};

namespace hcmdwire {

// A request payload under construction. Every Put checks the room left;
// once something did not fit the request is marked as overflowed and must
// not be sent (nothing is ever truncated).
class Request {
 public:
  static constexpr std::size_t kCapacity = 2110;  // the largest host payload, bytes

  Request& U8(uint8_t v) { return Bytes(&v, 1); }
  Request& U16(uint16_t v) {
    const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    return Bytes(b, 2);
  }
  Request& U32(uint32_t v) {
    const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                          static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    return Bytes(b, 4);
  }
  Request& Bytes(const uint8_t* p, std::size_t n) {
    if (n > kCapacity - size_) {
      overflow_ = true;
      return *this;
    }
    if (n > 0) std::memcpy(bytes_ + size_, p, n);
    size_ += n;
    return *this;
  }
  Request& Fill(uint8_t value, std::size_t n) {
    if (n > kCapacity - size_) {
      overflow_ = true;
      return *this;
    }
    std::memset(bytes_ + size_, value, n);
    size_ += n;
    return *this;
  }

  bool Overflowed() const { return overflow_; }
  uint16_t Size() const { return static_cast<uint16_t>(size_); }
  const uint8_t* Data() const { return bytes_; }

 private:
  uint8_t bytes_[kCapacity];
  std::size_t size_ = 0;
  bool overflow_ = false;
};

}  // namespace hcmdwire
