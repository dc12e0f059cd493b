// The boot-strap channel on a fake port: frames byte for byte, the receive
// machine against framing faults, write tries, hellos and the hand-back of
// the byte stream.
#include "firmware/hbspcmd.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "sim/fakeport.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A modem frame: CC, L, flags 0, command, status, data, sum.
Bytes ModemFrame(uint8_t cmd, uint8_t status, Bytes data = {}) {
  const auto length = static_cast<uint16_t>(3 + data.size());
  Bytes frame{0xCC, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8), 0, cmd, status};
  frame.insert(frame.end(), data.begin(), data.end());
  uint8_t sum = 0;
  for (std::size_t i = 1; i < frame.size(); ++i) sum = static_cast<uint8_t>(sum + frame[i]);
  frame.push_back(sum);
  return frame;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

class HBSPCmdTest : public ::testing::Test {
 protected:
  // Answers every command frame the host writes with `reply(frame)`.
  void Answer(std::function<Bytes(const Bytes&)> reply) {
    port_.SetPeer([this, reply](std::span<const uint8_t> written) {
      const Bytes frame(written.begin(), written.end());
      if (frame.size() >= 5 && frame[4] == HBSPCmd::kCmdHello) return;  // a hello answer
      port_.Inject(reply(frame));
    });
  }
  Bytes LastWrite() const {
    const auto writes = port_.Writes();
    return writes.empty() ? Bytes{} : writes.back();
  }

  sim::FakePort port_;
  HBSPCmd bsp_{&port_};
};

TEST_F(HBSPCmdTest, CommandFramesAreByteExact) {
  // A read is answered with the count it asks for (frame byte 9).
  Answer([](const Bytes& f) { return ModemFrame(f[4], 1, Bytes(f[4] == HBSPCmd::kCmdRead ? f[9] : 0, 0x5A)); });
  ASSERT_TRUE(bsp_.Ping());
  EXPECT_EQ(LastWrite(), (Bytes{0xCC, 0x02, 0x00, 0x00, 0x00, 0x02}));
  ASSERT_TRUE(bsp_.EraseSector(5));
  EXPECT_EQ(LastWrite(), (Bytes{0xCC, 0x03, 0x00, 0x00, 0x01, 0x05, 0x09}));
  const uint8_t data[2] = {0xAB, 0xCD};
  ASSERT_TRUE(bsp_.WriteMemory(0x80008000u, data, 2, 1));
  EXPECT_EQ(LastWrite(), (Bytes{0xCC, 0x08, 0x00, 0x00, 0x02, 0x00, 0x80, 0x00, 0x80, 0xAB, 0xCD, 0x82}));
  ASSERT_TRUE(bsp_.Reset());
  EXPECT_EQ(LastWrite(), (Bytes{0xCC, 0x02, 0x00, 0x00, 0x06, 0x08}));
  uint8_t out[4];
  ASSERT_TRUE(bsp_.ReadMemory(0x00000100u, out, 4));
  EXPECT_EQ(LastWrite(), (Bytes{0xCC, 0x07, 0x00, 0x00, 0x03, 0x00, 0x01, 0x00, 0x00, 0x04, 0x0F}));
  // The fixed hello answer is the frame the builder makes for command 4.
  uint8_t hello[8];
  ASSERT_EQ(HBSPCmd::BuildFrame(HBSPCmd::kCmdHello, 0, nullptr, hello), 6);
  EXPECT_EQ(Bytes(hello, hello + 6), Bytes(std::begin(HBSPCmd::kHelloAnswer), std::end(HBSPCmd::kHelloAnswer)));
}

// What the modem sends back to a ping, and whether the ping takes it.
struct RxCase {
  const char* name;
  Bytes reply;
  bool accepted;
};
void PrintTo(const RxCase& c, std::ostream* os) { *os << c.name; }

class ReceiveMachine : public HBSPCmdTest, public ::testing::WithParamInterface<RxCase> {};

TEST_P(ReceiveMachine, TakesOnlyWholeMatchingReplies) {
  const RxCase& c = GetParam();
  Answer([&](const Bytes&) { return c.reply; });
  EXPECT_EQ(bsp_.Ping(), c.accepted);
  // Whatever came before, the machine is back at its start: the next reply is taken.
  Answer([](const Bytes& f) { return ModemFrame(f[4], 1); });
  EXPECT_TRUE(bsp_.Ping());
}

