// File transfer between two engines over a loopback: the worked example,
// repeated and lost fragments, the four receive slots, and hostile frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <numeric>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support_dxf_loopback.h"
#include "tools/dxf.h"

namespace {

using dxf::DXF;

struct Received {
  static void File(void* ctx, uint16_t peer, uint32_t size, const uint8_t* data) {
    auto* self = static_cast<Received*>(ctx);
    std::lock_guard guard(self->lock);
    self->peer = peer;
    self->files.emplace_back(data, data + size);
  }
  static void Missing(void* ctx, uint16_t peer, uint32_t fileId) {
    auto* self = static_cast<Received*>(ctx);
    std::lock_guard guard(self->lock);
    self->missing.push_back({peer, fileId});
  }
  static void Log(void* ctx, const char* text) {
    auto* self = static_cast<Received*>(ctx);
    std::lock_guard guard(self->lock);
    self->log.emplace_back(text);
  }
  bool Logged(const std::string& line) {
    std::lock_guard guard(lock);
    return std::find(log.begin(), log.end(), line) != log.end();
  }
  std::mutex lock;
  uint16_t peer = 0;
  std::vector<std::vector<uint8_t>> files;
  std::vector<std::pair<uint16_t, uint32_t>> missing;
  std::vector<std::string> log;
};

class Transfer : public testing::Test {
 protected:
  static constexpr dxf::Timing kFast{5000, 1};  // a response comes at once; the wait bounds a loaded machine
  void SetUp() override {
    to_b_.peer = &b_;
    to_a_.peer = &a_;
    a_.AttachTransport(&to_b_);
    b_.AttachTransport(&to_a_);
    a_.SetLogCallback(&sender_, &Received::Log);
    b_.SetFileCallback(&receiver_, &Received::File);
    b_.SetMissingCallback(&receiver_, &Received::Missing);
    b_.SetLogCallback(&receiver_, &Received::Log);
  }

 public:
  static std::vector<uint8_t> Object(std::size_t size) {
    std::vector<uint8_t> data(size);
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
    return data;
  }


