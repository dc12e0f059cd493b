#include "link/hostframe.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using namespace hostframe;

// Collects what the receive machine hands on, and gives the blocks back.
class ReceiverFixture : public ::testing::Test {
 protected:
  ReceiverFixture() : receiver_(pool_, this, &Collect, &OutOfBlocks) {}

  static void Collect(void* ctx, JBlock* block) {
    auto* self = static_cast<ReceiverFixture*>(ctx);
    self->frames_.emplace_back(block->data, block->data + block->count);
    self->pool_.Free(block);
  }
  static void OutOfBlocks(void* ctx) { ++static_cast<ReceiverFixture*>(ctx)->out_of_blocks_; }

  void Feed(const Bytes& bytes) {
    for (uint8_t b : bytes) receiver_.OnByte(b);
  }

  jmem_c pool_{8};
  FrameReceiver receiver_;
  std::vector<Bytes> frames_;
  int out_of_blocks_ = 0;
};

const Bytes kPingReply = {0xCA, 0x02, 0x00, 0x00, 0x20, 0x22};  // type 1 op 0, no payload
const Bytes kStatusReply = {0xCA, 0x03, 0x00, 0x01, 0x00, 0x01, 0x05};

TEST(Frame, SumIsTheByteSumModulo256) {
  const uint8_t bytes[] = {0xFF, 0x02, 0x01};
  EXPECT_EQ(Sum8(3, bytes), 0x02);
  EXPECT_EQ(Sum8(0, bytes), 0x00);
}

TEST(Frame, CommandByteKeepsTheLowThreeBitsOfTheType) {
  EXPECT_EQ(CommandByte(1, 0), 0x20);
  EXPECT_EQ(CommandByte(2, 18), 0x52);
  EXPECT_EQ(CommandByte(9, 0), 0x20);
  EXPECT_EQ(CommandByte(22, 0), 0xC0);
  EXPECT_EQ(CommandByte(3, 40), 0x68);  // op keeps its low five bits
}

TEST(Frame, BuildsTheHostFrame) {
  uint8_t out[kMaxHostWire];
  const uint8_t payload[] = {0x06, 0x10, 0x00};
  ASSERT_EQ(BuildHostFrame(2, 0, payload, out), 9u);
  EXPECT_EQ(Bytes(out, out + 9), (Bytes{0xCA, 0x05, 0x00, 0x00, 0x40, 0x06, 0x10, 0x00, 0x5B}));
  ASSERT_EQ(BuildHostFrame(1, 0, {}, out), 6u);
  EXPECT_EQ(Bytes(out, out + 6), kPingReply);
}

TEST(Frame, LargestHostPayloadFitsAndOneMoreIsRefused) {
  uint8_t out[kMaxHostWire];
  Bytes payload(kMaxHostPayload, 0x11);
  ASSERT_EQ(BuildHostFrame(3, 1, payload, out), 2116u);
  EXPECT_EQ(FrameView(out, 2115).L(), 2112);
  payload.push_back(0x11);
  out[0] = 0;
  EXPECT_EQ(BuildHostFrame(3, 1, payload, out), 0u);
  EXPECT_EQ(out[0], 0) << "nothing is built for a refused request";
}

TEST_F(ReceiverFixture, CompleteFrameReachesTheQueueWithoutItsSum) {
  Feed(kPingReply);
  ASSERT_EQ(frames_.size(), 1u);
  EXPECT_EQ(frames_[0], Bytes(kPingReply.begin(), kPingReply.end() - 1));
  EXPECT_TRUE(receiver_.Idle());
  EXPECT_EQ(pool_.FreeCount(), 8u);
}

struct DroppedCase {
  const char* name;
  Bytes bytes;
};

