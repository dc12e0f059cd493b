/*
 * Builds the modulation list for a context from constant tables and translates between a position
 * in that list and its one-byte code. ModulationEntries picks the table by chip generation, and
 * for Mirot assembles the entries from the user level and band. Both lookups rebuild the list on
 * each call instead of keeping it, so nothing is shared between calls. A position therefore has a
 * meaning only together with the context it came from.
 */
#include "link/modulation.h"

#include <array>
#include <iterator>

#include "link/chipgeneration.h"

namespace {

constexpr int kExpertLevel = 3;
constexpr uint8_t kAutoCode = 31;       // Mirot and Novar
constexpr uint8_t kKavelAutoCode = 0;
constexpr uint8_t kShortPacketCode = 24;

struct Named {
  const char* name;
  uint8_t code;
};

// The order here is the display order, and positions differ from codes: "RM" is at position 2 but
// has code 4.
constexpr std::array<Named, 4> kKavel{{{"Auto", 0}, {"SM", 6}, {"RM", 4}, {"ERM", 3}}};

// Mirot codes 0..22: expert name, other levels' name.
constexpr std::array<std::array<const char*, 2>, 23> kMirotNames{{
    {"QAM_1_32", "ZIVMT_0"},      {"QAM_1_16", "ZIVMT_1"},    {"QAM_2_32", "ZIVMT_2"},
    {"QAM_2_16", "ZIVMT_3"},      {"QPSK_1", "ZIVMT_4"},      {"QPSK_2", "ZIVMT_5"},
    {"QPSK_3", "ZIVMT_6"},        {"BPSK_3", "ZIVMT_7"},      {"QPSK_4", "ZIVMT_8"},
    {"BPSK_4_16", "ZIVMT_9"},     {"QPSK_5", "ZIVMT_10"},     {"BPSK_4_8", "ZIVMT_11"},
    {"BPSK_5", "ZIVMT_12"},       {"QAM_2_TD", "ZIVMT_TD1"},  {"QPSK_1_TD", "ZIVMT_TD2"},
    {"QPSK_2_TD", "ZIVMT_TD3"},   {"QPSK_3_TD", "ZIVMT_TD4"}, {"BPSK_3_TD", "ZIVMT_TD5"},
    {"QPSK_4_TD", "ZIVMT_TD6"},   {"BPSK_4_16_TD", "ZIVMT_TD7"}, {"QPSK_5_TD", "ZIVMT_TD8"},
    {"BPSK_4_8_TD", "ZIVMT_TD9"}, {"BPSK_5_TD", "ZIVMT_TD10"},
}};
constexpr std::array<Named, 3> kMirotTail{{{"ZIVM_SM", 25}, {"ZIVM_RM", 26}, {"ZIVM_ERM", 27}}};

// Codes a reduced band cannot carry, and the bands that reduce them.
struct ReducedCodes {
  // Unused band places repeat a valid band, so all three can be compared. Unused code places hold
  // 0, which is a real code, so only the first codeCount entries may be read.
  std::array<uint32_t, 3> bands;
  std::array<uint8_t, 4> codes;
  std::size_t codeCount;
};
constexpr std::array<ReducedCodes, 2> kReduced{{
    {{3, 3, 3}, {0, 1, 0, 0}, 2},
    {{2, 3, 5}, {10, 12, 20, 22}, 4},
}};

constexpr std::array<Named, 21> kNovarCoherent{{
    {"16QAM x1, RSt = 0", 0},   {"16QAM x1, RSt = 8", 1},   {"16QAM x2, RSt = 8", 3},
    {"QPSK x1, RSt = 0", 4},    {"QPSK x1, RSt = 8", 5},    {"QPSK x2, RSt = 8", 7},
    {"QPSK x4, RSt = 8", 8},    {"QPSK x8, RSt = 8", 9},    {"QPSK x16, RSt = 8", 10},
    {"QPSK x32, RSt = 8", 11},  {"QPSK x64, RSt = 8", 12},  {"QPSK x128, RSt = 8", 13},
    {"QPSK x256, RSt = 8", 14}, {"QPSK x512, RSt = 8", 15}, {"BPSK x16, RSt = 8", 16},
    {"BPSK x32, RSt = 8", 17},  {"BPSK x64, RSt = 8", 18},  {"BPSK x128, RSt = 8", 19},
    {"BPSK x256, RSt = 8", 20}, {"PN", 23},                 {"Auto", 31},
}};
constexpr std::array<Named, 9> kNovarDifferential{{
    {"DQPSK x1, RSt = 0", 4}, {"DQPSK x1, RSt = 8", 5}, {"DQPSK x2, RSt = 8", 7},
    {"DQPSK x4, RSt = 8", 8}, {"DQPSK x8, RSt = 8", 9}, {"DQPSK x16, RSt = 8", 10},
    {"DBPSK x16, RSt = 8", 17}, {"PN", 23},             {"Auto", 31},
}};

// Rows can share a band, so a row without the code does not end the search: band 3 with code 10
// misses in the first row and is found in the second.
bool Reduced(uint32_t band, uint8_t code) {
  for (const auto& r : kReduced) {
    bool bandMatches = false;
    for (uint32_t b : r.bands) bandMatches = bandMatches || b == band;
    if (!bandMatches) continue;
    for (std::size_t i = 0; i < r.codeCount; ++i) {
      if (r.codes[i] == code) return true;
    }
  }
  return false;
}

template <std::size_t N>
void Append(std::vector<ModulationEntry>& out, const std::array<Named, N>& list) {
  for (const auto& n : list) out.push_back({n.name, n.code});
}

std::vector<ModulationEntry> MirotEntries(int userLevel, uint32_t band) {
  const bool expert = userLevel == kExpertLevel;
  std::vector<ModulationEntry> out{{"AUTO", kAutoCode}};
  for (uint8_t code = 0; code < kMirotNames.size(); ++code) {
    // The code is the index into the name table, so that table must stay in code order without
    // gaps.
    std::string name = kMirotNames[code][expert ? 0 : 1];
    if (Reduced(band, code)) name = expert ? "N/A" : name + " N/A";
    out.push_back({name, code});
  }
  // This extra entry shifts the tail: "ZIVM_SM" is at position 25 for experts and at 24 for other
  // levels.
  if (expert) out.push_back({"ShortPkt", kShortPacketCode});
  Append(out, kMirotTail);
  return out;
}

}  // namespace

