// CcpLink: the CCP sub-commands (type 0 op 16, 0x20..0x24) sent to one node:
// node id 1 is the attached modem (through HCmd), every other id a remote
// node (through RemoteHCmd, 20000 ms a command).
#pragma once

#include <cstdint>

#include "tools/ccpsettings.h"
#include "tools/ccpstats.h"

class HCmd;
class RemoteHCmd;

namespace ccp {

inline constexpr uint16_t kLocalNode = 1;
inline constexpr int kTries = 3;  // the network run's "up to 3 tries"

struct CcpState {
  uint8_t power = 0, rate = 0;
  uint16_t sent = 0;  // packets sent at the current power and rate
};

class CcpLink {
 public:
  CcpLink(HCmd* local, RemoteHCmd* remote) : local_(local), remote_(remote) {}

  // Start on `node` with the settings' masks, delay, packets and payload
  // size; `node` is the tested node.
  bool Start(uint16_t node, const CcpSettings& settings) const;
  bool Stop(uint16_t node) const;
  bool Clear(uint16_t node) const;
  // Good only when the reply holds the transmitter and all 196 bytes; `db`
  // is left as it was otherwise.
  bool ReadDb(uint16_t node, NodeDb& db) const;
  bool Status(uint16_t node, CcpState& state) const;

  // `command` up to kTries times, ending at the first success.
  template <typename Fn>
  static bool Tries(Fn&& command) {
    for (int i = 0; i < kTries; ++i) {
      if (command()) return true;
    }
    return false;
  }

 private:
  HCmd* local_;
  RemoteHCmd* remote_;
};

}  // namespace ccp
