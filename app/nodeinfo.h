// The node information list of the main window (list control 1283): what the
// node configuration reports after each start-up step, as label/value rows.
//
//   row  label        value
//   0    "Address"    "<net>.<node>"
//   1    "Repeats"    decimal
//   2    "Retries"    decimal
//   3    "Rx Type"    letters of the incoming-packet flags: M D N C I R
//   4    "Host I/F"   "Kavel", "Mirot", "Novar" or "Unknown", " SM" in safe mode
//   5    "Region"     the band's region name
//   6    "FW Version" "A 1.02.03": "A" when the first byte is 1, else "B"
//   7    "DLL Mode "  "Legacy" or "3"
//   8    "Free Mem"   free memory ("OVERDRAFT" from 65535 on) with the
//                     statistics view, else a blank row
//   9    "Tone Map"   "%X" of table 13 index 29, on the Novar generation only
// A setting the modem's start-up could not read shows "N/A" (Address when
// either id is unknown, Rx Type when any of its flags is, Region for the
// band, DLL Mode for table 6, Tone Map for its own read), never a default
// or an earlier value. The list's own reads (table 6 and the tone map) are
// named in the update's outcome line when they fail (UpdateOutcomeLine).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "link/nodesettings.h"
#include <string>
#include <utility>
#include <vector>

namespace ui {
class ListView;
}

// The values the node configuration's status hook delivers, in its order.
struct NodeStatus {
  uint16_t netId = 0;
  uint16_t nodeId = 0;
  uint32_t repeats = 0;
  uint32_t retries = 0;
  // Incoming-packet flags: own packets, other device, other network,
  // imposter, malformed, repeated (each 0 or 1).
  std::array<uint32_t, 6> rxFlags{};
  uint16_t freeMemory = 0;  // bytes (low 16 bits)
  uint32_t zero = 0;
  uint32_t band = 0;
  std::array<uint32_t, 3> firmware{};  // ROM version bytes
  uint32_t txMode = 0;
  uint32_t safeMode = 0;
  // Which of the values above are the modem's (the node configuration's
  // word on them).
  NodeSettingsKnown known = NodeSettingsKnown::All();
};

struct NodeInfoInputs {
  NodeStatus status;
  uint8_t chipGeneration = 0;   // 0 Kavel, 1 Mirot, 2 Novar, else unknown
  bool windowSafeMode = false;  // the window's own safe-mode flag
  uint8_t dataLinkMode = 2;     // 1: legacy data link
  // Table 6 from index 1024, 16 items, when `table6Read`. Unread, the DLL
  // mode shows "N/A" and the two flags stay as they were (the *Before values).
  std::array<uint16_t, 16> table6At1024{};
  bool table6Read = true;
  bool receiveTailBefore = false;
  bool legacyDataLinkBefore = false;
  // Table 13 index 29 (Novar only); nullopt when no value arrived.
  std::optional<uint32_t> toneMap;
};

struct NodeInfoResult {
  std::vector<std::pair<std::string, std::string>> rows;
  bool safeMode = false;        // the window's safe mode afterwards
  bool receiveTail = false;     // PL-test packets carry the trailing bytes
  bool legacyDataLink = false;
  bool statisticsView = false;  // data-link mode is not 1
  uint32_t band = 0;
  // The rows a failed read of the list's own left "N/A", by name ("DLL
  // Mode", "Tone Map"), in row order.
  std::vector<std::string> unreadRows;
};

// The list's rows before the first report.
std::vector<std::pair<std::string, std::string>> InitialNodeInfoRows();
NodeInfoResult ComputeNodeInfo(const NodeInfoInputs& in);
// The status line that ends a start-up that succeeded: "OK Update" when it
// read every setting the window shows, else "Update incomplete - not read: "
// and those it did not read, by the names the Node pane and the Settings
// dialog give them ("Address, Repeats, Retries, Rx Type, Tx Mode, Region"),
// then the Node pane's rows its own reads left unread (`unreadRows`, as
// NodeInfoResult names them): the modem answered, but the window shows
// those settings unknown.
std::string UpdateOutcomeLine(const NodeSettingsKnown& known, const std::vector<std::string>& unreadRows);
// The region name of a band code on the given chip generation.
std::string RegionName(uint32_t band, uint8_t chipGeneration);

// Writes the rows into the list (columns set up on first use).
void ShowNodeInfo(ui::ListView& list, const std::vector<std::pair<std::string, std::string>>& rows);