std::vector<ModulationEntry> ModulationEntries(const ModulationContext& c) {
  std::vector<ModulationEntry> out;
  switch (c.chipGeneration) {
    case kChipKavel: Append(out, kKavel); break;
    case kChipMirot: out = MirotEntries(c.userLevel, c.bandCode); break;
    case kChipNovar: c.coherentRates ? Append(out, kNovarCoherent) : Append(out, kNovarDifferential); break;
    default: break;
  }
  return out;
}

// A code that is not in the list shows as the automatic entry. For example, code 24 on Mirot below
// level 3 gives position 0, and code 0 on the Novar differential list gives position 8, where
// "Auto" stands last.
std::optional<int> ModulationIndexForCode(const ModulationContext& context, uint8_t code) {
  const auto entries = ModulationEntries(context);
  if (entries.empty()) return std::nullopt;
  const uint8_t autoCode = context.chipGeneration == kChipKavel ? kKavelAutoCode : kAutoCode;
  std::optional<int> fallback;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].code == code) return static_cast<int>(i);
    // Only remembered, because an exact match further down still wins.
    if (entries[i].code == autoCode && !fallback) fallback = static_cast<int>(i);
  }
  return fallback.value_or(0);
}

std::optional<uint8_t> ModulationCodeForIndex(const ModulationContext& context, int index) {
  const auto entries = ModulationEntries(context);
  // The sign is tested before the cast, since a negative index would turn into a huge unsigned
  // one.
  if (index >= 0 && static_cast<std::size_t>(index) < entries.size()) return entries[index].code;
  if (context.chipGeneration == kChipMirot) return kAutoCode;
  return std::nullopt;
}