TEST_F(ReceiverFixture, MalformedInputIsDroppedAndTheNextGoodFrameStillArrives) {
  const DroppedCase cases[] = {
      {"bad sum", {0xCA, 0x02, 0x00, 0x00, 0x20, 0x23}},
      {"length 0", {0xCA, 0x00, 0x00}},
      {"length 4092", {0xCA, 0xFC, 0x0F}},
      {"length 0xFFFF", {0xCA, 0xFF, 0xFF}},
      {"leading garbage", {0x00, 0x13, 0x55, 0xFF, 0x7E}},
      {"short frame other than the acknowledge", {0xAA, 0x13}},
  };
  for (const DroppedCase& c : cases) {
    SCOPED_TRACE(c.name);
    frames_.clear();
    Feed(c.bytes);
    Feed(kStatusReply);
    if (c.bytes[0] == 0xAA) {
      // Short frames are all handed on; the dispatcher discards all but AA 55.
      ASSERT_EQ(frames_.size(), 2u);
      EXPECT_FALSE(FrameView(frames_[0].data(), frames_[0].size()).IsShortAck());
    } else {
      ASSERT_EQ(frames_.size(), 1u);
    }
    EXPECT_EQ(frames_.back(), Bytes(kStatusReply.begin(), kStatusReply.end() - 1));
    EXPECT_EQ(pool_.FreeCount(), 8u) << "no block leaks";
  }
  EXPECT_EQ(receiver_.BadSums(), 1u);
  EXPECT_EQ(receiver_.BadLengths(), 3u);
}

TEST_F(ReceiverFixture, ShortAcknowledgeIsATwoByteFrame) {
  Feed({0xAA, 0x55});
  ASSERT_EQ(frames_.size(), 1u);
  EXPECT_TRUE(FrameView(frames_[0].data(), frames_[0].size()).IsShortAck());
}

TEST_F(ReceiverFixture, ActivityExceptTheByteThatCompletesTheBody) {
  std::vector<bool> activity;
  for (uint8_t b : kPingReply) activity.push_back(receiver_.OnByte(b));
  EXPECT_EQ(activity, (std::vector<bool>{true, true, true, true, false, true}));
  EXPECT_FALSE(receiver_.OnByte(0x00)) << "noise while idle is no activity";
}

TEST_F(ReceiverFixture, StalledFrameIsDroppedAndTheNextOneReceived) {
  Feed({0xCA, 0x05, 0x00, 0x00, 0x40});
  EXPECT_FALSE(receiver_.Idle());
  EXPECT_TRUE(receiver_.DropStalled());
  EXPECT_FALSE(receiver_.DropStalled());
  EXPECT_EQ(pool_.FreeCount(), 8u);
  Feed(kPingReply);
  EXPECT_EQ(frames_.size(), 1u);
}

TEST_F(ReceiverFixture, FramesSurviveAnySplitOfTheStream) {
  // Several frames back to back, fed in random pieces: the machine is byte
  // driven, so the pieces must not matter.
  Bytes stream;
  uint8_t out[kMaxHostWire];
  std::vector<Bytes> expected;
  for (int i = 0; i < 20; ++i) {
    Bytes payload(static_cast<std::size_t>(i * 37 % 300), static_cast<uint8_t>(i));
    const std::size_t n = Encode(kStart, kClassResponse, CommandByte(2, static_cast<uint8_t>(i)), payload, out, sizeof out);
    ASSERT_NE(n, 0u);
    stream.insert(stream.end(), out, out + n);
    expected.emplace_back(out, out + n - 1);
  }
  std::mt19937 rng(7);
  for (int round = 0; round < 5; ++round) {
    frames_.clear();
    std::size_t at = 0;
    while (at < stream.size()) {
      const std::size_t piece = std::min<std::size_t>(stream.size() - at, 1 + rng() % 97);
      Feed(Bytes(stream.begin() + static_cast<long>(at), stream.begin() + static_cast<long>(at + piece)));
      at += piece;
    }
    EXPECT_EQ(frames_, expected);
  }
}

