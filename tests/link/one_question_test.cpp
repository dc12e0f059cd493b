// One question open at a time on a command byte whose replies cannot tell
// its questions apart, against the simulated modem on a pseudo-terminal:
// polls on one byte that ask different things (the sub-band controller's
// configuration, state and commands share 0x10), polls of a state asked back
// to back, and a restart with parameter reads still owed. Every reply is
// late on every try, by less than a try or by several; whatever comes back
// is the asking request's own, never another's.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "link/hcmd.h"
#include "sim/simmodem.h"
#include "support/sim_link.h"

namespace {

using hostframe::CommandByte;
using sim::FaultMode;

constexpr uint8_t kDevice = 0, kOpSubBand = 16;
constexpr uint8_t kSubBand = CommandByte(kDevice, kOpSubBand);
// A try is long beside the lateness within it (three tenths), so that a
// loaded machine still takes that reply in its try, and the latest reply
// (three and a half tries) is a try and a half from its horizon.
constexpr uint32_t kTryMs = 400;
// The link's clock is scaled so that its floor (a tenth of it) stays under
// a try: a try waits kTryMs.
constexpr uint32_t kScale = 10;

// The sub-commands asked in turn, and the first data byte each one's reply
// carries (the reply's mark).
struct Poll {
  uint8_t sub;
  uint8_t mark;
};
constexpr Poll kPolls[] = {{0, 0xC0}, {11, 0xB0}, {3, 0xD0}};

// Every reply to 0x10 late by `tenths` of a try (0: prompt).
struct PollCase {
  uint32_t tenths;
};
void PrintTo(const PollCase& c, std::ostream* os) { *os << "late by " << c.tenths << " tenths of a try"; }

class PollsOnOneByte : public ::testing::TestWithParam<PollCase> {
 protected:
  PollsOnOneByte() {
    // The state poll (11) also counts the polls the modem has answered:
    // data byte 1 is how many came before it.
    link_.modem().SetHandler(kSubBand, [this](sim::SimCall& call) {
      const auto p = call.request.payload;
      for (const Poll& poll : kPolls) {
        if (p.empty() || p[0] != poll.sub) continue;
        const uint8_t count = poll.sub == 11 ? static_cast<uint8_t>(state_polls_.fetch_add(1)) : uint8_t{0};
        return sim::SimReply{true, 1, {poll.mark, count}};
      }
      return sim::SimReply::Status(0);
    });
  }
  // One try of a poll: its reply's data, or nothing.
  std::vector<uint8_t> Ask(uint8_t sub) {
    CmdResult reply;
    if (!hcmd_.SendAndWait(kDevice, kOpSubBand, 1, &sub, &reply, kTryMs * kScale, 0, {}, HCmd::Repeat::NewAnswer)) {
      return {};
    }
    return {reply.data, reply.data + reply.length};
  }

