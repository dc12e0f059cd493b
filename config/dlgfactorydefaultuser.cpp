/*
 * Shows a modem's factory-default fields together, lets those not yet set be filled in, and writes
 * or exports them. One table of fields drives the form labels, the reads shown, the writes and the
 * export order. ReadImages fetches the values and their markers on the worker, ShowRead stores and
 * shows them on the GUI thread, and the markers decide which fields are editable. Gather turns the
 * controls back into field and value pairs, which OnSet writes before reading the images again and
 * OnExportToFile puts into a file.
 */
#include "config/dlgfactorydefaultuser.h"

#include <algorithm>
#include <cstdio>

#include "config/catalogue.h"
#include "link/hcmd.h"
#include "platform/filereplace.h"
#include "ui/readfields.h"
#include "ui/valuex.h"

namespace fdu {

namespace {

constexpr uint32_t kReadMs = 7000;
constexpr uint8_t kTries = 5;

// The serial-number boxes, left to right. Counted from the right (the
// rightmost is box 1), boxes 2i+1 and 2i+2 hold the high and the low byte
// of word 96 + i.
constexpr int kSerialIds[16] = {1334, 1333, 1332, 1331, 1330, 1329, 1328, 1327,
                                1326, 1325, 1324, 1323, 1322, 1321, 1319, 1318};
// The names count from the left, the reverse of the box count above: word 96 has its high byte in
// sn15 and its low byte in sn14, and word 103 uses sn1 and sn0.
constexpr const char* kSerialNames[16] = {"sn0", "sn1", "sn2",  "sn3",  "sn4",  "sn5",  "sn6",  "sn7",
                                          "sn8", "sn9", "sn10", "sn11", "sn12", "sn13", "sn14", "sn15"};
constexpr uint16_t kKeyFirst = 78, kKeyLast = 85;

// In the order of Set (and of the export file).
constexpr Field kFields[] = {
    {Kind::Word, "Number of S/N bytes in Address database", "snbytes", 58},
    {Kind::Word, "Network Size", "netsize", 56},
    {Kind::Word, "Node ID", "nodeid", 25},
    {Kind::Word, "Network ID", "netid", 24},
    {Kind::Word, "NC Database Size", "ncdbsize", 91},
    {Kind::Word, "Number of S/N msb to Compare", "snmsb", 59},
    {Kind::Word, "Max Network Depth", "maxdepth", 114},
    {Kind::Word, "Forced Network ID", "forcednetid", 46},
    {Kind::Word, "UART Rate", "uartrate", 5},
    {Kind::Word, " Unack Repeats", "unackrepeats", 28},
    {Kind::Word, " Ack Retries", "ackretries", 29},
    {Kind::Word, "Node Key", "key78", 78},
    {Kind::Word, "Node Key", "key79", 79},
    {Kind::Word, "Node Key", "key80", 80},
    {Kind::Word, "Node Key", "key81", 81},
    {Kind::Word, "Node Key", "key82", 82},
    {Kind::Word, "Node Key", "key83", 83},
    {Kind::Word, "Node Key", "key84", 84},
    {Kind::Word, "Node Key", "key85", 85},
    {Kind::List, " Tx Mode", "txmode", 26},
    {Kind::List, "Admission Mode", "admission", 60},
    {Kind::List, "Operation Mode", "opmode", 49},
    {Kind::List, "Operation Band", "band", 95},
    {Kind::Flag, "Warm Start", "warmstart", 514},
    {Kind::Flag, "Remove Version Download", "versiondownload", 526},
    {Kind::Flag, "Send V1 Packets", "sendv1", 259},
    {Kind::Flag, "My Repeated", "myrepeated", 269},
    {Kind::Flag, "Other Repeated", "otherrepeated", 270},
    {Kind::Flag, "Other Netwok", "othernetwork", 265},
    {Kind::Flag, "Other Device", "otherdevice", 264},
    {Kind::Flag, "Mine", "mine", 263},
    {Kind::Flag, "Malformed", "malformed", 267},
    {Kind::Flag, "Imposter", "imposter", 266},
    {Kind::Flag, "Remote Configuration", "remoteconfig", 525},
    {Kind::Flag, "Parent Mode", "parentmode", 515},
    {Kind::Flag, "NL Mang", "nlmang", 512},
    {Kind::Flag, "Long Src Address", "longsrc", 260},
    {Kind::Flag, "Network ID selection Mode", "netidmode", 518},
    {Kind::Flag, "Auto Configuration", "autoconfig", 256},
    {Kind::Serial, "Serial Number", "sn15", 96, "sn14"},
    {Kind::Serial, "Serial Number", "sn13", 97, "sn12"},
    {Kind::Serial, "Serial Number", "sn11", 98, "sn10"},
    {Kind::Serial, "Serial Number", "sn9", 99, "sn8"},
    {Kind::Serial, "Serial Number", "sn7", 100, "sn6"},
    {Kind::Serial, "Serial Number", "sn5", 101, "sn4"},
    {Kind::Serial, "Serial Number", "sn3", 102, "sn2"},
    {Kind::Serial, "Serial Number", "sn1", 103, "sn0"},
};

// Template ids of the fields (the serial boxes: kSerialIds).
struct NamedId {
  const char* name;
  int id;
};
constexpr NamedId kIds[] = {
    {"uartrate", 1313},     {"netid", 1463},       {"nodeid", 1464},        {"unackrepeats", 1303},
    {"ackretries", 1305},   {"forcednetid", 1473}, {"netsize", 1469},       {"snbytes", 1471},
    {"snmsb", 1472},        {"ncdbsize", 1468},    {"maxdepth", 1474},      {"key85", 1534},
    {"key84", 1533},        {"key83", 1532},       {"key82", 1531},         {"key81", 1530},
    {"key80", 1529},        {"key79", 1528},       {"key78", 1527},         {"txmode", 1666},
    {"opmode", 1664},       {"admission", 1665},   {"band", 1645},          {"autoconfig", 1646},
    {"sendv1", 1647},       {"longsrc", 1648},     {"mine", 1649},          {"otherdevice", 1650},
    {"othernetwork", 1651}, {"imposter", 1652},    {"malformed", 1653},     {"myrepeated", 1654},
    {"otherrepeated", 1655}, {"nlmang", 1658},     {"warmstart", 1659},     {"parentmode", 1660},
    {"netidmode", 1661},    {"remoteconfig", 1662}, {"versiondownload", 1663},
};
// A name without an entry gets id 0, so a field added to kFields needs a line in kIds too.
int IdOf(const char* name) {
  for (const NamedId& n : kIds) {
    if (std::string_view(n.name) == name) return n.id;
  }
  return 0;
}

// The reads of one table: words 0-103, 104-187, then the three flag words.
struct Block {
  uint16_t index;
  uint16_t count;
};
// The gaps between the blocks are not read, so an image packs 104 + 84 + 3 x 16 = 236 words. A
// count may not exceed 104, the size of the buffer in ReadImages, and ImagePosition has to follow
// these ranges.
constexpr Block kBlocks[] = {{0, 104}, {104, 84}, {256, 16}, {512, 16}, {768, 16}};

bool IsKey(const Field& f) { return f.kind == Kind::Word && f.index >= kKeyFirst && f.index <= kKeyLast; }

// Each name's code is its position, so "SM", "RM" and "ERM" get 0, 1 and 2. With a fallback of -1
// a code outside the list selects no entry instead of a default one.
cfg::CodeList Positions(std::initializer_list<const char*> names) {
  cfg::CodeList out;
  uint32_t code = 0;
  for (const char* n : names) out.entries.push_back({n, code++});
  out.fallback = -1;
  return out;
}

// Kavel's band list writes ARIB as 0x80 and both CENELEC B and CA2 as 3.
constexpr uint16_t kKavelBandCodes[] = {0, cfg::band::kAribStored, 2, 3, 3, 4};

// The entries of a list field, by chip generation.
cfg::CodeList ListOf(const Field& f, uint8_t generation) {
  // Transmit mode and band depend on the generation, while the lists of words 49 and 60 are the
  // same for all of them. A generation not handled here gets an empty list, so nothing can be
  // chosen or gathered from it.
  switch (f.index) {
    case cfg::word::kTxMode:
      if (generation == 0) return Positions({"SM", "RM", "ERM"});
      if (generation == 1) return Positions({"Auto", "No ZIVM"});
      if (generation == 2) {
        cfg::CodeList list = cfg::BcTxRateList(2, true);
        // Stays -1 unless the loop finds the named entry. If it does, a stored rate the list lacks
        // is shown as that entry.
        list.fallback = -1;
        for (std::size_t i = 0; i < list.entries.size(); ++i) {
          if (list.entries[i].name == "QPSK x32, RSt = 8") list.fallback = static_cast<int>(i);
        }
        return list;
      }
      return Positions({});
    case 49:
      return Positions({"Adaptive", "Forced Address", "Forced Addr and Prnt", "Base"});
    case 60:
      return Positions({"Auto Mode", "S/N Range", "S/N Range or App", "App Aproval"});
    case cfg::word::kBand:
      if (generation == 0) {
        cfg::CodeList list = Positions({"FCC", "ARIB", "CENELEC A", "CENELEC B", "CA2", "CA3"});
        for (std::size_t i = 0; i < list.entries.size(); ++i) list.entries[i].code = kKavelBandCodes[i];
        return list;
      }
      if (generation == 1) return Positions({"FCC", "ARIB", "CA", "CB", "CA3", "CA4"});
      if (generation == 2) return Positions({"FCC", "CA"});
      return Positions({});
    default:
      return Positions({});
  }
}

// The entry a stored value selects (-1: none).
int EntryOf(const Field& f, uint8_t generation, uint16_t value) {
  // Generation 0 is decided by hand, because its codes and entries do not match one to one: 0x80
  // gives entry 1, 3 gives 4, 4 and 5 both give 5, and 6 gives none. The other lists are searched
  // by code.
  if (f.index == cfg::word::kBand && generation == 0) {
    if (value & 0x80) return 1;  // ARIB
    if (value == 3) return 4;    // CA2 (CENELEC B writes the same)
    if (value == 4 || value == 5) return 5;
    return value <= 2 ? value : -1;
  }
  return ListOf(f, generation).IndexOf(value);
}

std::vector<std::string> FlagEntries(const Field& f) {
  if (f.index == 518) return {"Auto", "Forced"};
  return {"Disabled", "Enabled"};
}

std::string Hex2(unsigned value) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", value & 0xFF);
  return text;
}

std::string Join(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += "\n" + l;
  return out;
}

std::string Trim(const char* label) {
  std::string s = label;
  s.erase(0, s.find_first_not_of(' '));
  return s;
}

}  // namespace

