// The simulated modem's answers to the device tools (type 0 ops 15 to 17),
// the remote-download steps, key and counters of type 2, the routing and
// node tables of type 3 and the network-layer commands of types 4 and 5.
// Command bytes that legacy commands share (0x00, 0x20, 0xA0, 0xC0, 0xE0)
// are left to the families that own them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace sim {

class SimModem;

// The modem's network tables, as the type 3 and type 5 commands see them.
struct SimNetwork {
  static constexpr uint16_t kRouteCapacity = 64;  // entries per routing table

  struct Route {
    uint16_t first, second;  // table: intermediate, final; source: station, parent
    uint8_t age;
  };
  struct Node {
    uint16_t nodeId, parentId;
    std::array<uint8_t, 16> serial;
    uint8_t state;  // 3: the extra byte (link quality) follows
    uint8_t extra;
  };

  mutable std::mutex mutex;
  std::vector<Route> routes[2];  // [0] table routing, [1] source routing
  uint32_t savedRoutes[2] = {0, 0};  // saves per table
  std::vector<Node> nodes;
  std::vector<std::array<uint8_t, 3>> distParams;
  std::array<uint8_t, 17> lastKey{};  // counter and key bytes of the last key command
  uint8_t lastKeyType = 0;            // 0: type 2 op 14, 1: type 3 op 12
  uint32_t keyWrites = 0;
  uint32_t counterClears = 0;
};

// Registers every family of this file; the tables start with three nodes
// (ids 1 to 3, node 1 the root). Returns the tables for tests to inspect.
std::shared_ptr<SimNetwork> RegisterWrapperHandlers(SimModem& modem);

// The two halves of it, one per file.
void RegisterToolHandlers(SimModem& modem, std::shared_ptr<SimNetwork> network);  // sim_cmd_device.cpp
void RegisterNetHandlers(SimModem& modem, std::shared_ptr<SimNetwork> network);   // sim_cmd_net.cpp

}  // namespace sim
