// The link core under faults: the command layer on the real serial code,
// the simulated modem on a pseudo-terminal, one fault at a time.
//
// After every fault the same checks run: the faulty command ended in its
// failure result no earlier than its scaled time-out (a short reply fails it
// at once, with nothing taken) and not long after it,
// a command of the same kind is answered again (with its own reply), an
// indication from the modem reaches the listener, every receive-pool block
// has come back, and a disconnect and connect of the port gives a working
// link again.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "link/hcmd.h"
#include "sim/sim_rx.h"
#include "support/hook_recorder.h"
#include "support/sim_link.h"

namespace sim {
// Test names and failure messages name a fault mode by its own name.
void PrintTo(FaultMode mode, std::ostream* out) { *out << FaultModeName(mode); }
}  // namespace sim

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;
using sim::FaultMode;

constexpr uint32_t kBaud = 115200;
// The command layer's clock is scaled (its test divisor): every time-out
// below is the real wait, and the line's floor is a tenth of its own.
constexpr uint32_t kScale = 10;
constexpr uint32_t kTimeoutMs = 150;  // the faulty command's time-out (factor 1)
// A command may end this much after its time-out on a loaded machine; one
// that hangs ends far later.
constexpr Ms kSlack{1500};
constexpr uint32_t kWaitMs = 20000;  // bound of every wait for an event (a busy machine's too)

// Table 6 words the commands read; no byte of them is a start byte (0xCA,
// 0xAA), so a reply that is swallowed while the host resynchronises cannot
// start a frame of its own.
constexpr uint16_t kFaultyIndex = 30;
constexpr uint16_t kFaultyValue = 0x1357;
constexpr uint16_t kCheckIndex = 31;
constexpr uint16_t kCheckValue = 0x2468;

// Reads one word of table 6 (type 2 op 2): true only for an accepted reply
// that carries exactly that word.
bool ReadWord(HCmd& hcmd, uint16_t index, uint16_t* value, uint32_t ms) {
  const uint8_t request[] = {6, static_cast<uint8_t>(index), static_cast<uint8_t>(index >> 8), 1,
                             0};
  CmdResult reply;
  if (!hcmd.SendAndWait(2, 2, sizeof request, request, &reply, ms * kScale)) return false;
  if (reply.status != 1 || reply.length != 2) return false;
  *value = static_cast<uint16_t>(reply.data[0] | (reply.data[1] << 8));
  return true;
}

// Waits (bounded) until `done` holds; returns its last value.
template <typename Fn>
bool Eventually(Fn&& done, uint32_t ms = kWaitMs) {
  const auto deadline = Clock::now() + Ms(ms);
  while (!done()) {
    if (Clock::now() >= deadline) return done();
    std::this_thread::sleep_for(Ms(2));
  }
  return true;
}