std::span<const Field> Fields() { return kFields; }

// Maps a table index to its place in the packed image. Indexes 0 to 187 keep their number and each
// flag word follows with 16 places: 514 lies in the second (w = 1, first = 512), giving 188 + 16 +
// 2 = 206. An index between the blocks, such as 200, gives -1.
int ImagePosition(uint16_t index) {
  if (index < 188) return index;
  for (int w = 0; w < 3; ++w) {
    const int first = 256 * (w + 1);
    if (index >= first && index < first + 16) return 188 + 16 * w + (index - first);
  }
  return -1;
}

std::vector<uint8_t> ExportBytes(std::span<const Entry> entries) {
  std::vector<uint8_t> out;
  for (const Entry& e : entries) {
    const uint16_t index = e.field->index;
    // Four bytes per entry, low byte first in both numbers whatever the machine's byte order:
    // index 259 with value 1 gives 03 01 01 00. There is no header or count, so the number of
    // entries follows from the file length.
    out.insert(out.end(), {static_cast<uint8_t>(index), static_cast<uint8_t>(index >> 8),
                           static_cast<uint8_t>(e.value), static_cast<uint8_t>(e.value >> 8)});
  }
  return out;
}

}  // namespace fdu

namespace {

using fdu::Field;
using fdu::Kind;

ui::FormSpec FactoryForm() {
  using namespace ui::lay;
  auto words = Grid(2, {});
  auto text = [](const char* label) { return Text(label); };
  // These names set the order on screen, which differs from the order of writing in the table; the
  // labels come from the table. A name that no field has adds nothing.
  for (const char* name : {"uartrate", "netid", "nodeid", "unackrepeats", "ackretries", "forcednetid", "netsize",
                           "snbytes", "snmsb", "ncdbsize", "maxdepth"}) {
    for (const Field& f : fdu::Fields()) {
      if (std::string_view(f.name) != name) continue;
      words.children.push_back(text(f.label));
      words.children.push_back(Edit(name, fdu::IdOf(name)).Width(8).FixedPitch().Limit(6));
    }
  }
  for (const char* name : {"txmode", "opmode", "admission", "band"}) {
    for (const Field& f : fdu::Fields()) {
      if (std::string_view(f.name) != name) continue;
      words.children.push_back(text(f.label));
      words.children.push_back(Combo(name, fdu::IdOf(name)).Width(20));
    }
  }
  auto flags = Grid(2, {});
  for (const char* name : {"autoconfig", "sendv1", "longsrc", "mine", "otherdevice", "othernetwork", "imposter",
                           "malformed", "myrepeated", "otherrepeated", "nlmang", "warmstart", "parentmode",
                           "netidmode", "remoteconfig", "versiondownload"}) {
    for (const Field& f : fdu::Fields()) {
      if (std::string_view(f.name) != name) continue;
      flags.children.push_back(text(f.label));
      flags.children.push_back(Combo(name, fdu::IdOf(name)).Items(fdu::FlagEntries(f)).Width(10));
    }
  }
  auto key = Row({});
  // The loop starts one past the last key word and tests before the decrement takes effect, so the
  // boxes run from word 85 at the left to word 78 at the right. Five characters are enough for the
  // largest word, 65535.
  for (uint16_t index = fdu::kKeyLast + 1; index-- > fdu::kKeyFirst;) {
    const std::string name = "key" + std::to_string(index);
    key.children.push_back(Edit(name, fdu::IdOf(name.c_str())).Width(6).FixedWidth().FixedPitch().Limit(5));
  }
  auto serial = Row({});
  for (int p = 0; p < 16; ++p) {
    serial.children.push_back(Edit(fdu::kSerialNames[p], fdu::kSerialIds[p]).Width(3).FixedWidth().FixedPitch().Limit(2));
  }
  key.children.push_back(Stretch());
  serial.children.push_back(Stretch());
  return {"Factory Defaults",
          Col({Row({Group("Parameters", words).Grow(1), Group("Flags", flags).Grow(1)}),
               Row({Group("Node Key", key), Group("Serial Number (HEX)", serial)}),
               Row({Text("Status"), Edit("status", 1475).ReadOnly().Width(28).Grow(1), Stretch(),
                    Check("exportkey", "Include Node Key"),
                    Button("set", "Set", ui::IDOK).Styled(ui::kDefaultButton),
                    Button("reload", "Reload", ui::IDCANCEL), Button("export", "Export to File", 3)})})};
}

}  // namespace

