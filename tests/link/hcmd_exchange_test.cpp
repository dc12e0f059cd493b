// HCmd against the simulated modem through the real serial code over a
// pseudo-terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "link/hcmd.h"
#include "support/hook_recorder.h"
#include "support/sim_link.h"

namespace {

using Clock = std::chrono::steady_clock;
using hostframe::CommandByte;
using sim::FaultMode;

class HCmdExchange : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(link_.Ok()) << link_.Error();
    hcmd_ = std::make_unique<HCmd>(&link_.port(), &send_rx_ack_, &generation_);
  }
  void TearDown() override { hcmd_.reset(); }

  static std::vector<uint8_t> ReadWords(uint16_t index, uint16_t count) {
    return {6, static_cast<uint8_t>(index), static_cast<uint8_t>(index >> 8),
            static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)};
  }
  // Pings until one is answered; false when none is within `tries`.
  bool Recovers(int tries) {
    for (int i = 0; i < tries; ++i) {
      if (hcmd_->SendAndWait(0, 0, 0, nullptr, nullptr, 300)) return true;
    }
    return false;
  }

  HookRecorder recorder_;
  uint32_t send_rx_ack_ = 0;
  uint8_t generation_ = 1;
  SimLink link_{sim::SimOptions{sim::Generation::Mirot, 0x08}};
  std::unique_ptr<HCmd> hcmd_;
};

TEST_F(HCmdExchange, ParameterReadTravelsBothWays) {
  link_.modem().WithState([](sim::SimState& s) { return s.tables.Set(6, 24, 0x0305); });
  CmdResult reply;
  const auto request = ReadWords(24, 2);
  ASSERT_TRUE(hcmd_->SendAndWait(2, 2, 5, request.data(), &reply, 1000));
  EXPECT_EQ(reply.command, 0x42u);
  EXPECT_EQ(reply.status, 1);
  ASSERT_EQ(reply.length, 4u);
  EXPECT_EQ(reply.data[0], 0x05);
  EXPECT_EQ(reply.data[1], 0x03);
  const auto log = link_.modem().Log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].bytes, (std::vector<uint8_t>{0xCA, 0x07, 0x00, 0x00, 0x42, 6, 24, 0, 2, 0,
                                                0x69}));
}

TEST_F(HCmdExchange, TwoThreadsCommandsNeverInterleaveOnTheWire) {
  constexpr int kEach = 30;
  auto run = [&](uint16_t index) {
    for (int i = 0; i < kEach; ++i) {
      CmdResult reply;
      const auto request = ReadWords(index, 1);
      EXPECT_TRUE(hcmd_->SendAndWait(2, 2, 5, request.data(), &reply, 2000));
    }
  };
  std::thread a(run, 5);
  std::thread b(run, 6);
  run(7);
  a.join();
  b.join();
  const auto log = link_.modem().Log();
  ASSERT_EQ(log.size(), 6u * kEach);
  for (std::size_t i = 0; i < log.size(); i += 2) {
    SCOPED_TRACE(i);
    ASSERT_EQ(log[i].direction, sim::Direction::HostToModem);
    ASSERT_EQ(log[i + 1].direction, sim::Direction::ModemToHost);
  }
}

TEST_F(HCmdExchange, ReplyWithAnotherCommandByteIsNotTaken) {
  link_.modem().SetFault({FaultMode::WrongCommandByte, 1});
  EXPECT_FALSE(hcmd_->SendAndWait(0, 1, 1, std::vector<uint8_t>{0}.data(), nullptr, 150));
  EXPECT_EQ(hcmd_->GetCounters().unmatchedReleased, 1u);
  EXPECT_TRUE(hcmd_->Ping());
}

TEST_F(HCmdExchange, TimeOutReturnsNoResponseWithinItsScaledTime) {
  link_.modem().SetFault({FaultMode::NoReply});
  hcmd_->SetTimeoutFactor(2);
  const auto start = Clock::now();
  EXPECT_FALSE(hcmd_->SendAndWait(0, 0, 0, nullptr, nullptr, 60));
  const auto waited = Clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(120));
  EXPECT_LT(waited, std::chrono::milliseconds(1500));
}

TEST_F(HCmdExchange, LateReplyDoesNotSatisfyTheNextCommand) {
  link_.modem().WithState([](sim::SimState& s) {
    s.tables.Set(6, 30, 0xAAAA);
    return s.tables.Set(6, 31, 0xBBBB);
  });
  link_.modem().SetFault({FaultMode::LateReply, 1, std::nullopt, 100});
  CmdResult reply;
  auto request = ReadWords(30, 1);
  EXPECT_FALSE(hcmd_->SendAndWait(2, 2, 5, request.data(), &reply, 40));
  request = ReadWords(31, 1);
  ASSERT_TRUE(hcmd_->SendAndWait(2, 2, 5, request.data(), &reply, 1000));
  ASSERT_EQ(reply.length, 2u);
  EXPECT_EQ(reply.data[0] | (reply.data[1] << 8), 0xBBBB);
  EXPECT_EQ(hcmd_->GetCounters().staleReleased, 1u);
}

TEST_F(HCmdExchange, DataRequestReportReachesItsHookWithoutCompletingThePendingCommand) {
  recorder_.InstallAll(*hcmd_);
  link_.modem().SetHandler(CommandByte(3, 0), [](sim::SimCall& call) {
    call.Emit(1, 3, 0, {1, 3, 4, 0, 2, 0x10, 0x00});  // transmit result
    call.Emit(1, 3, 0, {1, 7, 0, 0, 0, 0x11, 0x00});  // transmit status
    call.Emit(1, 3, 0, {1, 1, 0x05, 0x10, 0x00}, 20);  // the answer
    return sim::SimReply::Silent();
  });
  CmdResult reply;
  const std::vector<uint8_t> request(40, 0x33);
  ASSERT_TRUE(hcmd_->SendAndWait(3, 0, 40, request.data(), &reply, 1000));
  EXPECT_EQ(reply.status, 1);
  ASSERT_EQ(reply.length, 4u);
  EXPECT_EQ(reply.data[1], 0x05);
  auto lines = recorder_.WaitFor(2);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"txresult 0 1 0 v2=4 handle=16 v4=2",
                                             "txstatus handle=17"}));
}

