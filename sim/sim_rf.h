// RF remotes behind PLC nodes of the simulated network. A PLC node reports
// the remotes it hears to the host in data packets on port 2, and passes the
// host's commands on to a remote, whose answer it sends back on port 2.
//
// Port-2 payloads (byte k is payload byte k):
//   report          PLC node -> host   0: 0; 1: 4; 2: kind (0 valid, 1 invalid);
//                                      3: link id; 4, 5: high 16 bits of the
//                                      serial number, low byte first; 6, 7: low
//                                      16 bits, low byte first
//   acknowledgement host -> PLC node   the report with byte 1 = 5
//   command         host -> PLC node   0: link id; 1: 2; 2: command (0 Poll,
//                                      1 Clear Counter, 2 Start Periodic,
//                                      3 Stop Periodic)
//   response        PLC node -> host   0: link id; 1: 2; 2, 3: value, high byte first
//
// The network takes over the modem's data requests (type 3 op 0) on top of
// the handler installed before it (the data service or the remote network;
// the built-in data family when there is none): that handler still answers
// every request, and the port-2 packets are also handed to the remotes.
// Every command to a listed remote is answered with its value; Clear Counter
// sets the value to 0 first. Packets from a PLC node arrive in the plain
// layout (service 10, source = originator = the PLC node, destination 1),
// in the form of the modem's generation (EncodeReceived, sim_rx.h).
//
// The PLC nodes speak unasked in rounds (Round, which the owner calls on
// its own clock): a PLC node reports each of its remotes as valid until the
// host acknowledges that report, and a remote in periodic mode (Start
// Periodic) counts one and sends its value, until Stop Periodic.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "sim/simmodem.h"

namespace sim {

inline constexpr uint8_t kRfPort = 2;
inline constexpr uint8_t kRfReport = 4;
inline constexpr uint8_t kRfAck = 5;
inline constexpr uint8_t kRfCommandMarker = 2;

struct SimRfRemote {
  uint16_t plcNode = 0;
  uint8_t linkId = 0;
  uint32_t serial = 0;
  uint16_t value = 0;      // answered to every command
  bool periodic = false;   // Start / Stop Periodic
  bool acknowledged = false;  // the host acknowledged its report: no more reports
};

// A port-2 packet the host sent through the modem.
struct SimRfPacket {
  uint16_t destination = 0;  // node id (addressing 1), else 0
  uint8_t addressing = 0;
  uint8_t priority = 0;
  uint8_t service = 0;
  uint8_t hops = 0;
  uint8_t gain = 0;
  std::vector<uint8_t> data;
};

class SimRfNetwork {
 public:
  // Adds a remote (or replaces the one with the same PLC node and link id).
  void AddRemote(const SimRfRemote& remote);
  bool GetRemote(uint16_t plcNode, uint8_t linkId, SimRfRemote& out) const;

  // The 8-byte report payload.
  static std::vector<uint8_t> ReportPayload(uint8_t kind, uint8_t linkId, uint32_t serial);
  // PLC node `plcNode` sends `payload` to the host on `port` (a report, a
  // response, or anything else), after `delayMs`.
  void SendPayload(uint16_t plcNode, uint8_t port, std::vector<uint8_t> payload, uint32_t delayMs = 0);
  void SendReport(uint16_t plcNode, uint8_t kind, uint8_t linkId, uint32_t serial) {
    SendPayload(plcNode, kRfPort, ReportPayload(kind, linkId, serial));
  }

  // One round of the PLC nodes' own packets: a report of each remote not yet
  // acknowledged, the value of each remote in periodic mode.
  void Round();
  // The reports the rounds have sent so far.
  uint32_t ReportsSent() const;

  // How long after a command its remote's answer goes out (ms; 1 until set).
  void SetAnswerDelay(uint32_t ms);

  // Port-2 packets the host sent, in order.
  std::vector<SimRfPacket> Received() const;
  // Waits up to `ms` until at least `count` packets have come.
  bool WaitReceived(std::size_t count, uint32_t ms) const;

 private:
  friend std::shared_ptr<SimRfNetwork> AttachRfNetwork(SimModem& modem);
  void Handle(SimCall& call);

  mutable std::mutex mutex_;
  mutable std::condition_variable received_changed_;
  SimModem* modem_ = nullptr;
  std::vector<SimRfRemote> remotes_;
  std::vector<SimRfPacket> received_;
  uint32_t answer_delay_ms_ = 1;
  uint32_t reports_sent_ = 0;
};

// Installs the RF network in `modem` on top of its current data-request
// handler and returns it; it lives as long as the modem or the pointer.
std::shared_ptr<SimRfNetwork> AttachRfNetwork(SimModem& modem);

}  // namespace sim
