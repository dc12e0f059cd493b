// The network seen from the local base station: one record per slot of the
// node-information table, their places in the tree under the base, the tree
// texts and colours, and the .tpg text lines.
//
// Placement: depth first, in slot order. The base is the root at depth 0;
// a record goes under its parent when its state and S/N age are both
// non-zero. A node id of 0 or of kMaxNodeId and above is never placed, a
// node id is placed once (so a parent loop or a repeated id ends there), and
// the walk keeps its own stack, so a deep chain cannot exhaust the thread's.
//
// .tpg line (one per record; lines end with CR LF):
//   serial   L bytes "%02X", byte L-1 first, no separators
//   numbers  " %u %u %u %u %u %u ": node id, parent id, depth, state, S/N age, ERM flag
//   time     "%02u:%02u:%02u %u/%02u/%u": hour, minute, second, day, month, year
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "ui/control.h"

inline constexpr uint16_t kMaxNodeId = 2048;  // node ids the tree can hold: 1..2047

struct TopologyNodeRecord {
  uint16_t nodeId = 0;
  uint16_t parentId = 0;
  uint8_t state = 0;   // 0 invalid, 2 in ERM, 3 linked to the base
  uint8_t snAge = 0;
  uint32_t erm = 0;    // 1 when the state is 2
  std::array<uint8_t, 16> serial{};  // least significant byte first
  uint16_t depth = 0;  // hops from the base; 0 = not placed
  uint8_t linkToBs = 0;  // meaningful when the state is 3
};

// One node placed in the tree, in the order the tree receives them.
struct TopologyPlacement {
  std::size_t record;   // index into the records
  uint16_t parentId;    // the item it goes under (the base's own id for depth 1)
};

struct TopologyPlan {
  std::vector<TopologyPlacement> order;
  uint16_t activeRemotes = 0;
  uint16_t maxHops = 0;
  uint16_t inErm = 0;
};

// Places the records under the base `ownNodeId` and sets their depths.
TopologyPlan PlaceTopology(std::vector<TopologyNodeRecord>& records, uint16_t ownNodeId);

inline constexpr ui::COLORREF kBaseColour = ui::Rgb(22, 13, 205);
inline constexpr ui::COLORREF kErmColour = ui::Rgb(204, 121, 0);
inline constexpr ui::COLORREF kRemoteColour = ui::Rgb(10, 132, 13);

std::string TpgSerial(const std::array<uint8_t, 16>& serial, uint16_t length);
// The root's text; a serial number not read shows as kUnreadValue.
std::string BaseItemText(uint16_t ownNodeId, const std::optional<std::array<uint8_t, 16>>& ownSerial,
                         uint16_t length);
std::string RemoteItemText(const TopologyNodeRecord& r, uint16_t length);
inline ui::COLORREF RemoteColour(const TopologyNodeRecord& r) { return r.erm != 0 ? kErmColour : kRemoteColour; }
std::string StatisticsText(const TopologyPlan& plan);

// One .tpg line, with its CR LF.
std::string TpgLine(const TopologyNodeRecord& r, uint16_t length, const std::tm& time);
// A saved file: the records whose node id is not 0.
std::string TpgFile(const std::vector<TopologyNodeRecord>& records, uint16_t length, const std::tm& time);
// One auto save: the records whose state is not 0, then an empty line.
std::string TpgAutoSave(const std::vector<TopologyNodeRecord>& records, uint16_t length, const std::tm& time);
