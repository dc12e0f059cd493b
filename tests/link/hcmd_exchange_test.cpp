// HCmd against the simulated modem through the real serial code over a
// pseudo-terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "link/entermode.h"
#include "link/hcmd.h"
#include "platform/settings.h"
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
  // Three tries late: two tries after the first one ended, two before its
  // horizon (five tries), each a margin no loaded machine overruns.
  link_.modem().SetFault({FaultMode::LateReply, 1, std::nullopt, 300});
  // A scaled clock: the line's floor (a tenth of it) stays under a try.
  constexpr uint32_t kScale = 25;
  hcmd_->SetTestTimeoutDivisor(kScale);
  CmdResult reply;
  auto request = ReadWords(30, 1);
  EXPECT_FALSE(hcmd_->SendAndWait(2, 2, 5, request.data(), &reply, 100 * kScale));
  request = ReadWords(31, 1);
  ASSERT_TRUE(hcmd_->SendAndWait(2, 2, 5, request.data(), &reply, 1000 * kScale));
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
  // The modem's side goes away: the next write fails, and the port is
  // re-opened, which waits for the device to come back (a new terminal
  // behind the same link); the second write reaches the modem.
  link_.pty().Close();
  std::atomic<bool> answered{false};
  std::thread pinger([&] { answered = hcmd_->Ping(); });
  const auto until = Clock::now() + std::chrono::seconds(20);
  while (hcmd_->GetCounters().writeRetries == 0 && Clock::now() < until) std::this_thread::yield();
  ASSERT_TRUE(link_.pty().Reopen());
  pinger.join();
  EXPECT_TRUE(answered.load());
  EXPECT_EQ(hcmd_->GetCounters().writeRetries, 1u);
  EXPECT_EQ(link_.modem().RequestCount(), 1u);
  EXPECT_TRUE(hcmd_->IsConnected());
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

// One thread retries a read that times out; another's command with another
// byte goes through meanwhile, between the read's tries (each try takes the
// link in the order it was asked for), and the retries cost their
// time-outs, not a wait for their own answers owed.
TEST_F(HCmdExchange, RetriesOfATimedOutReadHoldNoOtherCommandBack) {
  // A scaled clock: tries of 200 ms, whose answers are owed 5 s (a retry
  // that waited for its own try's answer would take that long).
  constexpr uint32_t kTryMs = 200;
  constexpr uint8_t kTries = 5;
  constexpr uint32_t kScale = 10;
  constexpr uint8_t kRead = CommandByte(2, 2);
  hcmd_->SetTestTimeoutDivisor(kScale);
  const auto horizon = hcmd_->HorizonOf(kRead);
  link_.modem().SetFault({FaultMode::NoReply, 0, kRead});
  Clock::duration retries{};
  std::thread reader([&] {
    const auto start = Clock::now();
    uint16_t value = 0;
    EXPECT_EQ(hcmd_->GetParam(6, 10, &value, 1, kTryMs * kScale, 0, kTries), 0);
    retries = Clock::now() - start;
  });
  ASSERT_TRUE(link_.modem().WaitForRequests(2, 20000));
  EXPECT_TRUE(hcmd_->SendAndWait(0, 0, 0, nullptr, nullptr, 500 * kScale));
  reader.join();
  EXPECT_LT(retries, horizon) << "the retries waited for their own answers";
  // The ping reached the modem before the read's last try: it went between
  // the tries, not after the request's verdict.
  std::vector<uint8_t> order;  // the command bytes the modem got, in order
  for (const sim::LoggedFrame& frame : link_.modem().Log()) {
    if (frame.direction == sim::Direction::HostToModem && frame.bytes.size() > 4 && frame.bytes[0] == 0xCA) {
      order.push_back(frame.bytes[4]);
    }
  }
  ASSERT_EQ(std::count(order.begin(), order.end(), kRead), kTries);
  const auto ping = std::find(order.begin(), order.end(), CommandByte(0, 0));
  ASSERT_NE(ping, order.end());
  EXPECT_NE(std::find(ping, order.end(), kRead), order.end()) << "the ping waited for the read's verdict";
  // The modem never answered those tries: the next read of another index
  // waits until they are past their horizon (the ledger's other question),
  // then goes and is answered with its own value.
  link_.modem().WithState([](sim::SimState& s) { return s.tables.Set(6, 11, 0x1111); });
  link_.modem().SetFault({});
  uint16_t value = 0;
  EXPECT_EQ(hcmd_->GetParam(6, 11, &value, 1, 1000 * kScale, 0, 2), 1);
  EXPECT_EQ(value, 0x1111);
}

// A stray start byte announcing the largest frame swallows the replies that
// follow it; they are found again once the false start cannot be a frame any
// more (its bytes' time at 115200 baud plus the margin, about 0.6 s).
TEST_F(HCmdExchange, StrayStartByteCostsOnlyTheRepliesItOverlapped) {
  const uint8_t stray[] = {0xCA, 0xFB, 0x0F};
  link_.modem().SendRaw(stray);
  const auto start = Clock::now();
  EXPECT_TRUE(hcmd_->SendAndWait(0, 0, 0, nullptr, nullptr, 2000)) << "not answered within one time-out";
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2000));
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(hcmd_->Ping()) << "ping " << i;
}

