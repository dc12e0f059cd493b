/*
 * Answers the type 5 network commands of the simulated modem from one shared SimNetLayer, and
 * sends management indications in the other direction. AttachNetLayer creates the layer and
 * installs handlers that share its ownership, so it lives as long as they do. The handlers lock
 * the layer's mutex around its data, and each admission answer they record wakes threads blocked
 * in WaitForAnswers. The size of the S/N table is also kept in a word of the modem's own tables,
 * which has to change together with the list.
 */
#include "sim/sim_netlayer.h"

#include <algorithm>
#include <chrono>

#include "link/lebytes.h"
#include "sim/simmodem.h"
#include "sim/sim_tables.h"

namespace sim {

namespace {
constexpr uint16_t kNetworkSizeWord = 91;
constexpr uint8_t kIndication = 2;
// The neighbour-network record.
constexpr std::size_t kNeighboursAt = 20;
constexpr std::size_t kNeighbourEntries = 10;
}  // namespace

// Counts the answers recorded since the layer was attached, not since this call, so it returns
// true at once when n are already there and false on timeout.
bool SimNetLayer::WaitForAnswers(std::size_t n, uint32_t ms) {
  std::unique_lock lock(mutex);
  return changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return admissionAnswers.size() >= n; });
}

std::shared_ptr<SimNetLayer> AttachNetLayer(SimModem& modem) {
  using hostframe::CommandByte;
  auto layer = std::make_shared<SimNetLayer>();
  layer->neighbours = {{2, 1, 12}, {7, 3, 40}};
  // Builds a handler that only increments the counter named by a member pointer and answers 1.
  auto counted = [layer](uint32_t SimNetLayer::*counter) {
    return [layer, counter](SimCall&) {
      std::lock_guard guard(layer->mutex);
      ++((*layer).*counter);
      return SimReply::Status(1);
    };
  };
  modem.SetHandler(CommandByte(5, 0), [layer](SimCall&) {
    std::lock_guard guard(layer->mutex);
    ++layer->nndClears;
    layer->neighbours.clear();
    return SimReply::Status(1);
  });
  modem.SetHandler(CommandByte(5, 6), counted(&SimNetLayer::leaves));
  modem.SetHandler(CommandByte(5, 1), [layer](SimCall& call) {
    std::lock_guard guard(layer->mutex);
    SimReply reply = SimReply::Status(1);
    le::Append16(reply.data, static_cast<uint16_t>(call.state.tables.Get(kAddressTable, kNetIdIndex)));
    const std::vector<uint8_t> base = call.state.tables.Serial();
    reply.data.insert(reply.data.end(), base.begin(), base.end());
    // Net id and a 16-byte serial make 18 bytes; the resize adds the two zeros that put the first
    // entry at byte 20. Ten entries of 4 bytes then end the record at 60.
    reply.data.resize(kNeighboursAt, 0);
    for (std::size_t i = 0; i < kNeighbourEntries; ++i) {
      // Positions past the list send a default Neighbour, all zeros, which keeps the record's
      // length fixed.
      const SimNetLayer::Neighbour n = i < layer->neighbours.size() ? layer->neighbours[i] : SimNetLayer::Neighbour{};
      le::Append16(reply.data, n.netId);
      reply.data.push_back(n.distance);
      reply.data.push_back(n.age);
    }
    return reply;
  });
  modem.SetHandler(CommandByte(5, 2), [layer](SimCall& call) {
    std::lock_guard guard(layer->mutex);
    ++layer->snClears;
    layer->snTable.clear();
    call.state.tables.Set(6, kNetworkSizeWord, 0);
    return SimReply::Status(1);
  });
  modem.SetHandler(CommandByte(5, 3), [layer](SimCall& call) {
    const auto p = call.request.payload;
    if (p.size() != 2) return SimReply::Status(0);
    std::lock_guard guard(layer->mutex);
    const uint16_t index = le::Get16(p, 0);
    // Indices count from 1: index 1 reads snTable[0], and 0 would underflow below.
    if (index == 0 || index > layer->snTable.size()) return SimReply::Status(0);
    const SimNetLayer::SnEntry& e = layer->snTable[index - 1];
    // The modem sends as many serial bytes as its "# of S/N Bytes" word says.
    const auto length = std::min<uint32_t>(call.state.tables.Get(6, kSerialBytesWord) & 0xFF, 16);
    // The cap of 16 keeps this range inside the serial array. A word of 6 gives six serial bytes
    // and the age, 7 bytes in all.
    SimReply reply{true, 1, std::vector<uint8_t>(e.serial.begin(), e.serial.begin() + length)};
    reply.data.push_back(e.age);
    return reply;
  });
  modem.SetHandler(CommandByte(5, 4), [layer](SimCall& call) {
    {
      std::lock_guard guard(layer->mutex);
      layer->admissionAnswers.emplace_back(call.request.payload.begin(), call.request.payload.end());
    }
    // Notified after the lock is released, so a woken waiter can take the mutex at once.
    layer->changed.notify_all();
    return SimReply::Status(1);
  });
  modem.SetHandler(CommandByte(5, 7), [layer](SimCall& call) {
    const auto p = call.request.payload;
    if (p.size() != 4) return SimReply::Status(0);
    std::lock_guard guard(layer->mutex);
    layer->improvementTimer = le::Get32(p, 0);
    return SimReply::Status(1);
  });
  return layer;
}

void SetSnTable(SimModem& modem, SimNetLayer& layer, std::vector<SimNetLayer::SnEntry> entries) {
  // Read before the move below empties entries.
  const auto size = static_cast<uint16_t>(entries.size());
  {
    std::lock_guard guard(layer.mutex);
    layer.snTable = std::move(entries);
  }
  modem.WithState([size](SimState& s) { return s.tables.Set(6, kNetworkSizeWord, size); });
}

void SendManagementIndication(SimModem& modem, uint8_t type, uint8_t op, std::span<const uint8_t> payload,
                              uint32_t delayMs) {
  modem.SendFrame(kIndication, type, op, payload, delayMs);
}

void PlayIndications(SimModem& modem, const std::vector<ScriptedIndication>& script) {
  // Nothing waits between entries and the delays are not summed: entries with delays 5 and 8 come
  // 3 ms apart.
  for (const ScriptedIndication& s : script) SendManagementIndication(modem, s.type, s.op, s.payload, s.delayMs);
}

std::vector<uint8_t> ConnectedPayload(uint16_t parent, uint16_t base, uint8_t distance) {
  std::vector<uint8_t> p;
  le::Append16(p, parent);
  le::Append16(p, base);
  p.push_back(distance);
  return p;
}

std::vector<uint8_t> AdmissionRequestPayload(const std::array<uint8_t, 16>& serialLsbFirst,
                                             std::span<const uint8_t> extra) {
  std::vector<uint8_t> p(serialLsbFirst.begin(), serialLsbFirst.end());
  p.insert(p.end(), extra.begin(), extra.end());
  return p;
}

}  // namespace sim
