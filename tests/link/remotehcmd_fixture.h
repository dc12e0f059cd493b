// Remote host commands against the simulated modem and the remote nodes
// behind it: the command layer, the transmit and reception engines and the
// remote-command layer on an in-memory port. Nodes 5 and 6 answer by node
// id, node 7 is reached by its serial number.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "link/hcmd.h"
#include "link/htx.h"
#include "link/irec.h"
#include "link/remotehcmd.h"
#include "sim/fakeport.h"
#include "sim/sim_remote.h"
#include "sim/simmodem.h"

namespace remote_test {

using Bytes = std::vector<uint8_t>;
using Serial = std::array<uint8_t, 16>;
using hostframe::CommandByte;

inline constexpr Serial kSerial7 = {0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77,
                                    0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F};

// Short waits for the commands that are meant to fail; a long one for those
// that get their answer (they end as soon as it comes).
inline RemoteHCmdTimeouts AllTimeouts(uint32_t ms) {
  return {ms, ms, ms, ms, ms, ms, ms, ms, ms, ms};
}

class RemoteFixture : public ::testing::Test {
 protected:
  explicit RemoteFixture(uint32_t timeoutMs = 300) {
    sim::ConnectModem(modem_, port_);
    network_ = sim::AttachRemoteNetwork(modem_);
    network_->AddNode(5, Serial{0x50, 0x05});
    network_->AddNode(6, Serial{0x60, 0x06});
    network_->AddNode(7, kSerial7);
    hcmd_ = std::make_unique<HCmd>(&port_, &send_rx_ack_, &generation_);
    irec_ = std::make_unique<IRec>(hcmd_.get(), &trailer_, &generation_);
    htx_ = std::make_unique<HTx>(hcmd_.get(), nullptr, &generation_);
    remote_ = std::make_unique<RemoteHCmd>(hcmd_.get(), nullptr, irec_.get(), htx_.get(),
                                           AllTimeouts(timeoutMs));
  }
  ~RemoteFixture() override {
    remote_.reset();
    htx_.reset();
    hcmd_.reset();
    irec_.reset();
  }

  void SetFault(uint16_t node, sim::RemoteFault fault) {
    network_->WithNode(node, [&](sim::RemoteNodeState& s) { s.fault = fault; });
  }

  // Waits (bounded) until node `id` has received `count` frames.
  bool WaitReceived(uint16_t id, std::size_t count, uint32_t ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (network_->Received(id).size() < count) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // Runs `call` on a thread of its own; once node `id` has received its
  // `count`th frame (the call's request), runs `meanwhile` (packets that
  // arrive while the call waits), then returns the call's result.
  bool RunWhileWaiting(const std::function<bool()>& call, uint16_t id, std::size_t count,
                       const std::function<void()>& meanwhile) {
    auto result = std::async(std::launch::async, call);
    EXPECT_TRUE(WaitReceived(id, count));
    meanwhile();
    return result.get();
  }

  uint32_t send_rx_ack_ = 0;
  uint32_t trailer_ = 0;
  uint8_t generation_ = 0;
  sim::FakePort port_;
  sim::SimModem modem_;
  std::shared_ptr<sim::SimRemoteNetwork> network_;
  std::unique_ptr<HCmd> hcmd_;
  std::unique_ptr<IRec> irec_;
  std::unique_ptr<HTx> htx_;
  std::unique_ptr<RemoteHCmd> remote_;
};

}  // namespace remote_test