Bytes WithSum(Bytes frame, int delta) {
  frame.back() = static_cast<uint8_t>(frame.back() + delta);
  return frame;
}

INSTANTIATE_TEST_SUITE_P(
    Framing, ReceiveMachine,
    ::testing::Values(
        RxCase{"good_reply", ModemFrame(0, 1), true},
        RxCase{"status_zero", ModemFrame(0, 0), false},
        RxCase{"noise_before_reply", Cat({{0x00, 0x55, 0xAA, 0x13}, ModemFrame(0, 1)}), true},
        RxCase{"bad_sum", WithSum(ModemFrame(0, 1), 1), false},
        RxCase{"bad_sum_then_good", Cat({WithSum(ModemFrame(0, 1), 1), ModemFrame(0, 1)}), true},
        RxCase{"length_600_dropped_at_second_length_byte", Cat({{0xCC, 0x58, 0x02}, ModemFrame(0, 1)}), true},
        RxCase{"length_600_alone", {0xCC, 0x58, 0x02, 0x00, 0x00, 0x01, 0x5B}, false},
        RxCase{"length_zero", Cat({{0xCC, 0x00, 0x00}, ModemFrame(0, 1)}), true},
        RxCase{"length_two_has_no_status", {0xCC, 0x02, 0x00, 0x00, 0x00, 0x02}, false},
        RxCase{"other_command", ModemFrame(3, 1), false},
        RxCase{"hello_is_no_reply", ModemFrame(HBSPCmd::kCmdHello, 1), false},
        RxCase{"largest_body", ModemFrame(0, 1, Bytes(511, 0x5A)), true},
        RxCase{"body_one_over", ModemFrame(0, 1, Bytes(512, 0x5A)), false}));

// A read of 4 bytes against each reply: only a reply with all of them is a
// read; the bytes that came are copied and counted, never more than asked.
TEST_F(HBSPCmdTest, ReadSucceedsOnlyWithEveryByteAsked) {
  struct Case {
    const char* name;
    Bytes data;
    uint8_t status;
    bool ok;
    uint8_t got;
    Bytes out;
  };
  const Case cases[] = {
      {"longer_reply", {1, 2, 3, 4, 5, 6}, 1, true, 4, {1, 2, 3, 4, 0xEE, 0xEE}},
      {"exact_reply", {1, 2, 3, 4}, 1, true, 4, {1, 2, 3, 4, 0xEE, 0xEE}},
      {"short_reply", {1, 2}, 1, false, 2, {1, 2, 0xEE, 0xEE, 0xEE, 0xEE}},
      {"no_data", {}, 1, false, 0, Bytes(6, 0xEE)},
      {"refused", {1, 2, 3, 4}, 0, false, 0, Bytes(6, 0xEE)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answer([&](const Bytes& f) { return ModemFrame(f[4], c.status, c.data); });
    uint8_t out[6] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    uint8_t got = 99;
    EXPECT_EQ(bsp_.ReadMemory(0, out, 4, {}, &got), c.ok);
    EXPECT_EQ(got, c.got);
    EXPECT_EQ(Bytes(out, out + 6), c.out);
  }
}

TEST_F(HBSPCmdTest, RefusedWritesUseUpTheirTries) {
  struct Case {
    int refusals;
    uint8_t tries;
    bool result;
    std::size_t frames;
  };
  for (const Case c : {Case{0, 5, true, 1}, Case{4, 5, true, 5}, Case{5, 5, false, 5}, Case{9, 1, false, 1},
                       Case{0, 0, false, 0}}) {
    SCOPED_TRACE(testing::Message() << c.refusals << " refusals, " << int(c.tries) << " tries");
    sim::FakePort port;
    HBSPCmd bsp(&port);
    int answered = 0;
    port.SetPeer([&](std::span<const uint8_t> w) { port.Inject(ModemFrame(w[4], answered++ < c.refusals ? 0 : 1)); });
    const uint8_t data[128] = {};
    EXPECT_EQ(bsp.WriteMemory(0x80000000u, data, sizeof data, c.tries), c.result);
    EXPECT_EQ(port.Writes().size(), c.frames);
  }
}

TEST_F(HBSPCmdTest, HelloIsAnsweredOnlyWhileAnswerHelloIsOn) {
  std::atomic<int> hooks{0};
  std::atomic<std::size_t> writes_at_hook{0};
  struct Ctx {
    std::atomic<int>* hooks;
    std::atomic<std::size_t>* writes;
    sim::FakePort* port;
  } ctx{&hooks, &writes_at_hook, &port_};
  bsp_.SetHelloHook(
      [](void* p) {
        auto* c = static_cast<Ctx*>(p);
        c->writes->store(c->port->Writes().size());
        ++*c->hooks;
      },
      &ctx);
  port_.Inject(ModemFrame(HBSPCmd::kCmdHello, 1));
  EXPECT_EQ(hooks.load(), 1);
  EXPECT_TRUE(port_.Writes().empty());

  bsp_.SetAnswerHello(true);
  port_.Inject(ModemFrame(HBSPCmd::kCmdHello, 1));
  EXPECT_EQ(hooks.load(), 2);
  ASSERT_EQ(port_.Writes().size(), 1u);
  EXPECT_EQ(port_.Writes()[0], Bytes(std::begin(HBSPCmd::kHelloAnswer), std::end(HBSPCmd::kHelloAnswer)));
  EXPECT_EQ(writes_at_hook.load(), 1u) << "the answer goes out before the hook runs";

  bsp_.SetHelloHook(nullptr, nullptr);
  port_.Inject(ModemFrame(HBSPCmd::kCmdHello, 1));
  EXPECT_EQ(hooks.load(), 2);
}

TEST_F(HBSPCmdTest, EveryWaitIsMultipliedByTheFactor) {
  ASSERT_TRUE(bsp_.SetTimeoutFactor(3));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(bsp_.Ping());  // nobody answers
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(590));
}