DlfFactoryDefaultUser::DlfFactoryDefaultUser(ui::Ui& ui) : Form(FactoryForm()), ui_(ui), worker_(ui) {
  Bind<DlfFactoryDefaultUser>({{"reload", ui::Event::Clicked, &DlfFactoryDefaultUser::OnReload},
                               {"export", ui::Event::Clicked, &DlfFactoryDefaultUser::OnExportToFile}});
}

int DlfFactoryDefaultUser::DoModal(HCmd* link) {
  link_ = link;
  const int result = ui_.RunModal(*this);
  worker_.Close();
  return result;
}

void DlfFactoryDefaultUser::OnInitDialog() {
  // The lists need their entries before the read below is started, because ShowImages selects an
  // entry by its position.
  for (const char* name : {"txmode", "band"}) {
    for (const Field& f : fdu::Fields()) {
      if (std::string_view(f.name) == name) Get<ui::ListBox>(name).SetItems(fdu::ListOf(f, generation_).Names());
    }
  }
  for (const char* name : {"opmode", "admission"}) {
    for (const Field& f : fdu::Fields()) {
      if (std::string_view(f.name) == name) Get<ui::ListBox>(name).SetItems(fdu::ListOf(f, generation_).Names());
    }
  }
  StartRead([](bool) {});
}

