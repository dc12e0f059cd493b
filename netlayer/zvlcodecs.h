// Codecs of the network-layer tool windows: how a table-6 word becomes the
// controls of the virtual-distance, version-3 and node-key windows and back,
// and how a node-information entry becomes a row of the node list.
//
// Every Parse* takes the text the user typed and refuses (nullopt) a text
// that is not a whole number of its base or that does not fit its field:
// nothing is cut to fit.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/hcmd_records.h"

namespace zvlcodec {

// Strict readers through the shared check (ui/valuex.h): the whole text, blanks
// around it allowed, digits of the base only, at most `max`.
std::optional<uint32_t> ParseDecimal(const std::string& text, uint32_t max);
std::optional<uint32_t> ParseHex(const std::string& text, uint32_t max);

// ---- Virtual distance word (table 6 index 62 + k, column k of the window)
//   bits 0-3 distance   bit 4 use alternative gain   bit 5 user ERM   bits 8-15 SQ
struct VirtualDistance {
  uint16_t distance = 0;  // 0..15
  bool alternativeGain = false;
  bool userErm = false;
  uint16_t sq = 0;  // 0..255
  bool operator==(const VirtualDistance&) const = default;
};
inline constexpr uint16_t kMaxDistance = 15;
inline constexpr uint16_t kMaxSq = 255;
VirtualDistance DecodeVirtualDistance(uint16_t word);
uint16_t EncodeVirtualDistance(const VirtualDistance& v);

// ---- Rate codes of the version-3 combos: 28 entries, "AUTO" first.
const std::vector<std::string>& RateNames();
int RateIndex(uint8_t code);   // entry of a code; unknown codes show "AUTO" (entry 0)
uint8_t RateCode(int index);   // code of an entry; "AUTO" and no selection (-1) give 31
inline constexpr uint8_t kAutoRate = 31;

// ---- Virtual rank row r: words 62 + r and 168 + r
//   62 + r:  bits 0-4 downlink rate, 5-9 uplink rate, 10-14 SQ threshold / 8, 15 margin
//   168 + r: bits 0-12 rank threshold / 8, 13-15 distance threshold
struct RankRow {
  uint8_t downlink = kAutoRate;
  uint8_t uplink = kAutoRate;
  uint16_t sqThreshold = 0;    // shown: a multiple of 8, 0..248
  bool margin = false;
  uint16_t rankThreshold = 0;  // shown: a multiple of 8, 0..65528
  uint8_t distanceThreshold = 0;  // 0..7
  bool operator==(const RankRow&) const = default;
};
inline constexpr uint32_t kMaxSqThreshold = 255;
inline constexpr uint32_t kMaxRankThreshold = 65535;
inline constexpr uint32_t kMaxDistanceThreshold = 7;
RankRow DecodeRankRow(uint16_t rateWord, uint16_t thresholdWord);
// The typed thresholds are stored divided by 8 (the remainder is dropped).
std::array<uint16_t, 2> EncodeRankRow(const RankRow& row);

// ---- Node key: one key byte per word.
std::string KeyByteText(uint16_t word);  // "%X"
// One to eight hexadecimal digits (either case) whose value fits a byte.
std::optional<uint16_t> ParseKeyByte(const std::string& text);

// ---- Node-information list row: "Index", "NodeID", "Parent ID",
// "Serial Number" (`serialLength` bytes, last byte first), "Age", "Link to BS".
std::vector<std::string> NodeInfoRow(uint16_t index, const NodeTableEntry& entry, uint16_t serialLength);

// The serial as the network-layer lists show it: `length` bytes (at most 16),
// the last one first, "%02X" each.
std::string SerialText(const uint8_t* serial, uint16_t length);

}  // namespace zvlcodec
