/*
 * Answers lookups from fixed tables and builds the code lists of combo boxes. The item form of a
 * table decides its width on the wire; the chip generation picks the band list and the rate or
 * mode list. A code list pairs each shown name with the value stored, so a page goes from a modem
 * word to a list position through IndexOf, whose fallback covers values without an entry. Nothing
 * here talks to the modem or changes shared state.
 */
#include "config/catalogue.h"

#include <array>
#include <filesystem>
#include <iterator>

#include "link/modulation.h"
#include "platform/datafiles.h"

namespace cfg {

namespace {

// Only the tables that differ from 16-bit words matter to FormOf, since a table not listed here
// counts as Word too.
constexpr TableInfo kTables[] = {
    {0, ItemForm::Word, "host-interface settings"},
    {1, ItemForm::Word, "single words"},
    {2, ItemForm::Word, "network-layer words"},
    {3, ItemForm::Word, "single words"},
    {4, ItemForm::Word, "network-layer sizes"},
    {5, ItemForm::SerialBlock, "the modem's 16-byte serial number"},
    {6, ItemForm::Word, "configuration words, flag words and PHY words"},
    {7, ItemForm::Word, "network-layer block"},
    {8, ItemForm::Word, "factory-default values, laid out like table 6"},
    {9, ItemForm::Word, "factory-default set markers, laid out like table 6"},
    {10, ItemForm::Word, "non-volatile debug counters"},
    {11, ItemForm::Word, "RAM debug counters"},
    {12, ItemForm::ByteImage, "PHY RAM image"},
    {13, ItemForm::Wide32, "Novar integer PHY parameters"},
    {14, ItemForm::Wide32, "Novar float PHY parameters"},
    {15, ItemForm::Word, "Novar tone-mask records"},
    {16, ItemForm::ByteImage, "Mirot PHY symbol image; Novar real-time clock"},
    {17, ItemForm::Word, "sent as table 6 index + 140 without MultiPHY"},
    {18, ItemForm::Word, "embedded-application parameters"},
    {19, ItemForm::Word, "version key"},
};

// CENELEC B and CA2 share one code, so a search by code cannot tell them apart; only the list
// position or the texts do.
constexpr BandEntry kKavelBands[] = {
    {"FCC", band::kFcc, "Setting FCC", ""},
    {"ARIB", band::kArib, "Setting ARIB", ""},
    {"CENELEC A", band::kCenelecA, "Setting CENELEC A", ""},
    {"CENELEC B", band::kCenelecB, "Setting CENELEC B", ""},
    {"CA2", band::kCenelecB, "Setting CENELEC CA2", ""},
    {"CA3", band::kCa3, "Setting CENELEC CA3", ""},
};
// ARIB has no PHY file of its own and takes the FCC files.
constexpr BandEntry kMirotBands[] = {
    {"FCC", band::kFcc, "Setting FCC", "FCC"},
    {"ARIB", band::kArib, "Setting ARIB", "FCC"},
    {"CENELEC A", band::kCenelecA, "Setting CENELEC A", "CA"},
    {"CENELEC B", band::kCenelecB, "Setting CENELEC B", "CB"},
    {"CA4", band::kCa4, "Setting CENELEC CA4", "CA4"},
};
constexpr BandEntry kNovarBands[] = {
    {"FCC", band::kFcc, "Setting FCC", ""},
    {"ARIB", band::kArib, "Setting ARIB", ""},
    {"CENELEC A", band::kCenelecA, "Setting CENELEC A", ""},
    {"CENELEC B", band::kCenelecB, "Setting CENELEC B", ""},
};

constexpr uint32_t kRateAuto = 31;
constexpr uint32_t kMirotUnnamedRate = 23;  // no modulation entry; kept by its "N/A" place
constexpr int kExpertLevel = 3;

// The transmit profile's modulation list as a code list; a code without an
// entry selects "Auto". Mirot: the expert names (these pages are the
// expert's), without "AUTO", with "N/A" in the place of code 23 so that
// entry k stands for code k.
CodeList FromModulation(uint8_t chipGeneration, bool coherent) {
  ModulationContext context;
  context.chipGeneration = chipGeneration;
  context.userLevel = kExpertLevel;
  context.coherentRates = coherent;
  CodeList out;
  for (const ModulationEntry& e : ModulationEntries(context)) {
    if (chipGeneration == 1 && e.code == kRateAuto) continue;
    // The placeholder goes in just before code 24, after code 22 when the list runs upward.
    // Without it, codes 24 and up would sit one position too low.
    if (chipGeneration == 1 && e.code == kMirotUnnamedRate + 1) out.entries.push_back({"N/A", kMirotUnnamedRate});
    out.entries.push_back({e.name, e.code});
  }
  // Searched in the finished list, because skipped or added entries shift positions. Mirot has no
  // Auto left at this point, so its fallback stays on the first entry.
  out.fallback = 0;
  for (std::size_t i = 0; i < out.entries.size(); ++i) {
    if (out.entries[i].code == kRateAuto) out.fallback = static_cast<int>(i);
  }
  return out;
}

// Codes count up from `first`: SM, RM, ERM from 1 get 1, 2, 3. The fallback stays 0, a list
// position and not a code, so a stored 0 would select SM there.
CodeList Sequential(std::initializer_list<const char*> names, uint32_t first) {
  CodeList out;
  uint32_t code = first;
  for (const char* n : names) out.entries.push_back({n, code++});
  return out;
}

}  // namespace

std::span<const TableInfo> Tables() { return kTables; }

ItemForm FormOf(uint8_t table) {
  for (const TableInfo& t : kTables) {
    if (t.table == table) return t.form;
  }
  return ItemForm::Word;
}

// Byte images fall under the default: their index counts bytes, but their items are still 16-bit
// words.
uint8_t ItemWidth(uint8_t table) {
  switch (FormOf(table)) {
    case ItemForm::SerialBlock:
      return kSerialBytes;
    case ItemForm::Wide32:
      return 4;
    default:
      return 2;
  }
}

// The spans point at static tables and stay valid for the whole run. An unknown generation gets an
// empty list, so callers must check a selection against its size.
std::span<const BandEntry> BandList(uint8_t chipGeneration) {
  switch (chipGeneration) {
    case 0:
      return kKavelBands;
    case 1:
      return kMirotBands;
    case 2:
      return kNovarBands;
    default:
      return {};
  }
}

std::optional<std::string> PhyFilePath(const BandEntry& entry, bool sixtyHz) {
  // Kavel and Novar entries carry an empty file band and end here. Mirot's ARIB at 60 Hz gives
  // PHY_params/ram_FCC_60.a30, the same file as FCC.
  if (entry.fileBand == nullptr || *entry.fileBand == '\0') return std::nullopt;
  return std::string("PHY_params/ram_") + entry.fileBand + (sixtyHz ? "_60" : "_50") + ".a30";
}

std::optional<std::string> LocatePhyFile(const BandEntry& entry, bool sixtyHz) {
  const std::optional<std::string> path = PhyFilePath(entry, sixtyHz);
  if (!path) return std::nullopt;
  const std::filesystem::path found = FindDataFile(*path);
  return found.empty() ? *path : found.string();
}

// The first match wins if a code appears twice. The result can be -1 when the list has no
// fallback, so check it before using it as an index.
int CodeList::IndexOf(uint32_t code) const {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].code == code) return static_cast<int>(i);
  }
  return fallback;
}