void DlfFactoryDefaultUser::DisableFields() {
  for (const Field& f : fdu::Fields()) {
    Enable(f.name, false);
    if (f.low != nullptr) Enable(f.low, false);
  }
}

// Runs on the worker and touches no control. It reads the five blocks of the value table, then
// those of the marker table. A failed read or a stop request clears ok; the break leaves only the
// inner loop, but the second table then stops at its first test. A stop is noticed between two
// reads, and the images are complete only when ok is true.
DlfFactoryDefaultUser::Images DlfFactoryDefaultUser::ReadImages(HCmd* link, std::stop_token stop) {
  Images read;
  bool ok = link != nullptr;
  for (uint8_t table : {cfg::kTableDefaults, cfg::kTableDefaultSet}) {
    auto& image = table == cfg::kTableDefaults ? read.values : read.markers;
    for (const fdu::Block& b : fdu::kBlocks) {
      if (!ok || stop.stop_requested()) {
        ok = false;
        break;
      }
      uint16_t words[104] = {};
      ok = link->GetParam(table, b.index, words, b.count, fdu::kReadMs, 0, fdu::kTries) == b.count;
      if (ok) std::copy_n(words, b.count, image.begin() + fdu::ImagePosition(b.index));
    }
  }
  read.ok = ok;
  return read;
}

