// The simulated modem's routing and node tables (type 3) and network-layer
// commands (types 4 and 5).
//
//   command  request                     reply status, data
//   0x62     table, u16 a, u16 b         write (replaces the entry keyed by b for
//                                        table routing, by a for source routing): 1,
//                                        0 when the table is full or a node is 0
//   0x63     table, u16 index            1; table, u16 a, u16 b[, age]; 0 beyond the end
//   0x64     table, u16 node             1, 0 when no entry has it
//   0x65     table                       1; u16 capacity, u16 entries
//   0x66     table                       1 (table emptied)
//   0x67     table                       1 (table saved)
//   0x69     0, u16 index | 1, u16 id | 2, 16 serial bytes
//                                        1; u16 id, u16 parent, 16 serial, state[, extra];
//                                        2 when there is no such node
//   0x6A     kind, key                   1 when deleted (kind 3: every node), 2 otherwise
//   0x80..0x87  type 4                   1; op 1: 8 bytes, op 2: 2 + 8 bytes, op 7: 4 bytes
//   0xA1     none                        1; 16 NND bytes
//   0xA2     none                        1
//   0xA3     u16 index                   1; 16 serial bytes, 1 state byte
//   0xA4     bytes                       1
//   0xA5     u16 index                   1
//   0xA6     none                        1
//   0xA7     u32 timer                   1
//   0xA8     count, 3 x count bytes      1 (stored), 0 when the length disagrees
//   0xA9     none                        1; count, the stored entries
//   0xAA     u16, u8                     1
#include <algorithm>

#include "link/lebytes.h"
#include "sim/sim_cmd.h"
#include "sim/simmodem.h"