TEST_F(HBSPCmdTest, StopEndsAWaitAtOnce) {
  std::stop_source stop;
  port_.SetPeer([&](std::span<const uint8_t>) { stop.request_stop(); });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(bsp_.EraseSector(1, stop.get_token()));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
}

// A write whose reply comes late, by a share of its try's wait: the late
// reply never confirms the next block (which the modem refuses here), and
// once the modem answers in time again, the next write succeeds. A late
// reply to a read never becomes the next read's data. The boot-strap program
// answers in order: the replies behind a late one wait for it.
struct LateCase {
  const char* name;
  uint32_t lateMs;  // after the request
};
void PrintTo(const LateCase& c, std::ostream* os) { *os << c.name; }

class LateReply : public HBSPCmdTest, public ::testing::WithParamInterface<LateCase> {
 protected:
  ~LateReply() override {
    for (std::thread& t : late_) t.join();
  }
  // The first frame is answered `lateMs` late (status 1, `data`); then
  // `next(frame)` answers at once, behind the late one.
  void AnswerFirstLate(Bytes data, std::function<Bytes(const Bytes&)> next) {
    port_.SetPeer([this, data, next](std::span<const uint8_t> written) {
      const Bytes frame(written.begin(), written.end());
      std::lock_guard guard(mutex_);
      if (frames_++ == 0) {
        late_.emplace_back([this, cmd = frame[4], data] {
          std::this_thread::sleep_for(std::chrono::milliseconds(GetParam().lateMs));
          std::lock_guard late(mutex_);
          port_.Inject(ModemFrame(cmd, 1, data));
          for (const Bytes& held : held_) port_.Inject(held);
          held_.clear();
          late_done_ = true;
        });
        return;
      }
      if (late_done_) {
        port_.Inject(next(frame));
      } else {
        held_.push_back(next(frame));
      }
    });
  }
  std::mutex mutex_;
  int frames_ = 0;
  bool late_done_ = false;
  std::vector<Bytes> held_;  // answers behind the late one
  std::vector<std::thread> late_;
};