bool DlfFactoryDefaultUser::ShowRead(const Images& read) {
  // OnSet tests this flag, so nothing can be written after a failed read, although values_ and
  // markers_ still hold the earlier images.
  image_read_ = read.ok;
  if (!read.ok) {
    // Neither an earlier read's value nor a typed one stays beside the failure.
    for (const Field& f : fdu::Fields()) {
      ui::ShowUnread(Ctl(f.name));
      if (f.low != nullptr) ui::ShowUnread(Ctl(f.low));
    }
    SetText("status", fdu::kReadFailed);
    return false;
  }
  values_ = read.values;
  markers_ = read.markers;
  ShowImages();
  Enable("set", true);
  SetText("status", fdu::kReadDone);
  return true;
}

void DlfFactoryDefaultUser::StartRead(std::function<void(bool ok)> shown) {
  DisableFields();
  Enable("set", false);
  // "set" is not in this list because the listed buttons come back when the command ends, while
  // "set" has to stay off after a failed read. ShowRead enables it on success.
  worker_.RunCommand(*this, {"reload", "export"},
                     [this, link = link_, shown = std::move(shown)](std::stop_token stop) -> std::function<void()> {
                       // ReadImages runs on the worker, while this function is being built; the
                       // body runs later on the GUI thread. ShowRead goes first, so shown can
                       // replace the status it wrote.
                       return [this, read = ReadImages(link, stop), shown] { shown(ShowRead(read)); };
                     });
}

