// The late-answer table (tests/support/late_answer_table.h) on the
// boot-strap channel: a boot-strap program on a fake port that answers
// memory reads in order, late or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "firmware/hbspcmd.h"
#include "link/lebytes.h"
#include "sim/fakeport.h"
#include "support/late_answer_table.h"

namespace {

using namespace late_answers;

// Reads of two bytes at address 81 or 82 are answered with that index's
// value, little-endian; an answer made late holds back the ones behind it.
class BootPeer : public Peer {
 public:
  explicit BootPeer(uint32_t baud = 115200, uint32_t tryMs = 400)
      : try_ms_(tryMs), port_(baud), sender_([this](std::stop_token stop) { SendLoop(stop); }) {
    port_.SetPeer([this](std::span<const uint8_t> written) { OnRequest({written.begin(), written.end()}); });
  }
  ~BootPeer() override {
    sender_.request_stop();
    sender_.join();
  }
  uint32_t TryMs() const override { return try_ms_; }
  uint32_t ShortMs() const override { return 40; }
  void SetLate(uint32_t ms) override { late_ms_.store(ms); }
  void LoseNext() override { lose_next_.store(true); }
  void DoubleNext() override { double_next_.store(true); }
  void OvertakeNext(uint32_t ms) override { overtake_ms_.store(ms); }
  uint32_t TurnsWaited() const override { return bsp_.LedgerCounters().waited; }
  void SetValue(uint16_t index, uint16_t value) override {
    std::lock_guard guard(mutex_);
    values_[index] = value;
  }
  void HoldNext(uint16_t index) override { hold_index_.store(index); }
  void ReleaseHeld() override {
    std::vector<uint8_t> held;
    {
      std::lock_guard guard(mutex_);
      held.swap(held_);
    }
    port_.Inject(held);
  }
  uint32_t Requests() const override { return requests_.load(); }
  uint32_t AnswersWithoutWaiter() const override {
    const AnswerLedger::Counters c = bsp_.LedgerCounters();
    return c.kept + c.dropped;
  }
  uint32_t Kept() const override { return bsp_.LedgerCounters().kept; }
  // The boot-strap program starts again: its hello.
  bool Prove() override {
    const uint8_t hello[] = {0xCC, 3, 0, 0, HBSPCmd::kCmdHello, 0, 7};
    port_.Inject(hello);
    return true;
  }
  Outcome Ask(uint16_t index, int tries, uint32_t ms) override {
    uint8_t payload[5];
    le::Put32(payload, index);
    payload[4] = 2;
    CmdResult reply;
    Outcome out;
    out.ok = bsp_.SendAndWait(HBSPCmd::kCmdRead, sizeof payload, payload, &reply, ms, {},
                              static_cast<uint8_t>(tries),
                              [](const CmdResult& r) { return r.status != 0 && r.length == 2; }) &&
             reply.status != 0 && reply.length == 2;
    if (out.ok) out.value = le::Get16(reply.data);
    // A read's answer carries no echo of its address: a copy that comes
    // after the next read went out cannot be told from that read's answer
    // (the README's known limits). The copy of this table comes right
    // behind its answer, before the host asks again, however busy the
    // machine.
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, std::chrono::seconds(20), [&] { return copies_ == 0; });
    return out;
  }

 private:
  using Clock = std::chrono::steady_clock;
  struct Due {
    std::vector<uint8_t> frame;
    Clock::time_point at;
    bool copy = false;
  };
  void OnRequest(std::vector<uint8_t> frame) {
    if (frame.size() < 10 || frame[4] != HBSPCmd::kCmdRead) return;
    // The lateness it gets is settled before the request counts as had.
    const uint32_t late = late_ms_.load();
    ++requests_;
    if (lose_next_.exchange(false)) return;
    const auto index = static_cast<uint16_t>(le::Get32(frame.data() + 5));
    uint16_t value = ValueOf(index);
    {
      std::lock_guard guard(mutex_);
      if (const auto it = values_.find(index); it != values_.end()) value = it->second;
    }
    std::vector<uint8_t> reply{0xCC, 5, 0, 0, HBSPCmd::kCmdRead, 1, static_cast<uint8_t>(value),
                               static_cast<uint8_t>(value >> 8)};
    uint8_t sum = 0;
    for (std::size_t i = 1; i < reply.size(); ++i) sum = static_cast<uint8_t>(sum + reply[i]);
    reply.push_back(sum);
    std::lock_guard guard(mutex_);
    if (hold_index_.load() == index && hold_index_.exchange(0) == index) {
      held_ = reply;
      return;
    }
    if (const uint32_t overtaken = overtake_ms_.exchange(0); overtaken != 0) {
      // Late, and holding back none of the answers behind it.
      Insert({reply, Clock::now() + std::chrono::milliseconds(overtaken)});
      wake_.notify_all();
      return;
    }
    last_ = std::max(last_, Clock::now() + std::chrono::milliseconds(late));
    Insert({reply, last_});
    if (double_next_.exchange(false)) {
      Insert({reply, last_, true});
      ++copies_;
    }
    wake_.notify_all();
  }
  // Into the queue by due time; ties keep their order.
  void Insert(Due due) {
    const auto at = std::upper_bound(queue_.begin(), queue_.end(), due.at,
                                     [](Clock::time_point t, const Due& d) { return t < d.at; });
    queue_.insert(at, std::move(due));
  }
  void SendLoop(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
      if (queue_.empty()) {
        wake_.wait(lock, stop, [&] { return !queue_.empty(); });
        continue;
      }
      const Due next = queue_.front();
      if (Clock::now() < next.at) {
        // An answer due sooner (one that overtakes this one) wakes it.
        wake_.wait_until(lock, stop, next.at, [&] { return !queue_.empty() && queue_.front().at < next.at; });
        continue;
      }
      queue_.pop_front();
      lock.unlock();
      port_.Inject(next.frame);
      lock.lock();
      if (next.copy) {
        --copies_;
        wake_.notify_all();
      }
    }
  }
  std::atomic<uint32_t> late_ms_{0}, overtake_ms_{0};
  std::atomic<bool> lose_next_{false}, double_next_{false};
  std::atomic<uint32_t> requests_{0};
  std::atomic<uint16_t> hold_index_{0};
  std::vector<uint8_t> held_;  // under mutex_: the held answer's frame
  std::map<uint16_t, uint16_t> values_;  // under mutex_; ValueOf where none
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<Due> queue_;
  int copies_ = 0;  // doubled answers not yet sent
  Clock::time_point last_{};
  const uint32_t try_ms_;
  sim::FakePort port_;
  HBSPCmd bsp_{&port_};
  std::jthread sender_;
};

