// The table of late, lost and doubled answers that every channel without
// sequence numbers runs (tests/link/late_answer_test.cpp for the local modem
// and the remote nodes, tests/firmware for the boot-strap program), on a
// port at 115200 and at 921600 baud: two questions of one key are asked in
// turn (index 81, then 82), each with up to kTries tries; the peer is late
// by a share of the command's time-out as given, before any division for a
// fast line (on the first try only, or on every try), answers the first try
// late and the retry at once (the answers pass each other), loses an
// answer, doubles one, relays a copy or is held by the link. Then it speeds
// up.
//
// Every result is the request's own value or a failure, never the other
// request's value (an answer stays owed five time-outs, whatever a try
// waits); an answer that comes while the request still has a try to wait
// answers its own question; and the request made once the peer is fast
// again succeeds with its own value. Peers answer in order, as the modem
// does (an answer made late holds back the ones behind it), but where the
// case says the answers pass each other.
//
// Then the recovery after a spell of lost answers (CheckRecovery): once the
// peer answers again, two questions asked in turn, one try each, are each
// answered with their own value; the first of them may wait for its turn
// (the lost answers' tries are owed until their horizon), none after it.
//
// And the answer kept for a retry (CheckKeptAnswerAgesOut): it came after
// its try timed out and was kept, the peer's value changed, and the same
// question asked once its window has passed, or after a proof that nothing
// owed will come (the peer's own restart), goes to the peer anew and gets
// the new value.
//
// Then a key's horizon and turns, with requests of several tries
// (Peer::Ask): a short question between long ones on one key, the peer
// later than five of the short one's waits (CheckShortReadBetweenLongOnes),
// and two or three threads asking their own questions on one key of a peer
// late on every answer (CheckThreadsOnOneKey): every read gets its own
// value.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace late_answers {

// Three parameters with values that are easy to tell apart.
constexpr uint16_t kFirstIndex = 81, kFirstValue = 7;
constexpr uint16_t kSecondIndex = 82, kSecondValue = 9;
constexpr uint16_t kThirdIndex = 83, kThirdValue = 11;
inline uint16_t ValueOf(uint16_t index) {
  return index == kFirstIndex ? kFirstValue : index == kSecondIndex ? kSecondValue : kThirdValue;
}

constexpr int kTries = 3;       // tries of each request
// What a loaded machine may add to a request's tries and to an answer's way
// together (ms).
constexpr uint32_t kLoadMarginMs = 400;
constexpr int kAgainTries = 12;  // of the request once the modem is fast again, at least

enum class Channel : uint8_t { LocalGetParam, LocalSetParam, RemoteGetParam, BootRead };
enum class Fault : uint8_t { Late, Overtaken, Lost, Doubled, RelayedCopy, HeldByLink };
enum class Scope : uint8_t { FirstTry, EveryTry };

struct Case {
  Channel channel;
  Fault fault;
  uint8_t tenths = 0;  // Late, Overtaken: how late, in tenths of the command's time-out
  Scope scope = Scope::FirstTry;
  uint32_t baud = 115200;  // the port's rate
};

inline const char* ChannelName(Channel c) {
  switch (c) {
    case Channel::LocalGetParam: return "LocalGetParam";
    case Channel::LocalSetParam: return "LocalSetParam";
    case Channel::RemoteGetParam: return "RemoteGetParam";
    case Channel::BootRead: return "BootRead";
  }
  return "?";
}

inline std::string CaseName(const Case& c) {
  std::string name = ChannelName(c.channel);
  switch (c.fault) {
    case Fault::Late:
      name += "_LateBy" + std::to_string(c.tenths / 10) + "_" + std::to_string(c.tenths % 10);
      name += c.scope == Scope::FirstTry ? "_FirstTry" : "_EveryTry";
      break;
    case Fault::Overtaken:
      name += "_FirstTryLateBy" + std::to_string(c.tenths / 10) + "_" + std::to_string(c.tenths % 10) +
              "_Overtaken";
      break;
    case Fault::Lost: name += "_Lost"; break;
    case Fault::Doubled: name += "_Doubled"; break;
    case Fault::RelayedCopy: name += "_RelayedCopy"; break;
    case Fault::HeldByLink: name += "_HeldByLink"; break;
  }
  return name + "_" + std::to_string(c.baud);
}

inline void PrintTo(const Case& c, std::ostream* os) { *os << CaseName(c); }

struct Outcome {
  bool ok = false;
  uint16_t value = 0;
};

