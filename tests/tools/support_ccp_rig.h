// The CCP dialog against the simulated network: the modem on a
// pseudo-terminal (node 1) with remote nodes 5, 6 and 7 behind it, the
// command, transmit, reception and remote-command layers on the real serial
// code, and short waits (CcpWaits, remote time-outs) so that time-outs take
// milliseconds. The modem's node table lists 5, 6 and 7, with 7 not in use.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "link/hcmd.h"
#include "link/htx.h"
#include "link/irec.h"
#include "link/remotehcmd.h"
#include "sim/sim_ccp.h"
#include "sim/sim_cmd.h"
#include "sim/sim_embedded.h"
#include "sim/sim_remote.h"
#include "support/sim_link.h"
#include "tools/dlgccp.h"
#include "ui/testui_gtest.h"
#include "support/run_until.h"

namespace ccptest {

// Runs the whole host side of the CCP code on a simulated modem, without real waits for the
// pauses. CcpRig's constructor first fills the modem's node table, then attaches the embedded
// applications, the remote network and the CCP network built on it, and last stacks the host
// layers on the link's port. If the link did not open, the constructor stops early and the
// pointers stay null, so a test must check Ok() before it uses them.
inline RemoteHCmdTimeouts ShortRemoteWaits(uint32_t ms) { return {ms, ms, ms, ms, ms, ms, ms, ms, ms, ms}; }

class CcpRig {
 public:
  CcpRig() : link_(sim::SimOptions{sim::Generation::Mirot}) {
    if (!link_.Ok()) return;
    table = sim::RegisterWrapperHandlers(link_.modem());
    {
      // The handlers are already registered on the modem at this point, so the table is edited
      // under its own mutex. The block ends the lock before the further layers are attached.
      std::lock_guard guard(table->mutex);
      table->nodes.clear();
      for (uint16_t id : {5, 6, 7}) {
        table->nodes.push_back({id, 1, std::array<uint8_t, 16>{static_cast<uint8_t>(id)},
                                static_cast<uint8_t>(id == 7 ? 0 : 2), 0});
        table->routes[1].push_back({id, 1, 0});
      }
    }
    sim::AttachEmbeddedApps(link_.modem());
    network = sim::AttachRemoteNetwork(link_.modem());
    for (uint16_t id : {5, 6, 7}) network->AddNode(id, {static_cast<uint8_t>(id)}, sim::Generation::Mirot);
    ccp = sim::AttachCcpNetwork(link_.modem(), network.get());
    // The callback changes nothing and returns 0. Node 7 is left out here, although it was added
    // to the remote network above.
    for (uint16_t id : {1, 5, 6}) ccp->WithNode(id, [](sim::CcpNodeState&) { return 0; });
    hcmd = std::make_unique<HCmd>(&link_.port(), &send_rx_ack_, &generation_);
    irec = std::make_unique<IRec>(hcmd.get(), &trailer_, &generation_);
    htx = std::make_unique<HTx>(hcmd.get(), nullptr, &generation_);
    remote = std::make_unique<RemoteHCmd>(hcmd.get(), nullptr, irec.get(), htx.get(), ShortRemoteWaits(600));
  }
  // Explicit because plain member destruction would take link_, declared last, before the layers
  // that use its port. remote goes first since it was given raw pointers to the other three, and
  // htx goes before the hcmd it was given.
  ~CcpRig() {
    remote.reset();
    htx.reset();
    hcmd.reset();
    irec.reset();
  }
  CcpRig(const CcpRig&) = delete;
  CcpRig& operator=(const CcpRig&) = delete;

  bool Ok() const { return link_.Ok(); }
  const std::string& Error() const { return link_.Error(); }
  sim::SimModem& modem() { return link_.modem(); }

  ccp::CcpWaits Waits() {
    ccp::CcpWaits w;
    w.perPacketMs = 0;
    w.extraMs = 300;
    w.abortPollMs = 10;
    w.failurePauseMs = 3000;
    w.settleMs = 3000;
    // Records the time and returns at once, so a 3000 ms pause made through it costs nothing. It
    // returns false once a stop is requested. The callback captures the rig, which must outlive
    // whatever holds the waits.
    w.pause = [this](uint32_t ms, std::stop_token stop) {
      pauses.fetch_add(ms);
      return !stop.stop_requested();
    };
    return w;
  }

  bool RunUntil(const std::function<bool()>& done) { return medrana_test::RunUntilSettled(ui, done, 30000); }

  ui::GTestUi ui;
  std::shared_ptr<sim::SimNetwork> table;
  std::shared_ptr<sim::SimRemoteNetwork> network;
  std::shared_ptr<sim::SimCcpNetwork> ccp;
  std::unique_ptr<HCmd> hcmd;
  std::unique_ptr<IRec> irec;
  std::unique_ptr<HTx> htx;
  std::unique_ptr<RemoteHCmd> remote;
  // Sum in milliseconds of the pauses asked for. Atomic, so that a worker thread can add to it
  // while the test reads it.
  std::atomic<uint32_t> pauses{0};

 private:
  uint32_t send_rx_ack_ = 0;
  uint32_t trailer_ = 0;
  uint8_t generation_ = 1;
  SimLink link_;
};

}  // namespace ccptest
