// Remote nodes behind the simulated modem. Each node has its own state
// (parameter tables, versions) and answers the host frames that reach it as
// port-1 data packets; answers and agent reports come back to the host as
// received-packet indications (type 3 op 8) on port 1.
//
// The network takes over the modem's data requests (type 3 op 0): every
// request is taken and accepted. One addressed to every node, to a node of
// the network or to the modem's own node id (table 2 word 82) is
// acknowledged: a successful result report follows. One addressed by id or
// serial number to any other node is not: nobody on the line answers it, and
// the result report says "no acknowledge" (failure, code 2), as a real
// network's would.
// When the request goes to port 1 and its data are a whole 0xCA or 0xCB
// frame, the addressed node (by node id, addressing 1, or by its 16-byte
// serial number, addressing 2 or 4) handles it.
//
// Data request (payload, see link/payload.h): 9 header bytes (byte 0
// addressing in bits 0..2 and end-to-end in bit 5, byte 1 bit 7 TTL field,
// bytes 5-6 session id, byte 7 bit 0 encrypted, byte 8 port), the
// destination (2 or 16 bytes), the TTL (4), the modulation field (7, on
// every generation but Kavel), the end-to-end field (5), then the data.
//
// Answers from a node: a response frame (class 1) with the request's start
// and command byte, the status and the data. A node addressed by id answers
// in the plain layout (service 10, source and originator = its id); one
// addressed by serial number answers in the inter-network layout (service
// 16) with its serial number, or, when its state says so, in the
// serial-present layout (service 10, source = its id, originator 0). Each
// comes in the form of the local modem's generation (EncodeReceived, sim_rx.h).
//
// Built-in handlers of every node:
//   0xCA 2/1, 2/2, 2/3   parameters: write, read, commit (the node's tables)
//   0xCA 2/5             versions: 1; the node's 17 version bytes
//   0xCA 2/13            clear counters: 1
//   0xCA 2/4, 2/8, 2/9   remote download erase, finalize, swap: 1
//   0xCA 2/6             chunk write: 1 and the chunk number, only when
//                        acknowledged (request byte 2 non-zero)
//   0xCA 2/7             chunk map: 1 and 16 bytes 0xFF
//   0xCA 2/10            silent
//   0xCA 0/16            CCP: 0x20-0x22 -> 1; 0x23 -> 1, head 2 bytes and
//                        the database; 0x24 -> 1, power, rate, u16 sent
//   0xCB 0/1, 0/2, 0/3   agent parent requests: the node's first status
//                        (2); the agent state becomes 1, 2 or 3; a report
//                        (status 1, one byte 1 per son) follows when the
//                        node sends reports
//   0xCB 0/4             agent state: status = state, 5 counter bytes (with
//                        idleOnceReported: 0 once the last report is due)
//   0xCB 0/5             abort: 1, state 0
// Anything else is answered with status 0.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "sim/simmodem.h"

namespace sim {

// What a node does instead of its normal answer; the host's view follows.
enum class RemoteFault : uint8_t {
  None,             // the normal answer
  Silent,           // no answer -> the remote command times out
  OtherNode,        // the answer claims to come from id + 1 and a serial number whose
                    // first byte differs -> not taken; time-out
  BadInnerSum,      // the inner frame's sum is off by one -> ignored; time-out
  CutFrame,         // the inner frame loses its last two bytes (L claims more) -> ignored
  WrongCommand,     // the answer carries op + 1 -> not taken; time-out
  ShortReply,       // the answer keeps its status but only shortKeep of its data bytes (always
                    // fewer than it holds; an answer without data goes out whole) -> taken,
                    // and the command that asked for the data fails
  Duplicated,       // the answer goes out twice, the copy duplicateDelayMs after it -> the first
                    // is taken; the copy answers nothing (dropped as stale)
};

inline constexpr RemoteFault kAllRemoteFaults[] = {
    RemoteFault::Silent,   RemoteFault::OtherNode,    RemoteFault::BadInnerSum,
    RemoteFault::CutFrame, RemoteFault::WrongCommand, RemoteFault::ShortReply,
    RemoteFault::Duplicated,
};

// The modem's serial number (table 5) as the line addresses it.
std::array<uint8_t, 16> SerialNumberOf(const SimState& modem);

// One frame a node received.
struct RemoteRequest {
  uint8_t start;
  uint8_t command;
  std::vector<uint8_t> payload;
};

// A node's state; handlers change it under the network's lock. The attached
// modem itself may be a node of the network (SimRemoteNetwork::AddAttachedNode):
// its `modem` is then the modem's own state, which only the modem's lock
// guards (every handler holds it; elsewhere take it with SimModem::WithState
// before the network's lock), and its serial number is the modem's table 5.
struct RemoteNodeState {
  RemoteNodeState(uint16_t nodeId, const std::array<uint8_t, 16>& serialNumber,
                  Generation generation)
      : id(nodeId), serial(serialNumber), own(std::in_place, SimOptions{generation, 0, 6, 0}), modem(*own) {}
  RemoteNodeState(uint16_t nodeId, SimState& attachedModem)
      : id(nodeId), serial{}, modem(attachedModem), attached(true) {}
  // A copy's `modem` would name the original's own state.
  RemoteNodeState(const RemoteNodeState&) = delete;
  RemoteNodeState& operator=(const RemoteNodeState&) = delete;