TEST_F(ReceiverFixture, ExhaustedPoolLosesFramesAndRecoversWhenBlocksReturn) {
  std::vector<JBlock*> held;
  while (JBlock* b = pool_.Alloc()) held.push_back(b);
  Feed(kPingReply);
  EXPECT_TRUE(frames_.empty());
  EXPECT_EQ(out_of_blocks_, 1);
  EXPECT_TRUE(receiver_.Idle()) << "the lost frame is still read to its end";
  pool_.Free(held.back());
  held.pop_back();
  Feed(kPingReply);
  EXPECT_EQ(frames_.size(), 1u);
  for (JBlock* b : held) pool_.Free(b);
}

// A false start (a stray start byte in noise or in a mangled frame) is given
// up once it cannot be a frame, and the bytes after it are scanned again:
// the good frames it swallowed still arrive.
struct FalseStartCase {
  const char* name;
  Bytes bytes;
  std::vector<Bytes> frames;  // as handed on (without their sums)
};

void PrintTo(const FalseStartCase& c, std::ostream* os) { *os << c.name; }

Bytes WithoutSum(const Bytes& wire) { return Bytes(wire.begin(), wire.end() - 1); }

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class FalseStarts : public ReceiverFixture, public ::testing::WithParamInterface<FalseStartCase> {};

TEST_P(FalseStarts, SwallowedFramesAreFoundAgain) {
  const FalseStartCase& c = GetParam();
  Feed(c.bytes);
  while (receiver_.DropStalled()) {
  }
  EXPECT_EQ(frames_, c.frames);
  EXPECT_TRUE(receiver_.Idle());
  EXPECT_EQ(pool_.FreeCount(), 8u);
}

INSTANTIATE_TEST_SUITE_P(
    Receiver, FalseStarts,
    ::testing::Values(
        // L = 16: the sum falls on a filler byte and is wrong.
        FalseStartCase{"short fragment before two replies",
                       Concat({{0xCA, 0x10, 0x00}, kStatusReply, kPingReply, {0, 0, 0, 0}}),
                       {WithoutSum(kStatusReply), WithoutSum(kPingReply)}},
        FalseStartCase{"fragment of a reply cut by the next reply",
                       Concat({{0xCA, 0x03, 0x00, 0x01}, kStatusReply, kPingReply}),
                       {WithoutSum(kStatusReply), WithoutSum(kPingReply)}},
        FalseStartCase{"start byte as a length byte",
                       Concat({{0xCA, 0xCA}, kPingReply, {0x00, 0x00}}),
                       {WithoutSum(kPingReply)}},
        FalseStartCase{"length too large, start byte inside it",
                       Concat({{0xCA, 0xFF}, kPingReply}), {WithoutSum(kPingReply)}},
        // L = 4091: only the watchdog can end it; the reply inside survives.
        FalseStartCase{"largest length before a reply on a quiet line",
                       Concat({{0xCA, 0xFB, 0x0F}, kStatusReply}), {WithoutSum(kStatusReply)}},
        FalseStartCase{"false start inside a false start",
                       Concat({{0xCA, 0x30, 0x00, 0xCA, 0x08, 0x00}, kPingReply, {1, 2, 3, 4}}),
                       {WithoutSum(kPingReply)}}));

class TimedReceiver : public ReceiverFixture {
 protected:
  static constexpr int64_t kByteNs = 1000;      // 1 us a byte
  static constexpr int64_t kMarginNs = 1000000;  // 1 ms
  TimedReceiver() { receiver_.SetTiming(kByteNs, kMarginNs); }
  void FeedAt(const Bytes& bytes, int64_t nowNs) {
    for (uint8_t b : bytes) receiver_.OnByte(b, nowNs);
  }
};

