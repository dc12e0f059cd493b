/*
 * Turns the settings a modem reported into label and value rows, writes them to a list and words
 * the outcome of an update. ComputeNodeInfo works only from its inputs: it starts with the
 * placeholder rows, overwrites them by fixed index and returns the flags derived on the way. The
 * row order in InitialNodeInfoRows and those indexes therefore have to change together.
 * UpdateOutcomeLine accepts the unreadRows it collects, and ShowNodeInfo takes the rows as they
 * are.
 */
#include "app/nodeinfo.h"

#include <cstdio>

#include "link/chipgeneration.h"
#include "ui/control.h"

std::vector<std::pair<std::string, std::string>> InitialNodeInfoRows() {
  return {{"Address", "N/A"},  {"Repeats", "N/A"},    {"Retries", "N/A"},
          {"Rx Type", "N/A"},  {"Host I/F", "N/A"},   {"Region", "N/A"},
          {"FW Version", "N/A"}, {"DLL Mode ", "N/A "}, {" ", " "}};
}

namespace {
// A row's label as a line of text names it: without the blank some labels
// end in ("DLL Mode ").
std::string RowName(const std::string& label) { return label.substr(0, label.find_last_not_of(' ') + 1); }
}  // namespace

// Only codes 0 and 2 depend on the chip generation; a code without a case, such as 6, gives "n/a".
std::string RegionName(uint32_t band, uint8_t chipGeneration) {
  const bool novar = chipGeneration == kChipNovar;
  switch (band) {
    case 0: return novar ? "FCC_1" : "FCC";
    case 1: return "ARIB";
    case 2: return novar ? "CA1" : "CA";
    case 3: return "CA2/CB";
    case 4: return "CA3";
    case 5: return "CA4";
    case 8: return "FCC_2";
    case 9: return "FCC_3";
    case 10: return "CA_2";
    case 65535: return "Not Set";
    default: return "n/a";
  }
}

