// The CCP test across the simulated network.
//
// Node 1 is the simulated modem itself (op 16 sub-commands 0x20..0x24);
// every other node is a remote node of `network` (0xCA 0/16 inside data
// packets). A start on node t makes t "transmit": after finishDelayMs the
// modem sends the finish indication (type 0 op 18, class 2, no payload) and
// every other node known to the network (any node that was sent a CCP
// request, or set up through WithNode) records transmitter t with the rates
// FsrOf(receiver, t, power, rate).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "sim/sim_remote.h"
#include "sim/simmodem.h"

namespace sim {

inline constexpr std::size_t kCcpDbBytes = 196;  // 7 power levels x 28 rates

struct CcpNodeState {
  uint16_t transmitter = 0;
  std::array<uint8_t, kCcpDbBytes> fsr{};
  uint32_t starts = 0, stops = 0, clears = 0, reads = 0;
  uint8_t power = 0, rate = 0;
  uint16_t sent = 0;
  // Faults.
  bool refuseStart = false;     // the start is answered with status 0
  bool neverFinishes = false;   // no finish indication follows its start
  bool refuseClear = false;
  bool refuseRead = false;      // 0x23 answered with status 0
  bool shortDb = false;         // 0x23 answers with 195 FSR bytes
  uint16_t reportTransmitter = 0;  // non-zero: the data base names this transmitter
  uint32_t finishDelayMs = 0;      // non-zero: this node's finish comes this late (a stop
                                   // does not hold back one already due)
};

class SimCcpNetwork {
 public:
  static uint8_t FsrOf(uint16_t receiver, uint16_t transmitter, int power, int rate) {
    return static_cast<uint8_t>((receiver * 7 + transmitter * 13 + power * 28 + rate) % 101);
  }
  uint32_t finishDelayMs = 5;

  // Runs `fn` on node `id`'s state (created when new) under the lock.
  template <typename Fn>
  auto WithNode(uint16_t id, Fn&& fn) {
    std::lock_guard guard(mutex_);
    return fn(nodes_[id]);
  }
  // The start requests every node received, in order: (node, tested node).
  std::vector<std::pair<uint16_t, uint16_t>> Starts() const;
  std::vector<uint16_t> StopsTo() const;  // nodes a stop was sent to, in order

 private:
  friend std::shared_ptr<SimCcpNetwork> AttachCcpNetwork(SimModem&, SimRemoteNetwork*);
  SimReply Handle(SimModem& modem, uint16_t node, std::span<const uint8_t> p);
  mutable std::mutex mutex_;
  std::map<uint16_t, CcpNodeState> nodes_;
  std::vector<std::pair<uint16_t, uint16_t>> starts_;
  std::vector<uint16_t> stops_;
};

// Takes over sub-commands 0x20..0x24 of the modem (node 1) and, when
// `network` is given, of every remote node.
std::shared_ptr<SimCcpNetwork> AttachCcpNetwork(SimModem& modem, SimRemoteNetwork* network);

}  // namespace sim