// Received-packet indications as the command layer hands them on, by source.
// While held, the listener does not return: a consumer that is stuck.
class Indications {
 public:
  static void Take(void* ctx, uint32_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t,
                   uint16_t, uint16_t source, uint16_t, uint16_t, uint16_t, uint8_t, uint8_t,
                   uint16_t, uint16_t, const uint8_t*, const uint8_t*, uint8_t, uint32_t,
                   uint32_t) {
    auto* self = static_cast<Indications*>(ctx);
    {
      std::unique_lock lock(self->mutex_);
      self->changed_.wait(lock, [self] { return !self->held_; });
      self->sources_.insert(source);
      ++self->count_;
    }
    self->changed_.notify_all();
  }
  void Hold() {
    std::lock_guard guard(mutex_);
    held_ = true;
  }
  void Release() {
    {
      std::lock_guard guard(mutex_);
      held_ = false;
    }
    changed_.notify_all();
  }
  bool WaitForSource(uint16_t source) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, Ms(kWaitMs), [&] { return sources_.count(source) != 0; });
  }
  bool WaitForCount(uint32_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, Ms(kWaitMs), [&] { return count_ >= count; });
  }
  uint32_t Count() {
    std::lock_guard guard(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<uint16_t> sources_;
  uint32_t count_ = 0;
  bool held_ = false;
};

sim::SimRxPacket PacketFrom(uint16_t source) {
  sim::SimRxPacket packet;
  packet.source = source;
  packet.payload = {0x11, 0x22, 0x33, 0x44};
  return packet;
}

// The modem on a pseudo-terminal, the command layer on the serial port, a
// reset hook and a data listener.
class Rig {
 public:
  explicit Rig(uint32_t sendRxAck = 0) : send_rx_ack_(sendRxAck) {
    if (!link_.Ok()) return;
    link_.modem().WithState([](sim::SimState& s) {
      s.tables.Set(6, kFaultyIndex, kFaultyValue);
      return s.tables.Set(6, kCheckIndex, kCheckValue);
    });
    hcmd_ = std::make_unique<HCmd>(&link_.port(), &send_rx_ack_, &generation_);
    hcmd_->SetTimeoutFactor(1);
    hcmd_->SetTestTimeoutDivisor(kScale);
    hcmd_->SetResetIndicationHook(&resets_, &HookRecorder::Reset);
    hcmd_->AddDataListener(&indications_, &Indications::Take);
  }
  ~Rig() {
    indications_.Release();  // the indication thread must be able to stop
    hcmd_.reset();           // before the port it listens to
  }

  bool Ok() const { return link_.Ok() && hcmd_ != nullptr; }
  std::string Error() const { return link_.Error(); }
  SimLink& link() { return link_; }
  sim::SimModem& modem() { return link_.modem(); }
  HCmd& hcmd() { return *hcmd_; }
  HookRecorder& resets() { return resets_; }
  Indications& indications() { return indications_; }

  void SendIndication(uint16_t source) {
    modem().SendFrame(hostframe::kClassIndication, sim::kRxIndicationType, sim::kRxIndicationOp,
                      sim::EncodeRxIndication(PacketFrom(source), sim::Generation::Kavel));
  }
  // A command of the same kind as the faulty one is answered with its own
  // reply before kWaitMs ends (one reply may be swallowed while the host
  // resynchronises, and the port may still be coming back).
  bool CommandsRecover() {
    const auto until = Clock::now() + Ms(kWaitMs);
    while (Clock::now() < until) {
      uint16_t value = 0;
      if (ReadWord(hcmd(), kCheckIndex, &value, 300)) return value == kCheckValue;
    }
    return false;
  }
  // With acknowledges on: every indication so far has been acknowledged and
  // no acknowledge waits for its reply any more.
  bool AcknowledgesSettled() {
    if (send_rx_ack_ == 0) return true;
    const uint8_t ack = hostframe::CommandByte(3, 11);
    return Eventually([&] {
      return modem().WithState([](sim::SimState& s) { return s.rxAcks; }) ==
                 indications().Count() &&
             !hcmd().IsPending(ack);
    });
  }
  // Every block of the receive pool is free again once the frames in flight
  // have been handled.
  std::size_t SettledFreeBlocks() {
    Eventually([&] { return hcmd().FreeBlocks() == HCmd::kPoolBlocks; });
    return hcmd().FreeBlocks();
  }

 private:
  uint32_t send_rx_ack_;
  uint8_t generation_ = 0;  // Kavel
  SimLink link_;
  HookRecorder resets_;
  Indications indications_;
  std::unique_ptr<HCmd> hcmd_;
};

// The checks that follow every fault; `source` marks this round's indications.
void ExpectLinkRecovers(Rig& rig, uint16_t source) {
  EXPECT_TRUE(rig.CommandsRecover()) << "commands are not answered again";

  rig.SendIndication(source);
  EXPECT_TRUE(rig.indications().WaitForSource(source)) << "reception did not resume";

  EXPECT_EQ(rig.SettledFreeBlocks(), HCmd::kPoolBlocks) << "receive-pool blocks leaked";

  // Disconnect and connect again, as the main window does (not in the midst
  // of an acknowledge: its reply would be lost, and it would hold the link
  // for its whole time-out).
  EXPECT_TRUE(rig.AcknowledgesSettled());
  rig.link().port().Close();
  ASSERT_TRUE(rig.link().port().Open(SimLink::kComNumber, kBaud, 0))
      << rig.link().port().LastError();
  uint16_t value = 0;
  EXPECT_TRUE(ReadWord(rig.hcmd(), kCheckIndex, &value, 1000)) << "no answer after reconnecting";
  EXPECT_EQ(value, kCheckValue);
  rig.SendIndication(static_cast<uint16_t>(source + 1));
  EXPECT_TRUE(rig.indications().WaitForSource(static_cast<uint16_t>(source + 1)))
      << "no reception after reconnecting";
  EXPECT_EQ(rig.SettledFreeBlocks(), HCmd::kPoolBlocks) << "blocks leaked across the reconnect";
}

// Runs a command that is expected to fail and checks when it ended.
void ExpectFailsAtItsTimeOut(const std::function<bool()>& command, uint32_t scaledMs) {
  const auto start = Clock::now();
  EXPECT_FALSE(command());
  const auto waited = Clock::now() - start;
  EXPECT_GE(waited, Ms(scaledMs)) << "ended before its time-out";
  EXPECT_LT(waited, Ms(scaledMs) + kSlack) << "ended long after its time-out";
}

// ---------------------------------------------------------------- fault modes

// What each fault mode shows the host. A mode added to the simulator without
// a line here draws a warning (-Wswitch) and is expected to fail quietly.
struct Expectation {
  bool answered = false;          // the command still gets its own reply
  bool failsAtOnce = false;       // a reply comes, and the command fails on it without waiting
  uint32_t delayMs = 60;          // late reply: how late; port closing: how long
  const char* resetLine = nullptr;  // what the reset hook must report
  uint32_t HCmd::Counters::*released = nullptr;  // counter of the dropped reply
  // A late reply is kept while its retry may still come: the next request
  // of another question releases it.
  bool releasedByNextRequest = false;
  bool lostPort = false;  // the port is lost (the command layer hears it) until the device is back
};

Expectation ExpectationFor(FaultMode mode) {
  Expectation e;
  switch (mode) {
    case FaultMode::None:
    case FaultMode::Garbage:
      e.answered = true;
      break;
    case FaultMode::NoReply:
    case FaultMode::BadSum:
    case FaultMode::TruncatedFrame:
    case FaultMode::PortClosing:
      break;
    case FaultMode::LateReply:
    case FaultMode::OvertakenReply:
      // Three time-outs late: two after the command ended, two before its
      // try's horizon (five time-outs), so that a late wake-up on either
      // side moves it out of neither.
      e.delayMs = kTimeoutMs * 3;
      e.released = &HCmd::Counters::staleReleased;
      e.releasedByNextRequest = true;
      break;
    case FaultMode::WrongCommandByte:
      e.released = &HCmd::Counters::unmatchedReleased;
      break;
    case FaultMode::UnsolicitedReset:
      e.resetLine = "reset status=0 kind=1";
      break;
    case FaultMode::ShortReply:
      e.failsAtOnce = true;
      break;
    case FaultMode::DuplicatedReply:
      // In the same write: the copy is released before the next command.
      e.answered = true;
      e.delayMs = 0;
      e.released = &HCmd::Counters::unmatchedReleased;
      break;
    case FaultMode::RemovedDevice:
      e.lostPort = true;
      break;
  }
  return e;
}

class FaultModes : public ::testing::TestWithParam<FaultMode> {};

TEST_P(FaultModes, CommandEndsInItsTimeOutAndTheLinkRecoversWithoutLeaks) {
  const FaultMode mode = GetParam();
  const Expectation expected = ExpectationFor(mode);
  Rig rig;
  ASSERT_TRUE(rig.Ok()) << rig.Error();
  uint16_t value = 0;
  ASSERT_TRUE(ReadWord(rig.hcmd(), kCheckIndex, &value, 1000));
  ASSERT_EQ(rig.SettledFreeBlocks(), HCmd::kPoolBlocks);

  rig.modem().SetFault({mode, 1, std::nullopt, expected.delayMs});
  const auto start = Clock::now();
  value = 0;
  const bool answered = ReadWord(rig.hcmd(), kFaultyIndex, &value, kTimeoutMs);
  const auto waited = Clock::now() - start;
  EXPECT_EQ(answered, expected.answered);
  if (answered) {
    EXPECT_EQ(value, kFaultyValue);
  } else if (expected.failsAtOnce) {
    EXPECT_EQ(value, 0) << "a value taken from a short reply";
  } else {
    EXPECT_GE(waited, Ms(kTimeoutMs)) << "ended before its time-out";
  }
  EXPECT_LT(waited, Ms(kTimeoutMs) + kSlack) << "ended long after its time-out";

  if (expected.resetLine != nullptr) {
    EXPECT_EQ(rig.resets().WaitFor(1), std::vector<std::string>{expected.resetLine});
  }
  const auto released = [&] {
    EXPECT_TRUE(Eventually([&] { return rig.hcmd().GetCounters().*expected.released == 1; }))
        << "the faulty reply was not released: " << rig.hcmd().GetCounters().*expected.released;
  };
  if (expected.released != nullptr && !expected.releasedByNextRequest) released();

  if (expected.lostPort) {
    EXPECT_TRUE(Eventually([&] { return !rig.hcmd().IsConnected(); })) << "the loss was not seen";
    value = 0;
    const auto again = Clock::now();
    EXPECT_FALSE(ReadWord(rig.hcmd(), kFaultyIndex, &value, kTimeoutMs));
    EXPECT_LT(Clock::now() - again, Ms(kTimeoutMs)) << "a command without a port waited for a reply";
    rig.modem().PlugBack();
  }
  ExpectLinkRecovers(rig, 0x100);
  if (expected.released != nullptr && expected.releasedByNextRequest) released();
  EXPECT_EQ(rig.resets().Lines().size(), expected.resetLine != nullptr ? 1u : 0u)
      << "a reset was reported that the modem did not make";
  EXPECT_EQ(rig.hcmd().GetCounters().outOfBlocks, 0u);
}

std::string ModeName(const ::testing::TestParamInfo<FaultMode>& info) {
  std::string name(sim::FaultModeName(info.param));
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(EveryMode, FaultModes, ::testing::ValuesIn(sim::kAllFaultModes),
                         ModeName);

template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

// ---------------------------------------------------------------- pseudo-terminal re-created

// The modem's side of the port goes away while a command waits for its reply,
// and a new pseudo-terminal takes its place behind the same link path.
struct PtyCase {
  const char* name;
  bool halfReply;        // the modem had sent half a reply frame when the port went
  bool backBeforeEnd;    // the new terminal is there before the command's time-out
};

void PrintTo(const PtyCase& c, std::ostream* out) { *out << c.name; }

class PtyRecreated : public ::testing::TestWithParam<PtyCase> {};

TEST_P(PtyRecreated, WaitingCommandFailsAtItsTimeOutAndTheLinkComesBack) {
  const PtyCase c = GetParam();
  constexpr uint32_t kLongMs = 400;
  Rig rig;
  ASSERT_TRUE(rig.Ok()) << rig.Error();
  uint16_t value = 0;
  ASSERT_TRUE(ReadWord(rig.hcmd(), kCheckIndex, &value, 1000));
  const uint32_t before = rig.modem().RequestCount();

  rig.modem().SetFault({FaultMode::NoReply, 1});
  auto waiting = std::async(std::launch::async, [&] {
    const auto start = Clock::now();
    uint16_t ignored = 0;
    const bool ok = ReadWord(rig.hcmd(), kFaultyIndex, &ignored, kLongMs);
    return std::make_pair(ok, Clock::now() - start);
  });
  ASSERT_TRUE(rig.modem().WaitForRequests(before + 1, kWaitMs));
  if (c.halfReply) {
    // A reply of 16 bytes cut after its first five: the host's receive
    // machine is left inside a frame and swallows what comes next.
    const uint8_t half[] = {hostframe::kStart, 0x10, 0x00, 0x01, 0x42, 0x01, 0x10, 0x20};
    rig.modem().SendRaw(half);
    std::this_thread::sleep_for(Ms(50));  // let the reader take the bytes
  }
  rig.link().pty().Close();
  if (c.backBeforeEnd) {
    ASSERT_TRUE(rig.link().pty().Reopen());
  }

  ASSERT_EQ(waiting.wait_for(Ms(kLongMs) + kSlack), std::future_status::ready)
      << "the command hangs";
  const auto [ok, waited] = waiting.get();
  EXPECT_FALSE(ok);
  EXPECT_GE(waited, Ms(kLongMs));

  if (!c.backBeforeEnd) {
    // Nothing is behind the link path now (the closed terminal's number may
    // already belong to another test's modem).
    const std::string path = rig.link().pty().LinkPath();
    ASSERT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path)));
    // A read of another question while the modem's side is still gone: it
    // waits for the unanswered read's reply, owed until the port is found
    // lost (the device stays away SerialLink::kLostAfterMs), then its write
    // fails, the re-open fails, nothing went out and nothing is awaited.
    const auto start = Clock::now();
    uint16_t ignored = 0;
    EXPECT_FALSE(ReadWord(rig.hcmd(), kCheckIndex, &ignored, kLongMs));
    EXPECT_LT(Clock::now() - start, Ms(SerialLink::kLostAfterMs) + kSlack)
        << "waited past the time the loss takes to be found";
    EXPECT_FALSE(rig.hcmd().IsConnected());
    ASSERT_TRUE(rig.link().pty().Reopen());
  }
  ExpectLinkRecovers(rig, 0x200);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PtyRecreated,
    ::testing::Values(PtyCase{"BackWhileTheCommandWaits", false, true},
                      PtyCase{"BackOnlyAfterTheTimeOut", false, false},
                      PtyCase{"GoneHalfwayThroughAReply", true, true}),
    CaseName<PtyCase>);