 protected:
  Received sender_, receiver_;  // before the engines: their threads log here until they go
  Loopback to_b_{1};            // a is node 1
  Loopback to_a_{2};            // b is node 2
  DXF a_{kFast};
  DXF b_{kFast};
};

TEST_F(Transfer, WorkedExampleGoesAsThirteenFragmentsOfNinetyBytes) {
  const uint8_t named[] = {0x03, 'a', 'b', 'c', 0x01, 0x02};
  EXPECT_EQ(dxf::FileId(named, sizeof named), 0x12Cu);

  const std::vector<uint8_t> data = Object(1000);
  ASSERT_TRUE(a_.SendFile(2, 1000, data.data(), 0, 10, 80));
  const auto sent = to_b_.Sent();
  ASSERT_EQ(sent.size(), 14u);  // handshake and 13 fragments
  EXPECT_EQ(sent[0].size(), 12u);
  for (std::size_t i = 1; i < sent.size(); ++i) EXPECT_EQ(sent[i].size(), 90u) << i;
  const std::vector<uint8_t>& last = sent.back();
  EXPECT_EQ(last[6], 12);
  EXPECT_TRUE(std::equal(last.begin() + 10, last.begin() + 50, data.begin() + 960));
  EXPECT_TRUE(std::all_of(last.begin() + 50, last.end(), [](uint8_t b) { return b == 0; }));
  ASSERT_EQ(receiver_.files.size(), 1u);
  EXPECT_EQ(receiver_.files[0], data);
  EXPECT_EQ(receiver_.peer, 1);
  EXPECT_TRUE(sender_.Logged("File sent successfully"));
  EXPECT_EQ(b_.OpenSlots(), 0);
}

TEST_F(Transfer, RepeatedFragmentsAreStoredOnce) {
  to_b_.duplicate = true;
  const std::vector<uint8_t> data = Object(500);
  ASSERT_TRUE(a_.SendFile(2, 500, data.data(), 0, 10, 64));
  ASSERT_EQ(receiver_.files.size(), 1u);
  EXPECT_EQ(receiver_.files[0], data);
}

TEST_F(Transfer, LostFragmentIsReportedAndTheSlotReleased) {
  to_b_.drop = [](const std::vector<uint8_t>& f) { return f[1] == dxf::kKindFragment && f[6] == 5; };
  const std::vector<uint8_t> data = Object(800);
  ASSERT_TRUE(a_.SendFile(2, 800, data.data(), 0, 10, 100));
  EXPECT_TRUE(receiver_.files.empty());
  ASSERT_EQ(receiver_.missing.size(), 1u);
  EXPECT_EQ(receiver_.missing[0].first, 1);
  EXPECT_EQ(receiver_.missing[0].second, dxf::FileId(data.data(), data.size()));
  EXPECT_TRUE(receiver_.Logged("End of file transfer: all_fragments=0 "));
  EXPECT_EQ(b_.OpenSlots(), 0);
}

TEST_F(Transfer, NoResponseGivesUpAfterTwoAttempts) {
  Loopback nowhere(1);
  DXF lonely(dxf::Timing{50, 1});
  lonely.AttachTransport(&nowhere);
  lonely.SetLogCallback(&sender_, &Received::Log);
  const std::vector<uint8_t> data = Object(10);
  EXPECT_FALSE(lonely.SendFile(2, 10, data.data(), 0, 10, 8));
  EXPECT_EQ(nowhere.Sent().size(), 2u);
  EXPECT_TRUE(sender_.Logged("ERROR: Cannot start file transfer"));
  EXPECT_TRUE(sender_.Logged("ERROR: Failed to send file"));
}

// The handshake's answer by how it comes: late by 1.3 and 2 times a try's
// time-out, doubled, or from another node (the same file went to node 3 a
// moment ago: its late accept carries the same file id). Whatever the
// outcome, no fragment goes to a node but the one the handshake went to,
// "File sent successfully" comes only with the whole file at that node, and
// the next transfer, answered at once while the late answers still come,
// succeeds.
struct HandshakeCase {
  const char* name;
  uint32_t answerDelayMs;  // the receiver's delay before it answers
  bool doubled;            // the receiver's answer reaches the sender twice
  bool otherNode;          // node 2 stays silent; node 3 accepts each handshake
  bool starts;             // the first transfer must start (else it may or may not)
};
void PrintTo(const HandshakeCase& c, std::ostream* os) { *os << c.name; }

constexpr uint32_t kTryMs = 200;  // a handshake try's time-out

class HandshakeAnswer : public testing::TestWithParam<HandshakeCase> {};

TEST_P(HandshakeAnswer, StartsOnlyTheTransferToItsOwnNode) {
  const HandshakeCase& c = GetParam();
  Received log, first, next;
  Loopback toB(1);           // the sender is node 1
  Loopback toSender(2);      // node 2 as the first receiver
  Loopback toSenderNext(2);  // node 2 as the prompt receiver of the next transfer
  DXF sender(dxf::Timing{kTryMs, 1});
  DXF receiver(dxf::Timing{kTryMs, c.answerDelayMs});  // go first: their answering threads use the sender
  DXF prompt(dxf::Timing{kTryMs, 1});
  toB.peer = &receiver;
  toSender.peer = &sender;
  toSender.duplicate = c.doubled;
  toSenderNext.peer = &sender;
  sender.AttachTransport(&toB);
  receiver.AttachTransport(&toSender);
  prompt.AttachTransport(&toSenderNext);
  sender.SetLogCallback(&log, &Received::Log);
  receiver.SetFileCallback(&first, &Received::File);
  prompt.SetFileCallback(&next, &Received::File);

  const std::vector<uint8_t> data = Transfer::Object(300);
  const uint32_t fileId = dxf::FileId(data.data(), data.size());
  if (c.otherNode) {
    std::vector<uint8_t> accept = {dxf::kMagic, dxf::kKindResponse, static_cast<uint8_t>(fileId),
                                   static_cast<uint8_t>(fileId >> 8), static_cast<uint8_t>(fileId >> 16),
                                   static_cast<uint8_t>(fileId >> 24), 1};
    toSender.SetDrop([](const std::vector<uint8_t>& f) { return f[1] == dxf::kKindResponse; });
    toB.SetDrop([&sender, accept](const std::vector<uint8_t>& f) {
      if (f[1] == dxf::kKindHandshake) sender.OnData(2, 0, 3, accept.data(), accept.size());
      return false;
    });
  }

  const bool sent = sender.SendFile(2, 300, data.data(), 0, 10, 50);
  const auto destinations = toB.Destinations();
  EXPECT_TRUE(std::all_of(destinations.begin(), destinations.end(), [](uint16_t d) { return d == 2; }))
      << "a frame went to another node";
  const auto frames = toB.Sent();
  const auto fragments = std::count_if(frames.begin(), frames.end(),
                                       [](const std::vector<uint8_t>& f) { return f[1] == dxf::kKindFragment; });
  EXPECT_EQ(log.Logged("File sent successfully"), sent);
  if (sent) {
    EXPECT_EQ(fragments, 6);
    std::lock_guard guard(first.lock);
    ASSERT_EQ(first.files.size(), 1u);
    EXPECT_EQ(first.files[0], data);
  } else {
    EXPECT_EQ(fragments, 0) << "fragments went out without an accept";
    EXPECT_TRUE(log.Logged("ERROR: Cannot start file transfer"));
  }
  if (c.otherNode) {
    EXPECT_FALSE(sent);
  }
  if (c.starts) {
    EXPECT_TRUE(sent);
  }

  // The next file to node 2, answered at once; the first receiver's late
  // answers may still come meanwhile.
  toB.SetDrop(nullptr);
  toB.peer = &prompt;
  const std::vector<uint8_t> other = Transfer::Object(120);
  EXPECT_TRUE(sender.SendFile(2, 120, other.data(), 0, 10, 40));
  std::lock_guard guard(next.lock);
  ASSERT_EQ(next.files.size(), 1u);
  EXPECT_EQ(next.files[0], other);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, HandshakeAnswer,
    testing::Values(HandshakeCase{"LateBy1_3", kTryMs * 13 / 10, false, false, false},
                    HandshakeCase{"LateBy2", kTryMs * 2, false, false, false},
                    HandshakeCase{"Doubled", 1, true, false, true},
                    HandshakeCase{"FromAnotherNode", 1, false, true, false}),
    [](const auto& tested) { return std::string(tested.param.name); });

TEST_F(Transfer, OversizedSegmentIsRefusedUnsent) {
  const std::vector<uint8_t> data = Object(4000);
  EXPECT_FALSE(a_.SendFile(2, 4000, data.data(), 0, 10, 1891));
  EXPECT_TRUE(to_b_.Sent().empty());
  EXPECT_TRUE(sender_.Logged("ERROR: Failed to send file"));
  EXPECT_TRUE(a_.SendFile(2, 4000, data.data(), 0, 10, 1890));
  EXPECT_EQ(receiver_.files.size(), 1u);
}

// ---- The receiver alone, fed frames by hand.

std::vector<uint8_t> Handshake(uint32_t fileId, uint32_t size, uint16_t segment) {
  std::vector<uint8_t> f = {dxf::kMagic, dxf::kKindHandshake, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) f[2 + i] = static_cast<uint8_t>(fileId >> (8 * i));
  for (int i = 0; i < 4; ++i) f[6 + i] = static_cast<uint8_t>(size >> (8 * i));
  f[10] = static_cast<uint8_t>(segment);
  f[11] = static_cast<uint8_t>(segment >> 8);
  return f;
}

struct HostileCase {
  const char* name;
  std::vector<uint8_t> frame;
};
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostileHandshake : public Transfer, public testing::WithParamInterface<HostileCase> {};

TEST_P(HostileHandshake, OpensNoSlot) {
  const std::vector<uint8_t>& f = GetParam().frame;
  b_.OnData(2, 2, 9, f.data(), f.size());
  EXPECT_EQ(b_.OpenSlots(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileHandshake,
    testing::Values(HostileCase{"SegmentZero", Handshake(1, 100, 0)},
                    HostileCase{"SegmentBeyondAPacket", Handshake(1, 100, 1891)},
                    HostileCase{"EmptyObject", Handshake(1, 0, 10)},
                    HostileCase{"ObjectTooLarge", Handshake(1, dxf::kMaxObject + 1, 1000)},
                    HostileCase{"SizeNearTheTopOfU32", Handshake(1, 0xFFFFFFF0u, 1890)},
                    HostileCase{"ShortFrame", std::vector<uint8_t>{dxf::kMagic, dxf::kKindHandshake, 1, 0, 0}},
                    HostileCase{"NotForThisNode", std::vector<uint8_t>{0x00, 0x00}}),
    [](const auto& c) { return std::string(c.param.name); });

TEST_F(Transfer, FifthPeerIsRefusedAndAPeersNewHandshakeReplacesItsSlot) {
  to_a_.peer = nullptr;  // capture b's answers
  for (uint16_t peer = 10; peer < 14; ++peer) {
    const auto f = Handshake(peer, 100, 10);
    b_.OnData(2, 2, peer, f.data(), f.size());
  }
  EXPECT_EQ(b_.OpenSlots(), 4);
  const auto fifth = Handshake(99, 100, 10);
  b_.OnData(2, 2, 14, fifth.data(), fifth.size());
  EXPECT_EQ(b_.OpenSlots(), 4);
  const auto again = Handshake(77, 100, 10);
  b_.OnData(2, 2, 10, again.data(), again.size());
  EXPECT_EQ(b_.OpenSlots(), 4);
  // Each handshake is answered by a responder thread.
  for (int i = 0; i < 2000 && to_a_.Sent().size() < 6; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const auto answers = to_a_.Sent();
  ASSERT_EQ(answers.size(), 6u);
  std::vector<uint8_t> accepts;
  for (const auto& a : answers) {
    ASSERT_EQ(a.size(), 7u);
    if (a[2] == 99) {
      EXPECT_EQ(a[6], 0);
    }
    accepts.push_back(a[6]);
  }
  EXPECT_EQ(std::count(accepts.begin(), accepts.end(), 1), 5);
}

TEST_F(Transfer, ShortFragmentsAndUnknownTransfersAreDropped) {
  to_a_.peer = nullptr;
  const auto h = Handshake(5, 20, 10);
  b_.OnData(2, 2, 10, h.data(), h.size());
  std::vector<uint8_t> fragment = {dxf::kMagic, dxf::kKindFragment, 5, 0, 0, 0, 1, 0, 0, 0};
  fragment.resize(10 + 9);  // one byte short: the last fragment, dropped
  b_.OnData(2, 2, 10, fragment.data(), fragment.size());
  EXPECT_EQ(b_.OpenSlots(), 1);
  fragment.resize(20);
  fragment[2] = 6;  // another transfer
  b_.OnData(2, 2, 10, fragment.data(), fragment.size());
  EXPECT_EQ(b_.OpenSlots(), 1);
  EXPECT_TRUE(receiver_.missing.empty());
  fragment[2] = 5;
  b_.OnData(2, 2, 10, fragment.data(), fragment.size());
  EXPECT_EQ(b_.OpenSlots(), 0);
  EXPECT_EQ(receiver_.missing.size(), 1u);  // fragment 0 never came
}

}  // namespace
