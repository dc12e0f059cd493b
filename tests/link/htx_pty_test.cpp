// The transmit engine end to end: the simulated modem on a pseudo-terminal,
// reached through the real serial port code and the command layer.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/hcmd.h"
#include "link/hostframe.h"
#include "link/htx.h"
#include "sim/sim_data.h"
#include "support/sim_link.h"

namespace {

using Clock = std::chrono::steady_clock;
using sim::DataAnswer;

class SessionEnds {
 public:
  static void Hook(void* ctx) {
    auto* self = static_cast<SessionEnds*>(ctx);
    std::lock_guard guard(self->mutex_);
    ++self->count_;
    self->changed_.notify_all();
  }
  bool WaitFor(int count, int ms = 10000) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return count_ >= count; });
  }
  int Count() {
    std::lock_guard guard(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

class HTxOverPty : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(link_.Ok()) << link_.Error();
    data_ = sim::AttachDataService(link_.modem());
    hcmd_ = std::make_unique<HCmd>(&link_.port(), &send_rx_ack_, &generation_);
    HTxTimeouts t;
    t.answerWaitMs = 60000;  // only a stop or the last result ends these waits
    t.busyPollMs = 60000;
    htx_ = std::make_unique<HTx>(hcmd_.get(), nullptr, &generation_, t);
    htx_->SetSessionEndHook(&SessionEnds::Hook, &ends_);
  }
  void TearDown() override {
    htx_.reset();
    hcmd_.reset();
  }

  void LoadProfile(uint32_t packets) {
    TxSettings p = TxSettings::BuiltIn();
    p.SetPacketCount(packets);
    p.SetPacketNumberFlag(true);
    htx_->SetProfile(p);
  }

  uint32_t send_rx_ack_ = 0;
  uint8_t generation_ = 2;  // Novar
  SimLink link_{sim::SimOptions{sim::Generation::Novar}};
  std::shared_ptr<sim::SimDataService> data_;
  std::unique_ptr<HCmd> hcmd_;
  std::unique_ptr<HTx> htx_;
  SessionEnds ends_;
};

TEST_F(HTxOverPty, SessionOfTwentyPacketsEndsWithTheCountersOfItsReplies) {
  LoadProfile(20);
  // Packet 3 is refused once, packet 5 not acknowledged, packet 8 blocked.
  data_->Script({DataAnswer::Accepted(), DataAnswer::Accepted(), DataAnswer::Refused(),
                 DataAnswer::Accepted(), DataAnswer::Accepted(), DataAnswer::NoAcknowledge(),
                 DataAnswer::Accepted(), DataAnswer::Accepted(), DataAnswer::Failed(4)});
  ASSERT_TRUE(htx_->StartSession(false, true, false));
  ASSERT_TRUE(ends_.WaitFor(1));

  EXPECT_EQ(data_->RequestCount(), 21u);
  const TxCounterSet c = htx_->GetSingleCounters();
  EXPECT_EQ(c[kTxBuilt], 21u);
  EXPECT_EQ(c[kTxAnswered], 21u);
  EXPECT_EQ(c[kTxAccepted], 20u);
  EXPECT_EQ(c[kTxRefused], 1u);
  EXPECT_EQ(c[kTxNotAccepted], 1u);
  EXPECT_EQ(c[kTxResults], 20u);
  EXPECT_EQ(c[kTxSuccess], 18u);
  EXPECT_EQ(c[kTxNoAck], 1u);
  EXPECT_EQ(c[kTxBlocked], 1u);
  EXPECT_EQ(c[kTxNoResponse], 0u);
  EXPECT_EQ(htx_->GetPacketsDone(), 20u);
  // Each packet left one record with its number, session id 1 to 20.
  const TxTimestampTable table = htx_->GetTimestampTable();
  ASSERT_EQ(table.count, 20);
  for (uint16_t i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(table.records[i].sessionId, i + 1);
    EXPECT_EQ(table.records[i].packetNumber, i + 1u);
  }
}

