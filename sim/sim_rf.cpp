// RF remotes behind PLC nodes; see sim_rf.h.
#include "sim/sim_rf.h"

#include <algorithm>
#include <chrono>

#include "link/hostframe.h"
#include "link/lebytes.h"
#include "sim/sim_data.h"
#include "sim/sim_rx.h"

namespace sim {

namespace {

constexpr uint8_t kDataType = 3;
constexpr uint8_t kDataOp = 0;
constexpr uint8_t kServiceAcknowledged = 10;
constexpr uint16_t kLocalNodeId = 1;

// Data request addressing: one node by its id.
constexpr uint8_t kAddrUnicast = 1;

constexpr uint8_t kRfValid = 0;        // report kind
// An acknowledgement must be at least this long, because Handle compares its bytes 2 to 7 with the
// report it rebuilds.
constexpr std::size_t kReportSize = 8;  // bytes of a report

constexpr uint8_t kCmdClearCounter = 1;
constexpr uint8_t kCmdStartPeriodic = 2;
constexpr uint8_t kCmdStopPeriodic = 3;

// Under the modem's lock.
std::vector<uint8_t> Indication(uint16_t plcNode, uint8_t port, std::vector<uint8_t> payload, const SimState& state) {
  SimRxPacket packet;
  packet.service = kServiceAcknowledged;
  packet.source = packet.originator = plcNode;
  packet.destination = packet.finalDestination = kLocalNodeId;
  packet.port = port;
  packet.payload = std::move(payload);
  return EncodeReceived(std::move(packet), state);
}

// The value goes high byte first, unlike the serial number in a report: value 0x0102 is sent as 01
// 02.
std::vector<uint8_t> ResponsePayload(const SimRfRemote& r) {
  return {r.linkId, kRfCommandMarker, static_cast<uint8_t>(r.value >> 8), static_cast<uint8_t>(r.value)};
}

}  // namespace

// The PLC node and link id pair stays unique in the list. Replacing copies the whole record, so
// value, periodic and acknowledged take the new record's settings too; one added with acknowledged
// false is reported again in the next round.
void SimRfNetwork::AddRemote(const SimRfRemote& remote) {
  std::lock_guard guard(mutex_);
  auto it = std::find_if(remotes_.begin(), remotes_.end(), [&](const SimRfRemote& r) {
    return r.plcNode == remote.plcNode && r.linkId == remote.linkId;
  });
  if (it != remotes_.end()) {
    *it = remote;
  } else {
    remotes_.push_back(remote);
  }
}

// Copies the remote's state as it is now; `out` is left untouched when the result is false.
bool SimRfNetwork::GetRemote(uint16_t plcNode, uint8_t linkId, SimRfRemote& out) const {
  std::lock_guard guard(mutex_);
  for (const SimRfRemote& r : remotes_) {
    if (r.plcNode == plcNode && r.linkId == linkId) {
      out = r;
      return true;
    }
  }
  return false;
}

// The serial number goes as two 16-bit halves, the high half first, each low byte first:
// 0x12345678 becomes 34 12 78 56.
std::vector<uint8_t> SimRfNetwork::ReportPayload(uint8_t kind, uint8_t linkId, uint32_t serial) {
  return {0,
          kRfReport,
          kind,
          linkId,
          static_cast<uint8_t>(serial >> 16),
          static_cast<uint8_t>(serial >> 24),
          static_cast<uint8_t>(serial),
          static_cast<uint8_t>(serial >> 8)};
}

void SimRfNetwork::SendPayload(uint16_t plcNode, uint8_t port, std::vector<uint8_t> payload, uint32_t delayMs) {
  SimModem* modem;
  {
    // The network's lock is released before the modem's is taken. Handle takes them in the order
    // modem, then network, so holding this one while waiting for the modem could deadlock.
    std::lock_guard guard(mutex_);
    modem = modem_;
  }
  if (modem == nullptr) return;
  const auto indication = modem->WithState([&](SimState& s) { return Indication(plcNode, port, std::move(payload), s); });
  modem->SendFrame(hostframe::kClassIndication, kRxIndicationType, kRxIndicationOp, indication, delayMs);
}

void SimRfNetwork::Round() {
  SimModem* modem;
  {
    std::lock_guard guard(mutex_);
    modem = modem_;
  }
  if (modem == nullptr) return;
  // The modem's lock first, as under the data-request handler.
  const auto indications = modem->WithState([&](SimState& s) {
    std::vector<std::vector<uint8_t>> out;
    std::lock_guard guard(mutex_);
    for (SimRfRemote& r : remotes_) {
      // A remote can send two packets in one round: its report, then its periodic value.
      if (!r.acknowledged) {
        out.push_back(Indication(r.plcNode, kRfPort, ReportPayload(kRfValid, r.linkId, r.serial), s));
        ++reports_sent_;
      }
      if (r.periodic) {
        // Counts before sending, so a remote at 7 sends 8; after 65535 the value wraps to 0.
        ++r.value;
        out.push_back(Indication(r.plcNode, kRfPort, ResponsePayload(r), s));
      }
    }
    return out;
  });
  // Sent in list order once both locks are released.
  for (const auto& indication : indications) {
    modem->SendFrame(hostframe::kClassIndication, kRxIndicationType, kRxIndicationOp, indication);
  }
}

uint32_t SimRfNetwork::ReportsSent() const {
  std::lock_guard guard(mutex_);
  return reports_sent_;
}

void SimRfNetwork::SetAnswerDelay(uint32_t ms) {
  std::lock_guard guard(mutex_);
  answer_delay_ms_ = ms;
}

std::vector<SimRfPacket> SimRfNetwork::Received() const {
  std::lock_guard guard(mutex_);
  return received_;
}

// `count` is the total since the network was attached, not the number of new packets, so the call
// returns at once when that many are already there. False means the time ran out. Don't call it
// holding the modem's lock: Handle runs under that lock, so no packet could arrive during the
// wait.
bool SimRfNetwork::WaitReceived(std::size_t count, uint32_t ms) const {
  std::unique_lock guard(mutex_);
  return received_changed_.wait_for(guard, std::chrono::milliseconds(ms),
                                    [&] { return received_.size() >= count; });
}

// Runs under the modem's lock (the data-request handler).
void SimRfNetwork::Handle(SimCall& call) {
  const auto p = call.request.payload;
  const auto request = ParseDataRequest(p, call.state.generation);
  if (!request || request->port != kRfPort) return;
  const uint8_t addressing = request->addressing;
  // Any other addressing leaves 0 here: the packet is still recorded, but it can only match a
  // remote whose plcNode is 0.
  const uint16_t destination = addressing == kAddrUnicast ? le::Get16(request->destination, 0) : 0;

  SimRfPacket packet;
  packet.destination = destination;
  packet.addressing = addressing;
  // The mask keeps the TTL flag in bit 7 out of the priority: 0x82 gives 2.
  packet.priority = p[1] & 0x03;
  packet.service = p[2];
  packet.hops = p[3];
  packet.gain = p[4];
  packet.data.assign(request->data.begin(), request->data.end());
  std::vector<uint8_t> answer;
  uint32_t delayMs = 1;
  {
    std::lock_guard guard(mutex_);
    delayMs = answer_delay_ms_;
    const auto& d = packet.data;
    // A command is exactly three bytes, so it can't be confused with an acknowledgement, which has
    // eight or more.
    if (d.size() == 3 && d[1] == kRfCommandMarker) {
      for (SimRfRemote& r : remotes_) {
        if (r.plcNode != destination || r.linkId != d[0]) continue;
        // Poll, or an unknown command byte, changes nothing and is still answered. The answer is
        // built after the change, so Clear Counter on a remote at 7 answers 0.
        if (d[2] == kCmdClearCounter) r.value = 0;
        if (d[2] == kCmdStartPeriodic) r.periodic = true;
        if (d[2] == kCmdStopPeriodic) r.periodic = false;
        answer = ResponsePayload(r);
        break;
      }
    } else if (d.size() >= kReportSize && d[1] == kRfAck) {
      // The acknowledgement of a valid report: the report back with byte 1 = 5.
      for (SimRfRemote& r : remotes_) {
        const auto report = ReportPayload(kRfValid, r.linkId, r.serial);
        // Kind, link id and serial number must all match; bytes 0 and 1 are left out of the
        // comparison, and so is anything after byte 7. An acknowledgement of an invalid report
        // (kind 1) therefore marks no remote.
        if (r.plcNode == destination && std::equal(report.begin() + 2, report.end(), d.begin() + 2)) {
          r.acknowledged = true;
        }
      }
    }
    // Every port-2 packet is kept, whether or not a remote matched. The move has to come last,
    // since `d` refers to the packet's data.
    received_.push_back(std::move(packet));
  }
  received_changed_.notify_all();
  // Empty when the packet was no command or named no listed remote; the host then gets no response
  // on port 2.
  if (!answer.empty()) {
    call.Emit(hostframe::kClassIndication, kRxIndicationType, kRxIndicationOp,
              Indication(destination, kRfPort, std::move(answer), call.state), delayMs);
  }
}

std::shared_ptr<SimRfNetwork> AttachRfNetwork(SimModem& modem) {
  const uint8_t command = hostframe::CommandByte(kDataType, kDataOp);
  // Makes sure there is a handler to chain to, as calling an empty one would throw.
  if (!modem.GetHandler(command)) RegisterDataHandlers(modem);
  // Fetched before SetHandler replaces it below. A data-request handler installed later without
  // chaining in the same way would cut the remotes off.
  SimHandler below = modem.GetHandler(command);
  auto network = std::make_shared<SimRfNetwork>();
  network->modem_ = &modem;
  modem.SetHandler(command, [network, below](SimCall& call) {
    // The earlier handler runs first and its reply is returned unchanged; the remotes only add
    // indications of their own.
    SimReply reply = below(call);
    network->Handle(call);
    return reply;
  });
  return network;
}

}  // namespace sim