namespace sim {

namespace {

SimNetwork::Node MakeNode(uint16_t id, uint16_t parent, uint8_t state) {
  SimNetwork::Node n{id, parent, {}, state, static_cast<uint8_t>(0x50 + id)};
  for (uint8_t i = 0; i < 16; ++i) n.serial[i] = static_cast<uint8_t>(id * 16 + i);
  return n;
}

SimReply NodeReply(const SimNetwork::Node& n) {
  SimReply reply = SimReply::Status(1);
  reply.data.reserve(4 + n.serial.size() + 2);
  le::Append16(reply.data, n.nodeId);
  le::Append16(reply.data, n.parentId);
  reply.data.insert(reply.data.end(), n.serial.begin(), n.serial.end());
  reply.data.push_back(n.state);
  if (n.state == 3) reply.data.push_back(n.extra);
  return reply;
}

// The node a node-table request names, or end().
std::vector<SimNetwork::Node>::iterator FindNode(SimNetwork& net, std::span<const uint8_t> p) {
  auto none = net.nodes.end();
  if (p.empty()) return none;
  switch (p[0]) {
    case 0:
      if (p.size() != 3 || le::Get16(p, 1) >= net.nodes.size()) return none;
      return net.nodes.begin() + le::Get16(p, 1);
    case 1:
      if (p.size() != 3) return none;
      return std::find_if(net.nodes.begin(), none,
                          [id = le::Get16(p, 1)](const SimNetwork::Node& n) {
                            return n.nodeId == id;
                          });
    case 2:
      if (p.size() != 17) return none;
      return std::find_if(net.nodes.begin(), none, [&p](const SimNetwork::Node& n) {
        return std::equal(n.serial.begin(), n.serial.end(), p.begin() + 1);
      });
    default:
      return none;
  }
}

void RegisterRouting(SimModem& modem, const std::shared_ptr<SimNetwork>& network) {
  using hostframe::CommandByte;
  modem.SetHandler(CommandByte(3, 2), [network](SimCall& call) {
    const auto p = call.request.payload;
    if (p.size() != 5 || p[0] > 1 || le::Get16(p, 1) == 0 || le::Get16(p, 3) == 0) {
      return SimReply::Status(0);
    }
    std::lock_guard guard(network->mutex);
    auto& table = network->routes[p[0]];
    const bool byFirst = p[0] == 1;  // source routing is keyed by the station
    const uint16_t key = byFirst ? le::Get16(p, 1) : le::Get16(p, 3);
    auto it = std::find_if(table.begin(), table.end(), [&](const SimNetwork::Route& r) {
      return (byFirst ? r.first : r.second) == key;
    });
    if (it != table.end()) {
      *it = {le::Get16(p, 1), le::Get16(p, 3), 0};
    } else if (table.size() < SimNetwork::kRouteCapacity) {
      table.push_back({le::Get16(p, 1), le::Get16(p, 3), 0});
    } else {
      return SimReply::Status(0);
    }
    return SimReply::Status(1);
  });
  modem.SetHandler(CommandByte(3, 3), [network](SimCall& call) {
    const auto p = call.request.payload;
    if (p.size() != 3 || p[0] > 1) return SimReply::Status(0);
    std::lock_guard guard(network->mutex);
    const auto& table = network->routes[p[0]];
    const uint16_t index = le::Get16(p, 1);
    if (index >= table.size()) return SimReply::Status(0);
    SimReply reply{true, 1, {p[0]}};
    le::Append16(reply.data, table[index].first);
    le::Append16(reply.data, table[index].second);
    if (p[0] == 1) reply.data.push_back(table[index].age);
    return reply;
  });
  modem.SetHandler(CommandByte(3, 4), [network](SimCall& call) {
    const auto p = call.request.payload;
    if (p.size() != 3 || p[0] > 1) return SimReply::Status(0);
    std::lock_guard guard(network->mutex);
    auto& table = network->routes[p[0]];
    const bool byFirst = p[0] == 1;
    const auto before = table.size();
    std::erase_if(table, [&](const SimNetwork::Route& r) {
      return (byFirst ? r.first : r.second) == le::Get16(p, 1);
    });
    return SimReply::Status(table.size() < before ? 1 : 0);
  });
  modem.SetHandler(CommandByte(3, 5), [network](SimCall& call) {
    const auto p = call.request.payload;
    if (p.size() != 1 || p[0] > 1) return SimReply::Status(0);
    std::lock_guard guard(network->mutex);
    SimReply reply = SimReply::Status(1);
    le::Append16(reply.data, SimNetwork::kRouteCapacity);
    le::Append16(reply.data, static_cast<uint16_t>(network->routes[p[0]].size()));
    return reply;
  });
  modem.SetHandler(CommandByte(3, 6), [network](SimCall& call) {
    const auto p = call.request.payload;
    if (p.size() != 1 || p[0] > 1) return SimReply::Status(0);
    std::lock_guard guard(network->mutex);
    network->routes[p[0]].clear();
    return SimReply::Status(1);
  });
  modem.SetHandler(CommandByte(3, 7), [network](SimCall& call) {
    const auto p = call.request.payload;
    if (p.size() != 1 || p[0] > 1) return SimReply::Status(0);
    std::lock_guard guard(network->mutex);
    ++network->savedRoutes[p[0]];
    return SimReply::Status(1);
  });
}

void RegisterNodeTable(SimModem& modem, const std::shared_ptr<SimNetwork>& network) {
  using hostframe::CommandByte;
  modem.SetHandler(CommandByte(3, 9), [network](SimCall& call) {
    std::lock_guard guard(network->mutex);
    const auto it = FindNode(*network, call.request.payload);
    return it == network->nodes.end() ? SimReply::Status(2) : NodeReply(*it);
  });
  modem.SetHandler(CommandByte(3, 10), [network](SimCall& call) {
    const auto p = call.request.payload;
    std::lock_guard guard(network->mutex);
    if (p.size() == 1 && p[0] == 3) {
      network->nodes.clear();
      return SimReply::Status(1);
    }
    const auto it = FindNode(*network, p);
    if (it == network->nodes.end()) return SimReply::Status(2);
    network->nodes.erase(it);
    return SimReply::Status(1);
  });
}

void RegisterNetLayer(SimModem& modem, const std::shared_ptr<SimNetwork>& network) {
  using hostframe::CommandByte;
  for (uint8_t op = 0; op < 8; ++op) {
    modem.SetHandler(CommandByte(4, op), [op](SimCall&) {
      SimReply reply = SimReply::Status(1);
      const std::size_t n = op == 1 ? 8 : op == 2 ? 10 : op == 7 ? 4 : 0;
      for (std::size_t i = 0; i < n; ++i) reply.data.push_back(static_cast<uint8_t>(op * 16 + i));
      return reply;
    });
  }
  modem.SetHandler(CommandByte(5, 1), [](SimCall&) {
    SimReply reply = SimReply::Status(1);
    for (uint8_t i = 0; i < 16; ++i) reply.data.push_back(static_cast<uint8_t>(0xD0 + i));
    return reply;
  });
  modem.SetHandler(CommandByte(5, 3), [network](SimCall& call) {
    const auto p = call.request.payload;
    if (p.size() != 2) return SimReply::Status(0);
    std::lock_guard guard(network->mutex);
    const uint16_t index = le::Get16(p, 0);
    if (index >= network->nodes.size()) return SimReply::Status(0);
    const auto& n = network->nodes[index];
    SimReply reply{true, 1, std::vector<uint8_t>(n.serial.begin(), n.serial.end())};
    reply.data.push_back(n.state);
    return reply;
  });
  for (uint8_t op : {2, 4, 5, 6, 7, 10}) {
    modem.SetHandler(CommandByte(5, op), [](SimCall&) { return SimReply::Status(1); });
  }
  modem.SetHandler(CommandByte(5, 8), [network](SimCall& call) {
    const auto p = call.request.payload;
    if (p.empty() || p.size() != 1u + 3u * p[0]) return SimReply::Status(0);
    std::lock_guard guard(network->mutex);
    network->distParams.clear();
    for (std::size_t i = 0; i < p[0]; ++i) {
      network->distParams.push_back({p[1 + 3 * i], p[2 + 3 * i], p[3 + 3 * i]});
    }
    return SimReply::Status(1);
  });
  modem.SetHandler(CommandByte(5, 9), [network](SimCall&) {
    std::lock_guard guard(network->mutex);
    SimReply reply{true, 1, {static_cast<uint8_t>(network->distParams.size())}};
    for (const auto& e : network->distParams) reply.data.insert(reply.data.end(), e.begin(), e.end());
    return reply;
  });
}

}  // namespace

void RegisterNetHandlers(SimModem& modem, std::shared_ptr<SimNetwork> network) {
  {
    std::lock_guard guard(network->mutex);
    network->nodes = {MakeNode(1, 0, 3), MakeNode(2, 1, 2), MakeNode(3, 2, 3)};
  }
  RegisterRouting(modem, network);
  RegisterNodeTable(modem, network);
  RegisterNetLayer(modem, network);
}

}  // namespace sim