TEST_F(HCmdExchange, RepliesBehindShortFragmentsStillArrive) {
  const uint8_t fragment[] = {0xCA, 0x10, 0x00};
  int answered = 0;
  for (int i = 0; i < 8; ++i) {
    link_.modem().SendRaw(fragment);
    if (hcmd_->SendAndWait(0, 0, 0, nullptr, nullptr, 2000)) ++answered;
  }
  EXPECT_EQ(answered, 8);
}

// The enter-mode request comes from the settings file when it holds one of
// 15 bytes; the simulated modem is given the firmware's bytes and answers
// only those.
struct EnterModeCase {
  const char* name;
  const char* setting;  // null: none in the file
  std::vector<uint8_t> wire;
  bool refused;
};

void PrintTo(const EnterModeCase& c, std::ostream* os) { *os << c.name; }

class EnterModeFromSettings : public ::testing::TestWithParam<EnterModeCase> {};

TEST_P(EnterModeFromSettings, BytesReachTheWire) {
  const EnterModeCase& c = GetParam();
  char folder[] = "/tmp/medrana-entermode-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  SettingsStore store(std::string(folder) + "/settings.ini");
  if (c.setting != nullptr) {
    ASSERT_TRUE(store.SetString(kEnterModeSection, kEnterModeKey, c.setting));
  }
  const EnterModeSetting setting = ReadEnterModeSetting(store);
  EXPECT_EQ(setting.fromSettings, c.setting != nullptr && !c.refused);
  if (c.refused) {
    EXPECT_NE(setting.error.find("[Link] EnterModeRequest="), std::string::npos) << setting.error;
  } else {
    EXPECT_EQ(setting.error, "");
  }

  SimLink link;
  ASSERT_TRUE(link.Ok()) << link.Error();
  link.modem().SetEnterModeRequest(std::span<const uint8_t, kEnterModeRequestSize>(c.wire.data(), kEnterModeRequestSize));
  HCmd hcmd(&link.port(), nullptr, nullptr);
  hcmd.SetEnterModeRequest(setting.bytes);
  EXPECT_TRUE(hcmd.EnterLintrovaMode());
  std::vector<uint8_t> sent;  // the last bytes the modem took from the host
  for (const auto& entry : link.modem().Log()) {
    if (entry.direction == sim::Direction::HostToModem) sent = entry.bytes;
  }
  EXPECT_EQ(sent, c.wire);
  std::filesystem::remove_all(folder);
}

const std::vector<uint8_t> kBuiltInRequest(std::begin(kEnterModeRequest), std::end(kEnterModeRequest));

INSTANTIATE_TEST_SUITE_P(
    HCmdExchange, EnterModeFromSettings,
    ::testing::Values(
        EnterModeCase{"none set: the built-in bytes", nullptr, kBuiltInRequest, false},
        EnterModeCase{"15 bytes with blanks", "01 02 03 04 05 06 07 08 09 0a 0B 0c 0d 0e 0f",
                      {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, false},
        EnterModeCase{"14 bytes refused", "0102030405060708090A0B0C0D0E", kBuiltInRequest, true},
        EnterModeCase{"16 bytes refused", "0102030405060708090A0B0C0D0E0F10", kBuiltInRequest, true},
        EnterModeCase{"not hexadecimal", "0102030405060708090A0B0C0D0E0G", kBuiltInRequest, true}),
    [](const auto& c) { return std::to_string(c.index); });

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
    const bool late = mode == FaultMode::LateReply || mode == FaultMode::OvertakenReply;
    link.modem().SetFault({mode, 1, std::nullopt, late ? 300u : 60u});
    const auto start = Clock::now();
    const bool answered = hcmd.SendAndWait(0, 0, 0, nullptr, nullptr, 150);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1500));
    // A short reply still completes the exchange: it fails only the reader
    // that asked for its data (the wrappers' checks).
    EXPECT_EQ(answered, mode == FaultMode::Garbage || mode == FaultMode::ShortReply ||
                            mode == FaultMode::DuplicatedReply);
    if (mode == FaultMode::UnsolicitedReset) {
      EXPECT_EQ(recorder.WaitFor(1), std::vector<std::string>{"reset status=0 kind=1"});
    }
    if (mode == FaultMode::RemovedDevice) link.modem().PlugBack();
    bool recovered = false;
    // While the port cannot be opened again a command fails at once (no
    // reply can come); the next one tries again.
    const auto giveUp = Clock::now() + std::chrono::seconds(3);
    while (!recovered && Clock::now() < giveUp) {
      recovered = hcmd.SendAndWait(0, 0, 0, nullptr, nullptr, 300);
      if (!recovered) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(recovered);
  }
}

}  // namespace