TEST_F(TimedReceiver, FrameThatCannotEndInTimeIsGivenUpAtItsDeadline) {
  // L = 4091 needs 4095 byte times: the deadline is 4.095 ms + 1 ms after the
  // start byte.
  FeedAt({0xCA, 0xFB, 0x0F}, 0);
  FeedAt(kStatusReply, 10000);
  EXPECT_EQ(receiver_.DeadlineNs(), 4095 * kByteNs + kMarginNs);
  EXPECT_FALSE(receiver_.DropOverdue(receiver_.DeadlineNs() - 1));
  EXPECT_TRUE(frames_.empty());
  EXPECT_TRUE(receiver_.DropOverdue(receiver_.DeadlineNs()));
  EXPECT_EQ(frames_, std::vector<Bytes>{WithoutSum(kStatusReply)});
  EXPECT_TRUE(receiver_.Idle());
  EXPECT_EQ(receiver_.DeadlineNs(), 0);
  EXPECT_EQ(receiver_.Overdue(), 1u);
}

// The reader handed the frame's first bytes on, then lost the processor
// long past the frame's deadline (a busy host); the rest was waiting at the
// port all along. A byte fed late is part of its frame: the frame is kept,
// and only its owner's judgement (DropOverdue, once everything received is
// fed) gives a frame up.
TEST_F(TimedReceiver, BytesFedLateStillCompleteTheirFrame) {
  FeedAt(Bytes(kStatusReply.begin(), kStatusReply.begin() + 3), 0);
  FeedAt(Bytes(kStatusReply.begin() + 3, kStatusReply.end()), 10 * kMarginNs);
  EXPECT_EQ(frames_, std::vector<Bytes>{WithoutSum(kStatusReply)});
  EXPECT_EQ(receiver_.Overdue(), 0u);
}

// A false start swallows the reply's first half, and the line goes on; its
// deadline judged, the reply is found among its bytes and completes.
TEST_F(TimedReceiver, AFalseStartGivenUpAtItsDeadlineGivesBackTheReplyItSwallowed) {
  FeedAt({0xCA, 0x00, 0x08}, 0);
  FeedAt(Bytes(kStatusReply.begin(), kStatusReply.begin() + 3), 100);
  EXPECT_TRUE(receiver_.DropOverdue(10 * kMarginNs));
  FeedAt(Bytes(kStatusReply.begin() + 3, kStatusReply.end()), 10 * kMarginNs);
  EXPECT_EQ(frames_, std::vector<Bytes>{WithoutSum(kStatusReply)});
}

TEST_F(TimedReceiver, SlowButTimelyFrameIsKept) {
  // Every byte of a 6-byte frame at its last allowed moment.
  const int64_t last = 6 * kByteNs + kMarginNs - 1;
  FeedAt(Bytes(kPingReply.begin(), kPingReply.end() - 1), 0);
  FeedAt({kPingReply.back()}, last);
  EXPECT_EQ(frames_, std::vector<Bytes>{WithoutSum(kPingReply)});
  EXPECT_EQ(receiver_.Overdue(), 0u);
}

TEST(FrameTiming, ByteTimeFollowsTheRate) {
  EXPECT_EQ(FrameReceiver::ByteTimeNs(115200), 86805u);
  EXPECT_EQ(FrameReceiver::ByteTimeNs(9600), 1041666u);
  EXPECT_EQ(FrameReceiver::ByteTimeNs(0), FrameReceiver::ByteTimeNs(9600));
}

TEST(FrameView, FieldsBeyondTheStoredLengthReadAsZero) {
  const Bytes reply = {0xCA, 0x05, 0x00, 0x01, 0x41, 0x01, 0x34, 0x12};
  FrameView view(reply.data(), reply.size());
  EXPECT_EQ(view.Type(), 2);
  EXPECT_EQ(view.Op(), 1);
  EXPECT_EQ(view.Class(), kClassResponse);
  EXPECT_EQ(view.Status(), 1);
  EXPECT_EQ(view.PayloadSize(), 3u);
  EXPECT_EQ(view.U16(6), 0x1234);
  EXPECT_EQ(view.U16(7), 0x0012);
  EXPECT_EQ(view.U32(100), 0u);

  const Bytes truncated = {0xCA, 0x40, 0x00, 0x01, 0x41, 0x01};  // L says 62 bytes, 1 stored
  EXPECT_EQ(FrameView(truncated.data(), truncated.size()).PayloadSize(), 1u);
}

}  // namespace
