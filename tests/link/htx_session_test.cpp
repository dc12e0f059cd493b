// The transmit engine against the simulated modem on an in-memory port:
// session loops, counters per reply kind, session ids, flow control, silent
// modem, stopping, multisession rows and single packets. Time-outs are
// shortened through the engine's time-out settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "link/hcmd.h"
#include "link/htx.h"
#include "platform/dbgconsole.h"
#include "sim/fakeport.h"
#include "sim/sim_data.h"
#include "sim/simmodem.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
using sim::DataAnswer;

// Waits (bounded) until `done` holds.
bool WaitUntil(const std::function<bool()>& done, int ms = 5000) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Short waits where nothing is expected to come; the time-outs of requests
// that get a reply stay long, so that a busy machine does not turn a slow
// reply into a retry.
HTxTimeouts FastTimeouts() {
  HTxTimeouts t;
  t.tryMs = 2000;
  t.longTryMs = 2000;
  t.tryStepMs = 10;
  t.rowTryMs = 2000;
  t.sendPacketMs = 2000;
  t.answerWaitMs = 2000;
  t.notAcceptedWaitMs = 1;
  t.busyPollMs = 2000;
  t.pauseMs = 0;
  return t;
}

uint16_t SessionIdOf(const Bytes& request) {
  return static_cast<uint16_t>(request.at(5) | (request.at(6) << 8));
}

// What the engine publishes, collected from its hooks.
class Observer {
 public:
  static void SessionEnd(void* ctx) {
    auto* self = static_cast<Observer*>(ctx);
    std::lock_guard guard(self->mutex_);
    ++self->session_ends_;
    self->changed_.notify_all();
  }
  static void Alert(void* ctx, const char* text, const char* caption) {
    auto* self = static_cast<Observer*>(ctx);
    std::lock_guard guard(self->mutex_);
    self->alerts_.push_back(std::string(caption) + ": " + text);
  }
  static void Counters(void* ctx, const TxSummaryCounters& counters) {
    auto* self = static_cast<Observer*>(ctx);
    std::lock_guard guard(self->mutex_);
    self->counters_ = counters;
  }
  static void Progress(void* ctx, uint32_t done, uint32_t total) {
    auto* self = static_cast<Observer*>(ctx);
    std::lock_guard guard(self->mutex_);
    self->progress_ = {done, total};
  }
  static void Dbg(Observer* self, std::string_view text) {
    std::lock_guard guard(self->mutex_);
    self->trace_.emplace_back(text);
  }

  bool WaitForSessionEnds(int count, int ms = 5000) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(ms),
                             [&] { return session_ends_ >= count; });
  }
  int SessionEnds() {
    std::lock_guard guard(mutex_);
    return session_ends_;
  }
  std::vector<std::string> Alerts() {
    std::lock_guard guard(mutex_);
    return alerts_;
  }
  TxSummaryCounters LastCounters() {
    std::lock_guard guard(mutex_);
    return counters_;
  }
  // The last (done, total) the progress hook was given.
  std::pair<uint32_t, uint32_t> LastProgress() {
    std::lock_guard guard(mutex_);
    return progress_;
  }
  std::vector<std::string> Trace() {
    std::lock_guard guard(mutex_);
    return trace_;
  }
  int TraceCount(const std::string& line) {
    const auto trace = Trace();
    return static_cast<int>(std::count(trace.begin(), trace.end(), line));
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int session_ends_ = 0;
  std::vector<std::string> alerts_;
  TxSummaryCounters counters_{};
  std::pair<uint32_t, uint32_t> progress_{};
  std::vector<std::string> trace_;
};

// A Mirot modem on a fake port, the command layer and the engine.
class HTxSession : public ::testing::Test {
 protected:
  HTxSession() { sim::ConnectModem(modem_, port_); }
  ~HTxSession() override {
    htx_.reset();
    hcmd_.reset();
    DbgInit();
  }

  void Start(HTxTimeouts timeouts = FastTimeouts()) {
    hcmd_ = std::make_unique<HCmd>(&port_, &send_rx_ack_, &generation_);
    htx_ = std::make_unique<HTx>(hcmd_.get(), nullptr, &generation_, timeouts);
    htx_->SetSessionEndHook(&Observer::SessionEnd, &observer_);
    htx_->SetAlertHook(&Observer::Alert, &observer_);
    htx_->SetCountersHook(&Observer::Counters, &observer_);
    htx_->SetProgressHook(&Observer::Progress, &observer_);
    DbgInit();
    DbgOpenConsole();
    DbgSetConsoleSink([this](std::string_view text) { Observer::Dbg(&observer_, text); });
  }

  // The built-in profile with `packets` packets and N = 1.
  void LoadProfile(uint32_t packets, const std::function<void(TxSettings&)>& change = {}) {
    TxSettings p = TxSettings::BuiltIn();
    p.SetPacketCount(packets);
    if (change) change(p);
    htx_->SetProfile(p);
  }

  // Runs a single session to its end.
  void RunSingle() {
    const int before = observer_.SessionEnds();
    ASSERT_TRUE(htx_->StartSession(false, true, false));
    ASSERT_TRUE(observer_.WaitForSessionEnds(before + 1));
    ASSERT_TRUE(WaitUntil([&] { return !htx_->IsRunning(); }));
  }

