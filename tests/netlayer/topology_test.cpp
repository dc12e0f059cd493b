// Placement of the topology tree, its texts and the .tpg lines.
#include "netlayer/topology.h"

#include <gtest/gtest.h>

namespace {

// Builds small sets of node records by hand and checks the pure functions behind the topology
// window, with no modem or window involved. PlaceTopology walks from the base's id, writes each
// placed node's depth back into its record and returns a plan with the visiting order and the
// totals that StatisticsText prints. The item texts, colours and .tpg lines are then checked from
// single records, with the serial length and the time passed in, so the expected strings are
// exact.
constexpr uint16_t kBase = 1;

// Only state 2 sets the ERM flag, and the id's low byte becomes serial byte 0, so node 5 prints as
// "05" with a one-byte serial.
TopologyNodeRecord Node(uint16_t id, uint16_t parent, uint8_t state = 3, uint8_t age = 7) {
  TopologyNodeRecord r;
  r.nodeId = id;
  r.parentId = parent;
  r.state = state;
  r.snAge = age;
  r.erm = state == 2 ? 1 : 0;
  r.serial[0] = static_cast<uint8_t>(id);
  return r;
}

// A placement holds an index into the records, not a copy, so this needs the same vector, in the
// same order, that was placed.
std::vector<uint16_t> PlacedIds(const std::vector<TopologyNodeRecord>& records, const TopologyPlan& plan) {
  std::vector<uint16_t> ids;
  for (const TopologyPlacement& p : plan.order) ids.push_back(records[p.record].nodeId);
  return ids;
}

TEST(TopologyPlacement, NoSlotsGivesTheBaseAlone) {
  std::vector<TopologyNodeRecord> records;
  const TopologyPlan plan = PlaceTopology(records, kBase);
  EXPECT_TRUE(plan.order.empty());
  EXPECT_EQ(StatisticsText(plan), "Active Remotes #: 0, Max Hops: 0, In ERM: 0");
}

// Node 4 sits in slot 0 but comes out after its parent 2, and before 3 because a subtree is
// finished before the next sibling. Node 6 shows that an S/N age of 9 does not place a node whose
// state is 0.
TEST(TopologyPlacement, DepthFirstInSlotOrderWithDepthsAndCounts) {
  // base 1 -> 2 -> 4 (ERM), base 1 -> 3; slot order puts 4 before its parent.
  std::vector<TopologyNodeRecord> records = {Node(4, 2, 2), Node(2, kBase), Node(3, kBase), Node(5, kBase, 1, 0),
                                             Node(6, kBase, 0, 9)};
  const TopologyPlan plan = PlaceTopology(records, kBase);
  EXPECT_EQ(PlacedIds(records, plan), (std::vector<uint16_t>{2, 4, 3}));
  EXPECT_EQ(plan.order[1].parentId, 2);
  EXPECT_EQ(records[0].depth, 2);  // node 4
  EXPECT_EQ(records[1].depth, 1);
  EXPECT_EQ(records[2].depth, 1);
  EXPECT_EQ(records[3].depth, 0);  // state 1 with S/N age 0: not placed
  EXPECT_EQ(records[4].depth, 0);  // state 0
  EXPECT_EQ(StatisticsText(plan), "Active Remotes #: 3, Max Hops: 2, In ERM: 1");
}

TEST(TopologyPlacement, LoopsRepeatsAndIdsOutsideTheTableEndThePlacement) {
  std::vector<TopologyNodeRecord> records = {
      Node(10, 11), Node(11, 10),     // a parent loop away from the base
      Node(2, kBase), Node(3, 2), Node(2, 3),  // a loop through the base's child: node 2 again
      Node(kBase, kBase),             // the base as its own child
      Node(2048, kBase), Node(0, kBase), Node(2047, kBase),
  };
  const TopologyPlan plan = PlaceTopology(records, kBase);
  // 10 and 11 are never reached from the base, the second record of node 2 is dropped as a repeat,
  // and 2047 is the highest id accepted.
  EXPECT_EQ(PlacedIds(records, plan), (std::vector<uint16_t>{2, 3, 2047}));
  EXPECT_EQ(plan.maxHops, 2);
}

TEST(TopologyPlacement, AChainAsLongAsTheTableIsPlacedWithoutRecursion) {
  std::vector<TopologyNodeRecord> records;
  // Each node hangs under the id before it, so node n lies n - 1 hops deep and the last,
  // kMaxNodeId - 1, gives kMaxNodeId - 2.
  for (uint16_t id = 2; id < kMaxNodeId; ++id) records.push_back(Node(id, static_cast<uint16_t>(id - 1)));
  const TopologyPlan plan = PlaceTopology(records, kBase);
  EXPECT_EQ(plan.order.size(), records.size());
  EXPECT_EQ(plan.maxHops, kMaxNodeId - 2);
  EXPECT_EQ(records.back().depth, kMaxNodeId - 2);
}

TEST(TopologyPlacement, AnOwnIdOfZeroPlacesNothing) {
  // The node's parent matches the own id of 0, and still nothing may be placed.
  std::vector<TopologyNodeRecord> records = {Node(2, 0)};
  EXPECT_TRUE(PlaceTopology(records, 0).order.empty());
}

TEST(TopologyTexts, ItemsAndColours) {
  TopologyNodeRecord linked = Node(5, 1, 3, 7);
  linked.serial = {0x12, 0x34};
  linked.linkToBs = 4;
  // The serial prints its last byte first, cut to the length given: 12 34 with length 2 becomes
  // 3412. Ages are padded to three digits.
  EXPECT_EQ(RemoteItemText(linked, 2), "RS (ID: 5, SN: 3412) - Src_Age: Valid, S/N_Age: 007, Link_to_BS: 004");
  TopologyNodeRecord erm = Node(6, 5, 2, 120);
  erm.serial = {0xAB, 0xCD, 0xEF};
  EXPECT_EQ(RemoteItemText(erm, 3), "RS (ID: 6, SN: EFCDAB) - Src_Age: Valid, S/N_Age: 120");
  EXPECT_EQ(RemoteColour(erm), ui::Rgb(204, 121, 0));
  EXPECT_EQ(RemoteColour(linked), ui::Rgb(10, 132, 13));
  EXPECT_EQ(BaseItemText(1, std::array<uint8_t, 16>{0x01, 0x02}, 2), "BS (ID: 1, S/N: 0201)");
}

// std::tm counts years from 1900 and months from 0.
std::tm At(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return tm;
}

TEST(TpgLines, GoldenLine) {
  TopologyNodeRecord r = Node(5, 1, 3, 7);
  r.serial = {0x12, 0x34};
  r.depth = 1;
  // After the serial come node id, parent, depth, state, S/N age and ERM flag; the day is not
  // padded, the month is.
  EXPECT_EQ(TpgLine(r, 2, At(2024, 3, 4, 9, 5, 3)), "3412 5 1 1 3 7 0 09:05:03 4/03/2024\r\n");
}

TEST(TpgLines, SavedFileAndAutoSaveTakeDifferentRecords) {
  const std::tm t = At(2025, 12, 31, 23, 59, 58);
  // A state-1 node without S/N age is in both; a node id with state 0 only
  // in the saved file; an empty slot in neither.
  const std::vector<TopologyNodeRecord> records = {Node(5, 1, 1, 0), Node(6, 1, 0, 3), TopologyNodeRecord{}};
  EXPECT_EQ(TpgFile(records, 1, t),
            "05 5 1 0 1 0 0 23:59:58 31/12/2025\r\n"
            "06 6 1 0 0 3 0 23:59:58 31/12/2025\r\n");
  // The extra line break closes the block of one auto save.
  EXPECT_EQ(TpgAutoSave(records, 1, t), "05 5 1 0 1 0 0 23:59:58 31/12/2025\r\n\r\n");
}

}  // namespace
