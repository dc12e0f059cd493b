// HCmd's exchange and dispatch rules against the simulated modem on an
// in-memory port (no device, replies delivered on the writing thread or the
// modem's timer thread).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "link/hcmd.h"
#include "sim/fakeport.h"
#include "sim/simmodem.h"
#include "support/hook_recorder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
using hostframe::CommandByte;

Bytes Frame(uint8_t frameClass, uint8_t type, uint8_t op, const Bytes& payload) {
  uint8_t out[hostframe::kMaxHostWire];
  const std::size_t n =
      hostframe::Encode(hostframe::kStart, frameClass, CommandByte(type, op), payload, out,
                        sizeof out);
  return Bytes(out, out + n);
}

class HCmdCore : public ::testing::Test {
 protected:
  explicit HCmdCore(uint32_t baud = 115200) : port_(baud) {
    sim::ConnectModem(modem_, port_);
    hcmd_ = std::make_unique<HCmd>(&port_, &send_rx_ack_, &generation_);
  }
  ~HCmdCore() override { hcmd_.reset(); }

  void Inject(const Bytes& bytes) { port_.Inject(bytes); }

  // A GetParam request for one word of table 6.
  static Bytes ReadWord(uint16_t index) {
    return {6, static_cast<uint8_t>(index), static_cast<uint8_t>(index >> 8), 1, 0};
  }

  HookRecorder recorder_;
  uint32_t send_rx_ack_ = 0;
  uint8_t generation_ = 0;
  sim::FakePort port_;
  sim::SimModem modem_;
  std::unique_ptr<HCmd> hcmd_;
};

TEST_F(HCmdCore, PingWritesTheFrameAndTakesTheReply) {
  EXPECT_TRUE(hcmd_->Ping());
  const auto writes = port_.Writes();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0], (Bytes{0xCA, 0x02, 0x00, 0x00, 0x00, 0x02}));
}

TEST_F(HCmdCore, ReplyFillsTheResultRecord) {
  modem_.WithState([](sim::SimState& s) { return s.tables.Set(6, 517, 1); });
  CmdResult reply;
  const Bytes request = ReadWord(517);
  ASSERT_TRUE(hcmd_->SendAndWait(2, 2, 5, request.data(), &reply, 500));
  EXPECT_EQ(reply.command, 0x42u);
  EXPECT_EQ(reply.status, 1);
  ASSERT_EQ(reply.length, 2u);
  EXPECT_EQ(reply.data[0], 1);
  EXPECT_EQ(reply.data[1], 0);
  EXPECT_EQ(port_.Writes().at(0), (Bytes{0xCA, 0x07, 0x00, 0x00, 0x42, 0x06, 0x05, 0x02, 0x01,
                                         0x00, 0x57}));
}

TEST_F(HCmdCore, ResponseWithoutPayloadGivesStatusZeroAndNoData) {
  modem_.SetHandler(0x07, [](sim::SimCall& call) {
    call.Emit(1, 0, 7, {});
    return sim::SimReply::Silent();
  });
  CmdResult reply;
  reply.status = 9;
  reply.length = 9;
  ASSERT_TRUE(hcmd_->SendAndWait(0, 7, 0, nullptr, &reply, 500));
  EXPECT_EQ(reply.status, 0);
  EXPECT_EQ(reply.length, 0u);
}

TEST_F(HCmdCore, TooLongPayloadIsRefusedWithNothingWritten) {
  const Bytes payload(hostframe::kMaxHostPayload + 1, 0);
  EXPECT_FALSE(hcmd_->SendAndWait(2, 1, static_cast<uint16_t>(payload.size()), payload.data(),
                                  nullptr, 500));
  EXPECT_TRUE(port_.Writes().empty());
  // The largest payload still goes out whole.
  const Bytes largest(hostframe::kMaxHostPayload, 0);
  hcmd_->SendAndWait(2, 1, static_cast<uint16_t>(largest.size()), largest.data(), nullptr, 0);
  ASSERT_EQ(port_.Writes().size(), 1u);
  EXPECT_EQ(port_.Writes()[0].size(), hostframe::kMaxHostWire);
}