// One channel: one try of a request at a time, and the modem's behaviour.
class Peer {
 public:
  virtual ~Peer() = default;
  virtual bool Ok() const { return true; }
  // The command's time-out as given (its answer stays owed five of them),
  // and what one try waits (less on a fast line that divides it).
  virtual uint32_t TryMs() const = 0;
  virtual uint32_t WaitMs() const { return TryMs(); }
  // Answers from now on are `ms` late (0: prompt).
  virtual void SetLate(uint32_t ms) = 0;
  // The answer to the next try is lost, or comes twice.
  virtual void LoseNext() = 0;
  virtual void DoubleNext() = 0;
  // The answer to the next try comes `ms` late, and the answers behind it
  // pass it.
  virtual void OvertakeNext(uint32_t ms) = 0;
  // One request of `tries` tries with the time-out `ms` as given: the
  // channel's own retries, which hold the key through the request.
  virtual Outcome Ask(uint16_t index, int tries, uint32_t ms) = 0;
  Outcome Try(uint16_t index) { return Ask(index, 1, TryMs()); }
  // The time-out as given of a short question on the same key (a few
  // milliseconds, as the band read's), and what it waits.
  virtual uint32_t ShortMs() const = 0;
  virtual uint32_t ShortWaitMs() const { return ShortMs(); }
  // Requests that had to wait for their turn (another question's answers
  // were owed on their key) so far.
  virtual uint32_t TurnsWaited() const = 0;
  // The faults only some channels have; false: not on this one.
  virtual bool RelayCopies() { return false; }
  virtual bool HoldInLink() { return false; }
  // A write refuses the second index while faulty: a late success of the
  // first never stands in for that refusal.
  virtual bool RefusesSecond() const { return false; }
  virtual void MakeFast() { SetLate(0); }
  // For the kept answer: the peer's value at `index` from now on, the
  // requests of the key it has had, the answers the host took with no
  // request waiting (kept for a retry, or dropped), and the channel's proof
  // that nothing owed will come (true once the host has it).
  virtual void SetValue(uint16_t index, uint16_t value) = 0;
  // The answer to the next request of `index` is held until ReleaseHeld:
  // it comes after its try timed out, however busy the machine.
  virtual void HoldNext(uint16_t index) = 0;
  virtual void ReleaseHeld() = 0;
  virtual uint32_t Requests() const = 0;
  virtual uint32_t AnswersWithoutWaiter() const = 0;
  virtual uint32_t Kept() const = 0;
  // False where the channel has no such proof (a remote node's restart is
  // never told).
  virtual bool Prove() = 0;
};

// Up to `tries` tries until one succeeds; `afterFirst` runs after the first.
inline Outcome Request(Peer& peer, uint16_t index, int tries, const std::function<void()>& afterFirst = {}) {
  Outcome out;
  for (int t = 0; t < tries && !out.ok; ++t) {
    out = peer.Try(index);
    if (t == 0 && afterFirst) afterFirst();
  }
  return out;
}

