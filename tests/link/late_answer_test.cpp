// Late and doubled answers on the channels of the command layers: the local
// modem on a pseudo-terminal (parameter read and write) and a remote node
// behind the simulated network (parameter read). In each case the modem or
// node is slower than the try's time-out (1.3x and 2x it) for two requests in
// turn, or answers twice; then it speeds up.
//
// Every result is the request's own value or a failure, never the other
// request's value, and the request made once the modem is fast again
// succeeds with its own value.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "link/hcmd.h"
#include "link/htx.h"
#include "link/irec.h"
#include "link/remotehcmd.h"
#include "sim/fakeport.h"
#include "sim/sim_remote.h"
#include "sim/simmodem.h"
#include "support/sim_link.h"

namespace {

using hostframe::CommandByte;
using sim::FaultMode;

// Two parameters with values that are easy to tell apart.
constexpr uint16_t kFirstIndex = 81, kFirstValue = 7;
constexpr uint16_t kSecondIndex = 82, kSecondValue = 9;

enum class Channel : uint8_t { LocalGetParam, LocalSetParam, RemoteGetParam };
enum class Answer : uint8_t { LateBy1_3, LateBy2, Doubled };

struct Case {
  Channel channel;
  Answer answer;
};

const char* ChannelName(Channel c) {
  switch (c) {
    case Channel::LocalGetParam: return "LocalGetParam";
    case Channel::LocalSetParam: return "LocalSetParam";
    case Channel::RemoteGetParam: return "RemoteGetParam";
  }
  return "?";
}

const char* AnswerName(Answer a) {
  switch (a) {
    case Answer::LateBy1_3: return "LateBy1_3";
    case Answer::LateBy2: return "LateBy2";
    case Answer::Doubled: return "Doubled";
  }
  return "?";
}

void PrintTo(const Case& c, std::ostream* os) { *os << ChannelName(c.channel) << "/" << AnswerName(c.answer); }

// How late an answer comes, in ms, for a try of `tryMs`.
uint32_t LateMs(Answer a, uint32_t tryMs) { return a == Answer::LateBy2 ? 2 * tryMs : tryMs * 13 / 10; }

// One request's outcome: failed, or the value it got (for a write: its
// success).
struct Outcome {
  bool ok = false;
  uint16_t value = 0;
};

// The three requests of a case, on one channel.
class Channel3 {
 public:
  virtual ~Channel3() = default;
  virtual bool Ok() const = 0;
  // The modem or node is slow (late by `lateMs`) or doubles its answers.
  virtual void MakeFaulty(Answer answer) = 0;
  virtual void MakeFast() = 0;
  virtual Outcome Request(uint16_t index) = 0;
  // The value a request of `index` must give.
  virtual uint16_t Expected(uint16_t index) const = 0;
};

// ---------------------------------------------------------------- local modem

// A parameter read's or write's try waits 1000 ms: a reply later than the
// old grace of 250 ms after the time-out is what the layer must still tell
// apart.
constexpr uint32_t kLocalTryMs = 1000;

class LocalChannel : public Channel3 {
 public:
  explicit LocalChannel(bool write) : write_(write), hcmd_(&link_.port(), nullptr, nullptr) {
    link_.modem().WithState([](sim::SimState& s) {
      s.tables.Set(6, kFirstIndex, kFirstValue);
      return s.tables.Set(6, kSecondIndex, kSecondValue);
    });
    if (write_) {
      // While slow, the modem refuses the write of the second index: a late
      // success of the first write must not stand in for that refusal.
      const sim::SimHandler original = link_.modem().GetHandler(kSetParam);
      link_.modem().SetHandler(kSetParam, [this, original](sim::SimCall& call) {
        const auto p = call.request.payload;
        if (refuse_second_.load() && p.size() >= 3 && (p[1] | (p[2] << 8)) == kSecondIndex) {
          return sim::SimReply::Status(0);
        }
        return original(call);
      });
    }
  }
  bool Ok() const override { return link_.Ok(); }
  void MakeFaulty(Answer answer) override {
    refuse_second_.store(true);
    const uint8_t command = write_ ? kSetParam : kGetParam;
    if (answer == Answer::Doubled) {
      link_.modem().SetFault({FaultMode::DuplicatedReply, 0, command, 0});
    } else {
      link_.modem().SetFault({FaultMode::LateReply, 0, command, LateMs(answer, kLocalTryMs)});
    }
  }
  void MakeFast() override {
    refuse_second_.store(false);
    link_.modem().SetFault({});
  }
  Outcome Request(uint16_t index) override {
    Outcome out;
    if (write_) {
      // A write of the value the table holds: its reply says only whether it was taken.
      const uint16_t value = Expected(index);
      const uint8_t request[] = {6, static_cast<uint8_t>(index), static_cast<uint8_t>(index >> 8),
                                 static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
      CmdResult reply;
      out.ok = hcmd_.SendAndWait(2, 1, sizeof request, request, &reply, kLocalTryMs) && reply.status != 0;
      out.value = out.ok ? value : 0;
      return out;
    }
    out.ok = hcmd_.GetParam(6, index, &out.value, 1, kLocalTryMs, 0, 1) == 1;
    return out;
  }
  uint16_t Expected(uint16_t index) const override {
    return index == kFirstIndex ? kFirstValue : kSecondValue;
  }

 private:
  static constexpr uint8_t kSetParam = CommandByte(2, 1);
  static constexpr uint8_t kGetParam = CommandByte(2, 2);
  const bool write_;
  std::atomic<bool> refuse_second_{false};
  SimLink link_;
  HCmd hcmd_;  // goes before the link
};

// ---------------------------------------------------------------- remote node

constexpr uint16_t kNode = 5;
constexpr uint32_t kRemoteTryMs = 300;   // a remote parameter read's wait
constexpr uint32_t kSendPacketMs = 100;  // each try of the data request to the local modem

class RemoteChannel : public Channel3 {
 public:
  RemoteChannel() {
    sim::ConnectModem(modem_, port_);
    network_ = sim::AttachRemoteNetwork(modem_);
    network_->AddNode(kNode, {0x50, 0x05});
    network_->WithNode(kNode, [](sim::RemoteNodeState& s) {
      s.modem.tables.Set(6, kFirstIndex, kFirstValue);
      s.modem.tables.Set(6, kSecondIndex, kSecondValue);
    });
    // The local modem puts a data request on the air; while `lose_replies_`
    // is above 0 its own reply to the request is lost, so that the transmit
    // engine's second try puts it there again and the node answers twice.
    const sim::SimHandler dataRequest = modem_.GetHandler(CommandByte(3, 0));
    modem_.SetHandler(CommandByte(3, 0), [this, dataRequest](sim::SimCall& call) {
      const sim::SimReply reply = dataRequest(call);
      if (lose_replies_.load() > 0) {
        lose_replies_.fetch_sub(1);
        return sim::SimReply::Silent();
      }
      return reply;
    });
    hcmd_ = std::make_unique<HCmd>(&port_, &send_rx_ack_, &generation_);
    irec_ = std::make_unique<IRec>(hcmd_.get(), &trailer_, &generation_);
    HTxTimeouts txTimeouts;
    txTimeouts.sendPacketMs = kSendPacketMs;
    htx_ = std::make_unique<HTx>(hcmd_.get(), nullptr, &generation_, txTimeouts);
    RemoteHCmdTimeouts timeouts;
    timeouts.getParamMs = kRemoteTryMs;
    remote_ = std::make_unique<RemoteHCmd>(hcmd_.get(), nullptr, irec_.get(), htx_.get(), timeouts);
  }
  ~RemoteChannel() override {
    remote_.reset();
    htx_.reset();
    hcmd_.reset();
    irec_.reset();
  }
  bool Ok() const override { return true; }
  void MakeFaulty(Answer answer) override {
    if (answer == Answer::Doubled) {
      // The first answer comes while the second try is still on its way.
      SetAnswerDelay(kSendPacketMs / 2);
      lose_replies_.store(1);
    } else {
      SetAnswerDelay(LateMs(answer, kRemoteTryMs));
    }
  }
  void MakeFast() override {
    lose_replies_.store(0);
    SetAnswerDelay(1);
  }
  Outcome Request(uint16_t index) override {
    Outcome out;
    out.ok = remote_->GetParam(6, index, &out.value, 1, kNode) == 1;
    return out;
  }
  uint16_t Expected(uint16_t index) const override {
    return index == kFirstIndex ? kFirstValue : kSecondValue;
  }
  RemoteHCmd::Counters Counters() const { return remote_->GetCounters(); }