TEST_F(HCmdCore, ReplyWithAnotherCommandByteIsNotTaken) {
  modem_.SetFault({sim::FaultMode::WrongCommandByte});
  CmdResult reply;
  EXPECT_FALSE(hcmd_->SendAndWait(0, 0, 0, nullptr, &reply, 100));
  EXPECT_EQ(hcmd_->GetCounters().unmatchedReleased, 1u);
}

TEST_F(HCmdCore, ShortAcknowledgeEndsAWaitingCommandWithFalse) {
  modem_.SetHandler(0x00, [](sim::SimCall&) { return sim::SimReply::Silent(); });
  std::atomic<bool> result{true};
  std::thread caller([&] { result = hcmd_->SendAndWait(0, 0, 0, nullptr, nullptr, 5000); });
  ASSERT_TRUE(modem_.WaitForRequests(1, 2000));
  const auto start = Clock::now();
  Inject({0xAA, 0x55});
  caller.join();
  EXPECT_FALSE(result);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2000));
}

TEST_F(HCmdCore, EnterModeSendsTheRawRequestAndTakesTheShortAck) {
  EXPECT_TRUE(hcmd_->EnterLintrovaMode());
  const auto writes = port_.Writes();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0], Bytes(std::begin(kEnterModeRequest), std::end(kEnterModeRequest)));
  // The stream is still ours after taking it again, and still ours only
  // while the object lives (the destructor undoes both pushes).
  EXPECT_TRUE(hcmd_->Ping());
  hcmd_.reset();
  Inject(Frame(1, 1, 4, {0x08}));  // must reach nothing
}

TEST_F(HCmdCore, AFailedWriteReopensThePortAndWritesOnceMore) {
  struct Case {
    const char* name;
    bool reopenFails;
    bool expectReply;
    uint32_t expectFailedWrites;
  };
  const Case cases[] = {
      {"reopen works", false, true, 1},
      {"reopen fails", true, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::FakePort port;
    sim::SimModem modem;
    sim::ConnectModem(modem, port);
    HCmd hcmd(&port, nullptr, nullptr);
    port.FailWrites(1);
    port.SetReopenFails(c.reopenFails);
    CmdResult reply;
    EXPECT_EQ(hcmd.SendAndWait(0, 0, 0, nullptr, &reply, 100), c.expectReply);
    EXPECT_EQ(port.Reopens(), 1u);
    EXPECT_EQ(port.FailedWrites(), c.expectFailedWrites);
    EXPECT_EQ(port.Writes().size(), c.expectReply ? 1u : 0u);
    EXPECT_EQ(hcmd.GetCounters().writeRetries, 1u);
  }
}

TEST_F(HCmdCore, TimeOutIsScaledByTheFactor) {
  modem_.SetFault({sim::FaultMode::NoReply});
  EXPECT_EQ(hcmd_->SetTimeoutFactor(3), 1u);
  const auto start = Clock::now();
  EXPECT_FALSE(hcmd_->SendAndWait(0, 0, 0, nullptr, nullptr, 40));
  const auto waited = Clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(120));
  EXPECT_LT(waited, std::chrono::milliseconds(2000));
}

TEST_F(HCmdCore, TimeOutFactorIsClamped) {
  const std::pair<uint32_t, uint32_t> cases[] = {{0, 1}, {1, 1}, {4, 4}, {100, 100},
                                                 {101, 100}, {0xFFFFFFFF, 100}};
  for (auto [given, kept] : cases) {
    SCOPED_TRACE(given);
    hcmd_->SetTimeoutFactor(given);
    EXPECT_EQ(hcmd_->GetTimeoutFactor(), kept);
  }
}