// The word of an image at a field's position; every field has one.
static uint16_t WordAt(const std::array<uint16_t, fdu::kImageWords>& image, uint16_t index) {
  // A field index outside the blocks would give -1, which becomes a huge size_t and makes at()
  // throw.
  return image.at(static_cast<std::size_t>(fdu::ImagePosition(index)));
}

bool DlfFactoryDefaultUser::IsSet(const Field& f) const {
  const uint16_t marker = WordAt(markers_, f.index);
  // The "not set" marker is 0 for a flag and 0xFF for the other kinds, so one test cannot serve
  // both: 0xFF on a flag counts as set.
  return f.kind == Kind::Flag ? marker != 0 : marker != 0xFF;
}

// A set field shows its value and is locked; one not set is empty and open for typing. As the
// unset fields are emptied here, a successful read also drops what was typed but not yet written.
void DlfFactoryDefaultUser::ShowImages() {
  for (const Field& f : fdu::Fields()) {
    const bool set = IsSet(f);
    const uint16_t value = WordAt(values_, f.index);
    Enable(f.name, !set);
    switch (f.kind) {
      case Kind::Word: {
        const uint32_t shown = f.index == cfg::word::kUartRate ? value * UartRateUnit(generation_) : value;
        SetText(f.name, set ? std::to_string(shown) : "");
        // Only a key already stored is masked; one being typed stays readable.
        Ctl(f.name).SetMasked(set && fdu::IsKey(f));
        break;
      }
      case Kind::List:
        Get<ui::ListBox>(f.name).SetCurSel(set ? fdu::EntryOf(f, generation_, value) : ui::ListBox::kNone);
        break;
      case Kind::Flag:
        Get<ui::ListBox>(f.name).SetCurSel(set ? (value != 0 ? 1 : 0) : ui::ListBox::kNone);
        break;
      case Kind::Serial:
        Enable(f.low, !set);
        SetText(f.name, set ? fdu::Hex2(value >> 8) : "");
        SetText(f.low, set ? fdu::Hex2(value & 0xFF) : "");
        break;
    }
  }
}

// Without withSet the fields already set are skipped, without withKey the key words. A blank box
// or a list without a choice is left out, not refused. Refusals are collected instead of ending
// the loop, so one message can name them all; both callers give up when there are some, as the
// entries are then incomplete.
DlfFactoryDefaultUser::Gathered DlfFactoryDefaultUser::Gather(bool withSet, bool withKey) {
  Gathered g;
  for (const Field& f : fdu::Fields()) {
    if ((!withSet && IsSet(f)) || (fdu::IsKey(f) && !withKey)) continue;
    const std::string what = fdu::Trim(f.label) + " (" + std::to_string(f.index) + ")";
    switch (f.kind) {
      case Kind::Word: {
        const std::string text = Text(f.name);
        if (ui::IsBlank(text)) break;
        // The stored word is the typed number divided by the scale, and a remainder is dropped.
        // With a scale of 100, for example, 9600 gives 96 and the largest number accepted is 65535
        // x 100 + 99 = 6553599. Other words have scale 1 and end at 65535.
        const uint64_t scale = f.index == cfg::word::kUartRate ? UartRateUnit(generation_) : 1;
        const auto v = ui::ParseUnsigned(text);
        if (!v) {
          g.refusals.push_back(what + ": \"" + text + "\" is not a decimal number");
        } else if (*v / scale > 0xFFFF) {
          g.refusals.push_back(what + ": " + text + " is outside 0.." + std::to_string(0xFFFF * scale + scale - 1));
        } else {
          // The entry points into the constant field table, which outlives the dialog, so the
          // worker may go on using it after a close.
          g.entries.push_back({&f, static_cast<uint16_t>(*v / scale)});
        }
        break;
      }
      case Kind::List: {
        const int sel = Get<ui::ListBox>(f.name).CurSel();
        const cfg::CodeList list = fdu::ListOf(f, generation_);
        if (sel >= 0 && sel < static_cast<int>(list.entries.size())) {
          g.entries.push_back({&f, static_cast<uint16_t>(list.entries[sel].code)});
        }
        break;
      }
      case Kind::Flag: {
        const int sel = Get<ui::ListBox>(f.name).CurSel();
        if (sel >= 0) g.entries.push_back({&f, static_cast<uint16_t>(sel)});
        break;
      }
      case Kind::Serial: {
        const std::string high = Text(f.name), low = Text(f.low);
        // Two blank boxes leave the word out, but a single blank one is refused, since the word
        // needs both bytes. The boxes 12 and 34 give 0x1234.
        if (ui::IsBlank(high) && ui::IsBlank(low)) break;
        const auto h = ui::ReadNumber(high, {0, 0xFF, 16}), l = ui::ReadNumber(low, {0, 0xFF, 16});
        if (!h || !l) {
          g.refusals.push_back(what + ": \"" + high + "\" \"" + low + "\" are not two hexadecimal bytes");
        } else {
          g.entries.push_back({&f, static_cast<uint16_t>(*h << 8 | *l)});
        }
        break;
      }
    }
  }
  return g;
}

