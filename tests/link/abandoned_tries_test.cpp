// The rule for answers without an echo, stepped through with given times: a
// request awaited for 100 ms, answers at chosen moments, and what each answer
// is and how long the next request of the kind must wait.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <vector>

#include "link/abandonedtries.h"

namespace {

using Clock = AbandonedTries::Clock;
using Answer = AbandonedTries::Answer;
using std::chrono::milliseconds;

constexpr uint64_t kKey = 9;
constexpr uint32_t kMs = 100;

// One step at `at` ms after the request was sent.
struct Step {
  enum Kind : uint8_t { Left, LeftTwice, Offer } kind;
  int at;
  Answer expected = Answer::Taken;  // Offer only
};

struct Case {
  const char* name;
  std::vector<Step> steps;
  int nextAt;      // when a request with another print asks to go
  int nextWaitMs;  // how long it must wait then
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class AbandonedTriesRule : public ::testing::TestWithParam<Case> {};

TEST_P(AbandonedTriesRule, EachAnswerIsItsRequestsOrDropped) {
  const Case& c = GetParam();
  AbandonedTries tries;
  const Clock::time_point sent{};
  const auto at = [&](int ms) { return sent + milliseconds(ms); };
  tries.Sent(kKey, 1, kMs, sent);
  uint32_t stale = 0;
  for (const Step& s : c.steps) {
    SCOPED_TRACE(s.at);
    switch (s.kind) {
      case Step::Left: tries.LeftNow(kKey, at(s.at)); break;
      case Step::LeftTwice: tries.LeftNow(kKey, at(s.at), true); break;
      case Step::Offer:
        EXPECT_EQ(tries.Offer(kKey, at(s.at)), s.expected);
        if (s.expected == Answer::Stale) ++stale;
        break;
    }
  }
  EXPECT_EQ(tries.StaleCount(), stale);
  EXPECT_EQ(std::chrono::duration_cast<milliseconds>(tries.WaitBefore(kKey, 2, at(c.nextAt))).count(), c.nextWaitMs);
}

const Case kCases[] = {
    {"AnsweredInTimeThenTheNextGoesAtOnce", {{Step::Left, 10}, {Step::Offer, 50}}, 60, 0},
    {"AnOfferLaterStillIsThePeersOwn",
     {{Step::Left, 10}, {Step::Offer, 50}, {Step::Offer, 70, Answer::Unasked}}, 80, 0},
    {"AwaitedFromWhenItLeft", {{Step::Left, 40}}, 100, 40},
    // Given up at 140: remembered until 140 + 125.
    {"LateBy1_3IsDropped", {{Step::Left, 40}, {Step::Offer, 40 + 130, Answer::Stale}}, 200, 65},
    {"LateBy2IsDropped", {{Step::Left, 40}, {Step::Offer, 40 + 200, Answer::Stale}}, 250, 15},
    {"LaterThanTheMemoryIsUnasked", {{Step::Left, 40}, {Step::Offer, 270, Answer::Unasked}}, 270, 0},
    {"SentTwiceTheSecondAnswerIsDropped",
     {{Step::LeftTwice, 10}, {Step::Offer, 50}, {Step::Offer, 120, Answer::Stale}}, 120, 55},
    // The link held the request through its second try; the first answer
    // came meanwhile.
    {"AnsweredWhileLeavingThenSaidTwice",
     {{Step::Offer, 30}, {Step::LeftTwice, 60}, {Step::Offer, 90, Answer::Stale}}, 100, 85},
    {"SecondAnswerWhileLeavingIsDropped",
     {{Step::Offer, 30}, {Step::Offer, 50, Answer::Stale}, {Step::LeftTwice, 60}}, 100, 85},
    {"AnsweredWhileLeavingOnceOnly", {{Step::Offer, 30}, {Step::Left, 60}, {Step::Offer, 90, Answer::Unasked}}, 100, 0},
};
INSTANTIATE_TEST_SUITE_P(Times, AbandonedTriesRule, ::testing::ValuesIn(kCases),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST(AbandonedTries, ARetryOfTheAbandonedRequestGoesAtOnce) {
  AbandonedTries tries;
  const Clock::time_point sent{};
  tries.Sent(kKey, 1, kMs, sent);
  tries.LeftNow(kKey, sent);
  EXPECT_EQ(tries.WaitBefore(kKey, 1, sent + milliseconds(150)), Clock::duration::zero());
  EXPECT_GT(tries.WaitBefore(kKey, 2, sent + milliseconds(150)), Clock::duration::zero());
  EXPECT_EQ(tries.WaitBefore(kKey + 1, 2, sent + milliseconds(150)), Clock::duration::zero()) << "another peer";
}

}  // namespace