  uint16_t id;
  std::array<uint8_t, 16> serial;  // as the host addresses it (byte 0 first); unused when attached
  std::optional<SimState> own;     // a remote node's own state
  SimState& modem;                 // tables and versions: its own, or the attached modem's
  const bool attached = false;
  uint8_t agentFirstStatus = 2;    // first reply to a parent request
  uint8_t agentState = 0;          // 0 idle, 1 erasing, 2 uploading, 3 swapping
  bool sendReports = true;         // agent reports after parent requests
  // The agent state goes back to 0 (idle) once the report of its last parent
  // request is due, whether it goes out or not (sendReports, a handler that
  // sends none): the agent has done what it was asked. Off: the state stays.
  bool idleOnceReported = false;
  std::chrono::steady_clock::time_point reportDueAt{};  // the latest report due
  uint32_t reportDelayMs = 5;
  uint32_t answerDelayMs = 1;
  // When the last answer goes out: a node answers in order, so an answer
  // made late holds back those behind it.
  std::chrono::steady_clock::time_point lastAnswerDue{};
  // Not 0: the next answer goes this late (ms) and holds back none behind
  // it: they overtake it (a relay or a resend that lets answers pass).
  uint32_t overtakenDelayMs = 0;
  // Reached by serial number: answer in the serial-present layout (service
  // 10, the serial number, originator 0) instead of the inter-network one.
  bool serialPresentAnswers = false;
  RemoteFault fault = RemoteFault::None;
  std::optional<uint8_t> faultCommand;  // the fault hits only answers to this command byte
                                        // (every answer when empty)
  uint32_t shortKeep = 0;               // ShortReply: data bytes the answer keeps
  uint32_t duplicateDelayMs = 0;        // Duplicated: how long after the answer its copy goes
  // Duplicated: the copy goes as the node's next request reaches it instead,
  // whatever the time between them (a copy that comes after the next request
  // went out, on any machine).
  bool copyWithNextRequest = false;
  std::optional<std::vector<uint8_t>> heldCopy;  // the copy held for the next request
  std::vector<uint8_t> ccpDb = {0x10, 0x20, 0x30};
  uint32_t counterClears = 0;
  std::vector<RemoteRequest> received;
};

// A handler's view of one frame.
struct RemoteCall {
  RemoteNodeState& node;
  const RemoteRequest& request;
  std::vector<uint8_t> reportData;  // set: an agent report follows (status 1, these data)
  bool report = false;
  // Another node of the network by id (nullptr when there is none), for an
  // agent that serves its sons; valid during the call (the lock is held).
  std::function<RemoteNodeState*(uint16_t id)> nodeById;
};
using RemoteHandler = std::function<SimReply(RemoteCall& call)>;

class SimRemoteNetwork {
 public:
  // Adds a node (or replaces one with the same id).
  void AddNode(uint16_t id, const std::array<uint8_t, 16>& serial,
               Generation generation = Generation::Kavel);
  // Adds the attached modem itself as node `id` (or replaces one with that
  // id): it answers from the modem's own tables and versions, and is
  // addressed by the modem's serial number (table 5), so that the modem is
  // one modem whether the host reaches it through the line or directly.
  void AddAttachedNode(uint16_t id);
  // A node's serial number: its own, or the attached modem's table 5 (read
  // under the modem's lock).
  std::array<uint8_t, 16> SerialNumber(const RemoteNodeState& node) const;
  // Runs `fn` on a node's state under the network's lock; false when the
  // node does not exist. `fn` reaches the attached modem's `modem` only
  // while the caller holds the modem's lock (a handler, or inside
  // SimModem::WithState).
  bool WithNode(uint16_t id, const std::function<void(RemoteNodeState&)>& fn);
  // Replaces the handler of (start, command) for every node.
  void SetHandler(uint8_t start, uint8_t command, RemoteHandler handler);
  // Frames node `id` received, in order.
  std::vector<RemoteRequest> Received(uint16_t id);
  // Every data request the modem received, as its payload.
  std::vector<std::vector<uint8_t>> DataRequests() const;

  // A port-1 packet from node `id` on its own, carrying `payload` as it is
  // (a frame, or anything else), in the plain layout or, with `bySerial`,
  // the inter-network layout.
  void SendPacket(uint16_t id, std::span<const uint8_t> payload, bool bySerial,
                  uint32_t delayMs = 0);
  // A whole response frame from node `id` on its own.
  void SendFrame(uint16_t id, uint8_t start, uint8_t command, uint8_t status,
                 std::span<const uint8_t> data, bool bySerial, uint32_t delayMs = 0);

  static std::vector<uint8_t> BuildFrame(uint8_t start, uint8_t frameClass, uint8_t command,
                                         std::span<const uint8_t> payload);

 private:
  friend std::shared_ptr<SimRemoteNetwork> AttachRemoteNetwork(SimModem& modem);
  void Handle(SimCall& call);
  // Whether the request's destination answers on the line (see above).
  bool Acknowledges(SimCall& call);
  RemoteNodeState* FindNode(uint8_t addressing, std::span<const uint8_t> destination);
  // Under the modem's lock (`state` is the local modem's).
  std::vector<uint8_t> Indication(const SimState& state, const RemoteNodeState& node, std::vector<uint8_t> payload,
                                  bool bySerial, bool otherNode) const;
  SimReply Dispatch(RemoteCall& call);

  mutable std::mutex mutex_;
  SimModem* modem_ = nullptr;
  std::map<uint16_t, std::unique_ptr<RemoteNodeState>> nodes_;
  std::map<uint16_t, RemoteHandler> handlers_;  // key: start << 8 | command
  std::vector<std::vector<uint8_t>> requests_;
};

// Installs the remote network in `modem` (it answers the data requests from
// now on) and returns it; it lives as long as the modem or the pointer.
std::shared_ptr<SimRemoteNetwork> AttachRemoteNetwork(SimModem& modem);

}  // namespace sim