std::string DlfFactoryDefaultUser::Describe(const fdu::Entry& e) const {
  const Field& f = *e.field;
  std::string out = fdu::Trim(f.label) + " (" + std::to_string(f.index) + "): ";
  // Returns before the value is added, so neither the confirmation nor the list of failed writes
  // shows a key word.
  if (fdu::IsKey(f)) return out + "****";
  out += std::to_string(e.value);
  if (f.kind == Kind::List) {
    const int entry = fdu::EntryOf(f, generation_, e.value);
    const cfg::CodeList list = fdu::ListOf(f, generation_);
    if (entry >= 0 && entry < static_cast<int>(list.entries.size())) out += " " + list.entries[entry].name;
  } else if (f.kind == Kind::Flag) {
    out += " " + fdu::FlagEntries(f)[e.value != 0 ? 1 : 0];
  }
  return out;
}

void DlfFactoryDefaultUser::OnSet() {
  // image_read_ also covers the link: a read through a null link fails, so the writes below use
  // the link without a test. Busy keeps a second Set from starting.
  if (!image_read_ || Busy()) return;
  const Gathered g = Gather(false, true);
  if (!g.refusals.empty()) {
    ui_.MessageBox("Nothing was written:" + fdu::Join(g.refusals), "Error", ui::MsgIcon::Error);
    return;
  }
  std::vector<std::string> list;
  for (const fdu::Entry& e : g.entries) list.push_back(Describe(e));
  // The question comes even with nothing filled in; Yes then writes nothing and only reads the
  // images again.
  if (list.empty()) list.push_back("(nothing to write)");
  if (ui_.MessageBox(std::string(fdu::kConfirmText) + "\n" + fdu::Join(list), fdu::kConfirmCaption,
                     ui::MsgIcon::Warning, ui::MsgButtons::YesNo) != ui::IDYES) {
    return;
  }
  DisableFields();
  Enable("set", false);
  // Write-once values: the writes are never cut by a close (an uncut part
  // of the work); the dialog is reached only through the tie.
  worker_.RunCommand(*this, {"reload", "export"},
                     [this, tie = worker_.Tie(), link = link_, entries = g.entries](std::stop_token stop)
                         -> std::function<void()> {
                       std::vector<std::size_t> failed;
                       {
                         const ui::Uncut uncut(tie);
                         if (!uncut.Entered()) return {};  // closed first: nothing went out
                         for (std::size_t i = 0; i < entries.size(); ++i) {
                           const fdu::Entry& e = entries[i];
                           // A failed write does not end the loop: the remaining entries are still
                           // tried, and the failed ones are remembered by position.
                           if (!link->SetParam(cfg::kTableDefaults, e.field->index, &e.value, 1, 0, fdu::kTries)) {
                             failed.push_back(i);
                           }
                         }
                       }
                       std::string line = std::string("Factory Defaults: ") + (failed.empty() ? fdu::kSetDone : fdu::kSetFailed);
                       if (!failed.empty()) {
                         line += "; not written:";
                         for (std::size_t i : failed) line += " " + std::string(entries[i].field->label);
                       }
                       if (!tie.Open()) {
                         tie.Report(line);
                         return {};
                       }
                       // This read lies outside the uncut part, so it can be stopped by a close.
                       // It fetches the new markers, which lock the fields just written.
                       const Images read = ReadImages(link, stop);
                       tie.Tell(
                           [this, entries, failed, read] {
                             if (!failed.empty()) {
                               std::vector<std::string> named;
                               for (std::size_t i : failed) named.push_back(Describe(entries[i]));
                               ui_.MessageBox("These factory values were not written:" + fdu::Join(named), "Error",
                                              ui::MsgIcon::Error);
                             }
                             std::string status = failed.empty() ? fdu::kSetDone : fdu::kSetFailed;
                             // ShowRead writes a status of its own, so it has to run before the
                             // combined one is set.
                             if (!ShowRead(read)) status += std::string(", ") + fdu::kReadFailed;
                             SetText("status", status);
                           },
                           line);
                       return {};
                     });
}

