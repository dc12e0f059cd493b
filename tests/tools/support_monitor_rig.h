// MonitorRig: the RF window and the debug monitor against the simulated
// modem on a pty, reached through the real serial code: the command layer,
// the node configuration, the transmit and reception engines and the
// remote-command layer, with the modem's remote nodes, RF remotes and debug
// counters. RunUntil runs the test backend's posted GUI work until a
// condition holds.
#pragma once

#include <chrono>
#include <memory>
#include <thread>

#include "link/hcfg.h"
#include "link/hcmd.h"
#include "link/htx.h"
#include "link/irec.h"
#include "link/remotehcmd.h"
#include "sim/sim_counters.h"
#include "sim/sim_remote.h"
#include "sim/sim_rf.h"
#include "support/sim_link.h"
#include "ui/testui.h"
#include "support/run_until.h"

struct MonitorRig {
  // `remoteMs`: the remote counter reads and clearing wait this long;
  // `txTimeouts`: the transmit engine's waits.
  explicit MonitorRig(uint32_t remoteMs = 5000, HTxTimeouts txTimeouts = {}) {
    network = sim::AttachRemoteNetwork(link.modem());
    rf = sim::AttachRfNetwork(link.modem());
    counters = sim::AttachCounters(link.modem());
    hcmd = std::make_unique<HCmd>(&link.port(), &sendAck, &generation);
    irec = std::make_unique<IRec>(hcmd.get(), &trailer, &generation);
    cfg = std::make_unique<HCfg>(hcmd.get(), &generation, &dll, &rvd);
    htx = std::make_unique<HTx>(hcmd.get(), cfg.get(), &generation, txTimeouts);
    RemoteHCmdTimeouts timeouts;
    timeouts.getParamMs = timeouts.clearCountersMs = remoteMs;
    remote = std::make_unique<RemoteHCmd>(hcmd.get(), cfg.get(), irec.get(), htx.get(), timeouts);
  }
  ~MonitorRig() {
    remote.reset();
    htx.reset();
    hcmd.reset();
    cfg.reset();
    irec.reset();
  }

  SimLink link;
  uint32_t sendAck = 0;
  uint32_t trailer = 0;
  uint8_t generation = 0;
  uint8_t dll = 2;
  uint32_t rvd = 0;
  std::shared_ptr<sim::SimRemoteNetwork> network;
  std::shared_ptr<sim::SimRfNetwork> rf;
  std::shared_ptr<sim::SimCounters> counters;
  std::unique_ptr<HCmd> hcmd;
  std::unique_ptr<IRec> irec;
  std::unique_ptr<HCfg> cfg;
  std::unique_ptr<HTx> htx;
  std::unique_ptr<RemoteHCmd> remote;
};

// Runs `ui`'s posted work until `done` holds; false after `ms`.
inline bool RunUntil(ui::TestUi& ui, const std::function<bool()>& done, int ms = 10000) {
  return medrana_test::RunUntil(ui, done, ms);
}
