// The network-layer parameter block: the console's copy of the local
// modem's network-layer words, shown and edited by the configuration
// windows.
//
//   part   table  indexes       words
//   t6     6      0..187        188   main words
//   f256   6      256..271      16    flag word 1, one bit per index
//   f512   6      512..527      16    flag word 2
//   f1024  6      1024..1039    16    flag word 3
//   t7     7      0..13         14    state words
// Words the console itself reads are named below.
#pragma once

#include <array>
#include <cstdint>

struct ZvlParamBlock {
  std::array<uint16_t, 188> t6{};
  std::array<uint16_t, 16> f256{};
  std::array<uint16_t, 16> f512{};
  std::array<uint16_t, 16> f1024{};
  std::array<uint16_t, 14> t7{};
  bool operator==(const ZvlParamBlock&) const = default;
};

namespace zvlword {
inline constexpr uint16_t kParentAddress = 32;   // t6
inline constexpr uint16_t kNcAddress = 33;       // t6: the base (network concentrator) address
inline constexpr uint16_t kNcDistance = 34;      // t6, low byte
inline constexpr uint16_t kIndicationMaskLow = 43;   // t6: management-indication mask, bits 0..15
inline constexpr uint16_t kIndicationMaskHigh = 44;  // t6: bits 16..31
inline constexpr uint16_t kOperationMode = 49;   // t6: 3 = base station
inline constexpr uint16_t kSerialBytes = 58;     // t6, low byte: "# of S/N Bytes"
inline constexpr uint16_t kNetworkSize = 91;     // t6: entries of the base station's S/N table
inline constexpr uint16_t kEncryption = 773;     // table 6 flag index: remote commands encrypted
inline constexpr uint16_t kStationState = 0;     // t7, low byte: StationState
inline constexpr uint16_t kInErm = 1;            // t7: non-zero while the distance is in ERM
inline constexpr uint16_t kLegacyModeBit = 12;   // f1024 bit of index 1036, "Legacy Mode"
inline constexpr uint16_t kBaseMode = 3;         // value of kOperationMode
}  // namespace zvlword

// A value a read did not return, where a text names it (a button's caption,
// a tree item): never 0 or a default in its place.
inline constexpr const char* kUnreadValue = "N/A";

// Bits of the management-indication mask.
inline constexpr uint32_t kEchoRxBit = 1u << 1;
inline constexpr uint32_t kEchoTxBit = 1u << 2;

inline uint32_t IndicationMask(const ZvlParamBlock& b) {
  return b.t6[zvlword::kIndicationMaskLow] | (uint32_t{b.t6[zvlword::kIndicationMaskHigh]} << 16);
}
inline bool IsBase(const ZvlParamBlock& b) { return b.t6[zvlword::kOperationMode] == zvlword::kBaseMode; }