TEST_F(HTxOverPty, StopInTheMiddleOfASessionJoinsTheThreadAtOnce) {
  LoadProfile(1000);
  data_->SetDefault(DataAnswer::AcceptedResultHeld());
  ASSERT_TRUE(htx_->StartSession(false, true, false));
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  // Held by flow control once four packets are sent and their acceptances counted.
  while ((data_->RequestCount() < 4 || htx_->GetSingleCounters()[kTxAccepted] < 4) &&
         Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(data_->RequestCount(), 4u);

  const auto before = Clock::now();
  htx_->Stop(true);
  EXPECT_LT(Clock::now() - before, std::chrono::seconds(10));  // not the 60 s poll
  EXPECT_EQ(ends_.Count(), 1);
  EXPECT_FALSE(htx_->IsRunning());
  EXPECT_EQ(htx_->GetSingleCounters()[kTxAccepted], 4u);

  // A new session starts on the same engine.
  data_->SetDefault(DataAnswer::Accepted());
  LoadProfile(2);
  ASSERT_TRUE(htx_->StartSession(false, true, false));
  ASSERT_TRUE(ends_.WaitFor(2));
  EXPECT_EQ(data_->RequestCount(), 6u);
}

// ---- Late, doubled, lost and mangled answers.
//
// Five packets; one try waits kTryMs. After the fault, packet 3's first
// request is refused with a reply that takes 250 ms, so that a stray answer
// of packet 2 finds a request waiting: taken, it would accept packet 3 in
// the modem's stead and push the refusal onto packet 4. Whatever happens to
// the stray answer, every packet is accepted once under its own session id,
// the refused one is sent again under the same id, and the results add up.
// A try is long beside the slow refusal, so that a loaded machine still
// sees the refusal within its try.

constexpr uint32_t kTryMs = 1000;

DataAnswer SlowRefusal() {
  DataAnswer a = DataAnswer::Refused();
  a.replyDelayMs = 250;
  return a;
}

struct StrayCase {
  const char* name;
  std::vector<DataAnswer> script;  // then every request is accepted
  sim::FaultMode fault;            // on the second data request
  std::vector<uint16_t> requestIds;
  uint32_t unmatched;              // results no packet waited for
};

void PrintTo(const StrayCase& c, std::ostream* os) { *os << c.name; }

const StrayCase kStrayCases[] = {
    {"AcceptLateByOneAndAThirdTries",
     {DataAnswer::Accepted(), DataAnswer::LateAccept(kTryMs * 13 / 10), DataAnswer::Accepted(),
      SlowRefusal()},
     sim::FaultMode::None, {1, 2, 2, 3, 3, 4, 5}, 1},
    {"AcceptLateByTwoTries",
     {DataAnswer::Accepted(), DataAnswer::LateAccept(kTryMs * 2), DataAnswer::Accepted(),
      SlowRefusal()},
     sim::FaultMode::None, {1, 2, 2, 3, 3, 4, 5}, 1},
    {"ReplyDoubled", {DataAnswer::Accepted(), DataAnswer::DoubledReply(150), SlowRefusal()},
     sim::FaultMode::None, {1, 2, 3, 3, 4, 5}, 0},
    {"ResultDoubled", {DataAnswer::Accepted(), DataAnswer::DoubledResult(50), SlowRefusal()},
     sim::FaultMode::None, {1, 2, 3, 3, 4, 5}, 1},
    {"AcceptLostOnTheLine",
     {DataAnswer::Accepted(), DataAnswer::LostAccept(), DataAnswer::Accepted(), SlowRefusal()},
     sim::FaultMode::None, {1, 2, 2, 3, 3, 4, 5}, 1},
    {"ReplyMangled", {DataAnswer::Accepted(), DataAnswer::Accepted(), DataAnswer::Accepted(), SlowRefusal()},
     sim::FaultMode::BadSum, {1, 2, 2, 3, 3, 4, 5}, 0},
};

class HTxStrayAnswers : public HTxOverPty, public ::testing::WithParamInterface<StrayCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(link_.Ok()) << link_.Error();
    data_ = sim::AttachDataService(link_.modem());
    hcmd_ = std::make_unique<HCmd>(&link_.port(), &send_rx_ack_, &generation_);
    HTxTimeouts t;
    t.tryMs = kTryMs;
    t.tryStepMs = 0;
    t.answerWaitMs = 5000;
    t.notAcceptedWaitMs = 1;
    htx_ = std::make_unique<HTx>(hcmd_.get(), nullptr, &generation_, t);
    htx_->SetSessionEndHook(&SessionEnds::Hook, &ends_);
  }
};

TEST_P(HTxStrayAnswers, EveryPacketIsAcceptedOnceUnderItsOwnIdAndTheResultsAddUp) {
  const StrayCase& c = GetParam();
  LoadProfile(5);
  data_->Script(c.script);
  if (c.fault != sim::FaultMode::None) {
    sim::Fault fault;
    fault.mode = c.fault;
    fault.nth = 2;
    fault.command = hostframe::CommandByte(3, 0);
    link_.modem().SetFault(fault);
  }
  ASSERT_TRUE(htx_->StartSession(false, true, false));
  ASSERT_TRUE(ends_.WaitFor(1, 60000));
  // The stray results still on the line arrive.
  const auto until = Clock::now() + std::chrono::seconds(20);
  while (htx_->GetSingleCounters()[kTxUnmatched] < c.unmatched && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  std::vector<uint16_t> ids;
  for (const auto& r : data_->Requests()) ids.push_back(static_cast<uint16_t>(r.at(5) | (r.at(6) << 8)));
  EXPECT_EQ(ids, c.requestIds);
  const TxCounterSet n = htx_->GetSingleCounters();
  EXPECT_EQ(n[kTxAccepted], 5u);
  EXPECT_EQ(n[kTxResults], 5u);
  EXPECT_EQ(n[kTxSuccess], 5u);
  EXPECT_EQ(n[kTxUnmatched], c.unmatched);
  const uint32_t outcomes = n[kTxSuccess] + n[kTxNoAck] + n[kTxRxFailed] + n[kTxBlocked] +
                            n[kTxCode5] + n[kTxOtherCodes];
  EXPECT_LE(outcomes, n[kTxAccepted]);
  EXPECT_EQ(htx_->GetPacketsDone(), 5u);
}

INSTANTIATE_TEST_SUITE_P(Answers, HTxStrayAnswers, ::testing::ValuesIn(kStrayCases),
                         [](const auto& tp) { return std::string(tp.param.name); });

}  // namespace
