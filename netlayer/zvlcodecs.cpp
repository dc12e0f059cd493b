/*
 * Converts between packed 16-bit words and the values the tool windows show, and checks typed
 * numbers. The decoders and encoders are pure bit arithmetic and come in pairs; the encoders mask
 * each field to its width, so range checks belong to the parsing of the text beforehand. Rate
 * codes pass through a name table whose positions are the combo entries.
 */
#include "netlayer/zvlcodecs.h"

#include <algorithm>
#include <cstdio>

#include "ui/valuex.h"

namespace zvlcodec {

namespace {

// `max` is itself 32 bits wide, so an accepted value survives the narrowing cast.
std::optional<uint32_t> Parse(const std::string& text, int base, uint32_t max) {
  const auto value = ui::ReadNumber(text, {0, max, base});
  if (!value) return std::nullopt;
  return static_cast<uint32_t>(*value);
}

// The position in this table is the combo entry, so reordering it or inserting a name changes the
// code that RateIndex and RateCode pair with each name.
const char* const kRateNames[] = {
    "AUTO",      "QAM_1_32",     "QAM_1_16",  "QAM_2_32",    "QAM_2_16",  "QPSK_1",    "QPSK_2",
    "QPSK_3",    "BPSK_3",       "QPSK_4",    "BPSK_4_16",   "QPSK_5",    "BPSK_4_8",  "BPSK_5",
    "QAM_2_TD",  "QPSK_1_TD",    "QPSK_2_TD", "QPSK_3_TD",   "BPSK_3_TD", "QPSK_4_TD", "BPSK_4_16_TD",
    "QPSK_5_TD", "BPSK_4_8_TD",  "BPSK_5_TD", "ShortPkt",    "ZIVM_SM",   "ZIVM_RM",   "ZIVM_ERM"};
constexpr int kRateEntries = 28;
constexpr int kLastPlainCode = 22;   // entries 1..23 are codes 0..22
constexpr int kFirstHighCode = 24;   // entries 24..27 are codes 24..27

}  // namespace

std::optional<uint32_t> ParseDecimal(const std::string& text, uint32_t max) { return Parse(text, 10, max); }
std::optional<uint32_t> ParseHex(const std::string& text, uint32_t max) { return Parse(text, 16, max); }

// Example: 0x2A35 gives distance 5, both flags set and SQ 42. Bits 6 and 7 are ignored here and
// come back as 0 from EncodeVirtualDistance.
VirtualDistance DecodeVirtualDistance(uint16_t word) {
  return {static_cast<uint16_t>(word & 15), (word & 16) != 0, (word & 32) != 0, static_cast<uint16_t>(word >> 8)};
}

uint16_t EncodeVirtualDistance(const VirtualDistance& v) {
  return static_cast<uint16_t>((v.distance & 15) | (v.alternativeGain ? 16 : 0) | (v.userErm ? 32 : 0) |
                               ((v.sq & 0xFF) << 8));
}

const std::vector<std::string>& RateNames() {
  static const std::vector<std::string> names(std::begin(kRateNames), std::end(kRateNames));
  return names;
}

// "AUTO" takes entry 0 and shifts the low codes up by one: code 5 is entry 6, code 22 is entry 23.
// Code 23 has no entry, which ends the shift, so code 24 is entry 24. An unknown code falls to
// entry 0, and RateCode then returns 31 for it, not the code that was read.
int RateIndex(uint8_t code) {
  if (code <= kLastPlainCode) return code + 1;
  if (code >= kFirstHighCode && code < kRateEntries) return code;
  return 0;
}

uint8_t RateCode(int index) {
  if (index >= 1 && index <= kLastPlainCode + 1) return static_cast<uint8_t>(index - 1);
  if (index >= kFirstHighCode && index < kRateEntries) return static_cast<uint8_t>(index);
  return kAutoRate;
}

// Example: rate word 0x8C41 gives downlink 1, uplink 2, SQ threshold 3 * 8 = 24 and margin set;
// threshold word 0x4005 gives rank threshold 40 and distance threshold 2.
RankRow DecodeRankRow(uint16_t rateWord, uint16_t thresholdWord) {
  RankRow row;
  row.downlink = static_cast<uint8_t>(rateWord & 31);
  row.uplink = static_cast<uint8_t>((rateWord >> 5) & 31);
  row.sqThreshold = static_cast<uint16_t>(((rateWord >> 10) & 31) * 8);
  row.margin = (rateWord & 0x8000) != 0;
  row.rankThreshold = static_cast<uint16_t>((thresholdWord & 0x1FFF) * 8);
  row.distanceThreshold = static_cast<uint8_t>(thresholdWord >> 13);
  return row;
}

// A typed 100 is stored as 12 and decodes as 96. The largest accepted thresholds still fit after
// the division: 255 / 8 = 31 and 65535 / 8 = 0x1FFF.
std::array<uint16_t, 2> EncodeRankRow(const RankRow& row) {
  const uint16_t rate = static_cast<uint16_t>((row.downlink & 31) | ((row.uplink & 31) << 5) |
                                              (((row.sqThreshold / 8) & 31) << 10) | (row.margin ? 0x8000 : 0));
  const uint16_t threshold =
      static_cast<uint16_t>(((row.rankThreshold / 8) & 0x1FFF) | ((row.distanceThreshold & 7) << 13));
  return {rate, threshold};
}

std::string KeyByteText(uint16_t word) {
  char text[8];
  std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(word));
  return text;
}

std::optional<uint16_t> ParseKeyByte(const std::string& text) {
  // The size counts blanks as well, since it is taken before ParseHex reads the text.
  if (text.size() > 8) return std::nullopt;
  const auto v = ParseHex(text, 0xFF);
  return v ? std::optional<uint16_t>(static_cast<uint16_t>(*v)) : std::nullopt;
}

std::string SerialText(const uint8_t* serial, uint16_t length) {
  std::string text;
  char pair[3];
  // Starts at the last byte used: length 2 with bytes 34 12 gives "1234". A length of 0 gives an
  // empty text.
  for (int k = std::min<int>(length, 16) - 1; k >= 0; --k) {
    std::snprintf(pair, sizeof pair, "%02X", serial[k]);
    text += pair;
  }
  return text;
}

std::vector<std::string> NodeInfoRow(uint16_t index, const NodeTableEntry& entry, uint16_t serialLength) {
  return {std::to_string(index),
          std::to_string(entry.nodeId),
          std::to_string(entry.parentId),
          SerialText(entry.serial, serialLength),
          entry.state != 0 ? "Valid" : "Invalid",
          entry.state == 3 ? std::to_string(entry.extra) : "N/A"};
}

}  // namespace zvlcodec