TEST(HCmdBaud, DivisorFollowsTheBaudRate) {
  const std::pair<uint32_t, uint8_t> cases[] = {
      {921600, 6}, {460800, 3}, {307200, 2}, {230400, 1}, {115200, 1}, {9600, 1}, {0, 1}};
  for (auto [baud, divisor] : cases) {
    SCOPED_TRACE(baud);
    sim::FakePort port(baud);
    HCmd hcmd(&port, nullptr, nullptr);
    EXPECT_EQ(hcmd.GetBaudDivisor(), divisor);
    // 7000 ms divided at 921600 baud gives a wait of 1166 ms; the answer
    // stays owed as long as for 7000 ms at any rate.
    EXPECT_EQ(hcmd.DivideByBaud(7000).waitMs, 7000u / divisor);
    EXPECT_EQ(hcmd.DivideByBaud(7000).owedMs, 7000u);
  }
}

TEST_F(HCmdCore, LateReplyDoesNotCompleteNextCommand) {
  modem_.WithState([](sim::SimState& s) {
    s.tables.Set(6, 10, 0x1111);
    return s.tables.Set(6, 11, 0x2222);
  });
  // Three tries late: two tries after the first one ended, two before its
  // horizon (five tries), each a margin no loaded machine overruns.
  modem_.SetFault({sim::FaultMode::LateReply, 1, std::nullopt, 300});
  // A scaled clock: the line's floor (a tenth of it) stays under a try.
  constexpr uint32_t kScale = 25;
  hcmd_->SetTestTimeoutDivisor(kScale);
  CmdResult reply;
  const Bytes first = ReadWord(10);
  EXPECT_FALSE(hcmd_->SendAndWait(2, 2, 5, first.data(), &reply, 100 * kScale));
  // Same command byte, another index: must get its own value, not 0x1111.
  const Bytes second = ReadWord(11);
  ASSERT_TRUE(hcmd_->SendAndWait(2, 2, 5, second.data(), &reply, 500 * kScale));
  ASSERT_EQ(reply.length, 2u);
  EXPECT_EQ(reply.data[0] | (reply.data[1] << 8), 0x2222);
  // The second command waited for it (it was owed): released as stale.
  const HCmd::Counters counters = hcmd_->GetCounters();
  EXPECT_EQ(counters.staleReleased, 1u);
  EXPECT_EQ(counters.unmatchedReleased, 0u);
}

// The modem reports its own restart while a read's write is still blocked
// in the port: the read may reach the modem after its restart, so it stays
// owed, and its answer, once the write went out, is its own. A restart
// report judges a try by the end of its write, never by when it was asked.
TEST_F(HCmdCore, ATryWhoseWriteEndsAfterARestartReportStaysOwed) {
  modem_.WithState([](sim::SimState& s) { return s.tables.Set(6, 10, 0x1111); });
  std::atomic<int> resets{0};
  hcmd_->SetResetIndicationHook(&resets, [](void* ctx, uint8_t, uint8_t) { ++*static_cast<std::atomic<int>*>(ctx); });
  port_.StallWrites();
  const Bytes read = ReadWord(10);
  CmdResult reply;
  std::atomic<bool> ok{false};
  std::jthread reader([&] { ok = hcmd_->SendAndWait(2, 2, 5, read.data(), &reply, 20000); });
  ASSERT_TRUE(port_.WaitForStalledWriter(20000));
  // Longer than the time a written try takes to reach the modem, counted
  // from when the read was asked: a judge by that time would forget it.
  std::this_thread::sleep_for(std::chrono::milliseconds(HCmd::kLineFloorMs * 2));
  Inject(Frame(hostframe::kClassResponse, 1, 0, {6}));
  const auto until = Clock::now() + std::chrono::seconds(20);
  while (resets.load() == 0 && Clock::now() < until) std::this_thread::yield();
  ASSERT_EQ(resets.load(), 1);
  port_.Release();
  reader.join();
  hcmd_->SetResetIndicationHook(nullptr, nullptr);
  ASSERT_TRUE(ok.load()) << "the read's own answer was taken for one owed before the restart";
  ASSERT_EQ(reply.length, 2u);
  EXPECT_EQ(reply.data[0] | (reply.data[1] << 8), 0x1111);
}

