/*
 * Stores the modem's parameter tables and serves them item by item or as little-endian runs of
 * bytes. Read and Get go through GetItem, Write and Set through SetItem; both check that the item
 * exists and then resolve linked addresses to the one place where the value is kept. SetItem also
 * marks written defaults in table 9 and keeps the two Novar band settings in agreement.
 * Construction fills table 8, copies it over table 6, sets the node's identity and ends with
 * Start, which derives the network layer's words from that configuration.
 */
#include "sim/sim_tables.h"

#include <algorithm>

namespace sim {

// Fills the first 140 of the 188 words of table 8; words 140 to 187 start at 0.
const uint16_t kDefaultImage[140] = {
    0,     132,   57391, 9,     704,   9600,  2110,  65428, 7740,  28224,  //
    65376, 65361, 19264, 42536, 96,    2432,  21765, 1000,  1,     4200,   //
    300,   900,   2,     8,     0,     1,     0,     26,    0,     4,      //
    7,     0,     0,     0,     255,   18,    0,     216,   0,     1500,   //
    0,     6,     7,     60657, 65535, 3,     0,     0,     0,     0,      //
    4,     10,    100,   4,     4,     2,     10,    7,     4,     8,      //
    0,     255,   6160,  6161,  6161,  6168,  6152,  40,    8,     8,      //
    8,     8,     8,     8,     8,     8,     8,     8,     0,     0,      //
    0,     0,     0,     0,     0,     0,     10,    54,    0,     5,      //
    24,    10,    2,     255,   10,    0,     0,     0,     0,     0,      //
    0,     0,     0,     0,     50,    200,   6,     4,     2,     10,     //
    0,     10,    0,     5000,  8,     16384, 0,     6000,  10,    3456,   //
    5000,  360,   10,    8,     1000,  180,   65528, 72,    65529, 72,     //
    4,     0,     2,     0,     0,     27,    26,    384,   2000,  15,     //
};

namespace {

// Flag words 1 and 2 of the default configuration (ids 256..271, 512..527),
// bit b = id - 256 x w.
constexpr uint16_t kDefaultFlagWord1 = (1u << 2) | (1u << 7);
// Sets flags 512 to 516 and 524 to 526; word 1 above sets 258 and 263.
constexpr uint16_t kDefaultFlagWord2 = 0x001F | (1u << 12) | (1u << 13) | (1u << 14);

// Table sizes in items (tables 5, 6, 8, 9, 12 and 16 are set up apart).
struct Size {
  uint8_t table;
  uint16_t items;
};
constexpr Size kSizes[] = {{0, 32},  {1, 128}, {2, 128}, {3, 16},  {4, 64},  {7, 32},
                           {10, 32}, {11, 32}, {13, 83}, {14, 15}, {15, 1116},
                           {17, 32}, {18, 32}, {19, 2}};

constexpr uint32_t kPhyRamBytes = 65536;  // table 12: all a 16-bit byte offset reaches

// Items stored at another address: (table, first .. first + count - 1) are
// the items from (storeTable, storeFirst) on, wherever those exist.
struct Link {
  uint8_t table;
  uint16_t first, count;
  uint8_t storeTable;
  uint16_t storeFirst;
};
// No link leads to an address that is itself linked, so one lookup is enough and resolving twice
// gives the same result.
constexpr Link kLinks[] = {
    {2, 81, 2, 6, 24},   // network id, node id
    {2, 84, 2, 6, 28},   // repeats, retries
    {17, 0, 32, 6, 140},
    {18, 0, 32, 6, 160},
};

// The Novar band in table 13 index 20: its low byte.
constexpr uint8_t kNovarBandTable = 13;
constexpr uint32_t kNovarCaBand = 1;       // low byte: the CA band
constexpr uint16_t kCenelecBandWord = 2;   // table 6 word 95 of the CA band
constexpr uint16_t kFccBandWord = 0;
constexpr uint16_t kAribStoredBandWord = 0x80;  // ARIB as the default image writes it

// 263 is word 1, bit 7. 272 has a low byte of 16 and is no flag. Plain words stay below 256, so
// the two ranges cannot meet.
bool IsFlagId(uint16_t index) {
  const uint16_t word = index >> 8;
  return word >= 1 && word <= 4 && (index & 0xFF) < 16;
}

}  // namespace

bool IsValidBandWord(uint16_t word) { return word <= 5 || word == kAribStoredBandWord; }

uint16_t ParamTables::DefaultTable6Length(Generation generation) {
  switch (generation) {
    case Generation::Kavel:
      return 126;
    case Generation::Mirot:
      return 188;
    case Generation::Novar:
      return 140;
  }
  return 126;
}

uint8_t ParamTables::ItemWidth(uint8_t table) {
  if (table == 5) return kSerialSize;
  if (table == 13 || table == 14) return 4;
  return 2;
}

// The order matters: the tables must exist before defaults are loaded, and the identity words come
// after the load, which would overwrite them. A requested length outside 104..188 is clamped (90
// becomes 104), so the words this class uses by number, up to 95, exist at each length.
ParamTables::ParamTables(Generation generation, uint16_t table6Length)
    : generation_(generation),
      table6_length_(table6Length == 0
                         ? DefaultTable6Length(generation)
                         : std::clamp<uint16_t>(table6Length, 104, kMainTableMax)) {
  for (const Size& s : kSizes) tables_[s.table].items.assign(s.items, 0);
  // Tables 8 and 9 take the full 188 words whatever the length of table 6, so a table-6 index is
  // valid in them too.
  for (uint8_t t : {6, 8, 9}) {
    Table& table = tables_[t];
    table.hasFlags = true;
    table.items.assign(t == 6 ? table6_length_ : kMainTableMax, 0);
  }
  // These tables use `image` and leave `items` empty.
  for (uint8_t t : {12, 16}) {
    tables_[t].byteIndexed = true;
    tables_[t].image.assign(t == 12 ? kPhyRamBytes : kImageBytes, 0);
  }
  // Factory defaults: the default image, none of them marked set yet.
  Table& defaults = tables_[8];
  // Written straight into the storage, because SetItem on table 8 would mark the defaults as set
  // in table 9.
  std::copy(std::begin(kDefaultImage), std::end(kDefaultImage), defaults.items.begin());
  defaults.items[111] = 30;  // the image's overrides of words 104..111 change only this one
  defaults.flags[1] = kDefaultFlagWord1;
  defaults.flags[2] = kDefaultFlagWord2;
  std::fill(tables_[9].items.begin(), tables_[9].items.end(), 0xFF);
  LoadFactoryDefaults();

  // Node identity and link words (table 2 words 81, 82, 84 and 85 too).
  Table& main = tables_[6];
  // These differ from the image, which has 0 for the network id and 4 for the retries; a later
  // LoadFactoryDefaults brings the table-8 values back.
  main.items[24] = 1;  // network id
  main.items[25] = 1;  // node id
  main.items[28] = 0;  // repeats
  main.items[29] = 3;  // retries
  tables_[13].items[kToneMapIndex] = 0xFFFF;
  tables_[19].items[1] = 0;        // version key: set by the modem
  for (std::size_t i = 0; i < kSerialSize; ++i) serial_.push_back(static_cast<uint8_t>(0x10 + i));
  // Comes last, as it reads the configuration loaded above.
  Start();
}

// With the initial defaults, flag 512 gives table 3 word 8 the value 1, and word 58, which is 4,
// gives table 4 word 47 the value 4.
void ParamTables::Start() {
  Set(kNetLayerEnableTable, kNetLayerEnableIndex, Get(6, kNetLayerManagerFlag));
  Set(kNetLayerSizesTable, kSerialLengthIndex, Get(6, kSerialBytesWord) & 0xFF);
}

void ParamTables::LoadFactoryDefaults() {
  const Table& defaults = tables_[8];
  Table& main = tables_[6];
  // Stops at the length of table 6, so a 126-word table takes words 0 to 125 and the rest of table
  // 8 is left out.
  for (std::size_t i = 0; i < main.items.size(); ++i) main.items[i] = defaults.items[i];
  std::copy(std::begin(defaults.flags), std::end(defaults.flags), std::begin(main.flags));
  // The loop above bypasses SetItem, so the Novar band in table 13 has to be updated here.
  KeepBandInStep(6, kBandWord);
}

// Rewrites the address in place: (2, 82) becomes (6, 24 + 1). An address without a link is left as
// it is.
void ParamTables::Resolve(uint8_t& table, uint16_t& index) const {
  for (const Link& link : kLinks) {
    if (table != link.table || index < link.first || index - link.first >= link.count) continue;
    const auto at = static_cast<uint32_t>(link.storeFirst + (index - link.first));
    const auto store = tables_.find(link.storeTable);
    // A link counts only where table 6 is long enough. With 140 words, table 17 item 0 would be
    // word 140, so it stays in table 17; with 188 words, table 18 items 0 to 27 are linked and 28
    // to 31 stay.
    if (store == tables_.end() || at >= store->second.items.size()) return;  // kept where it is
    table = link.storeTable;
    index = static_cast<uint16_t>(at);
    return;
  }
}

// Expects an address already resolved and a value already stored. It writes the other place
// directly and not through SetItem, so the two updates cannot call each other without end.
void ParamTables::KeepBandInStep(uint8_t table, uint16_t index) {
  if (generation_ != Generation::Novar) return;
  Table& main = tables_.at(6);
  uint32_t& novar = tables_.at(kNovarBandTable).items.at(kNovarBandIndex);
  if (table == 6 && index == kBandWord) {
    const auto word = static_cast<uint16_t>(main.items[kBandWord]);
    // An unset or invalid band word leaves table 13 unchanged.
    if (!IsValidBandWord(word)) return;  // no band to follow
    // Replaces the low byte and keeps the upper 24 bits: 0x300 with band word 2 becomes 0x301.
    novar = (novar & ~0xFFu) | (word == kCenelecBandWord ? kNovarCaBand : 0u);
  } else if (table == kNovarBandTable && index == kNovarBandIndex) {
    if ((novar & 0xFF) == kNovarCaBand) {
      main.items[kBandWord] = kCenelecBandWord;
    } else if (main.items[kBandWord] == kCenelecBandWord) {
      main.items[kBandWord] = kFccBandWord;
    }
  }
}

bool ParamTables::Exists(uint8_t table, uint16_t index) const {
  // Index 0 is the address for reads, the guard value the one for writes.
  if (table == 5) return index == 0 || index == kWriteGuard;
  Resolve(table, index);
  const auto it = tables_.find(table);
  if (it == tables_.end()) return false;
  const Table& t = it->second;
  // Both bytes of the word must fit: the last offset is 4094 in table 16 and 65534 in table 12.
  if (t.byteIndexed) return static_cast<std::size_t>(index) + 2 <= t.image.size();
  if (t.hasFlags && IsFlagId(index)) return true;
  return index < t.items.size();
}

// On false `value` is left as it was, which Get relies on for its 0.
bool ParamTables::GetItem(uint8_t table, uint16_t index, uint32_t& value) const {
  if (table == 5 || !Exists(table, index)) return false;
  Resolve(table, index);
  const Table& t = tables_.at(table);
  if (t.byteIndexed) {
    value = t.image[index] | (t.image[index + 1u] << 8);
  } else if (t.hasFlags && IsFlagId(index)) {
    // The high byte of the index picks the flag word and the low four bits the bit.
    value = (t.flags[index >> 8] >> (index & 0xF)) & 1u;
  } else {
    value = t.items[index];
  }
  return true;
}

bool ParamTables::SetItem(uint8_t table, uint16_t index, uint32_t value) {
  if (table == 5 || !Exists(table, index)) return false;
  const uint8_t addressed = table;
  Resolve(table, index);
  Table& t = tables_.at(table);
  // Cut to 16 bits before it is stored or tested as a flag, so 0x10000 written to a flag clears
  // it.
  if (ItemWidth(table) == 2) value &= 0xFFFF;
  if (t.byteIndexed) {
    t.image[index] = static_cast<uint8_t>(value);
    t.image[index + 1u] = static_cast<uint8_t>(value >> 8);
  } else if (t.hasFlags && IsFlagId(index)) {
    const auto bit = static_cast<uint16_t>(1u << (index & 0xF));
    uint16_t& word = t.flags[index >> 8];
    word = static_cast<uint16_t>(value != 0 ? (word | bit) : (word & ~bit));
  } else {
    t.items[index] = value;
  }
  // Table 9 has the same shape as table 8, so the matching item exists, and the nested call ends
  // there because its table is not 8.
  if (addressed == 8) {
    // A default written is a default set: words 0 (not 0xFF), flags 1.
    SetItem(9, index, IsFlagId(index) ? 1u : 0u);
  }
  KeepBandInStep(table, index);
  return true;
}

// With a 140-word table 6, three items from index 139 give one item, 2 bytes. A missing first item
// fails before anything is appended.
bool ParamTables::Read(uint8_t table, uint16_t index, uint16_t count,
                       std::vector<uint8_t>& out) const {
  if (count == 0) return false;
  if (table == 5) {
    if (index != 0) return false;
    out.insert(out.end(), serial_.begin(), serial_.end());
    return true;
  }
  const uint8_t width = ItemWidth(table);
  // The count test comes first because at() throws for a table that does not exist.
  const bool byteIndexed = tables_.count(table) != 0 && tables_.at(table).byteIndexed;
  for (uint32_t i = 0; i < count; ++i) {
    // Worked out in 32 bits, so a run past 0xFFFF is caught below and does not wrap round to index
    // 0.
    const uint32_t at = byteIndexed ? index + 2 * i : index + i;
    uint32_t value = 0;
    if (at > 0xFFFF || !GetItem(table, static_cast<uint16_t>(at), value)) {
      if (i == 0) return false;
      break;
    }
    for (uint8_t b = 0; b < width; ++b) out.push_back(static_cast<uint8_t>(value >> (8 * b)));
  }
  return true;
}

bool ParamTables::Write(uint8_t table, uint16_t index, std::span<const uint8_t> values) {
  if (table == 5) {
    if (index != kWriteGuard || values.size() != kSerialSize) return false;
    serial_.assign(values.begin(), values.end());
    return true;
  }
  const uint8_t width = ItemWidth(table);
  if (values.empty() || values.size() % width != 0) return false;
  const std::size_t count = values.size() / width;
  const bool byteIndexed = tables_.count(table) != 0 && tables_.at(table).byteIndexed;
  auto address = [&](std::size_t i) { return byteIndexed ? index + 2 * i : index + i; };
  // Checks the whole range before the first store; this is what makes the write all or nothing.
  for (std::size_t i = 0; i < count; ++i) {
    if (address(i) > 0xFFFF || !Exists(table, static_cast<uint16_t>(address(i)))) return false;
  }
  for (std::size_t i = 0; i < count; ++i) {
    uint32_t value = 0;
    // The lowest byte comes first: 34 12 becomes 0x1234.
    for (uint8_t b = 0; b < width; ++b) value |= uint32_t{values[i * width + b]} << (8 * b);
    SetItem(table, static_cast<uint16_t>(address(i)), value);
  }
  return true;
}

uint32_t ParamTables::Get(uint8_t table, uint16_t index) const {
  uint32_t value = 0;
  GetItem(table, index, value);
  return value;
}

bool ParamTables::Set(uint8_t table, uint16_t index, uint32_t value) {
  return SetItem(table, index, value);
}

}  // namespace sim