TEST_F(HCmdExchange, UnsolicitedResetReachesTheResetHook) {
  recorder_.InstallAll(*hcmd_);
  link_.modem().SetFault({FaultMode::UnsolicitedReset, 1});
  EXPECT_FALSE(hcmd_->SendAndWait(0, 0, 0, nullptr, nullptr, 150));
  const uint8_t status[] = {0x06};
  link_.modem().SendFrame(1, 1, 0, status);
  EXPECT_EQ(recorder_.WaitFor(2),
            (std::vector<std::string>{"reset status=8 kind=1", "reset status=6 kind=0"}));
}

TEST_F(HCmdExchange, AwaitedRestartIsAReplyNotAReset) {
  recorder_.InstallAll(*hcmd_);
  CmdResult reply;
  ASSERT_TRUE(hcmd_->SendAndWait(1, 4, 0, nullptr, &reply, 1000));
  EXPECT_EQ(reply.status, 0x08);
  EXPECT_TRUE(hcmd_->Ping());  // the dispatcher has passed the reply
  EXPECT_TRUE(recorder_.Lines().empty());
}

void Listener(void* ctx, uint32_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint16_t,
              uint16_t source, uint16_t, uint16_t, uint16_t, uint8_t, uint8_t, uint16_t,
              uint16_t length, const uint8_t*, const uint8_t*, uint8_t, uint32_t, uint32_t) {
  char text[48];
  std::snprintf(text, sizeof text, "src=%u len=%u", source, length);
  static_cast<HookRecorder*>(ctx)->Add(text);
}

TEST_F(HCmdExchange, SeventhListenerIsRefused) {
  // A Novar modem: 4 extra bytes always stand before the payload.
  generation_ = 2;
  hcmd_.reset();  // consumers of a port come and go in LIFO order
  hcmd_ = std::make_unique<HCmd>(&link_.port(), &send_rx_ack_, &generation_);
  HookRecorder listeners[7];
  for (int i = 0; i < 7; ++i) EXPECT_EQ(hcmd_->AddDataListener(&listeners[i], &Listener), i < 6);
  const uint8_t indication[] = {0x02, 0x00, 5, 40, 8, 1, 0, 0, 0, 0x07, 0x00, 0x09, 0x00,
                                0x01, 0x00, 0,    0,    0, 0x01, 0, 1,  0xE1, 0xE2, 0xE3,
                                0xE4, 0x61, 0x62, 0x63};
  link_.modem().SendFrame(2, 3, 8, indication);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(listeners[i].WaitFor(1), std::vector<std::string>{"src=9 len=3"});
  EXPECT_TRUE(hcmd_->Ping());
  EXPECT_TRUE(listeners[6].Lines().empty());
  hcmd_.reset();
}

TEST_F(HCmdExchange, FailedWriteReopensThePortAndWritesOnceMore) {
  // The modem's side goes away and comes back as a new terminal behind the
  // same link: the next write fails, the port is re-opened, and the second
  // write reaches the modem.
  link_.pty().Close();
  ASSERT_TRUE(link_.pty().Reopen());
  EXPECT_TRUE(hcmd_->Ping());
  EXPECT_EQ(hcmd_->GetCounters().writeRetries, 1u);
  EXPECT_EQ(link_.modem().RequestCount(), 1u);
}

TEST_F(HCmdExchange, DestroyingReleasesACommandThatWaits) {
  link_.modem().SetFault({FaultMode::NoReply});
  std::atomic<bool> result{true};
  HCmd* hcmd = hcmd_.get();
  std::thread caller([&] { result = hcmd->SendAndWait(0, 0, 0, nullptr, nullptr, 60000); });
  ASSERT_TRUE(link_.modem().WaitForRequests(1, 2000));
  const auto start = Clock::now();
  hcmd_.reset();
  caller.join();
  EXPECT_FALSE(result);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2000));
}

// Every fault mode, on its own link: the first command ends as documented,
// the modem is reachable again afterwards, and nothing hangs.
TEST(HCmdFaults, EveryFaultModeEndsInTheDocumentedResult) {
  for (FaultMode mode : sim::kAllFaultModes) {
    SCOPED_TRACE(std::string(sim::FaultModeName(mode)));
    SimLink link;
    ASSERT_TRUE(link.Ok()) << link.Error();
    HookRecorder recorder;
    HCmd hcmd(&link.port(), nullptr, nullptr);
    hcmd.SetResetIndicationHook(&recorder, &HookRecorder::Reset);
    link.modem().SetFault({mode, 1, std::nullopt, mode == FaultMode::LateReply ? 300u : 60u});
    const auto start = Clock::now();
    const bool answered = hcmd.SendAndWait(0, 0, 0, nullptr, nullptr, 150);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1500));
    EXPECT_EQ(answered, mode == FaultMode::Garbage);
    if (mode == FaultMode::UnsolicitedReset) {
      EXPECT_EQ(recorder.WaitFor(1), std::vector<std::string>{"reset status=0 kind=1"});
    }
    bool recovered = false;
    for (int i = 0; i < 10 && !recovered; ++i) {
      recovered = hcmd.SendAndWait(0, 0, 0, nullptr, nullptr, 300);
    }
    EXPECT_TRUE(recovered);
  }
}

}  // namespace