  std::vector<uint16_t> RequestSessionIds() const {
    std::vector<uint16_t> ids;
    for (const Bytes& r : data_->Requests()) ids.push_back(SessionIdOf(r));
    return ids;
  }

  uint32_t send_rx_ack_ = 0;
  uint8_t generation_ = 1;  // Mirot
  Observer observer_;
  sim::FakePort port_;
  sim::SimModem modem_{sim::SimOptions{sim::Generation::Mirot}};
  std::shared_ptr<sim::SimDataService> data_ = sim::AttachDataService(modem_);
  std::unique_ptr<HCmd> hcmd_;
  std::unique_ptr<HTx> htx_;
};

// ---- Counters of a single session, by the modem's answers.

struct CounterCase {
  const char* name;
  uint32_t packets;
  std::vector<DataAnswer> answers;
  std::size_t requests;
  std::vector<std::pair<TxCounter, uint32_t>> expected;  // the others stay 0
  bool alert = false;
  uint32_t answerWaitMs = 2000;  // the session's wait for a result that never comes
};

DataAnswer Routed() {
  DataAnswer a;
  a.routed = true;
  a.count = 3;
  return a;
}

const CounterCase kCounterCases[] = {
    {"EveryPacketDelivered", 3, {DataAnswer::Accepted(), DataAnswer::Accepted(), DataAnswer::Accepted()}, 3,
     {{kTxSuccess, 3}, {kTxAccepted, 3}, {kTxAcceptedInLoop, 3}, {kTxBuilt, 3}, {kTxAnswered, 3},
      {kTxResults, 3}, {kTxCountSum, 3}}},
    {"NoAcknowledgeResults", 2, {DataAnswer::NoAcknowledge(), DataAnswer::NoAcknowledge()}, 2,
     {{kTxNoAck, 2}, {kTxAccepted, 2}, {kTxAcceptedInLoop, 2}, {kTxBuilt, 2}, {kTxAnswered, 2},
      {kTxResults, 2}, {kTxCountSum, 2}}},
    {"EachFailureCodeHasItsCounter", 6,
     {DataAnswer::Failed(3), DataAnswer::Failed(4), DataAnswer::Failed(5), DataAnswer::Failed(6),
      DataAnswer::Failed(9), Routed()},
     6,
     {{kTxRxFailed, 1}, {kTxBlocked, 1}, {kTxCode5, 1}, {kTxRefused, 1}, {kTxOtherCodes, 1},
      {kTxSuccess, 1}, {kTxRouted, 1}, {kTxAccepted, 6}, {kTxAcceptedInLoop, 6}, {kTxBuilt, 6},
      {kTxAnswered, 6}, {kTxResults, 6}, {kTxCountSum, 8}}},
    {"RefusedRequestIsSentAgain", 2, {DataAnswer::Refused(), DataAnswer::Accepted(), DataAnswer::Accepted()}, 3,
     {{kTxRefused, 1}, {kTxNotAccepted, 1}, {kTxSuccess, 2}, {kTxAccepted, 2}, {kTxAcceptedInLoop, 2},
      {kTxBuilt, 3}, {kTxAnswered, 3}, {kTxResults, 2}, {kTxCountSum, 2}}},
    {"RequestNotTakenIsNotCountedAsSent", 2,
     {DataAnswer::NotTaken(), DataAnswer::Accepted(), DataAnswer::Accepted()}, 3,
     {{kTxRefused, 1}, {kTxNotAccepted, 1}, {kTxSuccess, 2}, {kTxAccepted, 2}, {kTxAcceptedInLoop, 2},
      {kTxBuilt, 3}, {kTxAnswered, 3}, {kTxResults, 2}, {kTxCountSum, 2}}},
    // A result counts only for a packet that waits for one. The packet's
    // own result never comes: the session waits its whole wait, long enough
    // for the stray result to come first on a busy machine.
    {"ResultForAnUnknownSessionIsUnmatched", 1, {DataAnswer::ResultForUnknownSession(0x7777)}, 1,
     {{kTxAccepted, 1}, {kTxAcceptedInLoop, 1}, {kTxBuilt, 1}, {kTxAnswered, 1}, {kTxUnmatched, 1}}},
    {"DoubledResultCountsOnce", 2, {DataAnswer::DoubledResult(0), DataAnswer::Accepted()}, 2,
     {{kTxSuccess, 2}, {kTxAccepted, 2}, {kTxAcceptedInLoop, 2}, {kTxBuilt, 2}, {kTxAnswered, 2},
      {kTxResults, 2}, {kTxCountSum, 2}, {kTxUnmatched, 1}}},
    {"UnknownDestinationStopsTheSession", 3, {DataAnswer::UnknownDestination()}, 1,
     {{kTxNotAccepted, 1}, {kTxBuilt, 1}, {kTxAnswered, 1}},
     true},
};

class HTxCounters : public HTxSession, public ::testing::WithParamInterface<CounterCase> {};