TEST_F(HCmdCore, ShorterReplyThanTheCallerExpectsIsNotTaken) {
  struct Case {
    const char* name;
    uint8_t status;
    Bytes data;
    bool taken;
  };
  const Case cases[] = {
      {"accepted, too short", 1, {1, 2}, false},
      {"accepted, long enough", 1, {1, 2, 3, 4}, true},
      {"refusal carries no data", 0, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    modem_.SetHandler(CommandByte(0, 7), [&c](sim::SimCall&) {
      return sim::SimReply{true, c.status, c.data};
    });
    CmdResult reply;
    EXPECT_EQ(hcmd_->SendAndWait(0, 7, 0, nullptr, &reply, 60, 4), c.taken);
    if (c.taken) {
      EXPECT_EQ(reply.status, c.status);
    }
  }
  EXPECT_EQ(hcmd_->GetCounters().implausibleReleased, 1u);
}

TEST_F(HCmdCore, UnsolicitedFramesReachTheirSlots) {
  recorder_.InstallAll(*hcmd_);
  struct Case {
    const char* name;
    Bytes frame;
    const char* line;  // nullptr: nothing is called
  };
  const Case cases[] = {
      {"reset", Frame(1, 1, 0, {0x06}), "reset status=6 kind=0"},
      {"restart", Frame(1, 1, 4, {0x48}), "reset status=72 kind=1"},
      {"transmit result", Frame(1, 3, 0, {1, 3, 7, 1, 9, 0x34, 0x12}),
       "txresult 0 1 1 v2=7 handle=4660 v4=9"},
      {"transmit status", Frame(1, 3, 0, {1, 2, 0, 0, 0, 0x02, 0x01}), "txstatus handle=258"},
      {"network layer type 4", Frame(2, 4, 8, {1, 2}), "netlayer cmd=88 count=7 zero=0"},
      {"network layer type 5", Frame(1, 5, 11, {1}), "netlayer cmd=AB count=6 zero=0"},
      {"type 2 op 12", Frame(2, 2, 12, {1}), "hook a cmd=4C count=6"},
      {"type 2 op 21", Frame(2, 2, 21, {1}), "hook b cmd=55 count=6"},
      {"type 2 op 18", Frame(1, 2, 18, {1}), "hook c cmd=52 count=6"},
      {"type 0 op 18", Frame(2, 0, 18, {}), "hook d cmd=12 count=5"},
      {"type 0 op 16 log line", Frame(2, 0, 16, {0, 'x'}), "hook e cmd=10 count=7"},
      {"type 0 op 16 other indication", Frame(2, 0, 16, {1, 'x'}), nullptr},
      {"response nobody waits for", Frame(1, 2, 2, {1}), nullptr},
      {"unknown short frame", Bytes{0xAA, 0x13}, nullptr},
      {"unknown class", Frame(5, 2, 2, {1}), nullptr},
      {"type 4 op 7 indication", Frame(2, 4, 7, {1}), nullptr},
  };
  std::size_t expected = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Inject(c.frame);
    // A marker frame after each case shows that the case is done.
    Inject(Frame(2, 0, 18, {0xEE}));
    if (c.line != nullptr) ++expected;
    const auto lines = recorder_.WaitFor(expected + 1);
    ASSERT_EQ(lines.size(), expected + 1);
    if (c.line != nullptr) {
      // Transmit and network-layer frames run on their own threads, so the
      // marker may overtake them: look for the line anywhere.
      EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end());
    }
    ++expected;  // the marker
  }
  EXPECT_EQ(hcmd_->GetCounters().unmatchedReleased, 1u);
}

TEST_F(HCmdCore, DataRequestReportReachesItsHookWithoutCompletingThePendingCommand) {
  recorder_.InstallAll(*hcmd_);
  modem_.SetHandler(CommandByte(3, 0), [](sim::SimCall& call) {
    call.Emit(1, 3, 0, {1, 3, 0, 0, 0, 0x05, 0x00});  // transmit result
    call.Emit(1, 3, 0, {1, 1, 0x22}, 30);            // the request's own answer, later
    return sim::SimReply::Silent();
  });
  CmdResult reply;
  const Bytes request = {1, 2, 3};
  ASSERT_TRUE(hcmd_->SendAndWait(3, 0, 3, request.data(), &reply, 1000));
  ASSERT_EQ(reply.length, 2u);
  EXPECT_EQ(reply.data[0], 1);
  EXPECT_EQ(reply.data[1], 0x22);
  EXPECT_EQ(recorder_.WaitFor(1), std::vector<std::string>{"txresult 0 1 0 v2=0 handle=5 v4=0"});
}

