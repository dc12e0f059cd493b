// A worker whose command waits for the link while another caller's exchange
// holds it (the modem silent) ends at its thread's stop: it sends nothing
// and returns long before the holder's time-out, which goes on untouched.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stop_token>
#include <thread>

#include "link/hcmd.h"
#include "platform/threadstop.h"
#include "support/sim_link.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kHolderMs = 4000;  // the holder's wait for a reply that never comes

class HCmdLockStop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(link_.Ok()) << link_.Error();
    hcmd_ = std::make_unique<HCmd>(&link_.port(), &send_rx_ack_, &generation_);
    link_.modem().SetFault({sim::FaultMode::NoReply});
  }
  void TearDown() override { hcmd_.reset(); }

  // Starts a caller whose ping holds the link for kHolderMs; returns once
  // the ping has reached the modem.
  std::jthread StartHolder() {
    const uint32_t before = link_.modem().RequestCount();
    std::jthread holder([this](std::stop_token stop) {
      const ThreadStopScope scope(stop);
      hcmd_->SendAndWait(0, 0, 0, nullptr, nullptr, kHolderMs);
    });
    const auto limit = Clock::now() + std::chrono::seconds(2);
    while (link_.modem().RequestCount() == before && Clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GT(link_.modem().RequestCount(), before) << "the holder's ping never went out";
    return holder;
  }

  uint32_t send_rx_ack_ = 0;
  uint8_t generation_ = 1;
  SimLink link_{sim::SimOptions{sim::Generation::Mirot, 0x08}};
  std::unique_ptr<HCmd> hcmd_;
};

TEST_F(HCmdLockStop, WaitForTheLinkEndsAtTheThreadsStopAndSendsNothing) {
  std::jthread holder = StartHolder();
  const uint32_t sent = link_.modem().RequestCount();
  bool answered = true;
  Clock::time_point returned{};
  std::jthread waiter([&](std::stop_token stop) {
    const ThreadStopScope scope(stop);
    answered = hcmd_->SendAndWait(2, 2, 0, nullptr, nullptr, kHolderMs);
    returned = Clock::now();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the waiter is at the lock
  const auto stopped = Clock::now();
  waiter.request_stop();
  waiter.join();
  EXPECT_FALSE(answered);
  // Far below the holder's time-out: the waiter did not sit out the exchange.
  EXPECT_LT(returned - stopped, std::chrono::milliseconds(kHolderMs / 4));
  EXPECT_EQ(link_.modem().RequestCount(), sent) << "a stopped waiter sent its command";
  holder.request_stop();
}

TEST_F(HCmdLockStop, EnterModeWaitingForTheLinkEndsAtTheThreadsStop) {
  std::jthread holder = StartHolder();
  bool entered = true;
  Clock::time_point returned{};
  std::jthread waiter([&](std::stop_token stop) {
    const ThreadStopScope scope(stop);
    entered = hcmd_->EnterLintrovaMode();
    returned = Clock::now();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto stopped = Clock::now();
  waiter.request_stop();
  waiter.join();
  EXPECT_FALSE(entered);
  EXPECT_LT(returned - stopped, std::chrono::milliseconds(kHolderMs / 4));
  holder.request_stop();
}

}  // namespace
