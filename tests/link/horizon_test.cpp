// What the local link owes, and for how long, in real time: a fast line's
// divided time-outs never fall under the line's floor, a request keeps its
// place among threads, a long wait for a turn is told once, and the link's
// own re-open of its device keeps what the modem still owes. Against the
// simulated modem on a pseudo-terminal, through the real serial code.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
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
// that came after it wait, the pings do not pass it to the link, and it is
// answered, with its own value, within one horizon.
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
  const sim::SimHandler original = link.modem().GetHandler(kGetParam);
  link.modem().SetHandler(kGetParam, [&, original](sim::SimCall& call) {
    const auto p = call.request.payload;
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
  uint16_t value = 0;
  const int16_t got = hcmd.GetParam(6, 82, &value, 1, kTryMs * kScale, 0, 1);
  const auto took = Clock::now() - start;
  done = true;
  EXPECT_EQ(got, 1) << "not answered";
  EXPECT_EQ(value, 0x8282);
  EXPECT_LT(took, milliseconds(kHorizonMs + kTryMs)) << "waited past one horizon for its turn";
  reader.join();
  pinger.join();
  EXPECT_EQ(wrong.load(), 0u) << "a read of 81 took another question's answer";
}

// A modem that never answers index reads: the first read that has to wait
// for its turn is told (the command byte, and at most how long), once; the
// reads after it are not, until an answer on the byte came again.
TEST(Turns, ALongWaitIsToldOncePerCommandByteUntilAnAnswerOnItComes) {
  SimLink link;
  ASSERT_TRUE(link.Ok()) << link.Error();
  HCmd hcmd(&link.port(), nullptr, nullptr);
  hcmd.SetTestTimeoutDivisor(100);  // told after 20 ms of waiting
  constexpr uint32_t kReadMs = 4000;  // a try waits 40 ms; its answer is owed 200 ms
  struct Told {
    std::mutex mutex;
    std::vector<std::pair<uint8_t, uint32_t>> lines;
  } told;
  hcmd.SetWaitNoticeHook(&told, [](void* ctx, uint8_t command, uint32_t seconds) {
    auto* t = static_cast<Told*>(ctx);
    std::lock_guard guard(t->mutex);
    t->lines.emplace_back(command, seconds);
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
  const std::vector<std::pair<uint8_t, uint32_t>> once{{kGetParam, 1}};
  EXPECT_EQ(lines(), once) << "the wait of the second read was not told, or not as one second";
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
// and sends that answer once it is back. A read of another question then
// waits for it and gets its own value, at either rate.
TEST(PortLoss, AnswersOwedBeforeALossStayOwedToTheirOwnQuestion) {
  for (const uint32_t baud : {115200u, 921600u}) {
    SCOPED_TRACE(std::to_string(baud) + " baud");
    SimLink link({}, baud);
    ASSERT_TRUE(link.Ok()) << link.Error();
    link.modem().WithState([](sim::SimState& s) {
      s.tables.Set(6, 81, 0x8181);
      return s.tables.Set(6, 82, 0x8282);
    });
    constexpr uint32_t kScale = 10;  // a parameter read is owed 5 s
    HCmd hcmd(&link.port(), nullptr, nullptr);
    hcmd.SetTestTimeoutDivisor(kScale);
    std::atomic<uint32_t> lost{0};
    hcmd.AddPortLostListener(&lost, &CountLoss);
    // The first read's answer comes 3 s late: after the port came back.
    link.modem().SetFault({FaultMode::LateReply, 1, kGetParam, 3000});
    uint16_t value = 0;
    EXPECT_EQ(hcmd.GetParam(6, 81, &value, 1, 7000, 0, 1), 0);
    link.pty().Close();
    const auto until = Clock::now() + std::chrono::seconds(20);
    while (lost.load() == 0 && Clock::now() < until) std::this_thread::yield();
    ASSERT_EQ(lost.load(), 1u) << "the port was not taken for lost";
    link.pty().Reopen();
    ASSERT_EQ(hcmd.GetParam(6, 82, &value, 1, 7000, 0, 1), 1) << "not answered once the port was back";
    EXPECT_EQ(value, 0x8282) << "the read took the answer owed from before the loss";
    hcmd.RemovePortLostListener(&lost, &CountLoss);
  }
}

}  // namespace