TEST_F(HCmdCore, CommandFromTheDispatchThreadFailsAtOnce) {
  struct Probe {
    HCmd* hcmd;
    HookRecorder* recorder;
  } probe{hcmd_.get(), &recorder_};
  hcmd_->SetResetIndicationHook(&probe, [](void* ctx, uint8_t, uint8_t) {
    auto* p = static_cast<Probe*>(ctx);
    const auto start = Clock::now();
    const bool ok = p->hcmd->Ping();
    const bool quick = Clock::now() - start < std::chrono::milliseconds(1000);
    p->recorder->Add(ok ? "sent" : (quick ? "refused at once" : "refused late"));
  });
  Inject(Frame(1, 1, 4, {0}));
  EXPECT_EQ(recorder_.WaitFor(1), std::vector<std::string>{"refused at once"});
  EXPECT_TRUE(port_.Writes().empty());
  EXPECT_EQ(hcmd_->GetCounters().refusedOnDispatch, 1u);
  // Other threads still send.
  EXPECT_TRUE(hcmd_->Ping());
}

TEST_F(HCmdCore, TwoThreadsCommandsNeverInterleave) {
  constexpr int kEach = 40;
  auto run = [&](uint8_t op) {
    for (int i = 0; i < kEach; ++i) {
      CmdResult reply;
      EXPECT_TRUE(hcmd_->SendAndWait(1, op, 0, nullptr, &reply, 1000));
      EXPECT_EQ(reply.command, CommandByte(1, op));
    }
  };
  std::thread a(run, 1);  // start as single device
  std::thread b(run, 3);  // go offline
  a.join();
  b.join();
  const auto log = modem_.Log();
  ASSERT_EQ(log.size(), 4u * kEach);
  for (std::size_t i = 0; i < log.size(); i += 2) {
    SCOPED_TRACE(i);
    EXPECT_EQ(log[i].direction, sim::Direction::HostToModem);
    EXPECT_EQ(log[i + 1].direction, sim::Direction::ModemToHost);
    EXPECT_EQ(log[i].bytes[4], log[i + 1].bytes[4]);
  }
}

TEST_F(HCmdCore, SecondCallerWritesOnlyAfterTheFirstExchangeEnds) {
  modem_.SetFault({sim::FaultMode::NoReply, 1});
  std::thread first([&] { hcmd_->SendAndWait(0, 0, 0, nullptr, nullptr, 150); });
  ASSERT_TRUE(modem_.WaitForRequests(1, 2000));
  const auto firstSent = Clock::now();
  ASSERT_TRUE(hcmd_->SendAndWait(1, 1, 0, nullptr, nullptr, 1000));
  first.join();
  const auto log = modem_.Log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_GE(log[1].time - firstSent, std::chrono::milliseconds(100));
}

void CountingListener(void* ctx, uint32_t zero, uint8_t packetType, uint8_t, uint8_t, uint8_t,
                      uint8_t, uint8_t, uint16_t netId, uint16_t source, uint16_t, uint16_t,
                      uint16_t, uint8_t, uint8_t, uint16_t port, uint16_t length,
                      const uint8_t* payload, const uint8_t*, uint8_t, uint32_t, uint32_t) {
  auto* recorder = static_cast<HookRecorder*>(ctx);
  char text[96];
  std::snprintf(text, sizeof text, "%u type=%u net=%u src=%u port=%u len=%u first=%u", zero,
                packetType, netId, source, port, length, length > 0 ? payload[0] : 0u);
  recorder->Add(text);
}

