// Remote nodes behind the simulated modem; see sim_remote.h.
#include "link/lebytes.h"
#include "sim/sim_remote.h"

#include <algorithm>

#include "link/hostframe.h"
#include "sim/sim_data.h"
#include "sim/sim_rx.h"

namespace sim {

namespace {

constexpr uint8_t kCaStart = 0xCA;
constexpr uint8_t kCbStart = 0xCB;
constexpr uint8_t kRemotePort = 1;
constexpr uint8_t kDataType = 3;
constexpr uint8_t kDataOp = 0;
constexpr uint8_t kReplyMarker = 1;
constexpr uint8_t kNoAcknowledge = 2;  // result report failure code
constexpr uint8_t kAddressById = 1;    // data request addressing

// Data request layout.
constexpr std::size_t kHeaderSize = 9;
// Read only after the payload is known to hold the 9 header bytes.
constexpr std::size_t kSessionIdAt = 5;

// Received-packet layout of the answers.
constexpr uint8_t kServiceAcknowledged = 10;
constexpr uint8_t kServiceInterNetUnicast = 16;
constexpr uint16_t kLocalNodeId = 1;

// Start byte high, command low: 0xCB with command 2 gives 0xCB02, so the two frame families cannot
// collide.
constexpr int Key(uint8_t start, uint8_t command) { return (start << 8) | command; }

// The whole frame at the start of `data`, or an empty span.
std::span<const uint8_t> WholeFrame(std::span<const uint8_t> data) {
  // Six bytes is the smallest frame: start, u16 length, class, command, sum. The length counts
  // class, command and payload, hence at least 2, and the whole frame is length + 4 bytes.
  if (data.size() < 6 || (data[0] != kCaStart && data[0] != kCbStart)) return {};
  const uint16_t l = le::Get16(data, 1);
  if (l < 2 || l + 4u > data.size()) return {};
  // The sum covers the bytes from the length field to the last payload byte. With length 2 it adds
  // bytes 1 to 4 and is compared with byte 5. Bytes after the frame are ignored.
  if (hostframe::Sum8(l + 2u, data.data() + 1) != data[l + 3u]) return {};
  return data.first(l + 4u);
}

// The built-in answers of a node (see the table in sim_remote.h).
SimReply BuiltIn(RemoteCall& call) {
  RemoteNodeState& node = call.node;
  const RemoteRequest& r = call.request;
  const auto p = std::span<const uint8_t>(r.payload);
  // The top three bits are the type and the low five the op: 0x42 is type 2, op 2.
  const uint8_t type = r.command >> 5;
  const uint8_t op = r.command & 31;
  if (r.start == kCbStart) {
    if (type != 0) return SimReply::Status(0);
    switch (op) {
      case 1:
      case 2:
      case 3: {
        // Kept as the running step, which op 4 returns as its status until op 5 or the idle rule
        // in Handle clears it.
        node.agentState = op;
        // Bytes before the son ids. An op 2 payload of 16 bytes leaves (16 - 10) / 2 = 3 sons.
        const std::size_t fixed = op == 1 ? 6 : op == 2 ? 10 : 6;
        const std::size_t sons = p.size() > fixed ? (p.size() - fixed) / 2 : 0;
        if (node.sendReports) {
          call.report = true;
          // One success byte per son, and one even when the request names no son. Handle sends
          // them later as a separate report.
          call.reportData.assign(std::max<std::size_t>(sons, 1), 1);
        }
        return SimReply::Status(node.agentFirstStatus);
      }
      case 4:
        return SimReply{true, node.agentState, {0, 0, 0, 0, 0}};
      case 5:
        node.agentState = 0;
        return SimReply::Status(1);
      default:
        return SimReply::Status(0);
    }
  }
  if (type == 2) {
    ParamTables& tables = node.modem.tables;
    switch (op) {
      case 1:
        if (p.size() < 4) return SimReply::Status(0);
        return SimReply::Status(tables.Write(p[0], le::Get16(p, 1), p.subspan(3)) ? 1 : 0);
      case 2: {
        SimReply reply = SimReply::Status(1);
        // `reply` already says 1 while Read fills it, so a refused read returns a fresh reply
        // without its data.
        if (p.size() != 5 || !tables.Read(p[0], le::Get16(p, 1), le::Get16(p, 3), reply.data)) {
          return SimReply::Status(0);
        }
        return reply;
      }
      case 3:
        if (p.empty()) return SimReply::Status(0);
        ++node.modem.commits;
        node.modem.lastCommit = p[0];
        return SimReply::Status(1);
      case 5:
        return SimReply{true, 1,
                        std::vector<uint8_t>(std::begin(node.modem.versions),
                                             std::end(node.modem.versions))};
      case 13:
        ++node.counterClears;
        return SimReply::Status(1);
      // Accepted without changing the node.
      case 4:
      case 8:
      case 9:
        return SimReply::Status(1);
      case 6:
        if (p.size() < 4) return SimReply::Status(0);
        // Byte 2 asks for an answer; without it the write gets no reply. With it, the two
        // chunk-number bytes are echoed.
        if (p[2] == 0) return SimReply::Silent();
        return SimReply{true, 1, {p[0], p[1]}};
      case 7:
        // Sets all 128 bits whatever range was asked, so the map reports no gap.
        return SimReply{true, 1, std::vector<uint8_t>(16, 0xFF)};
      case 10:
        return SimReply::Silent();
      default:
        return SimReply::Status(0);
    }
  }
  if (type == 0 && op == 16 && !p.empty()) {
    switch (p[0]) {
      case 0x20:
      case 0x21:
      case 0x22:
        return SimReply::Status(1);
      case 0x23: {
        SimReply reply{true, 1, {0x34, 0x12}};
        reply.data.insert(reply.data.end(), node.ccpDb.begin(), node.ccpDb.end());
        return reply;
      }
      case 0x24:
        return SimReply{true, 1, {7, 31, 0x2C, 0x01}};
      // An unknown selector ends at the status 0 below.
      default:
        break;
    }
  }
  return SimReply::Status(0);
}

}  // namespace

// The buffer starts with spare room and is then cut to the length Encode returns.
std::vector<uint8_t> SimRemoteNetwork::BuildFrame(uint8_t start, uint8_t frameClass,
                                                  uint8_t command,
                                                  std::span<const uint8_t> payload) {
  std::vector<uint8_t> frame(payload.size() + 4 + hostframe::kHeaderSize);
  frame.resize(hostframe::Encode(start, frameClass, command, payload, frame.data(), frame.size()));
  return frame;
}

// Adding an id again replaces the node, and its recorded requests go with the old one.
void SimRemoteNetwork::AddNode(uint16_t id, const std::array<uint8_t, 16>& serial,
                               Generation generation) {
  std::lock_guard guard(mutex_);
  nodes_[id] = std::make_unique<RemoteNodeState>(id, serial, generation);
}

// The node works on the modem's own state instead of a copy, so its tables and versions are the
// modem's. Does nothing until AttachRemoteNetwork has set `modem_`. The modem's lock is released
// before `mutex_` is taken.
void SimRemoteNetwork::AddAttachedNode(uint16_t id) {
  if (modem_ == nullptr) return;
  SimState* attached = modem_->WithState([](SimState& s) { return &s; });
  std::lock_guard guard(mutex_);
  nodes_[id] = std::make_unique<RemoteNodeState>(id, *attached);
}

// A table shorter than 16 bytes leaves zeros at the end, and a longer one is cut.
std::array<uint8_t, 16> SerialNumberOf(const SimState& modem) {
  std::array<uint8_t, 16> serial{};
  const std::vector<uint8_t> table5 = modem.tables.Serial();
  std::copy_n(table5.begin(), std::min(table5.size(), serial.size()), serial.begin());
  return serial;
}

// The attached node's serial is read from the modem's tables at each call, so a changed table
// counts at once. That read needs the modem's lock.
std::array<uint8_t, 16> SimRemoteNetwork::SerialNumber(const RemoteNodeState& node) const {
  return node.attached ? SerialNumberOf(node.modem) : node.serial;
}

// `fn` runs with `mutex_` held, so it must not call a method of this class that locks it again.
// For an unknown id `fn` is not run and the result is false.
bool SimRemoteNetwork::WithNode(uint16_t id, const std::function<void(RemoteNodeState&)>& fn) {
  std::lock_guard guard(mutex_);
  const auto it = nodes_.find(id);
  if (it == nodes_.end()) return false;
  fn(*it->second);
  return true;
}

// Replaces the built-in answer to this start byte and command for all nodes. The handler is called
// with the modem's lock and `mutex_` held, so it reaches other nodes through the lookup in its
// RemoteCall, not through the locking methods.
void SimRemoteNetwork::SetHandler(uint8_t start, uint8_t command, RemoteHandler handler) {
  std::lock_guard guard(mutex_);
  handlers_[Key(start, command)] = std::move(handler);
}

std::vector<RemoteRequest> SimRemoteNetwork::Received(uint16_t id) {
  std::lock_guard guard(mutex_);
  const auto it = nodes_.find(id);
  return it == nodes_.end() ? std::vector<RemoteRequest>{} : it->second->received;
}

std::vector<std::vector<uint8_t>> SimRemoteNetwork::DataRequests() const {
  std::lock_guard guard(mutex_);
  return requests_;
}

// Wraps a node's answer as a packet received by node 1. The caller holds `mutex_` and the modem's
// lock, because the serial may come from the modem's tables.
std::vector<uint8_t> SimRemoteNetwork::Indication(const SimState& state, const RemoteNodeState& node,
                                                  std::vector<uint8_t> payload, bool bySerial,
                                                  bool otherNode) const {
  SimRxPacket packet;
  packet.port = kRemotePort;
  packet.payload = std::move(payload);
  packet.destination = kLocalNodeId;
  packet.finalDestination = kLocalNodeId;
  if (bySerial) {
    const std::array<uint8_t, 16> serial = SerialNumber(node);
    std::copy(serial.begin(), serial.end(), packet.serial);
    // Flipping the bits of one byte makes the serial differ from the node's own.
    if (otherNode) packet.serial[0] ^= 0xFF;
    if (node.serialPresentAnswers) {
      packet.service = kServiceAcknowledged;
      packet.serialAddressed = true;
      // The other-node case uses the next id: an answer from node 5 claims to come from 6.
      packet.source = static_cast<uint16_t>(node.id + (otherNode ? 1 : 0));
      packet.originator = 0;
    } else {
      packet.service = kServiceInterNetUnicast;
    }
  } else {
    packet.service = kServiceAcknowledged;
    packet.source = packet.originator = static_cast<uint16_t>(node.id + (otherNode ? 1 : 0));
  }
  return EncodeReceived(std::move(packet), state);
}

void SimRemoteNetwork::SendPacket(uint16_t id, std::span<const uint8_t> payload, bool bySerial,
                                  uint32_t delayMs) {
  if (modem_ == nullptr) return;
  // The modem's lock first (the attached modem's serial number), as under
  // the handlers.
  std::vector<uint8_t> indication;
  const bool found = modem_->WithState([&](SimState& state) {
    std::lock_guard guard(mutex_);
    const auto it = nodes_.find(id);
    if (it == nodes_.end()) return false;
    indication = Indication(state, *it->second, {payload.begin(), payload.end()}, bySerial, false);
    return true;
  });
  if (!found) return;
  // The packet is complete here, so it is sent after both locks are released.
  modem_->SendFrame(hostframe::kClassIndication, kRxIndicationType, kRxIndicationOp, indication, delayMs);
}

// Puts the status before the data, as the answers in Handle do, and sends the result as a response
// frame.
void SimRemoteNetwork::SendFrame(uint16_t id, uint8_t start, uint8_t command, uint8_t status,
                                 std::span<const uint8_t> data, bool bySerial, uint32_t delayMs) {
  std::vector<uint8_t> payload{status};
  payload.insert(payload.end(), data.begin(), data.end());
  SendPacket(id, BuildFrame(start, hostframe::kClassResponse, command, payload), bySerial, delayMs);
}

// Addressing 1 takes a 2-byte id, 2 and 4 take a 16-byte serial; another kind or length finds
// nothing. The caller holds `mutex_`, and the returned pointer is good only while it does.
RemoteNodeState* SimRemoteNetwork::FindNode(uint8_t addressing,
                                            std::span<const uint8_t> destination) {
  for (auto& [id, node] : nodes_) {
    if (addressing == 1 && destination.size() == 2 && le::Get16(destination, 0) == id) {
      return node.get();
    }
    if ((addressing == 2 || addressing == 4) && destination.size() == 16 &&
        std::ranges::equal(destination, SerialNumber(*node))) {
      return node.get();
    }
  }
  return nullptr;
}

// A handler set for the command takes the place of the built-in answer; the two are not combined.
SimReply SimRemoteNetwork::Dispatch(RemoteCall& call) {
  const auto it = handlers_.find(Key(call.request.start, call.request.command));
  return it != handlers_.end() ? it->second(call) : BuiltIn(call);
}

// Runs under the modem's lock (the data-request handler).
bool SimRemoteNetwork::Acknowledges(SimCall& call) {
  const auto request = ParseDataRequest(call.request.payload, call.state.generation);
  if (!request) return true;  // too short to name a node: answered as before
  const uint8_t addressing = request->addressing;
  const auto destination = request->destination;
  const bool byId = addressing == kAddressById && destination.size() == 2;
  const bool bySerial = (addressing == 2 || addressing == 4) && destination.size() == 16;
  if (!byId && !bySerial) return true;  // to every node
  // The modem's own id counts as reached even when no node was added for it.
  if (byId && le::Get16(destination, 0) == call.state.tables.Get(kAddressTable, kNodeIdIndex)) return true;
  std::lock_guard guard(mutex_);
  return FindNode(addressing, destination) != nullptr;
}

// Runs under the modem's lock (the data-request handler).
void SimRemoteNetwork::Handle(SimCall& call) {
  const auto p = call.request.payload;
  std::lock_guard guard(mutex_);
  // Recorded before the checks, so DataRequests also lists requests that reach no node.
  requests_.emplace_back(p.begin(), p.end());

  const auto request = ParseDataRequest(p, call.state.generation);
  if (!request || request->port != kRemotePort) return;
  const uint8_t addressing = request->addressing;
  const auto destination = request->destination;
  const auto frame = WholeFrame(request->data);
  if (frame.empty()) return;
  RemoteNodeState* node = FindNode(addressing, destination);
  if (node == nullptr) return;
  const bool bySerial = addressing != 1;

  // The payload lies between the command (byte 4) and the closing sum.
  node->received.push_back({frame[0], frame[4], {frame.begin() + 5, frame.end() - 1}});
  // The lookup takes no lock because `mutex_` is already held here; locking it again would
  // deadlock.
  RemoteCall remote{*node, node->received.back(), {}, false, [this](uint16_t id) -> RemoteNodeState* {
                       const auto it = nodes_.find(id);
                       return it == nodes_.end() ? nullptr : it->second.get();
                     }};
  const auto now = std::chrono::steady_clock::now();
  // A copy kept from an earlier answer goes out now, ahead of the answer to this request.
  if (node->heldCopy) {
    call.EmitAt(hostframe::kClassIndication, kRxIndicationType, kRxIndicationOp, std::move(*node->heldCopy), now);
    node->heldCopy.reset();
  }
  // Cleared before Dispatch, so a status query arriving once the report is due already sees the
  // idle state.
  if (node->idleOnceReported && node->agentState != 0 && now >= node->reportDueAt) node->agentState = 0;
  const SimReply reply = Dispatch(remote);
  const uint8_t start = frame[0];
  const uint8_t agentOp = remote.request.command & 31;
  if (start == kCbStart && remote.request.command >> 5 == 0 && agentOp >= 1 && agentOp <= 3) {
    // Delays of 100 and 400 ms make the report due 500 ms from now. Taking the maximum keeps a
    // later time set by an earlier step.
    node->reportDueAt = std::max(node->reportDueAt,
                                 now + std::chrono::milliseconds(node->answerDelayMs + node->reportDelayMs));
  }

  // Without a fault command the fault hits every command, otherwise just the one named.
  const RemoteFault fault =
      !node->faultCommand || *node->faultCommand == remote.request.command ? node->fault : RemoteFault::None;
  // The handler has already run, so a silent node keeps the changes the request made, and its
  // report is still sent.
  if (reply.send && fault != RemoteFault::Silent) {
    std::vector<uint8_t> payload{reply.status};
    std::size_t data = reply.data.size();
    // Drops at least one byte: with 17 data bytes, a keep of 4 leaves 4 and a keep of 20 leaves
    // 16. A reply without data stays whole.
    if (fault == RemoteFault::ShortReply && data > 0) data = std::min<std::size_t>(node->shortKeep, data - 1);
    payload.insert(payload.end(), reply.data.begin(), reply.data.begin() + static_cast<std::ptrdiff_t>(data));
    uint8_t command = remote.request.command;
    if (fault == RemoteFault::WrongCommand) {
      // Moves to the next op within the same type: 0x42 becomes 0x43 and 0x5F wraps to 0x40. The
      // frame is built afterwards, so its sum matches the changed command.
      command = static_cast<uint8_t>((command & 0xE0) | ((command + 1) & 0x1F));
    }
    std::vector<uint8_t> answer = BuildFrame(start, hostframe::kClassResponse, command, payload);
    // The last byte is the sum, so the rest of the frame stays intact.
    if (fault == RemoteFault::BadInnerSum) answer.back() = static_cast<uint8_t>(answer.back() + 1);
    // Takes off the sum and the last payload byte while the length field still counts them.
    if (fault == RemoteFault::CutFrame) answer.resize(answer.size() - 2);
    std::vector<uint8_t> indication =
        Indication(call.state, *node, std::move(answer), bySerial, fault == RemoteFault::OtherNode);
    // In order behind the node's earlier answers, unless overtaken.
    auto due = std::max(now + std::chrono::milliseconds(node->answerDelayMs), node->lastAnswerDue);
    // Applies to one answer. `lastAnswerDue` is not moved, so later answers may arrive before this
    // one.
    if (node->overtakenDelayMs != 0) {
      due = now + std::chrono::milliseconds(node->overtakenDelayMs);
      node->overtakenDelayMs = 0;
    } else {
      node->lastAnswerDue = due;
    }
    // Held until the node's next request instead of being sent after a delay.
    if (fault == RemoteFault::Duplicated && node->copyWithNextRequest) {
      node->heldCopy = indication;
    } else if (fault == RemoteFault::Duplicated) {
      call.EmitAt(hostframe::kClassIndication, kRxIndicationType, kRxIndicationOp, indication,
                  due + std::chrono::milliseconds(node->duplicateDelayMs));
    }
    // Comes after the duplicate cases because the move empties `indication`.
    call.EmitAt(hostframe::kClassIndication, kRxIndicationType, kRxIndicationOp, std::move(indication), due);
  }
  // The report carries status 1 and the result bytes. The node's fault does not alter it.
  if (remote.report) {
    std::vector<uint8_t> payload{1};
    payload.insert(payload.end(), remote.reportData.begin(), remote.reportData.end());
    call.Emit(hostframe::kClassIndication, kRxIndicationType, kRxIndicationOp,
              Indication(call.state, *node,
                         BuildFrame(kCbStart, hostframe::kClassResponse, remote.request.command, payload), bySerial,
                         false),
              node->answerDelayMs + node->reportDelayMs);
  }
}

// The handler shares ownership of the network, which therefore lives while the handler does. The
// network keeps a plain pointer to the modem, so the modem must outlive its use. An earlier
// data-request handler is replaced, not chained.
std::shared_ptr<SimRemoteNetwork> AttachRemoteNetwork(SimModem& modem) {
  auto network = std::make_shared<SimRemoteNetwork>();
  network->modem_ = &modem;
  modem.SetHandler(hostframe::CommandByte(kDataType, kDataOp), [network](SimCall& call) {
    const auto p = call.request.payload;
    if (p.size() < kHeaderSize) return SimReply::Status(0);
    const uint16_t sessionId = le::Get16(p, kSessionIdAt);
    SimReply reply;
    reply.status = 1;
    reply.data = {kReplyMarker, 0};
    le::Append16(reply.data, sessionId);
    const bool acknowledged = network->Acknowledges(call);
    // The result repeats the session id of the reply, so the two can be matched. It is emitted
    // before Handle queues the node's answer.
    call.Emit(hostframe::kClassResponse, kDataType, kDataOp,
              DataResultPayload(acknowledged, acknowledged ? 0 : kNoAcknowledge, false, 1, sessionId));
    network->Handle(call);
    return reply;
  });
  return network;
}

}  // namespace sim