  std::atomic<uint32_t> state_polls_{0};
  SimLink link_;
  HCmd hcmd_{&link_.port(), nullptr, nullptr};
  const uint32_t scaled_ = hcmd_.SetTestTimeoutDivisor(kScale);
};

TEST_P(PollsOnOneByte, EachPollGetsItsOwnReplyOrNone) {
  ASSERT_TRUE(link_.Ok()) << link_.Error();
  const uint32_t lateMs = kTryMs * GetParam().tenths / 10;
  if (lateMs > 0) link_.modem().SetFault({FaultMode::LateReply, 0, kSubBand, lateMs});
  uint32_t answered = 0;
  for (int round = 0; round < 3; ++round) {
    for (const Poll& poll : kPolls) {
      const std::vector<uint8_t> data = Ask(poll.sub);
      if (data.empty()) continue;
      ++answered;
      ASSERT_EQ(data.size(), 2u);
      EXPECT_EQ(data[0], poll.mark) << "sub-command " << int{poll.sub} << " took another poll's reply";
    }
  }
  if (GetParam().tenths < 10) {
    EXPECT_EQ(answered, 9u) << "a reply within its try was not taken";
  }

  // Prompt again: every poll is answered on its first try, after at most
  // one wait for the replies still owed.
  link_.modem().SetFault({});
  for (const Poll& poll : kPolls) {
    const std::vector<uint8_t> data = Ask(poll.sub);
    ASSERT_EQ(data.size(), 2u) << "sub-command " << int{poll.sub} << " unanswered once the modem was prompt";
    EXPECT_EQ(data[0], poll.mark);
  }
}

INSTANTIATE_TEST_SUITE_P(Lateness, PollsOnOneByte,
                         ::testing::Values(PollCase{0}, PollCase{3}, PollCase{15}, PollCase{25}, PollCase{35}),
                         [](const auto& tp) { return "LateBy" + std::to_string(tp.param.tenths) + "Tenths"; });

// The same state asked back to back, every reply late by two and a half
// tries: a poll that gets a reply gets the state as its own request found
// it (the count of state polls before it), never an earlier poll's.
TEST_F(PollsOnOneByte, StatePollsBackToBackNeverTakeAnEarlierPollsState) {
  ASSERT_TRUE(link_.Ok()) << link_.Error();
  link_.modem().SetFault({FaultMode::LateReply, 0, kSubBand, kTryMs * 25 / 10});
  for (uint32_t asked = 0; asked < 6; ++asked) {
    const uint32_t before = state_polls_.load();
    const std::vector<uint8_t> data = Ask(11);
    if (data.empty()) continue;
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(data[1], before) << "poll " << asked << " took the state of an earlier poll";
  }
}

// Parameter reads late by 1.8 tries (their replies overtaken by the
// restart's), then the modem is restarted and read again: our own restart
// proves nothing about the replies still owed (the modem may send what it
// had queued), so a read after it waits for them and takes only its own.
TEST(OneQuestion, ReadsAfterOurOwnRestartNeverTakeTheRepliesOwedBeforeIt) {
  SimLink link;
  ASSERT_TRUE(link.Ok()) << link.Error();
  link.modem().WithState([](sim::SimState& s) {
    for (uint16_t index = 81; index <= 85; ++index) s.tables.Set(2, index, index);
    return true;
  });
  HCmd hcmd(&link.port(), nullptr, nullptr);
  hcmd.SetTestTimeoutDivisor(kScale);
  link.modem().SetFault({FaultMode::OvertakenReply, 0, CommandByte(2, 2), kTryMs * 18 / 10});
  for (uint16_t index = 81; index <= 83; ++index) {
    uint16_t value = 0;
    EXPECT_EQ(hcmd.GetParam(2, index, &value, 1, kTryMs * kScale, 0, 1), 0u) << "a reply 1.8 tries late came in time";
  }
  EXPECT_NE(hcmd.Restart(), HCmd::kRestartNoReply);
  for (uint16_t index = 84; index <= 85; ++index) {
    uint16_t value = 0;
    ASSERT_EQ(hcmd.GetParam(2, index, &value, 1, kTryMs * kScale, 0, 3), 1u) << "index " << index;
    EXPECT_EQ(value, index) << "a reply owed from before the restart answered index " << index;
  }
}

// A legacy data packet shares its command byte (0x20) with the reset: a
// reset response that comes while only a data packet's reply is owed is the
// modem's own reset, and is reported as one.
TEST(OneQuestion, AnUnsolicitedResetIsReportedWhileALegacyDataPacketIsOwed) {
  SimLink link;
  ASSERT_TRUE(link.Ok()) << link.Error();
  HCmd hcmd(&link.port(), nullptr, nullptr);
  hcmd.SetTestTimeoutDivisor(100);  // a data packet's try: 70 ms
  struct Resets {
    std::atomic<int> count{0};
    std::atomic<int> status{-1}, kind{-1};
  } resets;
  hcmd.SetResetIndicationHook(&resets, [](void* ctx, uint8_t status, uint8_t kind) {
    auto* r = static_cast<Resets*>(ctx);
    r->status = status;
    r->kind = kind;
    ++r->count;
  });
  link.modem().SetFault({FaultMode::NoReply, 0, CommandByte(1, 0)});
  const uint8_t data[] = {1, 2, 3};
  EXPECT_FALSE(hcmd.SendDataPacket(1, 1, 2, 0, 0, sizeof data, data));
  EXPECT_GT(hcmd.OwedAnswers(CommandByte(1, 0)), 0u) << "the data packet's tries are owed";
  link.modem().SendFrame(hostframe::kClassResponse, 1, 0, std::vector<uint8_t>{6});
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (resets.count.load() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  EXPECT_EQ(resets.count.load(), 1) << "the modem's own reset was taken for the data packet's reply";
  EXPECT_EQ(resets.status.load(), 6);
  EXPECT_EQ(resets.kind.load(), kResetKindReset);
  EXPECT_LE(hcmd.OwedAnswers(CommandByte(1, 0)), 1u) << "a reset modem answers nothing asked before its last try";
}

}  // namespace