// A received-packet indication of an ordinary service without serial
// number: header to frame offset 25, then the payload.
Bytes RxIndicationFrame(const Bytes& data) {
  Bytes p = {0x02, 0x00, 5, 40, 8, 1, 0, 0, 0, 0x07, 0x00, 0x03, 0x00, 0x01, 0x00, 0,
             0x00, 0x00, 0x01, 0x00, 1};
  p.insert(p.end(), data.begin(), data.end());
  return Frame(2, 3, 8, p);
}

TEST_F(HCmdCore, SeventhListenerIsRefusedAndSixAreCalledInOrder) {
  HookRecorder listeners[7];
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(hcmd_->AddDataListener(&listeners[i], &CountingListener));
  EXPECT_FALSE(hcmd_->AddDataListener(&listeners[6], &CountingListener));
  Inject(RxIndicationFrame({0x5A, 0x5B}));
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(listeners[i].WaitFor(1),
              std::vector<std::string>{"0 type=2 net=7 src=3 port=1 len=2 first=90"});
  }
  // One more indication proves the seventh was never called in between.
  Inject(RxIndicationFrame({0x01}));
  listeners[5].WaitFor(2);
  EXPECT_TRUE(listeners[6].Lines().empty());
  hcmd_.reset();  // before the listeners go
}

TEST_F(HCmdCore, IndicationIsAcknowledgedWhileTheFlagIsSet) {
  send_rx_ack_ = 1;
  Inject(RxIndicationFrame({0x01}));
  ASSERT_TRUE(modem_.WaitForRequests(1, 2000));
  Inject(Frame(2, 4, 9, {0}));  // network-layer traffic is acknowledged too
  ASSERT_TRUE(modem_.WaitForRequests(2, 2000));
  hcmd_.reset();  // joins the threads: nothing further is sent
  EXPECT_EQ(modem_.WithState([](sim::SimState& s) { return s.rxAcks; }), 2u);
  for (const auto& write : port_.Writes()) EXPECT_EQ(write[4], CommandByte(3, 11));
}

TEST_F(HCmdCore, MalformedIndicationIsDroppedAndCounted) {
  HookRecorder listener;
  hcmd_->AddDataListener(&listener, &CountingListener);
  Inject(Frame(2, 3, 8, {0x02, 0x00, 5}));  // ends inside its header
  Inject(RxIndicationFrame({0x01}));
  listener.WaitFor(1);
  EXPECT_EQ(listener.Lines().size(), 1u);
  EXPECT_EQ(hcmd_->GetCounters().indicationsDropped, 1u);
  hcmd_.reset();  // before the listener goes
}

TEST_F(HCmdCore, DestroyingReleasesACommandThatWaits) {
  modem_.SetFault({sim::FaultMode::NoReply});
  std::atomic<bool> result{true};
  std::atomic<bool> done{false};
  Clock::time_point returned;
  HCmd* hcmd = hcmd_.get();
  std::thread caller([&] {
    result = hcmd->SendAndWait(0, 0, 0, nullptr, nullptr, 60000);
    returned = Clock::now();
    done = true;
  });
  ASSERT_TRUE(modem_.WaitForRequests(1, 2000));
  const auto start = Clock::now();
  hcmd_.reset();
  caller.join();
  EXPECT_TRUE(done);
  EXPECT_FALSE(result);
  EXPECT_LT(returned - start, std::chrono::milliseconds(2000));
}

TEST_F(HCmdCore, HooksForUnsetSlotsReleaseTheirFrames) {
  // 600 frames for slots that are not set, in batches: more than the pool
  // holds, so a leak would run it dry. Each ping is answered only after the
  // batch before it was dispatched.
  const Bytes frame = Frame(2, 2, 18, {1, 2, 3});
  for (int batch = 0; batch < 6; ++batch) {
    for (int i = 0; i < 100; ++i) Inject(frame);
    EXPECT_TRUE(hcmd_->Ping());
  }
  EXPECT_EQ(hcmd_->GetCounters().outOfBlocks, 0u);
}

}  // namespace