// ---------------------------------------------------------------- flood of indications

// A modem that floods indications while commands run. Commands of one kind
// are answered; those of another get no reply and end at their time-out.
struct FloodCase {
  const char* name;
  uint32_t sendRxAck;  // every indication is acknowledged by a command
  uint32_t count;      // indications
  uint32_t perSecond;  // 0: as fast as the port takes them
  bool lossless;       // fewer indications than pool blocks: none may be lost
};

void PrintTo(const FloodCase& c, std::ostream* out) { *out << c.name; }

class IndicationFlood : public ::testing::TestWithParam<FloodCase> {};

TEST_P(IndicationFlood, CommandsEndInTimeAndEveryIndicationIsAccountedFor) {
  const FloodCase c = GetParam();
  constexpr uint32_t kSilentMs = 100;
  const uint8_t silent = hostframe::CommandByte(0, 2);  // free memory
  Rig rig(c.sendRxAck);
  ASSERT_TRUE(rig.Ok()) << rig.Error();
  rig.modem().SetFault({FaultMode::NoReply, 0, silent});

  sim::SimRxEmitter emitter(rig.modem());
  ASSERT_TRUE(emitter.Start([](uint32_t i) { return PacketFrom(static_cast<uint16_t>(i)); },
                            c.count, c.perSecond));
  uint32_t commands = 0, answered = 0, silentCommands = 0;
  while ((!emitter.WaitDone(0) || commands < 10) && commands < 400) {
    ++commands;
    if (commands % 6 == 0 && silentCommands < 2) {
      ++silentCommands;
      ExpectFailsAtItsTimeOut(
          [&] { return rig.hcmd().SendAndWait(0, 2, 0, nullptr, nullptr, kSilentMs * kScale); },
          kSilentMs);
      continue;
    }
    const auto start = Clock::now();
    uint16_t value = 0;
    if (ReadWord(rig.hcmd(), kCheckIndex, &value, 1000)) {
      ++answered;
      EXPECT_EQ(value, kCheckValue) << "a reply went to the wrong command";
    }
    EXPECT_LT(Clock::now() - start, Ms(1000) + kSlack);
  }
  ASSERT_TRUE(emitter.WaitDone(kWaitMs * 3));
  EXPECT_EQ(emitter.Sent(), c.count);

  // Delivered or counted as lost: nothing vanishes unseen. A frame lost for
  // want of a block may also have been a reply, which its command then
  // missed.
  const uint32_t unanswered = commands - silentCommands - answered;
  const auto accounted = [&] {
    const HCmd::Counters k = rig.hcmd().GetCounters();
    return rig.indications().Count() + k.outOfBlocks;
  };
  EXPECT_TRUE(Eventually([&] { return accounted() >= c.count; }));
  EXPECT_GE(accounted(), c.count);
  EXPECT_LE(accounted(), c.count + unanswered);
  EXPECT_EQ(rig.hcmd().GetCounters().indicationsDropped, 0u);
  if (c.lossless) {
    EXPECT_EQ(rig.indications().Count(), c.count);
    EXPECT_EQ(answered, commands - silentCommands) << "a command went unanswered";
  }
  EXPECT_TRUE(rig.AcknowledgesSettled()) << "not every indication was acknowledged";
  EXPECT_EQ(rig.SettledFreeBlocks(), HCmd::kPoolBlocks) << "receive-pool blocks leaked";

  rig.modem().SetFault({});
  ExpectLinkRecovers(rig, 0xF000);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IndicationFlood,
    ::testing::Values(FloodCase{"AcknowledgedWithinThePool", 1, 400, 1000, true},
                      FloodCase{"UnacknowledgedBurst", 0, 3000, 0, false}),
    CaseName<FloodCase>);