class BootLateAnswers : public ::testing::TestWithParam<Case> {};

TEST_P(BootLateAnswers, NoValueEverGoesToAnotherQuestion) {
  BootPeer peer(GetParam().baud);
  CheckNoValueGoesToAnotherQuestion(peer, GetParam());
}

INSTANTIATE_TEST_SUITE_P(BootStrap, BootLateAnswers, ::testing::ValuesIn(CasesOf(Channel::BootRead)),
                         [](const auto& tp) { return CaseName(tp.param); });

// A spell of 1, 3, 5 or 8 lost answers, then two questions in turn.
class BootLostAnswers : public ::testing::TestWithParam<std::tuple<int, uint32_t>> {};

TEST_P(BootLostAnswers, CostTheNextQuestionOneWaitAndNothingAfter) {
  BootPeer peer(std::get<1>(GetParam()));
  CheckRecovery(peer, std::get<0>(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(BootStrap, BootLostAnswers,
                         ::testing::Combine(::testing::ValuesIn(kLostSpells), ::testing::ValuesIn(kBauds)),
                         [](const auto& tp) {
                           return std::to_string(std::get<0>(tp.param)) + "Lost_" +
                                  std::to_string(std::get<1>(tp.param));
                         });

// The answer kept for a retry lives one wait at most and goes at the hello.
class BootKeptAnswers : public ::testing::TestWithParam<std::tuple<KeptThen, uint32_t>> {};

TEST_P(BootKeptAnswers, AgeOutAndGoAtAProof) {
  BootPeer peer(std::get<1>(GetParam()), 3000);
  CheckKeptAnswerAgesOut(peer, std::get<0>(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(BootStrap, BootKeptAnswers,
                         ::testing::Combine(::testing::Values(KeptThen::WindowPassed, KeptThen::Proof),
                                            ::testing::ValuesIn(kBauds)),
                         [](const auto& tp) {
                           return std::string(KeptThenName(std::get<0>(tp.param))) + "_" +
                                  std::to_string(std::get<1>(tp.param));
                         });

// A short read between long ones on one byte, the program later than the
// short read's own horizon: every read after it gets its own value.
class BootShortRead : public ::testing::TestWithParam<std::tuple<uint32_t, uint32_t>> {};

TEST_P(BootShortRead, NeverShiftsTheReadsAfterIt) {
  BootPeer peer(std::get<1>(GetParam()));
  CheckShortReadBetweenLongOnes(peer, std::get<0>(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(BootStrap, BootShortRead,
                         ::testing::Combine(::testing::ValuesIn(kShortLateHundredths), ::testing::ValuesIn(kBauds)),
                         [](const auto& tp) {
                           return "LateBy" + std::to_string(std::get<0>(tp.param)) + "Hundredths_" +
                                  std::to_string(std::get<1>(tp.param));
                         });

// Two and three threads reading on one byte of a program late on every
// answer by 1.1 to 3 waits: every read gets its own value.
class BootThreadsOnOneKey : public ::testing::TestWithParam<std::tuple<int, uint32_t, uint32_t>> {};

TEST_P(BootThreadsOnOneKey, EachReadGetsItsOwnValue) {
  BootPeer peer(std::get<2>(GetParam()), 2000);
  CheckThreadsOnOneKey(peer, std::get<0>(GetParam()), std::get<1>(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(BootStrap, BootThreadsOnOneKey,
                         ::testing::Combine(::testing::Values(2, 3), ::testing::Values(11u, 20u, 30u),
                                            ::testing::ValuesIn(kBauds)),
                         [](const auto& tp) {
                           return std::to_string(std::get<0>(tp.param)) + "Threads_LateBy" +
                                  std::to_string(std::get<1>(tp.param)) + "Tenths_" +
                                  std::to_string(std::get<2>(tp.param));
                         });

}  // namespace
