// A remote command in flight when the adapter is pulled: the real serial
// code on a pseudo-terminal, with the simulated network behind the modem.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "link/hcmd.h"
#include "link/htx.h"
#include "link/irec.h"
#include "link/remotehcmd.h"
#include "sim/sim_remote.h"
#include "sim/simfault.h"
#include "support/sim_link.h"

namespace {

using Clock = std::chrono::steady_clock;

// No answer comes over a port that is gone: a remote read waiting on a
// silent node ends at the loss of the port, not at its time-out.
TEST(RemotePortLost, AReadInProgressEndsWhenThePortIsLost) {
  SimLink link;
  ASSERT_TRUE(link.Ok()) << link.Error();
  auto network = sim::AttachRemoteNetwork(link.modem());
  network->AddNode(5, {0x50, 0x05});
  network->WithNode(5, [](sim::RemoteNodeState& s) { s.fault = sim::RemoteFault::Silent; });
  uint32_t sendRxAck = 0, trailer = 0;
  uint8_t generation = 0;
  auto hcmd = std::make_unique<HCmd>(&link.port(), &sendRxAck, &generation);
  auto irec = std::make_unique<IRec>(hcmd.get(), &trailer, &generation);
  auto htx = std::make_unique<HTx>(hcmd.get(), nullptr, &generation);
  RemoteHCmdTimeouts timeouts;
  timeouts.getParamMs = 20000;
  auto remote = std::make_unique<RemoteHCmd>(hcmd.get(), nullptr, irec.get(), htx.get(), timeouts);

  uint16_t value = 0;
  auto read = std::async(std::launch::async, [&] { return remote->GetParam(6, 3, &value, 1, 5); });
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (network->Received(5).empty() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_FALSE(network->Received(5).empty()) << "the request never reached the node";

  // The adapter goes away instead of answering the next local command.
  const auto pulled = Clock::now();
  link.modem().SetFault({sim::FaultMode::RemovedDevice, 1});
  EXPECT_FALSE(hcmd->Ping());
  ASSERT_EQ(read.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the read waits for its time-out";
  EXPECT_EQ(read.get(), 0);
  EXPECT_LT(Clock::now() - pulled, std::chrono::seconds(5)) << "the read outlived the port by far";

  remote.reset();
  htx.reset();
  hcmd.reset();
  irec.reset();
  link.modem().PlugBack();
}

}  // namespace
