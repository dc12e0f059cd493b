// The simulated modem's node-information table as the network-layer tools
// read it, with the size of its source-routing table and the rank word of
// its network layer in memory.
//
//   command  request                     reply status, data
//   0x65     1 (source routing)          1; u16 capacity, u16 entries (routeCount);
//                                        0 while routeCountFails; table 0 as before
//   0x69     0, u16 index                1; u16 id, u16 parent, 16 serial, state[, link
//                                        when the state is 3]; 2 past the table or for
//                                        an entry that does not answer
//   0x6A     0, u16 index | 3            1 when deleted (3: every entry), 2 otherwise;
//                                        the payload recorded either way
//   0x07     u32 0xC0000000, u8 2        1; the rank word (LSB first)
//   0x08     u32 0xC0000000, 2 bytes     1 (rank word written); 0 while rankFails
// Other addresses of 0x07/0x08 and other keys of 0x69/0x6A go to the
// handlers attached before.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace sim {

class SimModem;

struct SimNodeTable {
  static constexpr uint32_t kRankAddress = 0xC0000000;
  static constexpr uint16_t kRouteCapacity = 64;

  struct Node {
    uint16_t nodeId = 0, parentId = 0;
    std::array<uint8_t, 16> serial{};  // least significant byte first
    uint8_t state = 0;                 // 0 invalid, 2 in ERM, 3 linked to the base
    uint8_t link = 0;                  // sent only when the state is 3
    bool answers = true;               // false: the query is refused (status 2)
  };

  std::mutex mutex;
  std::vector<Node> nodes;  // by index
  uint16_t routeCount = 0;
  bool routeCountFails = false;
  uint16_t rank = 0;
  bool rankFails = false;
  std::vector<std::vector<uint8_t>> deletes;  // payloads of 0x6A, in order
};

std::shared_ptr<SimNodeTable> AttachNodeTable(SimModem& modem);

// An entry whose serial bytes are id x 16 + k (k = 0..15, kept to a byte).
SimNodeTable::Node MakeTableNode(uint16_t id, uint16_t parent, uint8_t state, uint8_t link = 0);

}  // namespace sim
