/*
 * Answers the CCP sub-commands for the modem and its remote nodes from one shared table of node
 * states. A start fills in the results of the other known nodes at once and schedules the finish
 * indication; later reads return what was stored until a clear or another start changes it. The
 * lock is held for each whole request, so starts, stops and results stay consistent with each
 * other.
 */
#include "sim/sim_ccp.h"

#include <algorithm>

#include "link/lebytes.h"

namespace sim {

namespace {

constexpr uint8_t kSubBandCommand = 0x10;  // type 0 op 16
constexpr uint8_t kHostStart = 0xCA;
constexpr uint8_t kCcpStart = 0x20, kCcpStop = 0x21, kCcpClear = 0x22, kCcpDb = 0x23,
                  kCcpStatus = 0x24;
constexpr std::size_t kStartBytes = 16;  // sub-command and its 15 bytes
constexpr int kPowerLevels = 7;
constexpr int kRates = 28;
constexpr uint8_t kFinishType = 0, kFinishOp = 18;

bool IsCcp(uint8_t sub) { return sub >= kCcpStart && sub <= kCcpStatus; }

}  // namespace

std::vector<std::pair<uint16_t, uint16_t>> SimCcpNetwork::Starts() const {
  std::lock_guard guard(mutex_);
  return starts_;
}

std::vector<uint16_t> SimCcpNetwork::StopsTo() const {
  std::lock_guard guard(mutex_);
  return stops_;
}

// The payload must be non-empty and begin with a CCP sub-command; both callers check this. Looking
// up the node creates it, so any request makes it a receiver for later starts.
SimReply SimCcpNetwork::Handle(SimModem& modem, uint16_t id, std::span<const uint8_t> p) {
  std::lock_guard guard(mutex_);
  CcpNodeState& node = nodes_[id];
  switch (p[0]) {
    case kCcpStart: {
      // A refused start returns before anything is counted, logged or stored.
      if (p.size() != kStartBytes || node.refuseStart) return SimReply::Status(0);
      const uint16_t tested = le::Get16(p, 1);
      const uint8_t powerMask = p[3];
      const uint32_t rateMask = le::Get32(p, 4);
      ++node.starts;
      starts_.emplace_back(id, tested);
      node.power = 0;
      node.rate = 0;
      node.sent = le::Get16(p, 12);
      // The lowest set power bit wins but the highest set rate bit: masks 0x06 and 0x05 give power
      // 2 and rate 2. An empty mask leaves 0.
      for (int power = 1; power <= kPowerLevels; ++power) {
        if ((powerMask & (1u << (power - 1))) != 0 && node.power == 0) node.power = static_cast<uint8_t>(power);
      }
      for (int rate = 0; rate < kRates; ++rate) {
        if ((rateMask & (1u << rate)) != 0) node.rate = static_cast<uint8_t>(rate);
      }
      // Every power and rate is filled in, whatever the masks say, and even if the finish never
      // comes. Power 2, rate 3 lands at index 1 * 28 + 3 = 31.
      for (auto& [receiverId, receiver] : nodes_) {
        if (receiverId == tested) continue;
        receiver.transmitter = tested;
        for (int power = 1; power <= kPowerLevels; ++power) {
          for (int rate = 0; rate < kRates; ++rate) {
            receiver.fsr[static_cast<std::size_t>((power - 1) * kRates + rate)] =
                FsrOf(receiverId, tested, power, rate);
          }
        }
      }
      if (!node.neverFinishes) {
        const uint32_t delay = node.finishDelayMs != 0 ? node.finishDelayMs : finishDelayMs;
        modem.SendFrame(hostframe::kClassIndication, kFinishType, kFinishOp, {},
                        std::max<uint32_t>(1, delay));
      }
      return SimReply::Status(1);
    }
    case kCcpStop:
      ++node.stops;
      stops_.push_back(id);
      return SimReply::Status(1);
    case kCcpClear:
      if (node.refuseClear) return SimReply::Status(0);
      ++node.clears;
      node.transmitter = 0;
      node.fsr.fill(0);
      return SimReply::Status(1);
    case kCcpDb: {
      // Counted before the refusal, unlike a start or a clear, so refused reads show up in the
      // count too.
      ++node.reads;
      if (node.refuseRead) return SimReply::Status(0);
      SimReply reply = SimReply::Status(1);
      le::Append16(reply.data, node.reportTransmitter != 0 ? node.reportTransmitter : node.transmitter);
      reply.data.insert(reply.data.end(), node.fsr.begin(), node.fsr.end() - (node.shortDb ? 1 : 0));
      return reply;
    }
    default: {  // kCcpStatus
      SimReply reply{true, 1, {node.power, node.rate}};
      le::Append16(reply.data, node.sent);
      return reply;
    }
  }
}

std::shared_ptr<SimCcpNetwork> AttachCcpNetwork(SimModem& modem, SimRemoteNetwork* network) {
  auto ccp = std::make_shared<SimCcpNetwork>();
  SimModem* m = &modem;
  // Must be fetched before the new handler is set, as it still serves the other sub-commands.
  SimHandler before = modem.GetHandler(kSubBandCommand);
  modem.SetHandler(kSubBandCommand, [ccp, m, before](SimCall& call) {
    const auto p = call.request.payload;
    if (!p.empty() && IsCcp(p[0])) return ccp->Handle(*m, 1, p);
    return before ? before(call) : SimReply::Status(0);
  });
  if (network != nullptr) {
    // The finish indication of a remote node's start also goes out through the modem, so the modem
    // must outlive these handlers.
    network->SetHandler(kHostStart, kSubBandCommand, [ccp, m](RemoteCall& call) {
      const auto& p = call.request.payload;
      if (p.empty() || !IsCcp(p[0])) return SimReply::Status(0);
      return ccp->Handle(*m, call.node.id, p);
    });
  }
  return ccp;
}

}  // namespace sim