TEST_P(LateReply, AGivenUpWriteIsNeverConfirmedForTheNextBlock) {
  bool refuse = true;
  AnswerFirstLate({}, [&](const Bytes& f) { return ModemFrame(f[4], refuse ? 0 : 1); });
  const uint8_t blockA[4] = {1, 2, 3, 4}, blockB[4] = {5, 6, 7, 8};
  // Block A is given up, unless a busy machine woke its wait only after the
  // late reply came: then that reply, its own, confirms it.
  bsp_.WriteMemory(0x80000000u, blockA, 4, 1);
  EXPECT_FALSE(bsp_.WriteMemory(0x80000004u, blockB, 4, 1)) << "confirmed by block A's late reply";
  refuse = false;
  EXPECT_TRUE(bsp_.WriteMemory(0x80000004u, blockB, 4, 1));
}

TEST_P(LateReply, AGivenUpReadNeverFillsTheNextRead) {
  AnswerFirstLate(Bytes(4, 0xAA), [](const Bytes& f) { return ModemFrame(f[4], 1, Bytes(4, 0xBB)); });
  uint8_t out[4] = {};
  // The first read is given up, unless a busy machine woke its wait only
  // after the late reply came: then it holds that reply, its own.
  if (bsp_.ReadMemory(0x100, out, 4)) {
    EXPECT_EQ(Bytes(out, out + 4), Bytes(4, 0xAA));
  }
  ASSERT_TRUE(bsp_.ReadMemory(0x104, out, 4));
  EXPECT_EQ(Bytes(out, out + 4), Bytes(4, 0xBB));
}

INSTANTIATE_TEST_SUITE_P(ByAShareOfTheWait, LateReply,
                         ::testing::Values(LateCase{"OneAndAThird", HBSPCmd::kWriteMs * 13 / 10},
                                           LateCase{"OneAndAHalf", HBSPCmd::kWriteMs * 3 / 2}),
                         [](const auto& tp) { return std::string(tp.param.name); });

// A read's reply, on its way when the read gave up, is half received when
// the retry is written: it is received whole, and answers the retry.
TEST_F(HBSPCmdTest, AReplyHalfReceivedWhenTheRetryIsWrittenIsReceivedWhole) {
  const Bytes reply = ModemFrame(HBSPCmd::kCmdRead, 1, Bytes(4, 0xAA));
  const std::size_t half = reply.size() / 2;
  int writes = 0;
  port_.SetPeer([&](std::span<const uint8_t>) {
    if (++writes == 2) port_.Inject(Bytes(reply.begin() + static_cast<std::ptrdiff_t>(half), reply.end()));
  });
  const uint8_t read[5] = {0x00, 0x01, 0x00, 0x00, 4};
  CmdResult answer;
  EXPECT_FALSE(bsp_.SendAndWait(HBSPCmd::kCmdRead, sizeof read, read, &answer, 50));
  port_.Inject(Bytes(reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(half)));
  ASSERT_TRUE(bsp_.SendAndWait(HBSPCmd::kCmdRead, sizeof read, read, &answer, 5000));
  EXPECT_EQ(Bytes(answer.data, answer.data + answer.length), Bytes(4, 0xAA));
}

TEST_F(HBSPCmdTest, AnotherCommandsReplyIsDroppedAndTheWaitGoesOn) {
  // A ping after a stopped erase: the erase's reply comes first.
  port_.SetPeer([this](std::span<const uint8_t> w) {
    if (w[4] == HBSPCmd::kCmdPing) port_.Inject(Cat({ModemFrame(HBSPCmd::kCmdErase, 1), ModemFrame(0, 1)}));
  });
  EXPECT_TRUE(bsp_.Ping());
}

TEST(HBSPCmdLifetime, DeletingTheChannelGivesTheStreamBack) {
  sim::FakePort port;
  std::vector<uint8_t> heard;
  port.PushCallback(&heard, [](void* ctx, uint8_t b) { static_cast<std::vector<uint8_t>*>(ctx)->push_back(b); });
  {
    HBSPCmd bsp(&port);
    port.Inject(Bytes{0xCA, 0x01});
    EXPECT_TRUE(heard.empty());
  }
  port.Inject(Bytes{0xCA, 0x02});
  EXPECT_EQ(heard, (Bytes{0xCA, 0x02}));
}

}  // namespace