NodeInfoResult ComputeNodeInfo(const NodeInfoInputs& in) {
  const NodeStatus& s = in.status;
  NodeInfoResult out;
  char buffer[64];
  out.rows = InitialNodeInfoRows();

  constexpr const char* kUnknown = "N/A";
  std::snprintf(buffer, sizeof buffer, "%u.%u", static_cast<unsigned>(s.netId), static_cast<unsigned>(s.nodeId));
  // The row takes its own copy of the text, so buffer is free for the firmware and tone map below.
  out.rows[0].second = s.known.Ids() ? buffer : kUnknown;
  out.band = s.band;
  out.rows[1].second = s.known.repeats ? std::to_string(s.repeats) : kUnknown;
  out.rows[2].second = s.known.retries ? std::to_string(s.retries) : kUnknown;
  // 65535 is the largest value the 16-bit field can hold, so 65534 is the last one printed as a
  // number.
  const std::string freeMemory = s.freeMemory < 65535 ? std::to_string(s.freeMemory) : "OVERDRAFT";

  // Letters in display order; the flags arrive as own, device, network,
  // imposter, malformed, repeated.
  static constexpr std::pair<int, char> kLetters[] = {{0, 'M'}, {1, 'D'}, {2, 'N'}, {4, 'C'}, {3, 'I'}, {5, 'R'}};
  std::string rxType;
  // Flags {1, 0, 0, 1, 1, 0} give "MCI": the table visits index 4 before index 3.
  for (const auto& [flag, letter] : kLetters) {
    if (s.rxFlags[flag] != 0) rxType += letter;
  }
  out.rows[3].second = s.known.rxMask ? rxType : kUnknown;

  std::snprintf(buffer, sizeof buffer, "%c %u.%02u.%02u", s.firmware[0] == 1 ? 'A' : 'B', s.firmware[0],
                s.firmware[1], s.firmware[2]);
  const std::string firmware = buffer;

  static constexpr const char* kHost[] = {"Kavel", "Mirot", "Novar"};
  // The comparison keeps the index inside kHost; a higher generation takes "Unknown" instead.
  std::string host = in.chipGeneration <= kChipNovar ? kHost[in.chipGeneration] : "Unknown";
  out.safeMode = in.windowSafeMode;
  // Either source is enough, so a window already in safe mode stays in it even when the status
  // reports 0.
  if (s.safeMode != 0 || in.windowSafeMode) {
    host += " SM";
    out.safeMode = true;
  }
  out.rows[4].second = host;

  const auto& t6 = in.table6At1024;
  // An unread table must not reach the tests below, as its default zeros would clear both flags.
  // Novar keeps each flag one item later than the other generations: the receive tail is item 11
  // there and item 10 elsewhere.
  if (!in.table6Read) {
    out.receiveTail = in.receiveTailBefore;
    out.legacyDataLink = in.legacyDataLinkBefore;
  } else if (in.chipGeneration == kChipNovar) {
    out.receiveTail = t6[11] != 0;
    out.legacyDataLink = t6[10] != 0;
  } else {
    out.receiveTail = t6[10] != 0;
    out.legacyDataLink = t6[9] != 0;
  }
  out.rows[5].second = s.known.band ? RegionName(s.band, in.chipGeneration) : kUnknown;
  out.rows[6].second = firmware;
  out.rows[7].second = !in.table6Read ? kUnknown : out.legacyDataLink ? "Legacy" : "3";
  if (!in.table6Read) out.unreadRows.push_back(RowName(out.rows[7].first));

  out.statisticsView = in.dataLinkMode != 1;
  out.rows[8] = out.statisticsView ? std::pair<std::string, std::string>{"Free Mem", freeMemory}
                                   : std::pair<std::string, std::string>{" ", " "};
  if (in.chipGeneration == kChipNovar) {
    // FFFF is a tone map the modem may hold: a read that failed says so.
    if (in.toneMap) std::snprintf(buffer, sizeof buffer, "%X", *in.toneMap);
    // Without a tone map, buffer still holds the firmware text, so the same test has to guard its
    // use here.
    out.rows.emplace_back("Tone Map", in.toneMap ? buffer : kUnknown);
    if (!in.toneMap) out.unreadRows.push_back(RowName(out.rows.back().first));
  }
  return out;
}

void ShowNodeInfo(ui::ListView& list, const std::vector<std::pair<std::string, std::string>>& rows) {
  if (list.Columns().empty()) list.SetColumns({{" ", 65, ui::Align::Left}, {" ", 75, ui::Align::Right}});
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const int row = static_cast<int>(i);
    // Missing rows are added in ascending order and existing ones rewritten in place, so repeated
    // calls create no duplicates.
    if (row >= list.ItemCount()) list.InsertItem(row, rows[i].first);
    list.SetItemText(row, 0, rows[i].first);
    list.SetItemText(row, 1, rows[i].second);
  }
}

// With repeats and txMode unknown and unreadRows holding "Tone Map", the result is "Update
// incomplete - not read: Repeats, Tx Mode, Tone Map". An empty list of names is what selects "OK
// Update".
std::string UpdateOutcomeLine(const NodeSettingsKnown& known, const std::vector<std::string>& unreadRows) {
  const std::pair<bool, const char*> settings[] = {{known.Ids(), "Address"},   {known.repeats, "Repeats"},
                                                   {known.retries, "Retries"}, {known.rxMask, "Rx Type"},
                                                   {known.txMode, "Tx Mode"},  {known.band, "Region"}};
  std::vector<std::string> unread;
  for (const auto& [read, name] : settings) {
    if (!read) unread.emplace_back(name);
  }
  unread.insert(unread.end(), unreadRows.begin(), unreadRows.end());
  std::string line;
  for (const std::string& name : unread) line += (line.empty() ? "" : ", ") + name;
  return line.empty() ? "OK Update" : "Update incomplete - not read: " + line;
}