// The scenario of case `c` on `peer`.
inline void CheckNoValueGoesToAnotherQuestion(Peer& peer, const Case& c) {
  ASSERT_TRUE(peer.Ok());
  const uint32_t lateMs = peer.TryMs() * c.tenths / 10;

  std::function<void()> afterFirst;
  switch (c.fault) {
    case Fault::Late:
      peer.SetLate(lateMs);
      if (c.scope == Scope::FirstTry) {
        // Prompt again once the modem has had the first try, which on a
        // busy machine may reach it after the try's wait ended.
        afterFirst = [&peer, asked = peer.Requests()] {
          const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
          while (peer.Requests() == asked && std::chrono::steady_clock::now() < until) std::this_thread::yield();
          peer.SetLate(0);
        };
      }
      break;
    case Fault::Overtaken: peer.OvertakeNext(lateMs); break;
    case Fault::Lost: peer.LoseNext(); break;
    case Fault::Doubled: peer.DoubleNext(); break;
    case Fault::RelayedCopy: ASSERT_TRUE(peer.RelayCopies()); break;
    case Fault::HeldByLink: ASSERT_TRUE(peer.HoldInLink()); break;
  }
  const Outcome first = Request(peer, kFirstIndex, kTries, afterFirst);
  const Outcome second = Request(peer, kSecondIndex, kTries);

  // The one outcome of the case. An answer late by less than the request's
  // tries' waits comes before its last try has ended: a retry takes it (or
  // the answer kept for it), and it answers its own question. A later one
  // comes after the request failed, and answers nothing: the next question
  // waits for it, and goes. A lost, doubled, relayed or held answer costs
  // at most a retry, and an overtaken one none; the second request then at
  // most a wait for its turn. A late case keeps a wait, and at least
  // kLoadMarginMs, from the end of the tries, so that a busy machine (which
  // stretches the tries and delays the answer) does not change its outcome.
  const bool late = c.fault == Fault::Late;
  const uint32_t triesMs = kTries * peer.WaitMs();
  if (late) {
    ASSERT_GE(lateMs > triesMs ? lateMs - triesMs : triesMs - lateMs, std::max(peer.WaitMs(), kLoadMarginMs))
        << "the case is too near the end of the tries to have one outcome";
  }
  const bool firstOk = !late || lateMs < triesMs;
  // A modem late on every answer is as late for the second question.
  const bool secondOk = !peer.RefusesSecond() && (!late || c.scope == Scope::FirstTry || firstOk);
  EXPECT_EQ(first.ok, firstOk) << (firstOk ? "an answer within the request's tries was not taken"
                                           : "an answer later than the request's tries was taken");
  if (first.ok) {
    EXPECT_EQ(first.value, kFirstValue) << "the first request took another's answer";
  }
  EXPECT_EQ(second.ok, secondOk) << (secondOk            ? "the second request lost its answer"
                                     : peer.RefusesSecond() ? "the modem refused this write"
                                                            : "an answer later than the request's tries was taken");
  if (second.ok) {
    EXPECT_EQ(second.value, kSecondValue) << "the second request took the first's answer";
  }

  peer.MakeFast();
  // Answers still owed come first (in order): the request tries for as long
  // as they may take, five time-outs, however short its waits.
  const int againTries = std::max<int>(kAgainTries, static_cast<int>(5 * peer.TryMs() / peer.WaitMs()) + 2);
  const Outcome again = Request(peer, kSecondIndex, againTries);
  EXPECT_TRUE(again.ok) << "the request after the modem sped up failed";
  EXPECT_EQ(again.value, kSecondValue);
}

constexpr uint32_t kBauds[] = {115200, 921600};

// The lateness table for `channel` at each rate, in order and out of
// order, with a lost and a doubled answer. Each lateness keeps a wait and
// kLoadMarginMs from the end of the request's tries at either rate (3 waits
// of the time-out as given, or of a sixth of it on the fast line:
// CheckNoValueGoesToAnotherQuestion) and several from the horizon, which
// each peer makes longer than five tries: what a loaded machine may take to
// hand an answer on never moves it past either.
inline std::vector<Case> CasesOf(Channel channel) {
  std::vector<Case> cases;
  for (const uint32_t baud : kBauds) {
    for (uint8_t tenths : {15, 20, 40, 45}) {
      for (Scope scope : {Scope::FirstTry, Scope::EveryTry}) {
        cases.push_back({channel, Fault::Late, tenths, scope, baud});
      }
    }
    for (uint8_t tenths : {11, 20, 30, 40}) cases.push_back({channel, Fault::Overtaken, tenths, {}, baud});
    cases.push_back({channel, Fault::Lost, 0, {}, baud});
    cases.push_back({channel, Fault::Doubled, 0, {}, baud});
  }
  return cases;
}

// After `lost` answers of the first question were lost, the two questions
// in turn: each answered on its one try with its own value; at most the
// first waits for its turn.
inline void CheckRecovery(Peer& peer, int lost) {
  ASSERT_TRUE(peer.Ok());
  peer.MakeFast();
  for (int i = 0; i < lost; ++i) {
    peer.LoseNext();
    EXPECT_FALSE(peer.Try(kFirstIndex).ok) << "lost answer " << i + 1 << " came";
  }
  const uint32_t waitedBefore = peer.TurnsWaited();
  for (int round = 0; round < 3; ++round) {
    for (const uint16_t index : {kSecondIndex, kFirstIndex}) {
      const Outcome out = peer.Try(index);
      EXPECT_TRUE(out.ok) << "round " << round << ", index " << index << ": not answered on its one try";
      if (out.ok) {
        EXPECT_EQ(out.value, ValueOf(index)) << "round " << round << ": another question's value";
      }
    }
  }
  EXPECT_LE(peer.TurnsWaited() - waitedBefore, 1u) << "a request after the first waited for its turn";
}

constexpr int kLostSpells[] = {1, 3, 5, 8};

enum class KeptThen : uint8_t { WindowPassed, Proof };
inline const char* KeptThenName(KeptThen then) { return then == KeptThen::WindowPassed ? "WindowPassed" : "Proof"; }