// A listener that does not return while the modem floods: the indications
// fill the receive pool, later frames (a command's reply among them) are
// lost for want of blocks and counted, the command ends at its time-out, and
// once the listener returns everything drains and the link works again.
TEST(PoolExhaustion, StuckListenerCostsFramesUntilItReturnsAndNothingLeaks) {
  constexpr uint32_t kCount = 2 * HCmd::kPoolBlocks;
  Rig rig;
  ASSERT_TRUE(rig.Ok()) << rig.Error();
  rig.indications().Hold();
  {
    sim::SimRxEmitter emitter(rig.modem());
    ASSERT_TRUE(emitter.Start([](uint32_t i) { return PacketFrom(static_cast<uint16_t>(i)); },
                              kCount, 0));
    ASSERT_TRUE(emitter.WaitDone(kWaitMs * 3));
  }
  const auto outOfBlocks = [&] { return rig.hcmd().GetCounters().outOfBlocks; };
  EXPECT_TRUE(Eventually([&] { return outOfBlocks() == kCount - HCmd::kPoolBlocks; }))
      << outOfBlocks() << " frames lost";
  EXPECT_EQ(rig.hcmd().FreeBlocks(), 0u);

  ExpectFailsAtItsTimeOut(
      [&] {
        uint16_t ignored = 0;
        return ReadWord(rig.hcmd(), kCheckIndex, &ignored, kTimeoutMs);
      },
      kTimeoutMs);
  EXPECT_EQ(outOfBlocks(), kCount - HCmd::kPoolBlocks + 1) << "the reply was not counted lost";

  rig.indications().Release();
  EXPECT_TRUE(rig.indications().WaitForCount(HCmd::kPoolBlocks));
  EXPECT_EQ(rig.SettledFreeBlocks(), HCmd::kPoolBlocks);
  EXPECT_EQ(rig.indications().Count(), HCmd::kPoolBlocks);
  ExpectLinkRecovers(rig, 0xF000);
}

}  // namespace