TEST_P(HTxCounters, SessionEndsWithTheCountersOfItsReplies) {
  const CounterCase& c = GetParam();
  HTxTimeouts t = FastTimeouts();
  t.answerWaitMs = c.answerWaitMs;
  Start(t);
  LoadProfile(c.packets);
  data_->Script(c.answers);
  RunSingle();

  EXPECT_EQ(data_->RequestCount(), c.requests);
  const TxCounterSet got = htx_->GetSingleCounters();
  TxCounterSet want{};
  for (const auto& [counter, value] : c.expected) want[counter] = value;
  for (std::size_t i = 0; i < kTxCounterCount; ++i) {
    SCOPED_TRACE("counter " + std::to_string(i));
    EXPECT_EQ(got[i], want[i]);
  }
  // The counters hook shows them in its own order.
  htx_->RefreshTxSummary();
  const TxSummaryCounters shown = {want[kTxAccepted], want[kTxRouted],     want[kTxSuccess],
                                   want[kTxNoAck],    want[kTxRxFailed],   want[kTxBlocked],
                                   want[kTxNoResponse], want[kTxRefused], want[kTxCountSum],
                                   want[kTxCode5]};
  EXPECT_EQ(observer_.LastCounters(), shown);
  if (c.alert) {
    EXPECT_EQ(observer_.Alerts(),
              std::vector<std::string>{"Error: Address Not Found In DB!!\nAborting Transfer"});
    EXPECT_EQ(observer_.TraceCount("TxSV2: Quitting by RunTx flag == 0\n"), 1);
  } else {
    EXPECT_TRUE(observer_.Alerts().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(ReplyKinds, HTxCounters, ::testing::ValuesIn(kCounterCases),
                         [](const auto& tp) { return std::string(tp.param.name); });

// ---- Session ids and the time-stamp table.

TEST(HTxSessionId, StepsFromOneTo65534AndWrapsToOne) {
  const struct {
    uint16_t id, next;
  } cases[] = {{1, 2}, {2, 3}, {65533, 65534}, {65534, 1}, {65535, 1}, {0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(HTx::NextSessionId(c.id), c.next);
  }
}

TEST_F(HTxSession, SessionIdStepsOnlyWhenTheModemAccepts) {
  Start();
  LoadProfile(3);
  data_->Script({DataAnswer::Accepted(), DataAnswer::Refused(), DataAnswer::NotTaken(),
                 DataAnswer::Accepted(), DataAnswer::Accepted()});
  RunSingle();
  EXPECT_EQ(RequestSessionIds(), (std::vector<uint16_t>{1, 2, 2, 2, 3}));

  // SendPacket draws from the same counter.
  TxSettings single{};
  single.SetDestinationId(9);
  uint8_t status = 0xEE;
  uint16_t id = 0;
  EXPECT_EQ(htx_->SendPacket(single, &status, &id, HTx::kNoNumber), 0u);
  EXPECT_EQ(id, 4);
  EXPECT_EQ(status, 0);
}

TEST_F(HTxSession, SessionIdWrapsToOneAfter65534AcceptedRequests) {
  Start();
  data_->SetDefault(DataAnswer::AcceptedWithoutResult());
  TxSettings single{};
  single.SetDestinationId(9);
  uint8_t status = 0;
  uint16_t id = 0;
  for (uint32_t i = 0; i < 65534; ++i) {
    ASSERT_EQ(htx_->SendPacket(single, &status, &id, HTx::kNoNumber), 0u);
  }
  EXPECT_EQ(id, 65534);  // the modem answers with the id the request carried
  ASSERT_EQ(htx_->SendPacket(single, &status, &id, HTx::kNoNumber), 0u);
  EXPECT_EQ(id, 1);
}

TEST_F(HTxSession, TimestampTableKeepsOneRecordPerPacket) {
  Start();
  LoadProfile(2, [](TxSettings& p) { p.SetPacketNumberFlag(true); });
  DataAnswer reported = DataAnswer::Accepted();
  reported.intermediate = true;
  data_->Script({DataAnswer::Refused(), reported, DataAnswer::ResultForUnknownSession(0x7777)});
  RunSingle();
  ASSERT_EQ(RequestSessionIds(), (std::vector<uint16_t>{1, 1, 2}));

  const auto stamped = [](const TxSystemTime& t) { return t.year != 0xFFFF; };
  // The intermediate report travels on its own thread: it may come last.
  TxTimestampTable table;
  ASSERT_TRUE(WaitUntil([&] {
    table = htx_->GetTimestampTable();
    return stamped(table.records[0].report);
  }));
  ASSERT_EQ(table.count, 2);
  const TxTimestampRecord& first = table.records[0];
  EXPECT_EQ(first.sessionId, 1);
  EXPECT_EQ(first.packetNumber, 1u);  // built twice, noted once
  EXPECT_TRUE(stamped(first.sent));
  EXPECT_TRUE(stamped(first.accepted));
  EXPECT_TRUE(stamped(first.result));
  EXPECT_TRUE(stamped(first.report));
  const TxTimestampRecord& second = table.records[1];
  EXPECT_EQ(second.sessionId, 2);
  EXPECT_EQ(second.packetNumber, 2u);
  EXPECT_TRUE(stamped(second.accepted));
  EXPECT_FALSE(stamped(second.result));  // its result named another session
  EXPECT_FALSE(stamped(second.report));
  EXPECT_EQ(table.records[2].sessionId, 0xFFFF);
}

// ---- The counters as the pane reads them.

// What the counters pane is given, checked as it comes: a set in which a
// packet has its result counted but not its acceptance mixes two moments.
class PaneCheck {
 public:
  static void Counters(void* ctx, const TxSummaryCounters& c) {
    auto* self = static_cast<PaneCheck*>(ctx);
    self->sets_.fetch_add(1);
    // The pane's order: Accepted, Routed, Success, ...
    if (c[2] > c[0]) {
      std::lock_guard guard(self->mutex_);
      if (self->first_bad_.empty()) {
        self->first_bad_ = "Success " + std::to_string(c[2]) + " with Accepted " + std::to_string(c[0]);
      }
    }
  }
  uint64_t Sets() const { return sets_.load(); }
  std::string FirstBad() {
    std::lock_guard guard(mutex_);
    return first_bad_;
  }

 private:
  std::atomic<uint64_t> sets_{0};
  std::mutex mutex_;
  std::string first_bad_;
};

// A session of 100,000 packets, each accepted and then delivered, while
// another thread refreshes the counters the way the main window does: the
// session counts every packet once as Accepted and once as Success, and the
// pane is given a set at every refresh, none of which shows Success above
// Accepted. (That every set is one moment of the session is the rule of
// HTx's counter lock; a set read one counter at a time went wrong only when
// the reading thread lost the processor between two reads, which no test
// can stage, so this one may see such a set but cannot be sure to.)
TEST_F(HTxSession, ALongSessionRefreshedFromAnotherThreadCountsEveryPacketAcceptedAndDeliveredOnce) {
  constexpr uint32_t kPackets = 100000;
  Start();
  data_->SetDefault(DataAnswer::Accepted());
  LoadProfile(kPackets);
  PaneCheck pane;
  htx_->SetCountersHook(&PaneCheck::Counters, &pane);
  ASSERT_TRUE(htx_->StartSession(false, true, false));
  std::jthread reader([&](std::stop_token stop) {
    while (!stop.stop_requested()) {
      htx_->RefreshSummary(true);
      // A pace, not a wait: the session's and the results' own refreshes go on.
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
  // Bounded only so that a broken build ends; a sound one needs seconds.
  ASSERT_TRUE(observer_.WaitForSessionEnds(1, 600000));
  reader.request_stop();
  reader.join();

  EXPECT_EQ(pane.FirstBad(), "");
  EXPECT_GT(pane.Sets(), uint64_t{kPackets});  // the session's and the results' sets, and the reader's
  const TxCounterSet c = htx_->GetSingleCounters();
  EXPECT_EQ(c[kTxAccepted], kPackets);
  EXPECT_EQ(c[kTxSuccess], kPackets);
  htx_->SetCountersHook(nullptr, nullptr);
}

// ---- Flow control, silence, stopping.

TEST_F(HTxSession, FlowControlHoldsAtFourOutstandingResults) {
  HTxTimeouts t = FastTimeouts();
  t.busyPollMs = 60000;  // only a result ends a poll
  Start(t);
  LoadProfile(6);
  data_->SetDefault(DataAnswer::AcceptedResultHeld());
  ASSERT_TRUE(htx_->StartSession(false, true, false));

  ASSERT_TRUE(WaitUntil([&] { return data_->RequestCount() >= 4; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(data_->RequestCount(), 4u);
  EXPECT_TRUE(htx_->IsBusy());

  ASSERT_EQ(data_->ReleaseResults(1), 1u);
  ASSERT_TRUE(WaitUntil([&] { return data_->RequestCount() >= 5; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(data_->RequestCount(), 5u);

  ASSERT_TRUE(WaitUntil([&] {
    data_->ReleaseResults(1);
    return observer_.SessionEnds() == 1;
  }));
  EXPECT_EQ(data_->RequestCount(), 6u);
  EXPECT_EQ(htx_->GetSingleCounters()[kTxSuccess], 6u);
}

TEST_F(HTxSession, DisabledFlowControlDoesNotHoldBack) {
  HTxTimeouts t = FastTimeouts();
  t.busyPollMs = 60000;
  t.answerWaitMs = 1;
  Start(t);
  LoadProfile(6, [](TxSettings& p) { p.SetDisableFlowControl(true); });
  data_->SetDefault(DataAnswer::AcceptedWithoutResult());
  RunSingle();
  EXPECT_EQ(data_->RequestCount(), 6u);
}

TEST_F(HTxSession, SilentModemGetsFiveTriesThenTheSessionStops) {
  HTxTimeouts t = FastTimeouts();
  t.tryMs = 10;
  t.tryStepMs = 5;
  Start(t);
  LoadProfile(3);
  data_->SetDefault(DataAnswer::Silent());
  RunSingle();

  EXPECT_EQ(data_->RequestCount(), 5u);
  EXPECT_EQ(htx_->GetSingleCounters()[kTxNoResponse], 5u);
  EXPECT_EQ(htx_->GetSingleCounters()[kTxAnswered], 0u);
  std::vector<std::string> trace;  // the engine's lines, without the command layer's
  for (const std::string& line : observer_.Trace()) {
    if (line.starts_with("Trans") || line.starts_with("SendOnePkt") || line.starts_with("TxSV2")) {
      trace.push_back(line);
    }
  }
  const std::vector<std::string> want = {
      "Transmission session V2 start\n", "SendOnePkt: Timeout 1\n", "SendOnePkt: Timeout 2\n",
      "SendOnePkt: Timeout 3\n",         "SendOnePkt: Timeout 4\n", "SendOnePkt: Timeout 5\n",
      "TxSV2: no response\n",            "TxSV2: Quitting by RunTx flag == 0\n"};
  EXPECT_EQ(trace, want);
  EXPECT_EQ(htx_->GetPacketsDone(), 0u);  // nothing was sent, and the progress says so
}

// ---- Results that never come, or come after their horizon; lost accepts.

// The result horizon is kResultHorizon answer waits: a short answer wait
// puts the engine on a scaled clock.
HTxTimeouts ShortHorizon() {
  HTxTimeouts t = FastTimeouts();
  t.answerWaitMs = 20;     // horizon 80 ms
  t.busyPollMs = 60000;    // only a result or a passing horizon ends a flow-control poll
  return t;
}

TEST_F(HTxSession, LostResultsStopHoldingTheSessionBackAfterTheirHorizon) {
  Start(ShortHorizon());
  LoadProfile(6);
  data_->SetDefault(DataAnswer::AcceptedWithoutResult());
  RunSingle();  // without the horizon the fifth packet waits for a result forever

  EXPECT_EQ(data_->RequestCount(), 6u);
  ASSERT_TRUE(WaitUntil([&] { return htx_->GetSingleCounters()[kTxResultLost] == 6; }));
  EXPECT_FALSE(htx_->IsBusy());
  const TxCounterSet c = htx_->GetSingleCounters();
  EXPECT_EQ(c[kTxAccepted], 6u);
  EXPECT_EQ(c[kTxResults], 0u);
  EXPECT_EQ(c[kTxUnmatched], 0u);
  // The debug console says why they are no longer awaited.
  const auto trace = observer_.Trace();
  EXPECT_TRUE(std::any_of(trace.begin(), trace.end(), [](const std::string& line) {
    return line.starts_with("TxResult: no result within 80 ms for ");
  }));
}

struct LateResultCase {
  const char* name;
  uint32_t answerWaitMs;  // x kResultHorizon: the horizon
  bool afterHorizon;      // the result is released once the packet was given up
};
void PrintTo(const LateResultCase& c, std::ostream* os) { *os << c.name; }

class HTxLateResult : public HTxSession, public ::testing::WithParamInterface<LateResultCase> {};

TEST_P(HTxLateResult, LateResultCountsOnlyWithinItsHorizon) {
  const LateResultCase& c = GetParam();
  HTxTimeouts t = ShortHorizon();
  t.answerWaitMs = c.answerWaitMs;
  Start(t);
  TxSettings profile = TxSettings::BuiltIn();
  profile.SetDestinationId(5);
  data_->SetDefault(DataAnswer::AcceptedResultHeld());
  ASSERT_EQ(htx_->SendPacket(profile, nullptr, nullptr, HTx::kNoNumber), 0u);
  if (c.afterHorizon) {
    ASSERT_TRUE(WaitUntil([&] { return htx_->GetSingleCounters()[kTxResultLost] == 1; }));
  }
  ASSERT_EQ(data_->ReleaseResults(1), 1u);
  ASSERT_TRUE(WaitUntil([&] {
    const TxCounterSet n = htx_->GetSingleCounters();
    return n[kTxSuccess] + n[kTxUnmatched] == 1;
  }));
  const TxCounterSet n = htx_->GetSingleCounters();
  EXPECT_EQ(n[kTxSuccess], c.afterHorizon ? 0u : 1u);
  EXPECT_EQ(n[kTxUnmatched], c.afterHorizon ? 1u : 0u);
  EXPECT_EQ(n[kTxResultLost], c.afterHorizon ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Horizon, HTxLateResult,
                         ::testing::Values(LateResultCase{"WithinTheHorizon", 60000, false},
                                           LateResultCase{"AfterTheHorizon", 20, true}),
                         [](const auto& tp) { return std::string(tp.param.name); });

// Every reply that would accept a packet is lost on the line (the results
// still come): nothing was sent, and the progress does not claim otherwise.
struct LostAcceptCase {
  const char* name;
  bool single;
};
void PrintTo(const LostAcceptCase& c, std::ostream* os) { *os << c.name; }

class HTxLostAccepts : public HTxSession, public ::testing::WithParamInterface<LostAcceptCase> {};

TEST_P(HTxLostAccepts, ProgressCountsWhatWasSent) {
  HTxTimeouts t = FastTimeouts();
  t.tryMs = 10;
  t.tryStepMs = 5;
  t.rowTryMs = 10;
  Start(t);
  LoadProfile(3);
  MsTable table = MsTable::BuiltIn();
  table.row(0).SetPackets(3);
  htx_->SetMultiSessionSettings(table);
  data_->SetDefault(DataAnswer::LostAccept());
  const int before = observer_.SessionEnds();
  ASSERT_TRUE(htx_->StartSession(false, GetParam().single, false));
  ASSERT_TRUE(observer_.WaitForSessionEnds(before + 1));
  ASSERT_TRUE(WaitUntil([&] { return !htx_->IsRunning(); }));

  EXPECT_EQ(data_->RequestCount(), HTx::kLoopTries);
  EXPECT_EQ(observer_.LastProgress(), (std::pair<uint32_t, uint32_t>{0, 3}));
  EXPECT_EQ(htx_->GetSingleCounters()[kTxAccepted], 0u);
  if (!GetParam().single) {
    MsTable got;
    htx_->GetMultiSessionSettings(got);
    EXPECT_EQ(got.packetsDone(), 0u);
    EXPECT_EQ(got.total(MsCounter::kAccepted), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Sessions, HTxLostAccepts,
                         ::testing::Values(LostAcceptCase{"SingleSession", true},
                                           LostAcceptCase{"Multisession", false}),
                         [](const auto& tp) { return std::string(tp.param.name); });

struct StopCase {
  const char* name;
  uint32_t packets;
  DataAnswer answer;
  std::size_t requestsBeforeStop;
};

const StopCase kStopCases[] = {
    // Held by flow control after four outstanding results.
    {"InFlowControlWait", 100, DataAnswer::AcceptedResultHeld(), 4},
    // Waiting for the missing result at the session's end.
    {"InEndOfSessionWait", 1, DataAnswer::AcceptedResultHeld(), 1},
};

class HTxStop : public HTxSession, public ::testing::WithParamInterface<StopCase> {};

TEST_P(HTxStop, StopJoinsTheSessionThreadAtOnce) {
  HTxTimeouts t = FastTimeouts();
  t.busyPollMs = 60000;
  t.answerWaitMs = 60000;
  Start(t);
  LoadProfile(GetParam().packets);
  data_->SetDefault(GetParam().answer);
  ASSERT_TRUE(htx_->StartSession(false, true, false));
  ASSERT_TRUE(WaitUntil([&] { return data_->RequestCount() >= GetParam().requestsBeforeStop; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let it reach the wait

  const auto before = Clock::now();
  htx_->Stop(true);
  const auto took = Clock::now() - before;
  // Stop returns only after the join: the session-end hook has run.
  EXPECT_EQ(observer_.SessionEnds(), 1);
  EXPECT_FALSE(htx_->IsRunning());
  EXPECT_LT(took, std::chrono::seconds(10));  // far below the 60 s waits it interrupted
  EXPECT_EQ(data_->RequestCount(), GetParam().requestsBeforeStop);
  EXPECT_EQ(htx_->GetSingleCounters()[kTxAccepted], GetParam().requestsBeforeStop);

  htx_->Stop(false);  // without keep the statistics go
  EXPECT_EQ(htx_->GetSingleCounters(), TxCounterSet{});
}

INSTANTIATE_TEST_SUITE_P(Waits, HTxStop, ::testing::ValuesIn(kStopCases),
                         [](const auto& tp) { return std::string(tp.param.name); });

struct EndWaitCase {
  const char* name;
  std::vector<DataAnswer> answers;
  int timeouts;
};

const EndWaitCase kEndWaitCases[] = {
    {"AllResultsIn", {DataAnswer::Accepted(), DataAnswer::Accepted(), DataAnswer::Accepted()}, 0},
    {"OneResultMissing",
     {DataAnswer::Accepted(), DataAnswer::AcceptedWithoutResult(), DataAnswer::Accepted()},
     1},
};

class HTxEndWait : public HTxSession, public ::testing::WithParamInterface<EndWaitCase> {};

TEST_P(HTxEndWait, SessionWaitsOnceForMissingResults) {
  HTxTimeouts t = FastTimeouts();
  t.answerWaitMs = 1000;  // results that come, come within it on a busy machine too
  Start(t);
  LoadProfile(3);
  data_->Script(GetParam().answers);
  RunSingle();
  EXPECT_EQ(observer_.TraceCount("Wait for answer timeout\n"), GetParam().timeouts);
}

INSTANTIATE_TEST_SUITE_P(Results, HTxEndWait, ::testing::ValuesIn(kEndWaitCases),
                         [](const auto& tp) { return std::string(tp.param.name); });

// ---- A modem that never accepts: the retries end.

struct RefusalCase {
  const char* name;
  bool single;
  DataAnswer answer;
};

const RefusalCase kRefusalCases[] = {
    {"SingleSessionRefused", true, DataAnswer::Refused()},
    {"SingleSessionNotTaken", true, DataAnswer::NotTaken()},
    {"MultisessionRefused", false, DataAnswer::Refused()},
    {"MultisessionUnknownDestination", false, DataAnswer::UnknownDestination()},
};

class HTxRefusals : public HTxSession, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(HTxRefusals, PacketRefusedOverAndOverEndsTheSession) {
  Start();
  LoadProfile(3);
  MsTable table = MsTable::BuiltIn();
  table.row(0).SetPackets(3);
  htx_->SetMultiSessionSettings(table);
  data_->SetDefault(GetParam().answer);
  const int before = observer_.SessionEnds();
  ASSERT_TRUE(htx_->StartSession(false, GetParam().single, false));
  ASSERT_TRUE(observer_.WaitForSessionEnds(before + 1, 20000));
  EXPECT_EQ(data_->RequestCount(), HTx::kMaxNotAcceptedInRow);
  EXPECT_EQ(htx_->GetSingleCounters()[kTxAccepted], 0u);
}

INSTANTIATE_TEST_SUITE_P(Answers, HTxRefusals, ::testing::ValuesIn(kRefusalCases),
                         [](const auto& tp) { return std::string(tp.param.name); });

// ---- All-lengths sweep.

TEST_F(HTxSession, AllLengthsSweepSendsEachLengthAtEachModulation) {
  Start();
  LoadProfile(1, [](TxSettings& p) {
    p.SetSweepStartLength(1);  // too short for the number and marker: skipped
    p.SetSweepStopLength(4);
    p.SetSweepStartModulation(2);
    p.SetSweepStopModulation(3);
  });
  const int before = observer_.SessionEnds();
  ASSERT_TRUE(htx_->StartSession(false, true, true));
  ASSERT_TRUE(observer_.WaitForSessionEnds(before + 1));

  // Addressing 1: 11 header bytes, then the modulation field (code first).
  constexpr std::size_t kData = 11 + kTxModulationFieldSize;
  const auto requests = data_->Requests();
  ASSERT_EQ(requests.size(), 6u);
  const struct {
    uint8_t modulation;
    std::size_t length;
  } want[] = {{2, 2}, {2, 3}, {2, 4}, {3, 2}, {3, 3}, {3, 4}};
  for (std::size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(requests[i][11], want[i].modulation);
    EXPECT_EQ(requests[i].size() - kData, want[i].length);
    EXPECT_EQ(requests[i][kData], ValueToBcd(static_cast<uint8_t>(i + 1)));  // PL counter
    EXPECT_EQ(requests[i][kData + 1], '^');
  }
  TxSettings p;
  htx_->GetProfile(p);
  EXPECT_EQ(p.packetCount(), 4u);  // stop - start + 1
}

// ---- Multisession.

TEST_F(HTxSession, MultisessionCountsResultsPerRow) {
  Start();
  MsTable table = MsTable::BuiltIn();
  table.row(0).SetPackets(2);
  table.row(1).SetPackets(3);
  static constexpr uint8_t kText[] = {'x', 'y'};
  table.row(1).SetPayload(kText);
  table.row(1).SetPacketNumberFlag(true);
  table.SetCycles(2);
  htx_->SetMultiSessionSettings(table);

  // Per cycle: row 0 twice, then row 1 three times (its first try refused
  // in the first cycle). Row 0's second packet of cycle 1 gets a result for
  // a session id no row has: unmatched, counted nowhere else.
  const DataAnswer ok = DataAnswer::Accepted();
  const DataAnswer noAck = DataAnswer::NoAcknowledge();
  data_->Script({ok, DataAnswer::ResultForUnknownSession(0x0042), DataAnswer::Refused(), noAck,
                 noAck, noAck, ok, ok, noAck, noAck, noAck});
  const int before = observer_.SessionEnds();
  ASSERT_TRUE(htx_->StartSession(false, false, false));
  ASSERT_TRUE(observer_.WaitForSessionEnds(before + 1));
  MsTable got;
  ASSERT_TRUE(WaitUntil([&] {
    htx_->GetMultiSessionSettings(got);
    return got.total(MsCounter::kCountSum) == 9;
  }));

  const auto ids = RequestSessionIds();
  EXPECT_EQ(ids, (std::vector<uint16_t>{0x1200, 0x1200, 0x1201, 0x1201, 0x1201, 0x1201, 0x1200,
                                        0x1200, 0x1201, 0x1201, 0x1201}));
  const Bytes third = data_->Requests()[3];  // row 1, cycle 1, packet 1, sent again
  const std::string text(third.end() - 11, third.end());
  EXPECT_EQ(text, "&00010001xy");

  const struct {
    int row;  // -1: the totals
    MsCounter counter;
    uint32_t value;
  } want[] = {
      {0, MsCounter::kAccepted, 4}, {0, MsCounter::kSuccess, 3}, {0, MsCounter::kCountSum, 3},
      {0, MsCounter::kError, 0},    {1, MsCounter::kAccepted, 6}, {1, MsCounter::kNoAck, 6},
      {1, MsCounter::kError, 1},    {1, MsCounter::kCountSum, 6}, {-1, MsCounter::kAccepted, 10},
      {-1, MsCounter::kSuccess, 3}, {-1, MsCounter::kNoAck, 6},  {-1, MsCounter::kError, 1},
  };
  for (const auto& w : want) {
    SCOPED_TRACE("row " + std::to_string(w.row) + " counter " +
                 std::to_string(static_cast<int>(w.counter)));
    EXPECT_EQ(w.row < 0 ? got.total(w.counter) : got.row(w.row).counter(w.counter), w.value);
  }
  EXPECT_EQ(got.packetsDone(), 10u);
  EXPECT_EQ(got.packetsInAll(), 10u);
  // Multisession results are not single-session results.
  EXPECT_EQ(htx_->GetSingleCounters()[kTxResults], 0u);
  EXPECT_EQ(htx_->GetSingleCounters()[kTxUnmatched], 1u);
}

TEST_F(HTxSession, ResultsGoToThePacketTheyAnswerWhateverSessionRuns) {
  // A tool's single packet sent while a multisession runs keeps its result,
  // and the rows keep theirs.
  Start();
  MsTable table = MsTable::BuiltIn();
  table.row(0).SetPackets(2);
  table.SetCycles(1);
  htx_->SetMultiSessionSettings(table);
  data_->SetDefault(DataAnswer::AcceptedResultHeld());
  const int before = observer_.SessionEnds();
  ASSERT_TRUE(htx_->StartSession(false, false, false));
  ASSERT_TRUE(observer_.WaitForSessionEnds(before + 1));

  TxSettings profile = TxSettings::BuiltIn();
  profile.SetDestinationId(5);
  uint8_t status = 0xEE;
  ASSERT_EQ(htx_->SendPacket(profile, &status, nullptr, HTx::kNoNumber), 0u);
  ASSERT_EQ(data_->ReleaseResults(3), 3u);
  MsTable got;
  ASSERT_TRUE(WaitUntil([&] {
    htx_->GetMultiSessionSettings(got);
    return got.total(MsCounter::kSuccess) == 2 && htx_->GetSingleCounters()[kTxSuccess] == 1;
  }));
  EXPECT_EQ(got.row(0).counter(MsCounter::kSuccess), 2u);
  EXPECT_EQ(htx_->GetSingleCounters()[kTxResults], 1u);
  EXPECT_EQ(htx_->GetSingleCounters()[kTxUnmatched], 0u);
}

// ---- Single packets for other tools.

struct SendCase {
  const char* name;
  std::function<void(TxSettings&)> setup;
  DataAnswer answer;
  uint32_t result;
  std::size_t requests;
  std::size_t header;      // header bytes before the modulation field
  uint8_t addressing;      // as left in the caller's profile
  uint8_t service;
  uint8_t status;          // 0xEE: not written
  uint32_t accepted;
};

const SendCase kSendCases[] = {
    {"DestinationIdSendsUnicast", [](TxSettings& p) { p.SetDestinationId(5); },
     DataAnswer::Accepted(), 0, 1, 11, 1, 1, 0, 1},
    {"NoDestinationAndLongAddressingIsBroadcast",
     [](TxSettings& p) { p.SetAddressing(kAddrIntraUnicastLong); }, DataAnswer::Accepted(), 0, 1,
     9, 0, 0, 0, 1},
    {"InternetworkingUnicastKeepsTheSerialNumber",
     [](TxSettings& p) { p.SetAddressing(kAddrInterUnicast); }, DataAnswer::Accepted(), 0, 1, 25,
     4, 0, 0, 1},
    {"RefusedRequestIsNotSent", [](TxSettings& p) { p.SetDestinationId(5); },
     DataAnswer::Refused(), 1, 1, 11, 1, 1, 2, 0},
    {"RequestNotTakenIsNotSent", [](TxSettings& p) { p.SetDestinationId(5); },
     DataAnswer::NotTaken(), 1, 1, 11, 1, 1, 0, 0},
    {"SilentModemGetsTwoTries", [](TxSettings& p) { p.SetDestinationId(5); }, DataAnswer::Silent(),
     1, 2, 11, 1, 1, 0xEE, 0},
};

class HTxSendPacket : public HTxSession, public ::testing::WithParamInterface<SendCase> {};

TEST_P(HTxSendPacket, SettlesAddressingAndReportsTheModemsAnswer) {
  const SendCase& c = GetParam();
  HTxTimeouts t = FastTimeouts();
  if (!c.answer.reply) t.sendPacketMs = 20;
  Start(t);
  data_->SetDefault(c.answer);
  TxSettings profile{};
  profile.SetService(1);
  profile.SetModulation(31);
  static constexpr uint8_t kPayload[] = {0xCA, 0x01, 0x02};
  profile.SetPayload(kPayload);
  c.setup(profile);

  uint8_t status = 0xEE;
  uint16_t id = 0xEEEE;
  EXPECT_EQ(htx_->SendPacket(profile, &status, &id, 77), c.result);
  EXPECT_EQ(status, c.status);
  EXPECT_EQ(profile.addressing(), c.addressing);
  EXPECT_EQ(profile.service(), c.service);
  EXPECT_EQ(htx_->GetSingleCounters()[kTxAccepted], c.accepted);
  const auto requests = data_->Requests();
  ASSERT_EQ(requests.size(), c.requests);
  const Bytes& r = requests[0];
  EXPECT_EQ(r.size(), c.header + kTxModulationFieldSize + sizeof kPayload);
  EXPECT_EQ(r[0], c.addressing);
  EXPECT_EQ(r[1] & 0x80, 0);  // no TTL field
  EXPECT_EQ(r[c.header], 31);
  EXPECT_TRUE(std::equal(std::begin(kPayload), std::end(kPayload), r.end() - 3));
  // The number is noted for the session id the request carried.
  const TxTimestampTable table = htx_->GetTimestampTable();
  ASSERT_EQ(table.count, 1);
  EXPECT_EQ(table.records[0].sessionId, SessionIdOf(r));
  EXPECT_EQ(table.records[0].packetNumber, 77u);
}

INSTANTIATE_TEST_SUITE_P(Answers, HTxSendPacket, ::testing::ValuesIn(kSendCases),
                         [](const auto& tp) { return std::string(tp.param.name); });

}  // namespace
