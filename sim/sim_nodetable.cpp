/*
 * Serves a table of simulated nodes through five modem commands: the routing-table size, the node
 * query, the node delete, and the read and write of one memory word. A handler answers the request
 * forms it knows from the shared table and passes the others to the handler installed before it,
 * so earlier handlers must be in place when the table is attached. The handlers lock the table's
 * mutex before they touch its fields; a caller that changes them while the modem is running needs
 * the same lock.
 */
#include "sim/sim_nodetable.h"

#include "link/hostframe.h"
#include "link/lebytes.h"
#include "sim/simmodem.h"

namespace sim {

namespace {

constexpr uint8_t kKeyIndex = 0;
constexpr uint8_t kKeyAll = 3;
constexpr uint8_t kSourceRouting = 1;

// Gives 21 data bytes (two ids, 16 serial bytes, state), or 22 when state 3 adds the link. It
// reads the entry in place, so the caller keeps the table locked.
SimReply NodeReply(const SimNodeTable::Node& n) {
  SimReply reply = SimReply::Status(1);
  reply.data.reserve(4 + n.serial.size() + 2);
  le::Append16(reply.data, n.nodeId);
  le::Append16(reply.data, n.parentId);
  reply.data.insert(reply.data.end(), n.serial.begin(), n.serial.end());
  reply.data.push_back(n.state);
  if (n.state == 3) reply.data.push_back(n.link);
  return reply;
}

// Matches on the address alone: a request for it with a wrong length is refused by the handlers,
// not passed on.
bool IsRankAccess(std::span<const uint8_t> p) { return p.size() >= 4 && le::Get32(p, 0) == SimNodeTable::kRankAddress; }

}  // namespace

SimNodeTable::Node MakeTableNode(uint16_t id, uint16_t parent, uint8_t state, uint8_t link) {
  SimNodeTable::Node n;
  n.nodeId = id;
  n.parentId = parent;
  n.state = state;
  n.link = link;
  // Ids 16 apart get equal serials: 2 and 18 both start at 0x20.
  for (uint8_t k = 0; k < 16; ++k) n.serial[k] = static_cast<uint8_t>(id * 16 + k);
  return n;
}

std::shared_ptr<SimNodeTable> AttachNodeTable(SimModem& modem) {
  using hostframe::CommandByte;
  auto table = std::make_shared<SimNodeTable>();
  // Fetched before SetHandler replaces it; afterwards the lookup would no longer give the earlier
  // handler.
  const SimHandler routes = modem.GetHandler(CommandByte(3, 5));
  modem.SetHandler(CommandByte(3, 5), [table, routes](SimCall& call) {
    const auto p = call.request.payload;
    if (p.size() != 1 || p[0] != kSourceRouting) return routes ? routes(call) : SimReply::Status(0);
    std::lock_guard guard(table->mutex);
    if (table->routeCountFails) return SimReply::Status(0);
    SimReply reply = SimReply::Status(1);
    le::Append16(reply.data, SimNodeTable::kRouteCapacity);
    // A separate field, not the size of `nodes`: deleting nodes leaves it unchanged.
    le::Append16(reply.data, table->routeCount);
    return reply;
  });
  const SimHandler query = modem.GetHandler(CommandByte(3, 9));
  modem.SetHandler(CommandByte(3, 9), [table, query](SimCall& call) {
    const auto p = call.request.payload;
    if (p.size() != 3 || p[0] != kKeyIndex) return query ? query(call) : SimReply::Status(2);
    std::lock_guard guard(table->mutex);
    const uint16_t index = le::Get16(p, 1);
    if (index >= table->nodes.size() || !table->nodes[index].answers) return SimReply::Status(2);
    return NodeReply(table->nodes[index]);
  });
  const SimHandler remove = modem.GetHandler(CommandByte(3, 10));
  modem.SetHandler(CommandByte(3, 10), [table, remove](SimCall& call) {
    const auto p = call.request.payload;
    const bool byIndex = p.size() == 3 && p[0] == kKeyIndex;
    const bool all = p.size() == 1 && p[0] == kKeyAll;
    if (!byIndex && !all) return remove ? remove(call) : SimReply::Status(2);
    std::lock_guard guard(table->mutex);
    table->deletes.emplace_back(p.begin(), p.end());
    if (all) {
      table->nodes.clear();
      return SimReply::Status(1);
    }
    const uint16_t index = le::Get16(p, 1);
    if (index >= table->nodes.size()) return SimReply::Status(2);
    // Later entries move down one index: after index 0 is deleted, the former index 1 answers as
    // 0.
    table->nodes.erase(table->nodes.begin() + index);
    return SimReply::Status(1);
  });
  const SimHandler read = modem.GetHandler(CommandByte(0, 7));
  modem.SetHandler(CommandByte(0, 7), [table, read](SimCall& call) {
    const auto p = call.request.payload;
    if (!IsRankAccess(p)) return read ? read(call) : SimReply::Status(0);
    if (p.size() != 5 || p[4] != 2) return SimReply::Status(0);
    std::lock_guard guard(table->mutex);
    SimReply reply = SimReply::Status(1);
    le::Append16(reply.data, table->rank);
    return reply;
  });
  const SimHandler write = modem.GetHandler(CommandByte(0, 8));
  modem.SetHandler(CommandByte(0, 8), [table, write](SimCall& call) {
    const auto p = call.request.payload;
    if (!IsRankAccess(p)) return write ? write(call) : SimReply::Status(0);
    std::lock_guard guard(table->mutex);
    if (p.size() != 6 || table->rankFails) return SimReply::Status(0);
    table->rank = le::Get16(p, 4);
    return SimReply::Status(1);
  });
  return table;
}

}  // namespace sim
