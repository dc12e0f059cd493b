// The late-answer table (tests/support/late_answer_table.h) on the local
// modem over a pseudo-terminal (parameter read and write, their time-outs
// divided for a fast line as the program's are) and on a remote node behind
// the simulated network (parameter read), with the remote channel's own
// faults: a relayed copy and a request held in the link.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "link/hcmd.h"
#include "link/htx.h"
#include "link/irec.h"
#include "link/rxrecord.h"
#include "link/remotehcmd.h"
#include "sim/fakeport.h"
#include "sim/sim_remote.h"
#include "sim/simmodem.h"
#include "support/late_answer_table.h"
#include "support/sim_link.h"

namespace {

using namespace late_answers;
using hostframe::CommandByte;
using sim::FaultMode;

// ---------------------------------------------------------------- local modem

// The command layer's clock runs kScale times faster than the time-outs it
// is given: every time-out below is the real one, and the line's floor is
// a tenth of the program's.
constexpr uint32_t kScale = 10;

class LocalPeer : public Peer {
 public:
  LocalPeer(bool write, uint32_t baud, uint32_t tryMs)
      : write_(write), try_ms_(tryMs), link_({}, baud), hcmd_(&link_.port(), nullptr, nullptr) {
    hcmd_.SetTestTimeoutDivisor(kScale);
    link_.modem().WithState([](sim::SimState& s) {
      s.tables.Set(6, kFirstIndex, kFirstValue);
      s.tables.Set(6, kThirdIndex, kThirdValue);
      return s.tables.Set(6, kSecondIndex, kSecondValue);
    });
    // The modem loses the answers of as many requests as the test asked it
    // to, counted as they come (a request the host wrote before the loss
    // was asked for may reach the modem after it), holds a read's answer
    // back for the test to send, and, for writes, refuses the second index
    // while faulty.
    const sim::SimHandler original = link_.modem().GetHandler(Command());
    link_.modem().SetHandler(Command(), [this, original](sim::SimCall& call) {
      const auto p = call.request.payload;
      const uint16_t index = p.size() >= 3 ? static_cast<uint16_t>(p[1] | (p[2] << 8)) : 0;
      if (write_ && refuse_second_.load() && index == kSecondIndex) return sim::SimReply::Status(0);
      sim::SimReply reply = original(call);
      for (uint32_t lose = lose_.load(); lose > 0;) {
        if (lose_.compare_exchange_weak(lose, lose - 1)) return sim::SimReply::Silent();
      }
      if (hold_index_.load() != index || hold_index_.exchange(0) != index) return reply;
      std::lock_guard guard(held_mutex_);
      held_ = {reply.status};
      held_.insert(held_.end(), reply.data.begin(), reply.data.end());
      return sim::SimReply::Silent();
    });
    refuse_second_.store(write_);
  }
  bool Ok() const override { return link_.Ok(); }
  uint32_t TryMs() const override { return try_ms_; }
  uint32_t WaitMs() const override {
    return std::max(TryMs() / hcmd_.GetBaudDivisor(), HCmd::kLineFloorMs / kScale);
  }
  // The band read's time-out: it waits the line's floor.
  uint32_t ShortMs() const override { return 4; }
  uint32_t ShortWaitMs() const override { return HCmd::kLineFloorMs / kScale; }
  void SetLate(uint32_t ms) override {
    link_.modem().SetFault(ms == 0 ? sim::Fault{} : sim::Fault{FaultMode::LateReply, 0, Command(), ms});
  }
  void LoseNext() override { ++lose_; }
  void DoubleNext() override { link_.modem().SetFault({FaultMode::DuplicatedReply, 1, Command(), 0}); }
  void OvertakeNext(uint32_t ms) override { link_.modem().SetFault({FaultMode::OvertakenReply, 1, Command(), ms}); }
  uint32_t TurnsWaited() const override { return hcmd_.GetCounters().turnsWaited; }
  bool RefusesSecond() const override { return write_; }
  void SetValue(uint16_t index, uint16_t value) override {
    link_.modem().WithState([&](sim::SimState& s) { return s.tables.Set(6, index, value); });
  }
  void HoldNext(uint16_t index) override { hold_index_.store(index); }
  void ReleaseHeld() override {
    std::lock_guard guard(held_mutex_);
    link_.modem().SendFrame(hostframe::kClassResponse, 2, 2, held_);
  }
  uint32_t Requests() const override { return link_.modem().RequestCount(); }
  uint32_t AnswersWithoutWaiter() const override {
    const HCmd::Counters c = hcmd_.GetCounters();
    return c.keptForRetry + c.staleReleased;
  }
  uint32_t Kept() const override { return hcmd_.GetCounters().keptForRetry; }
  // The modem reports its own reset; true once the host has heard it.
  bool Prove() override {
    std::atomic<int> resets{0};
    hcmd_.SetResetIndicationHook(&resets, [](void* ctx, uint8_t, uint8_t) { ++*static_cast<std::atomic<int>*>(ctx); });
    link_.modem().SendFrame(hostframe::kClassResponse, 1, 0, std::vector<uint8_t>{6});
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (resets.load() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    hcmd_.SetResetIndicationHook(nullptr, nullptr);
    return resets.load() == 1;
  }
  void MakeFast() override {
    refuse_second_.store(false);
    SetLate(0);
  }
  Outcome Ask(uint16_t index, int tries, uint32_t ms) override {
    Outcome out;
    const auto n = static_cast<uint8_t>(tries);
    if (write_) {
      // A write of the value the table holds: its reply says only whether it was taken.
      const uint16_t value = ValueOf(index);
      const uint8_t request[] = {6, static_cast<uint8_t>(index), static_cast<uint8_t>(index >> 8),
                                 static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
      CmdResult reply;
      HCmd::Ask ask;
      ask.tries = n;
      ask.accept = &HCmd::StatusNonZero;
      out.ok = hcmd_.SendAndWait(2, 1, sizeof request, request, &reply, hcmd_.DivideByBaud(ms * kScale), ask) &&
               reply.status != 0;
      out.value = out.ok ? value : 0;
      return out;
    }
    out.ok = hcmd_.GetParam(6, index, &out.value, 1, ms * kScale, 0, n) == 1;
    return out;
  }

 private:
  uint8_t Command() const { return write_ ? kSetParam : kGetParam; }
  static constexpr uint8_t kSetParam = CommandByte(2, 1);
  static constexpr uint8_t kGetParam = CommandByte(2, 2);
  const bool write_;
  const uint32_t try_ms_;
  std::atomic<bool> refuse_second_{false};
  std::atomic<uint32_t> lose_{0};  // answers still to lose
  std::atomic<uint16_t> hold_index_{0};
  std::mutex held_mutex_;
  std::vector<uint8_t> held_;  // the held answer's status and data
  SimLink link_;
  HCmd hcmd_;  // goes before the link
};

// ---------------------------------------------------------------- remote node

constexpr uint16_t kNode = 5;
constexpr uint32_t kSendPacketMs = 100;  // each try of the data request to the local modem

class RemotePeer : public Peer {
 public:
  explicit RemotePeer(uint32_t baud = 115200, uint32_t tryMs = 400) : try_ms_(tryMs), port_(baud) {
    sim::ConnectModem(modem_, port_);
    network_ = sim::AttachRemoteNetwork(modem_);
    network_->AddNode(kNode, {0x50, 0x05});
    network_->WithNode(kNode, [](sim::RemoteNodeState& s) {
      s.modem.tables.Set(6, kFirstIndex, kFirstValue);
      s.modem.tables.Set(6, kSecondIndex, kSecondValue);
      s.modem.tables.Set(6, kThirdIndex, kThirdValue);
    });
    // While `lose_replies_` is above 0 the local modem's own reply to a data
    // request is lost, so that the transmit engine's second try puts it on
    // the air again and the node answers twice. While `relay_` is set the
    // node's answer is first heard as a relayed copy (kind 3).
    const sim::SimHandler dataRequest = modem_.GetHandler(CommandByte(3, 0));
    modem_.SetHandler(CommandByte(3, 0), [this, dataRequest](sim::SimCall& call) {
      const sim::SimReply reply = dataRequest(call);
      if (relay_.load()) {
        for (auto& extra : call.extras) {
          auto copy = extra;
          copy.payload[0] = static_cast<uint8_t>((copy.payload[0] & ~kPacketKindMask) | 3);  // the packet type: repeated
          copy.delayMs = extra.delayMs > 0 ? extra.delayMs - 1 : 0;
          if (copy.at) *copy.at -= std::chrono::milliseconds(1);
          call.extras.insert(call.extras.begin(), copy);
          break;
        }
      }
      if (lose_replies_.load() > 0) {
        lose_replies_.fetch_sub(1);
        if (reply_late_after_loss_.exchange(false)) late_reply_next_ = true;
        return sim::SimReply::Silent();
      }
      if (late_reply_next_.exchange(false)) {
        // The reply comes after the node's answer to this copy.
        std::vector<uint8_t> payload{reply.status};
        payload.insert(payload.end(), reply.data.begin(), reply.data.end());
        call.Emit(hostframe::kClassResponse, 3, 0, std::move(payload), kSendPacketMs / 2);
        return sim::SimReply::Silent();
      }
      return reply;
    });
    hcmd_ = std::make_unique<HCmd>(&port_, &send_rx_ack_, &generation_);
    hcmd_->SetTestTimeoutDivisor(kScale);
    irec_ = std::make_unique<IRec>(hcmd_.get(), &trailer_, &generation_);
    HTxTimeouts txTimeouts;
    txTimeouts.sendPacketMs = kSendPacketMs * kScale;
    htx_ = std::make_unique<HTx>(hcmd_.get(), nullptr, &generation_, txTimeouts);
    // The longest question on the key waits twice a try, as the program's
    // longest read does more than its reads' tries: the latest answer of
    // the table then stays five tries inside its horizon, whatever a busy
    // machine adds to its way.
    RemoteHCmdTimeouts timeouts;
    timeouts.getParamMs = 2 * TryMs();
    remote_ = std::make_unique<RemoteHCmd>(hcmd_.get(), nullptr, irec_.get(), htx_.get(), timeouts);
  }
  ~RemotePeer() override {
    remote_.reset();
    htx_.reset();
    hcmd_.reset();
    irec_.reset();
  }
  uint32_t TryMs() const override { return try_ms_; }
  uint32_t ShortMs() const override { return 40; }
  void SetLate(uint32_t ms) override {
    network_->WithNode(kNode, [ms](sim::RemoteNodeState& s) { s.answerDelayMs = ms == 0 ? 1 : ms; });
  }
  void LoseNext() override { lose_next_ = true; }
  void OvertakeNext(uint32_t ms) override {
    network_->WithNode(kNode, [ms](sim::RemoteNodeState& s) { s.overtakenDelayMs = ms; });
  }
  uint32_t TurnsWaited() const override { return remote_->GetCounters().turnsWaited; }
  void SetValue(uint16_t index, uint16_t value) override {
    network_->WithNode(kNode, [&](sim::RemoteNodeState& s) { s.modem.tables.Set(6, index, value); });
  }
  void HoldNext(uint16_t index) override {
    LoseNext();
    held_index_ = index;
  }
  void ReleaseHeld() override {
    const uint16_t value = ValueOf(held_index_);
    const uint8_t data[] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    network_->SendFrame(kNode, RemoteHCmd::kStart, CommandByte(2, 2), 1, data, false);
  }
  uint32_t Requests() const override { return static_cast<uint32_t>(network_->DataRequests().size()); }
  uint32_t AnswersWithoutWaiter() const override {
    const RemoteHCmd::Counters c = remote_->GetCounters();
    return c.kept + c.stale;
  }
  uint32_t Kept() const override { return remote_->GetCounters().kept; }
  // A node's restart is never told, and the local port's loss proves
  // nothing about the nodes.
  bool Prove() override { return false; }
  void DoubleNext() override {
    // The first answer comes while the second try is still on its way.
    SetLate(kSendPacketMs / 2);
    lose_replies_.store(1);
  }
  // The local modem loses its reply to the data request's first try and
  // answers the second after the node's answer to it; the node answers each
  // copy at once.
  void DoubleBeforeTheLocalReply() {
    reply_late_after_loss_.store(true);
    lose_replies_.store(1);
  }
  bool RelayCopies() override {
    relay_.store(true);
    return true;
  }
  bool HoldInLink() override {
    // The local modem answers the data request late: the packet leaves, and
    // the node answers, while the request is still held in the link.
    modem_.SetFault({FaultMode::LateReply, 0, CommandByte(3, 0), kSendPacketMs * 8 / 10});
    return true;
  }
  void MakeFast() override {
    lose_replies_.store(0);
    relay_.store(false);
    modem_.SetFault({});
    SetLate(0);
  }
  Outcome Ask(uint16_t index, int tries, uint32_t ms) override {
    if (lose_next_) {
      network_->WithNode(kNode, [](sim::RemoteNodeState& s) { s.fault = sim::RemoteFault::Silent; });
    }
    const uint8_t request[] = {6, static_cast<uint8_t>(index), static_cast<uint8_t>(index >> 8), 1, 0};
    CmdResult reply;
    Outcome out;
    out.ok = remote_->SendAndWait(2, 2, sizeof request, request, &reply, kNode, ms, nullptr, RemoteHCmd::kStart,
                                  {static_cast<uint8_t>(tries), &HCmd::StatusNonZero}) &&
             reply.status != 0 && reply.length == 2;
    if (out.ok) out.value = static_cast<uint16_t>(reply.data[0] | (reply.data[1] << 8));
    if (lose_next_) {
      lose_next_ = false;
      network_->WithNode(kNode, [](sim::RemoteNodeState& s) { s.fault = sim::RemoteFault::None; });
    }
    return out;
  }
  RemoteHCmd::Counters Counters() const { return remote_->GetCounters(); }
  HCmd& LocalLink() { return *hcmd_; }
  sim::SimModem& LocalModem() { return modem_; }
  // The local port goes away (a pulled adapter) and comes back.
  void LoseLocalPort() {
    port_.Lose("/dev/ttyUSB9");
    port_.Plug();
  }

 private:
  const uint32_t try_ms_;
  uint32_t send_rx_ack_ = 0, trailer_ = 0;
  uint8_t generation_ = 0;
  bool lose_next_ = false;
  uint16_t held_index_ = 0;
  std::atomic<int> lose_replies_{0};
  std::atomic<bool> relay_{false};
  std::atomic<bool> reply_late_after_loss_{false}, late_reply_next_{false};
  sim::FakePort port_;
  sim::SimModem modem_;
  std::shared_ptr<sim::SimRemoteNetwork> network_;
  std::unique_ptr<HCmd> hcmd_;
  std::unique_ptr<IRec> irec_;
  std::unique_ptr<HTx> htx_;
  std::unique_ptr<RemoteHCmd> remote_;
};

// `tryMs`: the time-out as given of the peer's requests.
std::unique_ptr<Peer> Open(Channel c, uint32_t baud, uint32_t tryMs = 400) {
  switch (c) {
    case Channel::LocalGetParam: return std::make_unique<LocalPeer>(false, baud, tryMs);
    case Channel::LocalSetParam: return std::make_unique<LocalPeer>(true, baud, tryMs);
    case Channel::RemoteGetParam: return std::make_unique<RemotePeer>(baud, tryMs);
    case Channel::BootRead: break;  // tests/firmware
  }
  return nullptr;
}

// The time-out as given of the tables' requests: 400 ms, and 1000 ms for
// local ones at 921600, whose waits the fast line divides by six: a try
// still waits 166 ms, in which a loaded machine hands a prompt answer on (a
// remote try's are never divided for the line).
uint32_t TableTryMs(Channel c, uint32_t baud) { return c != Channel::RemoteGetParam && baud > 115200 ? 1000 : 400; }

// ---------------------------------------------------------------- the table

class LateAnswers : public ::testing::TestWithParam<Case> {};

TEST_P(LateAnswers, NoValueEverGoesToAnotherQuestion) {
  const std::unique_ptr<Peer> peer =
      Open(GetParam().channel, GetParam().baud, TableTryMs(GetParam().channel, GetParam().baud));
  CheckNoValueGoesToAnotherQuestion(*peer, GetParam());
}

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (Channel channel : {Channel::LocalGetParam, Channel::LocalSetParam, Channel::RemoteGetParam}) {
    const std::vector<Case> of = CasesOf(channel);
    cases.insert(cases.end(), of.begin(), of.end());
  }
  cases.push_back({Channel::RemoteGetParam, Fault::RelayedCopy});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Channels, LateAnswers, ::testing::ValuesIn(AllCases()),
                         [](const auto& tp) { return CaseName(tp.param); });

// A spell of 1, 3, 5 or 8 lost answers, then two questions in turn.
class LostAnswers : public ::testing::TestWithParam<std::tuple<Channel, int, uint32_t>> {};

TEST_P(LostAnswers, CostTheNextQuestionOneWaitAndNothingAfter) {
  const auto [channel, lost, baud] = GetParam();
  const std::unique_ptr<Peer> peer = Open(channel, baud, TableTryMs(channel, baud));
  CheckRecovery(*peer, lost);
}

INSTANTIATE_TEST_SUITE_P(Channels, LostAnswers,
                         ::testing::Combine(::testing::Values(Channel::LocalGetParam, Channel::LocalSetParam,
                                                              Channel::RemoteGetParam),
                                            ::testing::ValuesIn(kLostSpells), ::testing::ValuesIn(kBauds)),
                         [](const auto& tp) {
                           return std::string(ChannelName(std::get<0>(tp.param))) + "_" +
                                  std::to_string(std::get<1>(tp.param)) + "Lost_" +
                                  std::to_string(std::get<2>(tp.param));
                         });

// The node's second answer to a request the transmit engine put on the air
// twice pays the second try it owes: dropped, not left for the next request.
TEST(LateAnswersRemote, SecondAnswerToARequestSentTwiceIsDroppedAsStale) {
  RemotePeer peer;
  peer.DoubleNext();
  const Outcome first = peer.Try(kFirstIndex);
  ASSERT_TRUE(first.ok);
  EXPECT_EQ(first.value, kFirstValue);
  const Outcome second = peer.Try(kSecondIndex);
  ASSERT_TRUE(second.ok);
  EXPECT_EQ(second.value, kSecondValue);
  EXPECT_EQ(peer.Counters().stale, 1u);
}

// The local port went away and came back while a node owed an answer: the
// node was not restarted and sends it, so a request of another question
// waits for it and takes only its own.
TEST(LateAnswersRemote, ALostLocalPortKeepsTheAnswersOwed) {
  RemotePeer peer;
  peer.SetLate(peer.TryMs() * 3 / 2);
  EXPECT_FALSE(peer.Try(kFirstIndex).ok);
  peer.LoseLocalPort();
  peer.MakeFast();
  const uint32_t waited = peer.TurnsWaited();
  const Outcome second = peer.Try(kSecondIndex);
  EXPECT_TRUE(second.ok);
  EXPECT_EQ(second.value, kSecondValue) << "the answer owed before the loss went to another question";
  EXPECT_EQ(peer.TurnsWaited(), waited + 1) << "did not wait for the answer owed";
}

// The local modem's reply to the data request's first try is lost, so the
// transmit engine sends it again; the node answers each copy before the
// local modem's reply to the second is read. Both answers were owed before
// their copies left: the second is dropped as the request's own (the host
// may hand it on after the request returned), and the next question then
// goes at once.
TEST(LateAnswersRemote, AnAnswerThatComesBeforeTheDataRequestReturnsWasOwed) {
  RemotePeer peer;
  peer.DoubleBeforeTheLocalReply();
  const Outcome first = peer.Try(kFirstIndex);
  ASSERT_TRUE(first.ok);
  EXPECT_EQ(first.value, kFirstValue);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (peer.Counters().stale + peer.Counters().unmatched == 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::yield();
  }
  peer.MakeFast();
  const uint32_t waited = peer.TurnsWaited();
  const Outcome second = peer.Try(kSecondIndex);
  ASSERT_TRUE(second.ok);
  EXPECT_EQ(second.value, kSecondValue);
  EXPECT_EQ(peer.TurnsWaited(), waited) << "waited for an answer that had come";
  EXPECT_EQ(peer.Counters().unmatched, 0u) << "an answer was owed to nobody";
  EXPECT_EQ(peer.Counters().stale, 1u) << "the second answer never came";
}

// Another thread's local command times out while a remote request's data
// request waits for the link: the remote request's own data request was
// answered at once, so it owes the node one answer, and the next question
// to the node goes as soon as that answer came.
TEST(LateAnswersRemote, ARequestOwesOnlyItsOwnDataRequestsAnswers) {
  RemotePeer peer;
  constexpr uint8_t kPing = CommandByte(0, 0);
  peer.LocalModem().SetFault({FaultMode::NoReply, 1, kPing});
  std::jthread pinger([&] { EXPECT_FALSE(peer.LocalLink().SendAndWait(0, 0, 0, nullptr, nullptr, 300 * kScale)); });
  ASSERT_TRUE(peer.LocalModem().WaitForRequests(1, 20000)) << "the ping did not go out";
  const Outcome first = peer.Try(kFirstIndex);  // its data request waits for the ping's time-out
  pinger.join();
  ASSERT_TRUE(first.ok);
  EXPECT_EQ(first.value, kFirstValue);
  EXPECT_EQ(peer.LocalLink().GetCounters().timedOut, 1u);
  const uint32_t waited = peer.TurnsWaited();
  const Outcome second = peer.Try(kSecondIndex);
  ASSERT_TRUE(second.ok);
  EXPECT_EQ(second.value, kSecondValue);
  EXPECT_EQ(peer.TurnsWaited(), waited) << "waited for a second answer to a request the node got once";
}

// The answer kept for a retry, on the channels that read.
class KeptAnswers : public ::testing::TestWithParam<std::tuple<Channel, KeptThen, uint32_t>> {};

TEST_P(KeptAnswers, AgeOutAndGoAtAProof) {
  const auto [channel, then, baud] = GetParam();
  const std::unique_ptr<Peer> peer = Open(channel, baud, 3000);
  CheckKeptAnswerAgesOut(*peer, then);
}

// Tries of 3000 ms as given: a loaded machine reads the late answer within
// one of them. A remote node has no proof: its restart is never told.
INSTANTIATE_TEST_SUITE_P(Channels, KeptAnswers,
                         ::testing::Values(std::tuple{Channel::LocalGetParam, KeptThen::WindowPassed, kBauds[0]},
                                           std::tuple{Channel::LocalGetParam, KeptThen::WindowPassed, kBauds[1]},
                                           std::tuple{Channel::LocalGetParam, KeptThen::Proof, kBauds[0]},
                                           std::tuple{Channel::LocalGetParam, KeptThen::Proof, kBauds[1]},
                                           std::tuple{Channel::RemoteGetParam, KeptThen::WindowPassed, kBauds[0]},
                                           std::tuple{Channel::RemoteGetParam, KeptThen::WindowPassed, kBauds[1]}),
                         [](const auto& tp) {
                           return std::string(ChannelName(std::get<0>(tp.param))) + "_" +
                                  KeptThenName(std::get<1>(tp.param)) + "_" + std::to_string(std::get<2>(tp.param));
                         });

// A short read between long ones on one key, the peer later than the short
// read's own horizon: every read after it gets its own value.
class ShortRead : public ::testing::TestWithParam<std::tuple<Channel, uint32_t, uint32_t>> {};

TEST_P(ShortRead, NeverShiftsTheReadsAfterIt) {
  const auto [channel, lateHundredths, baud] = GetParam();
  const std::unique_ptr<Peer> peer = Open(channel, baud);
  CheckShortReadBetweenLongOnes(*peer, lateHundredths);
}

INSTANTIATE_TEST_SUITE_P(Channels, ShortRead,
                         ::testing::Combine(::testing::Values(Channel::LocalGetParam, Channel::RemoteGetParam),
                                            ::testing::ValuesIn(kShortLateHundredths), ::testing::ValuesIn(kBauds)),
                         [](const auto& tp) {
                           return std::string(ChannelName(std::get<0>(tp.param))) + "_LateBy" +
                                  std::to_string(std::get<1>(tp.param)) + "Hundredths_" +
                                  std::to_string(std::get<2>(tp.param));
                         });

// Two and three threads reading on one key of a peer late on every answer
// by 1.1 to 3 waits: every read gets its own value. Tries of 2000 ms as
// given, so that a loaded machine keeps to the lateness within a wait.
class ThreadsOnOneKey : public ::testing::TestWithParam<std::tuple<Channel, int, uint32_t, uint32_t>> {};

TEST_P(ThreadsOnOneKey, EachReadGetsItsOwnValue) {
  const auto [channel, threads, lateTenths, baud] = GetParam();
  const std::unique_ptr<Peer> peer = Open(channel, baud, 2000);
  CheckThreadsOnOneKey(*peer, threads, lateTenths);
}

INSTANTIATE_TEST_SUITE_P(Channels, ThreadsOnOneKey,
                         ::testing::Combine(::testing::Values(Channel::LocalGetParam, Channel::RemoteGetParam),
                                            ::testing::Values(2, 3), ::testing::Values(11u, 20u, 30u),
                                            ::testing::ValuesIn(kBauds)),
                         [](const auto& tp) {
                           return std::string(ChannelName(std::get<0>(tp.param))) + "_" +
                                  std::to_string(std::get<1>(tp.param)) + "Threads_LateBy" +
                                  std::to_string(std::get<2>(tp.param)) + "Tenths_" +
                                  std::to_string(std::get<3>(tp.param));
                         });

TEST(LateAnswersRemote, ARelayedCopyIsNeverAnAnswer) {
  RemotePeer peer;
  peer.RelayCopies();
  const Outcome first = peer.Try(kFirstIndex);
  ASSERT_TRUE(first.ok);
  EXPECT_EQ(first.value, kFirstValue);
  EXPECT_EQ(peer.Counters().stale, 0u);
}

}  // namespace