// An answer kept for a retry lives one wait at most, and goes at a proof.
// The peer's tries should wait long enough for a loaded machine to read an
// answer within one of them: the answer must be kept.
inline void CheckKeptAnswerAgesOut(Peer& peer, KeptThen then) {
  using Clock = std::chrono::steady_clock;
  ASSERT_TRUE(peer.Ok());
  constexpr uint16_t kChanged = 0x5A5A;
  // One try, answered once it timed out: the host keeps the answer for the
  // retry.
  peer.HoldNext(kFirstIndex);
  EXPECT_FALSE(peer.Try(kFirstIndex).ok) << "a held answer came in time";
  const auto timedOut = Clock::now();
  peer.ReleaseHeld();
  const auto until = timedOut + std::chrono::seconds(20);
  while (peer.AnswersWithoutWaiter() == 0 && Clock::now() < until) std::this_thread::yield();
  ASSERT_EQ(peer.Kept(), 1u) << "the late answer was not kept for the retry";
  peer.SetValue(kFirstIndex, kChanged);
  if (then == KeptThen::WindowPassed) {
    std::this_thread::sleep_until(timedOut + std::chrono::milliseconds(peer.WaitMs() * 3 / 2));
  } else {
    ASSERT_TRUE(peer.Prove());
  }
  const uint32_t before = peer.Requests();
  const Outcome again = Request(peer, kFirstIndex, kTries);
  EXPECT_TRUE(again.ok);
  EXPECT_EQ(again.value, kChanged) << "answered from the kept answer";
  EXPECT_GT(peer.Requests(), before) << "not asked of the peer";
}

// How late a peer is for the short question, in hundredths of five of its
// waits (its own horizon, were it owed no longer): 5 s and 12.5 s late on a
// 250 ms wait, far enough after its one try that what a busy machine adds
// to the way of a request never brings the answer within it, and within
// the horizon of the key.
constexpr uint32_t kShortLateHundredths[] = {400, 1000};

// A long read, a short read and two long reads on one key, every answer
// late by more than the short read's own horizon: the short read fails,
// and no read gets another's value; each long read, with tries enough for
// the lateness, gets its own.
inline void CheckShortReadBetweenLongOnes(Peer& peer, uint32_t lateHundredths) {
  ASSERT_TRUE(peer.Ok());
  const uint32_t lateMs = peer.ShortWaitMs() * 5 * lateHundredths / 100;
  const int longTries = static_cast<int>(lateMs / peer.WaitMs()) + 3;
  peer.SetLate(lateMs);
  const Outcome before = peer.Ask(kFirstIndex, longTries, peer.TryMs());
  const Outcome shortRead = peer.Ask(kThirdIndex, 1, peer.ShortMs());
  const Outcome after = peer.Ask(kSecondIndex, longTries, peer.TryMs());
  const Outcome last = peer.Ask(kFirstIndex, longTries, peer.TryMs());
  EXPECT_FALSE(shortRead.ok) << "the short read waited less than the peer's lateness";
  for (const auto& [name, out, index] : {std::tuple{"before", before, kFirstIndex},
                                         std::tuple{"after", after, kSecondIndex},
                                         std::tuple{"last", last, kFirstIndex}}) {
    EXPECT_TRUE(out.ok) << name << ": not answered";
    EXPECT_EQ(out.value, ValueOf(index)) << name << ": another read's value";
  }
  peer.MakeFast();
}

// `threads` threads, each asking its own question on one key with tries
// enough for the lateness, the peer late on every answer by `lateTenths`
// of a try's wait: every read gets its own value.
inline void CheckThreadsOnOneKey(Peer& peer, int threads, uint32_t lateTenths) {
  ASSERT_TRUE(peer.Ok());
  peer.SetLate(peer.WaitMs() * lateTenths / 10);
  const int tries = static_cast<int>(lateTenths / 10) + 3;
  constexpr uint16_t kIndexes[] = {kFirstIndex, kSecondIndex, kThirdIndex};
  std::vector<Outcome> outs(static_cast<std::size_t>(threads));
  {
    std::vector<std::jthread> askers;
    for (int i = 0; i < threads; ++i) {
      askers.emplace_back([&, i] { outs[static_cast<std::size_t>(i)] = peer.Ask(kIndexes[i], tries, peer.TryMs()); });
    }
  }
  for (int i = 0; i < threads; ++i) {
    const Outcome& out = outs[static_cast<std::size_t>(i)];
    EXPECT_TRUE(out.ok) << "thread " << i << ": not answered";
    EXPECT_EQ(out.value, ValueOf(kIndexes[i])) << "thread " << i << ": another read's value";
  }
  peer.MakeFast();
}

}  // namespace late_answers
