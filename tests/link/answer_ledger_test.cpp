// The ledger of owed answers on a stepped clock: scenarios of late, lost,
// doubled and echoed answers, each told as the questions asked (and whether
// each may go), the tries that left and the answers that came, with what
// each answer must be taken for. Then the wait for a turn, on real threads.
#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "link/answerledger.h"

namespace {

using Clock = AnswerLedger::Clock;
using Verdict = AnswerLedger::Verdict;
using std::chrono::milliseconds;

constexpr uint64_t kKey = 0x42;
constexpr uint64_t kOtherKey = 0x43;
constexpr auto kTimeout = milliseconds(1000);
constexpr uint32_t kHorizon = 4;  // time-outs

// One step of a scenario at `atMs`:
//   Ask: a try of `question` wants to leave. It may when `waitUntilMs` is
//        0, and then leaves (owes its answer); otherwise the tries in its
//        way must be past their horizon at `waitUntilMs`, and it stays.
//   Answer: an answer comes while the waiter awaits `question` (0: no
//        waiter) and must get `verdict`.
//   Quiet: nothing is owed any more.
struct Step {
  enum Kind : uint8_t { Ask, Answer, Quiet } kind;
  int atMs;
  uint64_t question = 0;
  Verdict verdict = Verdict::Taken;
  int waitUntilMs = 0;
};

Step Ask(int atMs, uint64_t question, int waitUntilMs = 0) {
  return {Step::Ask, atMs, question, Verdict::Taken, waitUntilMs};
}
Step Answer(int atMs, uint64_t awaited, Verdict verdict) { return {Step::Answer, atMs, awaited, verdict}; }
Step Quiet(int atMs) { return {Step::Quiet, atMs}; }

struct Scenario {
  const char* name;
  std::vector<Step> steps;
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

const char* VerdictName(Verdict v) {
  switch (v) {
    case Verdict::Taken: return "Taken";
    case Verdict::Kept: return "Kept";
    case Verdict::Dropped: return "Dropped";
    case Verdict::Unplaced: return "Unplaced";
    case Verdict::Unfit: return "Unfit";
    case Verdict::Early: return "Early";
    case Verdict::Unowed: return "Unowed";
  }
  return "?";
}

constexpr uint64_t kRead81 = 81, kRead82 = 82;

const Scenario kScenarios[] = {
    {"PromptAnswerIsTaken", {Ask(0, kRead81), Answer(10, kRead81, Verdict::Taken)}},
    // Late beyond the time-out, within the horizon: the retry of the same
    // question goes at once and takes it; the retry's own answer has no
    // waiter left.
    {"LateAnswerAnswersTheRetryOfItsQuestion",
     {Ask(0, kRead81), Ask(1000, kRead81), Answer(2300, kRead81, Verdict::Taken),
      Answer(2400, 0, Verdict::Dropped), Quiet(2400)}},
    // Another question waits for the late answer (at most the horizon), then
    // goes with nothing owed and takes its own.
    {"AnotherQuestionWaitsForTheLateAnswer",
     {Ask(0, kRead81), Ask(1000, kRead82, 4000), Answer(2500, 0, Verdict::Dropped), Ask(2500, kRead82),
      Answer(2600, kRead82, Verdict::Taken)}},
    // Every try of a question late by 3.5 time-outs: each answer answers the
    // one question open, whichever try it pays.
    {"EveryTryLateAnswersOnlyItsQuestion",
     {Ask(0, kRead81), Ask(1000, kRead81), Ask(2000, kRead81), Ask(2500, kRead82, 6000),
      Answer(3500, kRead81, Verdict::Taken), Answer(4500, 0, Verdict::Dropped), Ask(4600, kRead82, 6000),
      Answer(5500, 0, Verdict::Dropped), Ask(5500, kRead82), Answer(5600, kRead82, Verdict::Taken)}},
    // A lost answer leaves a try owed: the question's own retries go on at
    // once; another question waits one horizon from the last try, then is
    // answered at once, and so is every question after it.
    {"LostAnswerCostsTheNextQuestionOneWait",
     {Ask(0, kRead81), Ask(1000, kRead81), Answer(1010, kRead81, Verdict::Taken), Ask(1100, kRead82, 5000),
      Ask(5000, kRead82), Answer(5010, kRead82, Verdict::Taken), Ask(5100, kRead81),
      Answer(5110, kRead81, Verdict::Taken), Quiet(5110)}},
    {"LostTryIsForgottenAfterItsHorizon",
     {Ask(0, kRead81), Ask(3999, kRead82, 4000), Quiet(4000), Ask(4000, kRead82),
      Answer(4010, kRead82, Verdict::Taken)}},
    {"AnswerWithNothingOwedIsUnowed", {Answer(10, kRead81, Verdict::Unowed)}},
    {"AnswerAfterItsWaiterGaveUpIsDropped", {Ask(0, kRead81), Answer(1500, 0, Verdict::Dropped), Quiet(1500)}},
};

class LedgerScenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(LedgerScenario, EachAnswerGoesOnlyToTheQuestionItAnswers) {
  AnswerLedger ledger(kHorizon);
  const Clock::time_point t0{};
  for (const Step& step : GetParam().steps) {
    const auto now = t0 + milliseconds(step.atMs);
    switch (step.kind) {
      case Step::Ask: {
        const auto until = ledger.InTheWay(kKey, step.question, {}, now);
        if (step.waitUntilMs == 0) {
          EXPECT_FALSE(until) << "question " << step.question << " held at " << step.atMs << " ms";
          ledger.Owe(kKey, step.question, kTimeout, now);
        } else {
          ASSERT_TRUE(until) << "question " << step.question << " went at " << step.atMs << " ms";
          EXPECT_EQ(*until, t0 + milliseconds(step.waitUntilMs));
        }
        break;
      }
      case Step::Answer: {
        const std::optional<uint64_t> awaited = step.question != 0 ? std::optional(step.question) : std::nullopt;
        EXPECT_STREQ(VerdictName(ledger.Pay(kKey, {}, awaited, now)), VerdictName(step.verdict))
            << "the answer at " << step.atMs << " ms";
        break;
      }
      case Step::Quiet:
        EXPECT_EQ(ledger.Owed(kKey, now), 0u) << "tries still owed at " << step.atMs << " ms";
        break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Ledger, LedgerScenario, ::testing::ValuesIn(kScenarios),
                         [](const auto& tp) { return std::string(tp.param.name); });

AnswerLedger::Echo ChunkEcho(uint8_t chunk) {
  const uint8_t bytes[2] = {chunk, 0};
  return AnswerLedger::Echo::Of(0, bytes);
}

// Chunks are told apart by their numbers: several are open at once, and
// their answers may pass each other; each goes to its own, and an answer
// never proves another chunk's answer lost.
TEST(Ledger, EchoedQuestionsAreOpenAtOnceAndTheirAnswersPlaceThemselvesInAnyOrder) {
  AnswerLedger ledger(kHorizon);
  const Clock::time_point t0{};
  ledger.Owe(kKey, 1, kTimeout, t0, ChunkEcho(1));
  EXPECT_FALSE(ledger.InTheWay(kKey, 2, ChunkEcho(2), t0));
  ledger.Owe(kKey, 2, kTimeout, t0, ChunkEcho(2));
  const uint8_t answer1[] = {1, 0}, answer2[] = {2, 0};
  EXPECT_EQ(ledger.Pay(kKey, {answer2}, 2, t0 + milliseconds(10)), Verdict::Taken);
  EXPECT_EQ(ledger.Owed(kKey, t0 + milliseconds(10)), 1u) << "chunk 1's try is still owed";
  EXPECT_EQ(ledger.Pay(kKey, {answer1}, 1, t0 + milliseconds(20)), Verdict::Taken);
  // An answer that carries no owed echo pays nothing.
  ledger.Owe(kKey, 3, kTimeout, t0 + milliseconds(30), ChunkEcho(3));
  EXPECT_EQ(ledger.Pay(kKey, {answer2}, 3, t0 + milliseconds(40)), Verdict::Unfit);
  EXPECT_EQ(ledger.Owed(kKey, t0 + milliseconds(40)), 1u);
}

// What cannot be told apart is never open at once: one echo asked with
// other bytes, or a question without an echo beside one with an echo.
TEST(Ledger, QuestionsTheirAnswersCannotTellApartAreNeverOpenTogether) {
  AnswerLedger ledger(kHorizon);
  const Clock::time_point t0{};
  ledger.Owe(kKey, 1, kTimeout, t0, ChunkEcho(1));
  EXPECT_TRUE(ledger.InTheWay(kKey, 11, ChunkEcho(1), t0)) << "the same chunk with other data";
  EXPECT_TRUE(ledger.InTheWay(kKey, 12, {}, t0)) << "a question without an echo";
  EXPECT_FALSE(ledger.InTheWay(kKey, 1, ChunkEcho(1), t0)) << "the retry of the same question";
  EXPECT_FALSE(ledger.InTheWay(kOtherKey, 12, {}, t0)) << "another key";
  const uint8_t otherOffset[] = {1, 0};
  EXPECT_TRUE(ledger.InTheWay(kKey, 13, AnswerLedger::Echo::Of(2, otherOffset), t0))
      << "an echo at another place tells nothing";
}

// A refusal carries no echo: with one question open it answers that one;
// with chunks of several numbers open it could be any one's, and pays none.
TEST(Ledger, ARefusalIsPlacedOnlyWhenOneQuestionIsOpen) {
  AnswerLedger ledger(kHorizon);
  const Clock::time_point t0{};
  AnswerLedger::Answer refusal;
  refusal.refusal = true;
  ledger.Owe(kKey, 1, kTimeout, t0, ChunkEcho(1));
  ledger.Owe(kKey, 1, kTimeout, t0, ChunkEcho(1));
  EXPECT_EQ(ledger.Pay(kKey, refusal, 1, t0), Verdict::Taken);
  ledger.Owe(kKey, 2, kTimeout, t0, ChunkEcho(2));
  EXPECT_EQ(ledger.Pay(kKey, refusal, 2, t0), Verdict::Unplaced);
  EXPECT_EQ(ledger.Owed(kKey, t0), 2u);
  EXPECT_EQ(ledger.GetCounters().unplaced, 1u);
}

TEST(Ledger, AnAnswerThatBeganBeforeATryWasWrittenNeverPaysIt) {
  AnswerLedger ledger(kHorizon);
  const Clock::time_point t0{};
  ledger.Owe(kKey, kRead81, kTimeout, t0, {}, /*write=*/5);
  AnswerLedger::Answer copy;
  copy.began = 4;  // a doubled reply's second copy, read before write 5
  EXPECT_EQ(ledger.Pay(kKey, copy, kRead81, t0), Verdict::Early);
  AnswerLedger::Answer own;
  own.began = 5;
  EXPECT_EQ(ledger.Pay(kKey, own, kRead81, t0), Verdict::Taken);
}

TEST(Ledger, KeysAreApartAndForgetClearsEveryDebt) {
  AnswerLedger ledger(kHorizon);
  const Clock::time_point t0{};
  ledger.Owe(kKey, kRead81, kTimeout, t0);
  ledger.Owe(kOtherKey, kRead82, kTimeout, t0);
  EXPECT_EQ(ledger.Pay(kOtherKey, {}, kRead82, t0), Verdict::Taken);
  EXPECT_EQ(ledger.Owed(kKey, t0), 1u);
  ledger.Forget();
  EXPECT_EQ(ledger.Owed(std::nullopt, t0), 0u);
}

// A modem that reset itself answers nothing asked before the reset began,
// but a request written after it is still owed its answer, and so is the
// last one written before it when it may have reached the modem after the
// reset: written within one reach of the reset's first byte. One written
// earlier reached the modem before it could answer.
TEST(Ledger, ForgetUpToAWriteKeepsTheTriesThatMayStillBeAnswered) {
  const Clock::time_point t0{};
  const auto reach = milliseconds(250);
  for (const int lastWrittenMsBefore : {100, 400}) {
    AnswerLedger ledger(kHorizon);
    const auto resetAt = t0 + milliseconds(1000);
    const auto owe = [&](uint64_t key, uint64_t question, Clock::time_point at, uint64_t write) {
      ledger.Written(ledger.Owe(key, question, kTimeout, at, {}, write), at);
    };
    owe(kKey, kRead81, resetAt - milliseconds(900), 1);
    owe(kOtherKey, kRead82, resetAt - milliseconds(lastWrittenMsBefore), 2);
    owe(kKey, kRead82, resetAt + milliseconds(10), 3);
    ledger.Forget(/*began=*/2, resetAt, reach);
    const bool reachable = lastWrittenMsBefore < 250;
    EXPECT_EQ(ledger.Owed(std::nullopt, resetAt), reachable ? 2u : 1u) << lastWrittenMsBefore << " ms before";
    EXPECT_EQ(ledger.Pay(kOtherKey, {}, kRead82, resetAt), reachable ? Verdict::Taken : Verdict::Unowed);
    EXPECT_EQ(ledger.Pay(kKey, {}, kRead82, resetAt), Verdict::Taken);
  }
}

// The horizon counts in the command's own time-out, and never falls under
// the floor: a try that awaits no reply (a time-out of 0) still owes one.
TEST(Ledger, ATryOwesItsAnswerAtLeastTheFloor) {
  AnswerLedger ledger(kHorizon, milliseconds(1250));
  const Clock::time_point t0{};
  ledger.Owe(kKey, kRead81, milliseconds(0), t0);
  ledger.Owe(kOtherKey, kRead81, milliseconds(7000), t0);
  EXPECT_EQ(ledger.Owed(kKey, t0 + milliseconds(1249)), 1u);
  EXPECT_EQ(ledger.Owed(kKey, t0 + milliseconds(1250)), 0u);
  EXPECT_EQ(ledger.Owed(kOtherKey, t0 + milliseconds(27999)), 1u) << "4 x 7000 ms";
}

// A reply that comes between a timed-out try and its retry is kept for
// that retry: while its request holds its turn, however long the retry
// takes to leave; after the request's verdict, one wait from the time-out
// for the caller's next request of the question. Never over a proof, never
// for a try of another question.
TEST(Ledger, AKeptAnswerGoesOnlyToItsQuestionsRetry) {
  // The turns are had on the real clock: the scenario starts now.
  const Clock::time_point t0 = Clock::now();
  const uint8_t bytes[] = {1, 2, 3};
  struct Case {
    const char* name;
    bool verdict;     // the request had its verdict before the retry
    int retryAtMs;    // when the retry leaves (the try timed out at 1000 ms, waiting 1000 ms)
    uint64_t asked;   // the retry's question
    enum Proof : uint8_t { None, Reset, Hello } proof;
    bool kept;
  };
  const Case cases[] = {
      {"RetryOfTheHoldingRequest", false, 1600, kRead81, Case::None, true},
      {"RetryOfTheHoldingRequestLongAfterItsWait", false, 9000, kRead81, Case::None, true},
      {"NextRequestWithinTheWait", true, 1600, kRead81, Case::None, true},
      {"NextRequestAfterTheWait", true, 2000, kRead81, Case::None, false},
      {"AfterTheModemsReset", false, 1600, kRead81, Case::Reset, false},
      {"AfterTheProgramsHello", false, 1600, kRead81, Case::Hello, false},
      {"AnotherQuestion", true, 1600, kRead82, Case::None, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mutex lock;
    std::unique_lock guard(lock);
    AnswerLedger ledger(kHorizon, {}, sizeof bytes);
    const std::optional<AnswerLedger::Ticket> request = ledger.AwaitTurn(guard, kKey, kRead81, {}, {});
    ASSERT_TRUE(request);
    ledger.Owe(kKey, kRead81, kTimeout, t0, {}, 1);
    ledger.Linger(*request, kKey, kRead81, kTimeout, t0 + kTimeout);
    AnswerLedger::Answer late;
    late.whole = bytes;
    ASSERT_EQ(ledger.Pay(kKey, late, std::nullopt, t0 + milliseconds(1500)), Verdict::Kept);
    const auto at = t0 + milliseconds(c.retryAtMs);
    if (c.proof == Case::Reset) ledger.Forget(2, at, milliseconds(250));
    if (c.proof == Case::Hello) ledger.Forget();  // the boot-strap program started again
    std::optional<AnswerLedger::Ticket> retry = request;
    if (c.verdict) {
      ledger.Release(*request);
      retry = ledger.AwaitTurn(guard, kKey, c.asked, {}, {});
      ASSERT_TRUE(retry);
    }
    const auto kept = ledger.TakeKept(*retry, kKey, c.asked, at);
    EXPECT_EQ(kept.has_value(), c.kept);
    if (kept) {
      EXPECT_TRUE(std::equal(kept->begin(), kept->end(), std::begin(bytes), std::end(bytes)));
    }
    EXPECT_FALSE(ledger.TakeKept(*retry, kKey, kRead81, at)) << "kept twice";
    ledger.Release(*retry);
    EXPECT_EQ(ledger.GetCounters().keptUnused, c.kept ? 0u : 1u);
  }
}

// A try the link held a while owes its answer from the end of its write:
// its horizon counts from then, and one withdrawn owes nothing.
TEST(Ledger, HeldTryCountsFromTheEndOfItsWriteAndAWithdrawnOneOwesNothing) {
  AnswerLedger ledger(kHorizon);
  const Clock::time_point t0{};
  const uint64_t held = ledger.Owe(kKey, kRead81, kTimeout, t0);
  ledger.Written(held, t0 + milliseconds(3500));
  EXPECT_EQ(ledger.Owed(kKey, t0 + milliseconds(5000)), 1u);
  EXPECT_EQ(ledger.Pay(kKey, {}, kRead81, t0 + milliseconds(6000)), Verdict::Taken);
  const uint64_t unsent = ledger.Owe(kKey, kRead82, kTimeout, t0 + milliseconds(7000));
  ledger.Withdraw(unsent);
  EXPECT_EQ(ledger.Pay(kKey, {}, kRead82, t0 + milliseconds(7010)), Verdict::Unowed);
}

// Every try on a key is owed as long as the longest question the channel
// asks there: a short question's late answer, past its own horizon, would
// otherwise pay the next question. A try longer than the key's declared
// longest raises it (and the tries owed with it), and is counted.
TEST(Ledger, EveryTryOnAKeyIsOwedTheLongestHorizonOnIt) {
  const Clock::time_point t0{};
  AnswerLedger ledger(kHorizon, milliseconds(100));
  ledger.Declare(kKey, milliseconds(7000));
  const uint64_t shortRead = ledger.Owe(kKey, kRead81, milliseconds(4), t0);
  ledger.Written(shortRead, t0);
  EXPECT_EQ(ledger.Horizon(kKey, milliseconds(4)), milliseconds(28000));
  EXPECT_TRUE(ledger.InTheWay(kKey, kRead82, {}, t0 + milliseconds(27999))) << "the short read is owed 4 x 7000 ms";
  EXPECT_FALSE(ledger.InTheWay(kKey, kRead82, {}, t0 + milliseconds(28000)));
  EXPECT_EQ(ledger.Horizon(kOtherKey, milliseconds(4)), milliseconds(100)) << "another key keeps its own";
  EXPECT_EQ(ledger.GetCounters().raised, 0u);

  // A longer try raises the key, and the try owed before it with it.
  AnswerLedger raised(kHorizon);
  raised.Declare(kKey, milliseconds(1000));
  raised.Owe(kKey, kRead81, milliseconds(1000), t0);
  raised.Owe(kKey, kRead82, milliseconds(2000), t0);
  EXPECT_EQ(raised.GetCounters().raised, 1u);
  EXPECT_EQ(raised.Owed(kKey, t0 + milliseconds(7999)), 2u);
  EXPECT_EQ(raised.Owed(kKey, t0 + milliseconds(8000)), 0u);
}

// A restart report forgets a try only when the try's write ended more
// than one reach before the report began: one still being written, or
// written within the reach, may have reached the modem after its restart.
TEST(Ledger, ARestartReportJudgesEachTryByTheEndOfItsWrite) {
  const Clock::time_point t0{};
  const auto reach = milliseconds(250);
  const auto resetAt = t0 + milliseconds(5000);
  struct Case {
    const char* name;
    int writeEndedMsBefore;  // -1: still being written
    bool kept;
  };
  const Case cases[] = {{"WrittenLongBefore", 900, false},
                        {"WriteBegunLongBeforeButEndedWithinTheReach", 100, true},
                        {"StillBeingWritten", -1, true}};
  for (const Case& c : cases) {
    AnswerLedger ledger(kHorizon);
    // Owed 3 s before the report: a write that blocks for seconds.
    const uint64_t id = ledger.Owe(kKey, kRead81, kTimeout, resetAt - milliseconds(3000), {}, /*write=*/1);
    if (c.writeEndedMsBefore >= 0) ledger.Written(id, resetAt - milliseconds(c.writeEndedMsBefore));
    ledger.Forget(/*began=*/1, resetAt, reach);
    EXPECT_EQ(ledger.Owed(kKey, resetAt), c.kept ? 1u : 0u) << c.name;
  }
}

TEST(Ledger, HeardCountsEveryAnswerOnItsKey) {
  AnswerLedger ledger(kHorizon);
  const Clock::time_point t0{};
  EXPECT_EQ(ledger.Heard(kKey), 0u);
  ledger.Pay(kKey, {}, std::nullopt, t0);  // unowed: heard all the same
  ledger.Owe(kKey, kRead81, kTimeout, t0);
  AnswerLedger::Answer refusal;
  refusal.refusal = true;
  ledger.Pay(kKey, refusal, kRead81, t0);
  EXPECT_EQ(ledger.Heard(kKey), 2u);
  EXPECT_EQ(ledger.Heard(kOtherKey), 0u);
}

// ---------------------------------------------------------------- turns

// The ledger under its channel's lock, with a thread that waits for a turn.
const auto kLong = std::chrono::hours(1);

// Until `done` holds (bounded: a test never hangs).
bool RunsUntil(const std::function<bool()>& done) {
  const auto until = Clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (Clock::now() >= until) return false;
    std::this_thread::yield();
  }
  return true;
}

struct TurnBench {
  std::mutex lock;
  AnswerLedger ledger{kHorizon};
  // A try of `question` left and owes its answer for `timeout`'s horizon.
  void Owe(uint64_t question, Clock::duration timeout = kLong) {
    std::lock_guard guard(lock);
    ledger.Owe(kKey, question, timeout, Clock::now());
  }
  // A turn that, once it came, runs `during` (under the lock) and ends (its
  // place released). `looks` counts the times it looked at its turn (each
  // under the lock), `told` hears its notice.
  bool AwaitTurn(uint64_t question, std::stop_token stop = {}, const std::function<void()>& during = {},
                 std::atomic<int>* looks = nullptr, const std::function<void()>& told = {}) {
    std::unique_lock guard(lock);
    const auto ticket = ledger.AwaitTurn(
        guard, kKey, question, {}, stop, Clock::duration::max(),
        [looks] {
          if (looks != nullptr) ++*looks;
          return false;
        },
        [&told] {
          if (told) told();
        });
    if (!ticket) return false;
    if (during) during();
    ledger.Release(*ticket);
    return true;
  }
  // A turn that is held until Release.
  std::optional<AnswerLedger::Ticket> Hold(uint64_t question) {
    std::unique_lock guard(lock);
    return ledger.AwaitTurn(guard, kKey, question, {}, {});
  }
  // Until `n` requests have had to wait (bounded: a test never hangs).
  bool WaitedAtLeast(uint32_t n) {
    const auto until = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < until) {
      {
        std::lock_guard guard(lock);
        if (ledger.GetCounters().waited >= n) return true;
      }
      std::this_thread::yield();
    }
    return false;
  }
};

TEST(LedgerTurns, AQuestionWaitsUntilTheOwedAnswerCameAndThenGoes) {
  TurnBench bench;
  bench.Owe(kRead81);
  std::jthread asker([&] { EXPECT_TRUE(bench.AwaitTurn(kRead82)); });
  ASSERT_TRUE(bench.WaitedAtLeast(1));
  std::lock_guard guard(bench.lock);
  EXPECT_EQ(bench.ledger.Pay(kKey, {}, std::nullopt, Clock::now()), Verdict::Dropped);
}

// A wait ends without its turn only at the stop. First in line behind a
// lost answer, the request goes once that answer is past its horizon, never
// before, however long it waited.
TEST(LedgerTurns, AWaitEndsAtTheStopOrWhenTheDebtInItsWayIsPastItsHorizon) {
  TurnBench bench;
  bench.Owe(kRead81);
  std::stop_source stop;
  std::jthread asker([&] { EXPECT_FALSE(bench.AwaitTurn(kRead82, stop.get_token())); });
  ASSERT_TRUE(bench.WaitedAtLeast(1));
  stop.request_stop();
  asker.join();
  EXPECT_TRUE(bench.AwaitTurn(kRead81)) << "the retry of the question owed goes at once";

  TurnBench lost;
  constexpr auto kShort = milliseconds(20);  // owed kHorizon x 20 ms
  const auto owed = Clock::now();
  lost.Owe(kRead81, kShort);
  EXPECT_TRUE(lost.AwaitTurn(kRead82)) << "gave up its turn";
  EXPECT_GE(Clock::now() - owed, kHorizon * kShort) << "went while the lost answer was owed";
}

// Requests wait in the order they came: while a request of another
// question waits, the question owed asks no more, so the debt cannot renew
// itself past the waiting request: its retry waits behind it, and both go
// in the order they came once the debt is gone.
TEST(LedgerTurns, ARequestThatCameLaterNeverPassesOneThatWaits) {
  TurnBench bench;
  bench.Owe(kRead81);
  // Written while the turn is held (under the bench's lock): the order of
  // the turns, not of the threads that had them.
  std::vector<uint64_t> order;
  const auto ask = [&](uint64_t question) {
    EXPECT_TRUE(bench.AwaitTurn(question, {}, [&] { order.push_back(question); }));
  };
  std::jthread other([&] { ask(kRead82); });
  ASSERT_TRUE(bench.WaitedAtLeast(1));
  std::jthread retry([&] { ask(kRead81); });
  ASSERT_TRUE(bench.WaitedAtLeast(2)) << "a retry of the owed question passed the waiting one";
  {
    std::lock_guard guard(bench.lock);
    bench.ledger.Forget();  // the modem restarted: the waiting requests go
  }
  other.join();
  retry.join();
  EXPECT_EQ(order, (std::vector<uint64_t>{kRead82, kRead81}));
}

// A request holds its turn from its first try to its verdict: a request
// of another question that comes meanwhile waits, through the holder's
// tries and their answers, however long they take, and goes once the
// holder released its place and nothing is owed. After each answered try
// the waiting request looks at its turn again (it woke at the payment)
// while the holder's next try has not left: it stays.
TEST(LedgerTurns, ATurnHoldsFromTheFirstTryToTheVerdict) {
  TurnBench bench;
  const std::optional<AnswerLedger::Ticket> first = bench.Hold(kRead81);
  ASSERT_TRUE(first);
  bool went = false;  // under the bench's lock
  std::atomic<int> looks{0};
  std::jthread asker([&] { EXPECT_TRUE(bench.AwaitTurn(kRead82, {}, [&] { went = true; }, &looks)); });
  ASSERT_TRUE(bench.WaitedAtLeast(1));
  for (int t = 0; t < 3; ++t) {  // the holder's tries, each answered
    int before = 0;
    {
      std::lock_guard guard(bench.lock);
      bench.ledger.Owe(kKey, kRead81, kLong, Clock::now());
      EXPECT_EQ(bench.ledger.Pay(kKey, {}, kRead81, Clock::now()), Verdict::Taken);
      before = looks.load();
    }
    ASSERT_TRUE(RunsUntil([&] { return looks.load() > before; })) << "the waiting request never looked again";
    std::lock_guard guard(bench.lock);
    EXPECT_FALSE(went) << "went between the holder's tries " << t + 1 << " and " << t + 2;
  }
  {
    std::lock_guard guard(bench.lock);
    bench.ledger.Release(*first);
  }
  asker.join();
  EXPECT_TRUE(went);
}

// A long wait for a turn is told once, and the request goes on waiting.
TEST(LedgerTurns, ALongWaitIsToldOnce) {
  TurnBench bench;
  bench.ledger.SetNoticeAfter(milliseconds(10));
  bench.Owe(kRead81);
  std::atomic<int> told{0};
  std::atomic<bool> turn{false};
  std::jthread asker([&] { turn = bench.AwaitTurn(kRead82, {}, {}, nullptr, [&] { ++told; }); });
  ASSERT_TRUE(RunsUntil([&] { return told.load() > 0; }));
  {
    std::lock_guard guard(bench.lock);
    bench.ledger.Forget();
  }
  asker.join();
  EXPECT_TRUE(turn.load());
  EXPECT_EQ(told.load(), 1);
}

// A channel whose port went wakes the waiting requests: each gives up at
// once (its give-up says so), however long the debt in its way.
TEST(LedgerTurns, AWakeLetsAWaitingRequestGiveUp) {
  TurnBench bench;
  bench.Owe(kRead81);
  std::atomic<bool> portGone{false};
  std::atomic<bool> turn{true};
  std::jthread asker([&] {
    std::unique_lock guard(bench.lock);
    turn = bench.ledger
               .AwaitTurn(guard, kKey, kRead82, {}, {}, Clock::duration::max(), [&] { return portGone.load(); }, [] {})
               .has_value();
  });
  ASSERT_TRUE(bench.WaitedAtLeast(1));
  portGone = true;
  {
    std::lock_guard guard(bench.lock);
    bench.ledger.Wake();
  }
  asker.join();
  EXPECT_FALSE(turn.load());
  std::lock_guard guard(bench.lock);
  EXPECT_EQ(bench.ledger.Owed(kKey, Clock::now()), 1u) << "the debt stays owed";
}

}  // namespace
