// What the local link owes, and for how long, in real time: a fast line's
// divided time-outs never fall under the line's floor, a request keeps its
// place among threads, a long wait for a turn is told once, and the link's
// own re-open of its device keeps what the modem still owes. Against the
// simulated modem on a pseudo-terminal, through the real serial code.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "link/hcmd.h"
#include "sim/simmodem.h"
#include "support/sim_link.h"

namespace {

using Clock = std::chrono::steady_clock;
using hostframe::CommandByte;
using sim::FaultMode;
using std::chrono::milliseconds;

constexpr uint8_t kGetParam = CommandByte(2, 2);

void CountLoss(void* ctx, const std::string&, const std::string&) { ++*static_cast<std::atomic<uint32_t>*>(ctx); }

// The Novar band code (table 13, index 20) is read with a 4 ms time-out:
// at 921600 baud the divisor makes it 0 ms. Behind a USB adapter that holds
// every reply 16 ms, the read still gets the band on its first tries (the
// line's floor), and every read after it gets its own words: no answer of
// the band read is left over for them.
TEST(LineFloor, BandReadAtAFastRateBehindALatentPortReadsTheBandAndTheReadsAfterItTheirOwn) {
  SimLink link({sim::Generation::Novar}, 921600);
  ASSERT_TRUE(link.Ok()) << link.Error();
  constexpr uint32_t kBand = 5;
  link.modem().WithState([](sim::SimState& s) {
    s.tables.Set(13, 20, kBand);
    for (uint16_t index = 0; index < 10; ++index) s.tables.Set(13, index, 0x1000u + index);
    return true;
  });
  link.modem().SetFault({FaultMode::LateReply, 0, std::nullopt, 16});
  const uint8_t generation = 2;
  HCmd hcmd(&link.port(), nullptr, &generation);
  ASSERT_EQ(hcmd.GetBaudDivisor(), 6);
  uint32_t band = 0;
  ASSERT_EQ(hcmd.GetParam(13, 20, &band, 1, 4, 0, 5), 1);
  EXPECT_EQ(band, kBand);
  for (uint16_t index = 0; index < 10; ++index) {
    uint32_t value = 0;
    ASSERT_EQ(hcmd.GetParam(13, index, &value, 1, 7000, 0, 5), 1) << "13/" << index;
    EXPECT_EQ(value, 0x1000u + index) << "13/" << index << " took another read's answer";
  }
}

// One thread reads index 81 again and again, and every third of its replies
// comes three tries late; a third thread pings all the while. A read of 82
// from another thread keeps its place once it has asked: the reads of 81
// that came after it wait (at most the one that held the byte when it
// asked reaches the modem before it), and it is answered, with its own
// value, after one horizon at the most (the late answers owed before it):
// far less than the horizons a line of later reads of 81 would cost it.
TEST(Turns, ARequestOfAnotherQuestionWaitsAtMostOneHorizonWhateverOtherThreadsDo) {
  SimLink link;
  ASSERT_TRUE(link.Ok()) << link.Error();
  constexpr uint32_t kScale = 10;  // the link's clock: the floor is a tenth of its own
  constexpr uint32_t kTryMs = 200;
  constexpr uint32_t kHorizonMs = HCmd::kHorizonTimeouts * kTryMs;
  link.modem().WithState([](sim::SimState& s) {
    s.tables.Set(6, 81, 0x8181);
    return s.tables.Set(6, 82, 0x8282);
  });
  std::atomic<uint32_t> reads81{0};
  std::atomic<uint32_t> reads81Before82{0};  // when 82 reached the modem
  const sim::SimHandler original = link.modem().GetHandler(kGetParam);
  link.modem().SetHandler(kGetParam, [&, original](sim::SimCall& call) {
    const auto p = call.request.payload;
    if (p.size() >= 3 && (p[1] | (p[2] << 8)) == 82) reads81Before82 = reads81.load();
    if (p.size() < 3 || (p[1] | (p[2] << 8)) != 81 || ++reads81 % 3 != 0) return original(call);
    const sim::SimReply late = original(call);
    std::vector<uint8_t> payload{late.status};
    payload.insert(payload.end(), late.data.begin(), late.data.end());
    call.Emit(hostframe::kClassResponse, 2, 2, payload, 3 * kTryMs);
    return sim::SimReply::Silent();
  });
  HCmd hcmd(&link.port(), nullptr, nullptr);
  hcmd.SetTestTimeoutDivisor(kScale);

  std::atomic<bool> done{false};
  std::atomic<uint32_t> wrong{0};
  std::jthread reader([&] {
    while (!done.load()) {
      uint16_t value = 0;
      if (hcmd.GetParam(6, 81, &value, 1, kTryMs * kScale, 0, 1) == 1 && value != 0x8181) ++wrong;
    }
  });
  std::jthread pinger([&] {
    while (!done.load()) hcmd.SendAndWait(0, 0, 0, nullptr, nullptr, kTryMs * kScale);
  });
  // The reads of 81 are under way, with late answers owed.
  const auto until = Clock::now() + std::chrono::seconds(20);
  while (reads81.load() < 6 && Clock::now() < until) std::this_thread::yield();
  ASSERT_GE(reads81.load(), 6u);

  const auto start = Clock::now();
  const uint32_t readsBefore = reads81.load();
  uint16_t value = 0;
  const int16_t got = hcmd.GetParam(6, 82, &value, 1, kTryMs * kScale, 0, 1);
  const uint32_t readsPassed = reads81Before82.load() - readsBefore;
  const auto took = Clock::now() - start;
  done = true;
  EXPECT_EQ(got, 1) << "not answered";
  EXPECT_EQ(value, 0x8282);
  EXPECT_LE(readsPassed, 1u) << "reads of 81 asked after it passed it to the modem";
  // One horizon for the answers owed, the holder's try and a ping's ahead
  // of it on the link, its own try: a second horizon is margin for a busy
  // machine, and a line of later reads would cost many more.
  EXPECT_LT(took, milliseconds(2 * kHorizonMs + 3 * kTryMs)) << "waited past one horizon for its turn";
  reader.join();
  pinger.join();
  EXPECT_EQ(wrong.load(), 0u) << "a read of 81 took another question's answer";
}

// A modem that never answers index reads: the first read that has to wait
// for its turn is told (the command byte), once; the reads after it are
// not, until an answer on the byte came again.
TEST(Turns, ALongWaitIsToldOncePerCommandByteUntilAnAnswerOnItComes) {
  SimLink link;
  ASSERT_TRUE(link.Ok()) << link.Error();
  HCmd hcmd(&link.port(), nullptr, nullptr);
  hcmd.SetTestTimeoutDivisor(100);  // told after 20 ms of waiting
  constexpr uint32_t kReadMs = 4000;  // a try waits 40 ms; its answer is owed 500 ms (the byte's horizon)
  struct Told {
    std::mutex mutex;
    std::vector<uint8_t> lines;
  } told;
  hcmd.SetWaitNoticeHook(&told, [](void* ctx, uint8_t command) {
    auto* t = static_cast<Told*>(ctx);
    std::lock_guard guard(t->mutex);
    t->lines.push_back(command);
  });
  const auto lines = [&] {
    std::lock_guard guard(told.mutex);
    return told.lines;
  };
  const auto read = [&](uint16_t index) {
    uint16_t value = 0;
    return hcmd.GetParam(6, index, &value, 1, kReadMs, 0, 1) == 1;
  };

  link.modem().SetFault({FaultMode::NoReply, 0, kGetParam});
  EXPECT_FALSE(read(81));
  EXPECT_FALSE(read(82));
  const std::vector<uint8_t> once{kGetParam};
  EXPECT_EQ(lines(), once) << "the wait of the second read was not told";
  EXPECT_FALSE(read(83));
  EXPECT_FALSE(read(84));
  EXPECT_EQ(lines(), once) << "a dead command byte was told once a read";

  link.modem().SetFault({});
  EXPECT_TRUE(read(85)) << "not answered once the modem answered again";
  link.modem().SetFault({FaultMode::NoReply, 0, kGetParam});
  EXPECT_FALSE(read(86));
  EXPECT_FALSE(read(87));
  EXPECT_EQ(lines().size(), 2u) << "a new long wait after an answer came was not told";
  hcmd.SetWaitNoticeHook(nullptr, nullptr);
}

// One index answered three waits late, the others at once, read in turn
// as the network layer's periodic reads do: each read after the late one
// waits for its answer, and each prompt answer between them would tell the
// next wait anew. The byte is told once a horizon at the most, so that the
// log keeps what came before.
TEST(Turns, AByteIsToldOnceAHorizonAtTheMostWhateverTheOtherQuestionsOnItDo) {
  SimLink link;
  ASSERT_TRUE(link.Ok()) << link.Error();
  link.modem().WithState([](sim::SimState& s) {
    s.tables.Set(6, 82, 0x8282);
    return s.tables.Set(6, 83, 0x8383);
  });
  constexpr uint32_t kScale = 20;    // told after 100 ms of waiting; answers owed 2.5 s
  constexpr uint32_t kReadMs = 4000;  // a try waits 200 ms
  const sim::SimHandler original = link.modem().GetHandler(kGetParam);
  link.modem().SetHandler(kGetParam, [&, original](sim::SimCall& call) {
    const auto p = call.request.payload;
    if (p.size() < 3 || (p[1] | (p[2] << 8)) != 81) return original(call);
    const sim::SimReply late = original(call);
    std::vector<uint8_t> payload{late.status};
    payload.insert(payload.end(), late.data.begin(), late.data.end());
    call.Emit(hostframe::kClassResponse, 2, 2, payload, 3 * kReadMs / kScale);
    return sim::SimReply::Silent();
  });
  HCmd hcmd(&link.port(), nullptr, nullptr);
  hcmd.SetTestTimeoutDivisor(kScale);
  const auto horizon = hcmd.HorizonOf(kGetParam);
  std::vector<Clock::time_point> told;  // on this thread, the reads
  hcmd.SetWaitNoticeHook(&told, [](void* ctx, uint8_t) {
    static_cast<std::vector<Clock::time_point>*>(ctx)->push_back(Clock::now());
  });
  uint32_t waits = 0;
  const auto until = Clock::now() + std::chrono::seconds(30);
  while (told.size() < 2 && Clock::now() < until) {
    uint16_t value = 0;
    EXPECT_EQ(hcmd.GetParam(6, 81, &value, 1, kReadMs, 0, 1), 0) << "an answer three waits late came in time";
    const uint32_t before = hcmd.GetCounters().turnsWaited;
    ASSERT_EQ(hcmd.GetParam(6, 82, &value, 1, kReadMs, 0, 3), 1);
    EXPECT_EQ(value, 0x8282);
    waits += hcmd.GetCounters().turnsWaited - before;
    ASSERT_EQ(hcmd.GetParam(6, 83, &value, 1, kReadMs, 0, 3), 1) << "a prompt answer";
  }
  hcmd.SetWaitNoticeHook(nullptr, nullptr);
  ASSERT_EQ(told.size(), 2u) << "a byte that kept its reads waiting was not told again after its horizon";
  EXPECT_GE(told[1] - told[0], horizon) << "told again within a horizon";
  EXPECT_GT(waits, 2u) << "the reads did not wait: nothing to tell";
}

// Another command byte whose exchange holds the link longer than a
// parameter read's try: its time-out is 25 s as given.
constexpr uint8_t kLongOther = CommandByte(0, 17);
constexpr uint32_t kLongOtherMs = 25000;

// How the modem treats the other byte's requests.
enum class Other : uint8_t { Late, Silent };

struct NeighbourCase {
  int threads;  // readers on the parameter byte: the silent index first
  Other other;
  uint32_t baud;
};

void PrintTo(const NeighbourCase& c, std::ostream* os) {
  *os << c.threads << "Readers_Other" << (c.other == Other::Late ? "Late" : "Silent") << "_" << c.baud;
}

// Keeps the link busy on kLongOther until it goes, its replies 2.5 of its
// waits late or never sent (its time-out is the one given: no wrapper
// divides it for a fast line).
struct BusyNeighbour {
  BusyNeighbour(SimLink& link, HCmd& hcmd, Other other, uint32_t scale) {
    const uint32_t lateMs = kLongOtherMs / scale * 5 / 2;
    link.modem().SetHandler(kLongOther, [other, lateMs](sim::SimCall& call) {
      if (other == Other::Late) call.Emit(hostframe::kClassResponse, 0, 17, {1}, lateMs);
      return sim::SimReply::Silent();
    });
    thread = std::jthread([&hcmd, this] {
      while (!done.load()) {
        hcmd.SendAndWait(0, 17, 0, nullptr, nullptr, kLongOtherMs);
        ++exchanges;
      }
    });
  }
  ~BusyNeighbour() {
    done = true;
    thread.join();
  }
  std::atomic<bool> done{false};
  std::atomic<uint32_t> exchanges{0};
  std::jthread thread;
};

// One thread reads an index the modem never answers, with five tries; a
// second, and a third, read indexes it answers at once; another thread
// keeps the link busy on another command byte whose replies come late or
// never, each exchange holding the link longer than a read's try. The
// silent read holds its byte through its tries, however long each waits
// for the link; the prompt reads wait for its verdict and then for the
// answers it owes, and each gets its own value: no read the modem answers
// is given up for having waited.
class PromptBesideSilent : public ::testing::TestWithParam<NeighbourCase> {};

TEST_P(PromptBesideSilent, EveryPromptReadIsAnsweredWhateverTheOthersOnTheLinkDo) {
  const NeighbourCase c = GetParam();
  SimLink link({}, c.baud);
  ASSERT_TRUE(link.Ok()) << link.Error();
  link.modem().WithState([](sim::SimState& s) {
    s.tables.Set(6, 82, 0x8282);
    return s.tables.Set(6, 83, 0x8383);
  });
  const sim::SimHandler original = link.modem().GetHandler(kGetParam);
  std::atomic<uint32_t> silentAsked{0};
  link.modem().SetHandler(kGetParam, [&, original](sim::SimCall& call) {
    const auto p = call.request.payload;
    if (p.size() < 3 || (p[1] | (p[2] << 8)) != 81) return original(call);
    ++silentAsked;
    return sim::SimReply::Silent();
  });
  constexpr uint32_t kScale = 20;  // a read's answer is owed 2.5 s
  HCmd hcmd(&link.port(), nullptr, nullptr);
  hcmd.SetTestTimeoutDivisor(kScale);
  BusyNeighbour neighbour(link, hcmd, c.other, kScale);

  std::mutex results;
  std::map<uint16_t, std::pair<int16_t, uint16_t>> got;  // read count and value of each index
  const auto reader = [&](uint16_t index) {
    return std::jthread([&, index] {
      uint16_t value = 0;
      const int16_t n = hcmd.GetParam(6, index, &value, 1, 7000, 0, 5);
      std::lock_guard guard(results);
      got[index] = {n, value};
    });
  };
  const auto until = Clock::now() + std::chrono::seconds(30);
  std::vector<std::jthread> readers;
  readers.push_back(reader(81));
  while (silentAsked.load() == 0 && Clock::now() < until) std::this_thread::yield();
  ASSERT_NE(silentAsked.load(), 0u);
  for (int t = 1; t < c.threads; ++t) {
    readers.push_back(reader(static_cast<uint16_t>(81 + t)));
    while (hcmd.GetCounters().turnsWaited < static_cast<uint32_t>(t) && Clock::now() < until) {
      std::this_thread::yield();
    }
  }
  readers.clear();  // joined

  EXPECT_EQ(got[81].first, 0) << "the silent index was read";
  EXPECT_EQ(silentAsked.load(), 5u) << "the silent read did not make its five tries";
  EXPECT_GT(neighbour.exchanges.load(), 0u) << "the other byte kept nothing busy";
  for (int t = 1; t < c.threads; ++t) {
    const auto index = static_cast<uint16_t>(81 + t);
    EXPECT_EQ(got[index].first, 1) << "index " << index << " not read";
    EXPECT_EQ(got[index].second, index == 82 ? 0x8282 : 0x8383) << "index " << index << ": another read's value";
  }
}

INSTANTIATE_TEST_SUITE_P(Reads, PromptBesideSilent,
                         ::testing::Values(NeighbourCase{2, Other::Late, 115200}, NeighbourCase{2, Other::Silent, 115200},
                                           NeighbourCase{3, Other::Late, 115200}, NeighbourCase{3, Other::Silent, 115200},
                                           NeighbourCase{2, Other::Late, 921600}, NeighbourCase{2, Other::Silent, 921600},
                                           NeighbourCase{3, Other::Late, 921600}, NeighbourCase{3, Other::Silent, 921600}),
                         [](const auto& tp) {
                           std::ostringstream name;
                           PrintTo(tp.param, &name);
                           return name.str();
                         });

// Every reply comes two of its try's waits late, and another thread's
// exchanges on another byte hold the link between the tries for longer
// than a wait: the reply to one try comes while the next waits for the
// link, is kept for it, and answers it. Every read gets its value.
TEST(KeptReply, AReadAnsweredLateOnEveryTryGetsItsValueWhateverHoldsTheLinkBetweenItsTries) {
  for (const uint32_t baud : {115200u, 921600u}) {
    SCOPED_TRACE(std::to_string(baud) + " baud");
    SimLink link({}, baud);
    ASSERT_TRUE(link.Ok()) << link.Error();
    link.modem().WithState([](sim::SimState& s) { return s.tables.Set(6, 82, 0x8282); });
    constexpr uint32_t kScale = 20;
    constexpr uint32_t kReadMs = 7000;
    HCmd hcmd(&link.port(), nullptr, nullptr);
    hcmd.SetTestTimeoutDivisor(kScale);
    const uint32_t waitMs = kReadMs / kScale / hcmd.GetBaudDivisor();
    const sim::SimHandler original = link.modem().GetHandler(kGetParam);
    link.modem().SetHandler(kGetParam, [original, waitMs](sim::SimCall& call) {
      const sim::SimReply reply = original(call);
      std::vector<uint8_t> payload{reply.status};
      payload.insert(payload.end(), reply.data.begin(), reply.data.end());
      call.Emit(hostframe::kClassResponse, 2, 2, payload, 2 * waitMs);
      return sim::SimReply::Silent();
    });
    BusyNeighbour neighbour(link, hcmd, Other::Silent, kScale);
    for (int read = 0; read < 4; ++read) {
      uint16_t value = 0;
      EXPECT_EQ(hcmd.GetParam(6, 82, &value, 1, kReadMs, 0, 5), 1) << "read " << read << " failed";
      EXPECT_EQ(value, 0x8282) << "read " << read;
    }
    EXPECT_GT(hcmd.GetCounters().keptForRetry, 0u) << "no reply waited for its retry: the case shows nothing";
  }
}

// The modem's side of the port goes away while a read's answer is owed,
// and comes back within the time a device may be away without being lost.
// A ping in the gap makes the link re-open the port in its write path; the
// read's late answer then comes, and a read of another question waits for
// it and gets its own value.
TEST(OwnReopen, AnswersOwedBeforeTheLinkReopenedItsDeviceAnswerTheirOwnQuestion) {
  SimLink link;
  ASSERT_TRUE(link.Ok()) << link.Error();
  link.modem().WithState([](sim::SimState& s) {
    s.tables.Set(6, 81, 0x8181);
    return s.tables.Set(6, 82, 0x8282);
  });
  constexpr uint32_t kScale = 10;
  HCmd hcmd(&link.port(), nullptr, nullptr);
  hcmd.SetTestTimeoutDivisor(kScale);
  std::atomic<uint32_t> lost{0};
  hcmd.AddPortLostListener(&lost, &CountLoss);
  // Owed 1500 ms; the answer comes after 900 ms, once the port is back.
  link.modem().SetFault({FaultMode::LateReply, 1, kGetParam, 900});
  uint16_t value = 0;
  EXPECT_EQ(hcmd.GetParam(6, 81, &value, 1, 300 * kScale, 0, 1), 0) << "an answer 900 ms late came in 300 ms";

  // The device comes back as soon as the ping's write has failed and the
  // link re-opens the port, well within the time a device may be away.
  link.pty().Close();
  std::jthread plugger([&] {
    const auto until = Clock::now() + std::chrono::seconds(20);
    while (hcmd.GetCounters().writeRetries == 0 && Clock::now() < until) std::this_thread::yield();
    link.pty().Reopen();
  });
  EXPECT_TRUE(hcmd.SendAndWait(0, 0, 0, nullptr, nullptr, 2000 * kScale)) << "the ping after the re-open";
  plugger.join();
  EXPECT_EQ(lost.load(), 0u) << "a device back within the loss's time was taken for lost";

  ASSERT_EQ(hcmd.GetParam(6, 82, &value, 1, 2000 * kScale, 0, 1), 1);
  EXPECT_EQ(value, 0x8282) << "the read took the answer owed from before the re-open";
  hcmd.RemovePortLostListener(&lost, &CountLoss);
}

// The port goes away for longer than a device may be away (it is lost)
// while a read's answer is owed, and comes back: the modem was not reset
// and sends that answer once it is back. A read of another question waits
// for it (the answer pays its own read's try, with nobody waiting for it)
// and then gets its own value, at either rate.
TEST(PortLoss, AnswersOwedBeforeALossStayOwedToTheirOwnQuestion) {
  for (const uint32_t baud : {115200u, 921600u}) {
    SCOPED_TRACE(std::to_string(baud) + " baud");
    SimLink link({}, baud);
    ASSERT_TRUE(link.Ok()) << link.Error();
    link.modem().WithState([](sim::SimState& s) {
      s.tables.Set(6, 81, 0x8181);
      return s.tables.Set(6, 82, 0x8282);
    });
    // The modem holds the first read's answer until the test sends it.
    std::mutex heldMutex;
    std::vector<uint8_t> held;
    const sim::SimHandler original = link.modem().GetHandler(kGetParam);
    link.modem().SetHandler(kGetParam, [&, original](sim::SimCall& call) {
      const auto p = call.request.payload;
      const sim::SimReply reply = original(call);
      if (p.size() < 3 || (p[1] | (p[2] << 8)) != 81) return reply;
      std::lock_guard guard(heldMutex);
      held = {reply.status};
      held.insert(held.end(), reply.data.begin(), reply.data.end());
      return sim::SimReply::Silent();
    });
    constexpr uint32_t kScale = 10;  // a parameter read is owed 5 s
    HCmd hcmd(&link.port(), nullptr, nullptr);
    hcmd.SetTestTimeoutDivisor(kScale);
    std::atomic<uint32_t> lost{0};
    hcmd.AddPortLostListener(&lost, &CountLoss);
    uint16_t value = 0;
    EXPECT_EQ(hcmd.GetParam(6, 81, &value, 1, 7000, 0, 1), 0);
    link.pty().Close();
    const auto until = Clock::now() + std::chrono::seconds(20);
    while (lost.load() == 0 && Clock::now() < until) std::this_thread::yield();
    ASSERT_EQ(lost.load(), 1u) << "the port was not taken for lost";
    link.pty().Reopen();

    const HCmd::Counters before = hcmd.GetCounters();
    int16_t got = -1;
    uint16_t second = 0;
    std::jthread reader([&] { got = hcmd.GetParam(6, 82, &second, 1, 7000, 0, 1); });
    // The read waits for the answer owed from before the loss ...
    while (hcmd.GetCounters().turnsWaited == before.turnsWaited && Clock::now() < until) std::this_thread::yield();
    ASSERT_EQ(hcmd.GetCounters().turnsWaited, before.turnsWaited + 1) << "did not wait for the answer owed";
    {
      // ... which the modem sends now that its port is back.
      std::lock_guard guard(heldMutex);
      ASSERT_FALSE(held.empty());
      link.modem().SendFrame(hostframe::kClassResponse, 2, 2, held);
    }
    reader.join();
    EXPECT_EQ(got, 1) << "not answered once the port was back";
    EXPECT_EQ(second, 0x8282) << "the read took the answer owed from before the loss";
    const HCmd::Counters after = hcmd.GetCounters();
    EXPECT_EQ(after.staleReleased, before.staleReleased + 1) << "the answer did not pay its own read's try";
    EXPECT_EQ(after.unmatchedReleased, before.unmatchedReleased) << "the answer was owed to nobody";
    hcmd.RemovePortLostListener(&lost, &CountLoss);
  }
}

}  // namespace
