/*
 * Turns the flat slot table into a tree walk and renders nodes, totals and saved lines as text.
 * PlaceTopology comes first: it writes the depth of the records it reaches and fills the plan,
 * whose order and counters the callers then use. StatisticsText reads those counters, and TpgLine
 * prints the depth held in the record, so a line made before placement shows whatever depth was
 * there.
 */
#include "netlayer/topology.h"

#include <cstdio>
#include <vector>

#include "netlayer/zvlcodecs.h"
#include "netlayer/zvlparams.h"

namespace {

// The upper bound also keeps nodeId a valid index into the `placed` vector. A record refused here
// hides its descendants too, because children are looked for only under a parent that was placed.
bool Placeable(const TopologyNodeRecord& r) {
  return r.nodeId != 0 && r.nodeId < kMaxNodeId && r.state != 0 && r.snAge != 0;
}

}  // namespace

TopologyPlan PlaceTopology(std::vector<TopologyNodeRecord>& records, uint16_t ownNodeId) {
  TopologyPlan plan;
  // An unusable base id gives an empty plan, and no depth is touched. Depths are written only for
  // placed records, so the others keep the value they came with.
  if (ownNodeId == 0 || ownNodeId >= kMaxNodeId) return plan;
  std::vector<bool> placed(kMaxNodeId, false);
  placed[ownNodeId] = true;
  // Each frame: the parent whose children are being added, its depth, and the
  // slot to look at next.
  struct Frame {
    uint16_t parent;
    uint16_t depth;
    std::size_t next;
  };
  std::vector<Frame> stack{{ownNodeId, 0, 0}};
  while (!stack.empty()) {
    Frame& f = stack.back();
    // `next` is 0 only on the first pass over a frame, so each depth is compared once.
    if (f.next == 0 && f.depth > plan.maxHops) plan.maxHops = f.depth;
    while (f.next < records.size()) {
      const TopologyNodeRecord& r = records[f.next];
      // The `placed` test is what ends a loop: with base 1 and node 5 under it, a record for node
      // 1 with parent 5 is passed over.
      if (r.parentId == f.parent && Placeable(r) && !placed[r.nodeId]) break;
      ++f.next;
    }
    if (f.next == records.size()) {
      stack.pop_back();
      continue;
    }
    // The slot is advanced before the child is pushed, so the parent resumes behind this record
    // when the child's frame is popped.
    TopologyNodeRecord& r = records[f.next++];
    placed[r.nodeId] = true;
    r.depth = static_cast<uint16_t>(f.depth + 1);
    plan.order.push_back({static_cast<std::size_t>(&r - records.data()), f.parent});
    ++plan.activeRemotes;
    if (r.erm != 0) ++plan.inErm;
    // The child scans from slot 0, since its own children may sit in earlier slots. With base 1,
    // slot 0 = node 2 under 3 and slot 1 = node 3 under 1, the order is slot 1 (depth 1), then
    // slot 0 (depth 2).
    stack.push_back({r.nodeId, r.depth, 0});  // f is not used after this
  }
  return plan;
}

std::string TpgSerial(const std::array<uint8_t, 16>& serial, uint16_t length) {
  return zvlcodec::SerialText(serial.data(), length);
}

std::string BaseItemText(uint16_t ownNodeId, const std::optional<std::array<uint8_t, 16>>& ownSerial,
                         uint16_t length) {
  const std::string serial = ownSerial ? TpgSerial(*ownSerial, length) : std::string(kUnreadValue);
  return "BS (ID: " + std::to_string(ownNodeId) + ", S/N: " + serial + ")";
}

std::string RemoteItemText(const TopologyNodeRecord& r, uint16_t length) {
  char tail[96];
  if (r.state == 3) {
    std::snprintf(tail, sizeof tail, ") - Src_Age: Valid, S/N_Age: %03u, Link_to_BS: %03u", unsigned{r.snAge},
                  unsigned{r.linkToBs});
  } else {
    std::snprintf(tail, sizeof tail, ") - Src_Age: Valid, S/N_Age: %03u", unsigned{r.snAge});
  }
  return "RS (ID: " + std::to_string(r.nodeId) + ", SN: " + TpgSerial(r.serial, length) + tail;
}

std::string StatisticsText(const TopologyPlan& plan) {
  return "Active Remotes #: " + std::to_string(plan.activeRemotes) + ", Max Hops: " + std::to_string(plan.maxHops) +
         ", In ERM: " + std::to_string(plan.inErm);
}

std::string TpgLine(const TopologyNodeRecord& r, uint16_t length, const std::tm& time) {
  char text[128];
  // tm_mon counts from 0 and tm_year from 1900, so 0 and 125 print as 01 and 2025.
  std::snprintf(text, sizeof text, " %u %u %u %u %u %u %02u:%02u:%02u %u/%02u/%u\r\n", unsigned{r.nodeId},
                unsigned{r.parentId}, unsigned{r.depth}, unsigned{r.state}, unsigned{r.snAge},
                static_cast<unsigned>(r.erm), static_cast<unsigned>(time.tm_hour),
                static_cast<unsigned>(time.tm_min), static_cast<unsigned>(time.tm_sec),
                static_cast<unsigned>(time.tm_mday), static_cast<unsigned>(time.tm_mon + 1),
                static_cast<unsigned>(time.tm_year + 1900));
  return TpgSerial(r.serial, length) + text;
}

std::string TpgFile(const std::vector<TopologyNodeRecord>& records, uint16_t length, const std::tm& time) {
  std::string out;
  for (const TopologyNodeRecord& r : records) {
    if (r.nodeId != 0) out += TpgLine(r, length, time);
  }
  return out;
}

std::string TpgAutoSave(const std::vector<TopologyNodeRecord>& records, uint16_t length, const std::tm& time) {
  std::string out;
  for (const TopologyNodeRecord& r : records) {
    if (r.state != 0) out += TpgLine(r, length, time);
  }
  return out + "\r\n";
}