 private:
  void SetAnswerDelay(uint32_t ms) {
    network_->WithNode(kNode, [ms](sim::RemoteNodeState& s) { s.answerDelayMs = ms; });
  }
  uint32_t send_rx_ack_ = 0, trailer_ = 0;
  uint8_t generation_ = 0;
  std::atomic<int> lose_replies_{0};
  sim::FakePort port_;
  sim::SimModem modem_;
  std::shared_ptr<sim::SimRemoteNetwork> network_;
  std::unique_ptr<HCmd> hcmd_;
  std::unique_ptr<IRec> irec_;
  std::unique_ptr<HTx> htx_;
  std::unique_ptr<RemoteHCmd> remote_;
};

// ---------------------------------------------------------------- the table

std::unique_ptr<Channel3> Open(Channel c) {
  switch (c) {
    case Channel::LocalGetParam: return std::make_unique<LocalChannel>(false);
    case Channel::LocalSetParam: return std::make_unique<LocalChannel>(true);
    case Channel::RemoteGetParam: return std::make_unique<RemoteChannel>();
  }
  return nullptr;
}

class LateAnswers : public ::testing::TestWithParam<Case> {};

TEST_P(LateAnswers, EveryResultIsItsOwnValueOrAFailureAndTheNextRequestSucceeds) {
  const Case c = GetParam();
  const std::unique_ptr<Channel3> channel = Open(c.channel);
  ASSERT_TRUE(channel->Ok());

  channel->MakeFaulty(c.answer);
  const Outcome first = channel->Request(kFirstIndex);
  const Outcome second = channel->Request(kSecondIndex);
  if (c.answer == Answer::Doubled) {
    EXPECT_TRUE(first.ok) << "a doubled answer still answers its request";
  } else {
    EXPECT_FALSE(first.ok) << "an answer later than the try's time-out answers nothing";
  }
  if (first.ok) {
    EXPECT_EQ(first.value, kFirstValue);
  }
  if (second.ok) {
    EXPECT_EQ(second.value, channel->Expected(kSecondIndex)) << "another request's answer was taken";
  }
  if (c.channel == Channel::LocalSetParam) {
    EXPECT_FALSE(second.ok) << "the modem refused this write";
  }

  channel->MakeFast();
  const Outcome again = channel->Request(kSecondIndex);
  EXPECT_TRUE(again.ok) << "the request after the modem sped up failed";
  EXPECT_EQ(again.value, channel->Expected(kSecondIndex));
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return std::string(ChannelName(info.param.channel)) + "_" + AnswerName(info.param.answer);
}

INSTANTIATE_TEST_SUITE_P(
    Channels, LateAnswers,
    ::testing::Values(Case{Channel::LocalGetParam, Answer::LateBy1_3}, Case{Channel::LocalGetParam, Answer::LateBy2},
                      Case{Channel::LocalGetParam, Answer::Doubled}, Case{Channel::LocalSetParam, Answer::LateBy1_3},
                      Case{Channel::LocalSetParam, Answer::LateBy2}, Case{Channel::LocalSetParam, Answer::Doubled},
                      Case{Channel::RemoteGetParam, Answer::LateBy1_3},
                      Case{Channel::RemoteGetParam, Answer::LateBy2},
                      Case{Channel::RemoteGetParam, Answer::Doubled}),
    CaseName);

// The node's second answer to a request the transmit engine put on the air
// twice is dropped as stale, not left for the next request of its kind.
TEST(LateAnswersRemote, SecondAnswerToARequestSentTwiceIsDroppedAsStale) {
  RemoteChannel channel;
  channel.MakeFaulty(Answer::Doubled);
  const Outcome first = channel.Request(kFirstIndex);
  ASSERT_TRUE(first.ok);
  EXPECT_EQ(first.value, kFirstValue);
  const Outcome second = channel.Request(kSecondIndex);
  ASSERT_TRUE(second.ok);
  EXPECT_EQ(second.value, kSecondValue);
  EXPECT_EQ(channel.Counters().stale, 1u);
}

}  // namespace
