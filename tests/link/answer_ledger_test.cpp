// The ledger of owed answers on a stepped clock: scenarios of late, lost,
// doubled and echoed answers, each told as the tries that left and the
// answers that came, with what each answer must be taken for.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "link/answerledger.h"

namespace {

using Clock = AnswerLedger::Clock;
using Verdict = AnswerLedger::Verdict;
using std::chrono::milliseconds;

constexpr uint64_t kKey = 0x42;
constexpr uint64_t kOtherKey = 0x43;
constexpr auto kTimeout = milliseconds(1000);

// One step of a scenario: at `atMs`, a try of question `ask` leaves (and
// becomes what the waiter awaits), or an answer comes while the waiter
// awaits `awaiting` (0: no waiter), and must get `verdict`.
struct Step {
  enum Kind : uint8_t { Try, Answer, Quiet } kind;
  int atMs;
  uint64_t question;  // Try: the question asked; Answer: the question awaited (0: none)
  Verdict verdict = Verdict::Taken;
};

struct Scenario {
  const char* name;
  std::vector<Step> steps;
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

const char* VerdictName(Verdict v) {
  switch (v) {
    case Verdict::Taken: return "Taken";
    case Verdict::Dropped: return "Dropped";
    case Verdict::Unfit: return "Unfit";
    case Verdict::Early: return "Early";
    case Verdict::Unowed: return "Unowed";
  }
  return "?";
}

constexpr uint64_t kRead81 = 81, kRead82 = 82;

const Scenario kScenarios[] = {
    {"PromptAnswerIsTaken", {{Step::Try, 0, kRead81}, {Step::Answer, 10, kRead81, Verdict::Taken}}},
    // Late beyond the time-out, within the horizon: the retry of the same
    // question takes it.
    {"LateAnswerAnswersTheRetryOfItsQuestion",
     {{Step::Try, 0, kRead81}, {Step::Try, 1000, kRead81}, {Step::Answer, 2300, kRead81, Verdict::Taken},
      {Step::Answer, 2400, 0, Verdict::Dropped}}},
    // Late by 2.5 time-outs while another question is asked: dropped, and
    // the other question's own answer is taken.
    {"LateAnswerToOneQuestionNeverAnswersTheNext",
     {{Step::Try, 0, kRead81}, {Step::Try, 1000, kRead82}, {Step::Answer, 2500, kRead82, Verdict::Dropped},
      {Step::Answer, 2600, kRead82, Verdict::Taken}}},
    // Every try late by three time-outs: each answer pays the try it answers.
    {"EveryTryLateThreeTimeouts",
     {{Step::Try, 0, kRead81}, {Step::Try, 1000, kRead81}, {Step::Try, 2000, kRead82},
      {Step::Answer, 3000, kRead82, Verdict::Dropped}, {Step::Answer, 4000, kRead82, Verdict::Dropped},
      {Step::Answer, 5000, kRead82, Verdict::Taken}}},
    // A lost answer leaves one try owed: the next question is dropped once
    // and its retry is taken (a retry, never a wait of the horizon).
    {"LostAnswerCostsTheNextQuestionOneRetry",
     {{Step::Try, 0, kRead81}, {Step::Try, 1000, kRead81}, {Step::Answer, 1010, kRead81, Verdict::Taken},
      {Step::Try, 1100, kRead82}, {Step::Answer, 1110, kRead82, Verdict::Dropped}, {Step::Try, 2100, kRead82},
      {Step::Answer, 2110, kRead82, Verdict::Taken}}},
    // After the horizon (eight time-outs) the lost try is forgotten.
    {"LostTryIsForgottenAfterItsHorizon",
     {{Step::Try, 0, kRead81}, {Step::Quiet, 8000, 0}, {Step::Try, 8000, kRead82},
      {Step::Answer, 8010, kRead82, Verdict::Taken}}},
    {"AnswerWithNothingOwedIsUnowed", {{Step::Answer, 10, kRead81, Verdict::Unowed}}},
    {"AnswerAfterItsWaiterGaveUpIsDropped",
     {{Step::Try, 0, kRead81}, {Step::Answer, 1500, 0, Verdict::Dropped}}},
};

class LedgerScenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(LedgerScenario, EachAnswerGoesOnlyToTheQuestionItAnswers) {
  AnswerLedger ledger;
  const Clock::time_point t0{};
  for (const Step& step : GetParam().steps) {
    const auto now = t0 + milliseconds(step.atMs);
    switch (step.kind) {
      case Step::Try:
        ledger.Owe(kKey, step.question, kTimeout, now);
        break;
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

TEST(Ledger, AnEchoedAnswerStrikesOffTheLostTriesBeforeIt) {
  AnswerLedger ledger;
  const Clock::time_point t0{};
  ledger.Owe(kKey, 1, kTimeout, t0, ChunkEcho(1));  // its answer is lost
  ledger.Owe(kKey, 2, kTimeout, t0 + milliseconds(10), ChunkEcho(2));
  const uint8_t answer2[] = {2, 0};
  EXPECT_EQ(ledger.Pay(kKey, {answer2}, 2, t0 + milliseconds(20)), Verdict::Taken);
  EXPECT_EQ(ledger.Owed(kKey, t0 + milliseconds(20)), 0u) << "the count is the truth again";
  EXPECT_EQ(ledger.GetCounters().lost, 1u);
  // An answer that carries no owed echo pays nothing.
  ledger.Owe(kKey, 3, kTimeout, t0 + milliseconds(30), ChunkEcho(3));
  EXPECT_EQ(ledger.Pay(kKey, {answer2}, 3, t0 + milliseconds(40)), Verdict::Unfit);
  EXPECT_EQ(ledger.Owed(kKey, t0 + milliseconds(40)), 1u);
  // A refusal carries no echo and pays the oldest try.
  AnswerLedger::Answer refusal;
  refusal.refusal = true;
  EXPECT_EQ(ledger.Pay(kKey, refusal, 3, t0 + milliseconds(50)), Verdict::Taken);
}

TEST(Ledger, AnAnswerThatBeganBeforeATryWasWrittenNeverPaysIt) {
  AnswerLedger ledger;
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
  AnswerLedger ledger;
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
// last one written before it (it may have reached the modem after the
// reset).
TEST(Ledger, ForgetUpToAWriteKeepsTheTriesWrittenAfterIt) {
  AnswerLedger ledger;
  const Clock::time_point t0{};
  ledger.Owe(kKey, kRead81, kTimeout, t0, {}, /*write=*/1);
  ledger.Owe(kOtherKey, kRead82, kTimeout, t0, {}, /*write=*/2);
  ledger.Owe(kKey, kRead82, kTimeout, t0, {}, /*write=*/3);
  ledger.Forget(/*began=*/2);
  EXPECT_EQ(ledger.Owed(std::nullopt, t0), 2u);
  EXPECT_EQ(ledger.Pay(kOtherKey, {}, kRead82, t0), Verdict::Taken);
  EXPECT_EQ(ledger.Pay(kKey, {}, kRead82, t0), Verdict::Taken);
}

// Polls of a state of the moment, each a question of its own. The first
// poll's answer is lost; the second poll's answer pays the first poll and
// is dropped. Struck off as answered, the second poll leaves the count true:
// the third poll takes its own answer.
TEST(Ledger, APollStruckAfterALostAnswerLetsTheNextPollBeAnswered) {
  constexpr uint64_t kPoll1 = 101, kPoll2 = 102, kPoll3 = 103;
  AnswerLedger ledger;
  const Clock::time_point t0{};
  ledger.Owe(kKey, kPoll1, kTimeout, t0);
  ledger.Owe(kKey, kPoll2, kTimeout, t0 + milliseconds(1000));
  EXPECT_EQ(ledger.Pay(kKey, {}, kPoll2, t0 + milliseconds(1010)), Verdict::Dropped);
  ledger.Strike(kKey, kPoll2);
  ledger.Owe(kKey, kPoll3, kTimeout, t0 + milliseconds(2000));
  EXPECT_EQ(ledger.Pay(kKey, {}, kPoll3, t0 + milliseconds(2010)), Verdict::Taken);
  EXPECT_EQ(ledger.Owed(std::nullopt, t0 + milliseconds(2010)), 0u);
}

// A try the link held a while owes its answer from when it left: its
// horizon counts from then, and one withdrawn owes nothing.
TEST(Ledger, HeldTryCountsFromWhenItLeftAndAWithdrawnOneOwesNothing) {
  AnswerLedger ledger;
  const Clock::time_point t0{};
  const uint64_t held = ledger.Owe(kKey, kRead81, kTimeout, t0);
  ledger.Left(held, t0 + milliseconds(3500));
  EXPECT_EQ(ledger.Owed(kKey, t0 + milliseconds(5000)), 1u);
  EXPECT_EQ(ledger.Pay(kKey, {}, kRead81, t0 + milliseconds(6000)), Verdict::Taken);
  const uint64_t unsent = ledger.Owe(kKey, kRead82, kTimeout, t0 + milliseconds(7000));
  ledger.Withdraw(unsent);
  EXPECT_EQ(ledger.Pay(kKey, {}, kRead82, t0 + milliseconds(7010)), Verdict::Unowed);
}

}  // namespace