void DlfFactoryDefaultUser::OnReload() {
  // Called after ShowRead, so it replaces the status on success; after a failure ShowRead's text
  // stays.
  StartRead([this](bool ok) {
    if (ok) SetText("status", fdu::kReloadDone);
  });
}

void DlfFactoryDefaultUser::OnExportToFile() {
  if (Busy()) return;
  // Fields already set are included, taken from the controls that show them, so the file holds
  // stored values and newly typed ones alike.
  Gathered g = Gather(true, IsChecked("exportkey"));
  if (!g.refusals.empty()) {
    ui_.MessageBox("Nothing was exported:" + fdu::Join(g.refusals), "Error", ui::MsgIcon::Error);
    return;
  }
  const bool hasKey = std::any_of(g.entries.begin(), g.entries.end(), [](const fdu::Entry& e) { return fdu::IsKey(*e.field); });
  if (hasKey && ui_.MessageBox(fdu::kKeyWarning, "Export to File", ui::MsgIcon::Warning, ui::MsgButtons::YesNo) != ui::IDYES) {
    // Answering No takes the key words out and goes on with the export; cancelling the file dialog
    // is what ends it without a file.
    std::erase_if(g.entries, [](const fdu::Entry& e) { return fdu::IsKey(*e.field); });
  }
  ui::FileDialogRequest request;
  request.kind = ui::FileDialogKind::Save;
  request.defaultName = "*.bin";
  request.defaultExt = ".bin";
  request.filter = "Bin Files (*.bin)|*.bin||";
  request.overwritePrompt = true;
  const auto path = ui_.FileDialog(request);
  if (!path) return;
  const std::vector<uint8_t> bytes = fdu::ExportBytes(g.entries);
  // Determined again instead of reusing hasKey, because the key words may just have been removed.
  // Only a file that really holds them is limited to its owner.
  const bool withKey = std::any_of(g.entries.begin(), g.entries.end(), [](const fdu::Entry& e) { return fdu::IsKey(*e.field); });
  // The length is passed along because the bytes may contain zeros, which would end a plain C
  // string early.
  const FileReplaceResult r =
      ReplaceFile(*path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                  withKey ? FileMode::kOwnerOnly : FileMode::kKeepOrDefault);
  if (!r.ok()) {
    ui_.MessageBox(FileWriteError(*path, r), "Error", ui::MsgIcon::Error);
    SetText("status", fdu::kExportFailed);
    return;
  }
  SetText("status", fdu::kExportDone);
}