std::vector<std::string> CodeList::Names() const {
  std::vector<std::string> out;
  for (const CodeEntry& e : entries) out.push_back(e.name);
  return out;
}

CodeList TxModeList(uint8_t chipGeneration) {
  switch (chipGeneration) {
    case 0:
      return Sequential({"AUTO", "SM", "RM", "ERM"}, 0);
    case 1:
      return Sequential({"AUTO", "NO_ZIVM"}, 0);
    case 2:
      return CodeList{{{"Auto", 0}}, 0};
    default:
      // No entries and no fallback: IndexOf returns -1 for whatever code it is given.
      return CodeList{{}, -1};
  }
}

CodeList BcTxRateList(uint8_t chipGeneration, bool coherent) {
  switch (chipGeneration) {
    case 0:
      return Sequential({"SM", "RM", "ERM"}, 1);
    case 1:
    case 2:
      return FromModulation(chipGeneration, coherent);
    default:
      return CodeList{{}, -1};
  }
}

// Putting AUTO in front moves each rate down one place, so code 5 sits at position 6. Position and
// code no longer agree here, unlike in the list this starts from; take the code from the entry.
// Fallback 0 now means AUTO instead of the first rate.
CodeList MirotRateList() {
  CodeList out = BcTxRateList(1, false);
  out.entries.insert(out.entries.begin(), CodeEntry{"AUTO", kRateAuto});
  out.fallback = 0;
  return out;
}

}  // namespace cfg
