// The configuration windows against a simulated remote node: the target
// rule, the remote read, the expert's and the user's write chains frame by
// frame with their pauses, and chains that must not advance.
#include <gtest/gtest.h>

#include <atomic>

#include "netlayer/config_fixture.h"

namespace netlayer_test {
namespace {

using Frames = std::vector<std::vector<uint8_t>>;

// Frames from the `from`th on.
Frames Tail(const Frames& all, std::size_t from) { return Frames(all.begin() + static_cast<long>(from), all.end()); }

void FillNode(ConfigFixture<DlgZVLConfig>& f) {
  for (uint16_t i = 0; i < 188; ++i) f.SetNodeWord(i, static_cast<uint16_t>((i * 7) % 250));
  f.SetNodeWord(zvlword::kOperationMode, 0);
  f.SetNodeWord(2, 0x0008);  // parent mode on
}

TEST(ZvlConfigRemote, ExpertGetShowsTheNodeAndSetSendsFiveFramesWithPauses) {
  ConfigFixture<DlgZVLConfig> f;
  ASSERT_TRUE(f.Ok());
  FillNode(f);
  ASSERT_TRUE(f.ShowAndSettle());
  ASSERT_TRUE(f.window().UserTypes("target", "12"));
  ASSERT_TRUE(f.window().UserClicks("get"));
  ASSERT_TRUE(f.Status("Status: OK"));
  EXPECT_EQ(f.window().Text("slotsize"), std::to_string(52 * 7 % 250));
  EXPECT_EQ(f.NodeFrames(), (Frames{zvlframe::Read(0, 188)}));
  EXPECT_EQ(f.Block(), ZvlParamBlock{});  // the console's block never holds a node's words

  ASSERT_TRUE(f.window().UserTypes("slotsize", "40"));
  ASSERT_TRUE(f.window().UserClicks("set"));
  EXPECT_EQ(f.window().Text("status"), "Remote Writing...");
  EXPECT_FALSE(f.window().Ctl("get").Enabled());
  ASSERT_TRUE(f.Status("Status: OK"));
  ZvlParamBlock expected = f.NodeImage();  // the node now holds what was sent
  EXPECT_EQ(expected.t6[52], 40);
  EXPECT_EQ(expected.t6[10], 70);  // words the window does not show stay the node's
  FlagsToWords(expected);
  EXPECT_EQ(Tail(f.NodeFrames(), 1),
            (Frames{zvlframe::Write(56, &expected.t6[56], 1), zvlframe::Write(0, &expected.t6[0], 56),
                    zvlframe::Write(57, &expected.t6[57], 38), zvlframe::Write(104, &expected.t6[104], 6),
                    zvlframe::Read(0, 188), zvlframe::Commit(6)}));
  EXPECT_EQ(f.timing().Pauses(), (std::vector<uint32_t>{500, 500, 500, 500, 500}));
  EXPECT_EQ(f.timing().Limits().back(), 50000u);  // the chain's limit: factor x 10 s
  EXPECT_EQ(f.writes(), 0);
}

TEST(ZvlConfigRemote, SetWithoutAnImageOfTheNodeReadsItFirst) {
  ConfigFixture<DlgZVLConfig> f;
  ASSERT_TRUE(f.Ok());
  FillNode(f);
  ASSERT_TRUE(f.ShowAndSettle());
  ASSERT_TRUE(f.window().UserTypes("target", "12"));
  ASSERT_TRUE(f.window().UserClicks("set"));
  ASSERT_TRUE(f.Status("Status: OK"));
  const Frames frames = f.NodeFrames();
  ASSERT_EQ(frames.size(), 7u);
  EXPECT_EQ(frames[0], zvlframe::Read(0, 188));
  EXPECT_EQ(f.NodeImage().t6[10], 70);
}

TEST(ZvlConfigRemote, UserSetReadsBackAndWritesTheEditsOnTheNodesNewWords) {
  ConfigFixture<DlgZVLConfig_User> f;
  ASSERT_TRUE(f.Ok());
  for (uint16_t i = 0; i < 188; ++i) f.SetNodeWord(i, static_cast<uint16_t>(i + 1000));
  f.SetNodeWord(zvlword::kOperationMode, 0);
  ASSERT_TRUE(f.ShowAndSettle());
  ASSERT_TRUE(f.window().UserTypes("target", "12"));
  ASSERT_TRUE(f.window().UserClicks("get"));
  ASSERT_TRUE(f.Status("Status: OK"));
  EXPECT_EQ(f.window().Text("netsize"), "1056");
  // The node changes a word between the Get and the Set: the chain's read-back carries it.
  f.SetNodeWord(70, 7);
  ASSERT_TRUE(f.window().UserTypes("netsize", "33"));
  ASSERT_TRUE(f.window().UserClicks("set"));
  ASSERT_TRUE(f.Status("Status: OK"));
  ZvlParamBlock sent = f.NodeImage();
  EXPECT_EQ(sent.t6[56], 33);
  EXPECT_EQ(sent.t6[70], 7);
  EXPECT_EQ(sent.t6[45], 3);  // both status LEDs, whatever the node held
  FlagsToWords(sent);
  const uint16_t netSize = 33;
  EXPECT_EQ(Tail(f.NodeFrames(), 1),
            (Frames{zvlframe::Write(56, &netSize, 1), zvlframe::Read(0, 188), zvlframe::Write(0, &sent.t6[0], 56),
                    zvlframe::Write(57, &sent.t6[57], 38), zvlframe::Write(104, &sent.t6[104], 6),
                    zvlframe::Read(0, 188), zvlframe::Commit(6)}));
  EXPECT_EQ(f.timing().Pauses(), (std::vector<uint32_t>{500, 500, 500, 500, 500, 500, 1000}));
  EXPECT_EQ(f.timing().Limits().back(), 60000u);  // the chain's limit: factor x 10 s
}

// The node answers every frame twice and loses the write of words 57-94
// without a word: a doubled answer, its copy coming once that write went out,
// confirms the lost write, and only the read-back before the commit shows it.
// Nothing is saved.
TEST(ZvlConfigRemote, DoubledAnswerThatConfirmsALostWriteFailsTheChainBeforeTheCommit) {
  ConfigFixture<DlgZVLConfig> f;
  ASSERT_TRUE(f.Ok());
  FillNode(f);
  ASSERT_TRUE(f.ShowAndSettle());
  ASSERT_TRUE(f.window().UserTypes("target", "12"));
  ASSERT_TRUE(f.window().UserClicks("get"));
  ASSERT_TRUE(f.Status("Status: OK"));
  f.network().SetHandler(0xCA, zvlframe::kWrite, [](sim::RemoteCall& call) {
    const std::vector<uint8_t>& p = call.request.payload;
    const uint16_t index = static_cast<uint16_t>(p[1] | (p[2] << 8));
    if (index == 57) return sim::SimReply::Silent();  // lost on the way
    for (std::size_t i = 3; i + 1 < p.size(); i += 2) {
      call.node.modem.tables.Set(6, static_cast<uint16_t>(index + (i - 3) / 2),
                                 static_cast<uint16_t>(p[i] | (p[i + 1] << 8)));
    }
    return sim::SimReply::Status(1);
  });
  f.network().WithNode(kNode, [](sim::RemoteNodeState& s) {
    s.fault = sim::RemoteFault::Duplicated;
    s.copyWithNextRequest = true;
  });
  ASSERT_TRUE(f.window().UserTypes("sqthreshold", "33"));  // word 90
  ASSERT_TRUE(f.window().UserClicks("set"));
  ASSERT_TRUE(f.Status("Status: Failed"));
  const Frames frames = f.NodeFrames();
  ASSERT_GE(frames.size(), 2u);
  EXPECT_EQ(frames.back(), zvlframe::Read(0, 188)) << "the check reads the node, and nothing is committed";
  EXPECT_EQ(f.NodeImage().t6[90], 90 * 7 % 250) << "the lost write stays lost";
}

// The commit's answer carries no echo. The node loses the answer to a
// chain's commit (the chain fails at its limit) and sends it late, as the
// next chain reaches its own commit: that chain's commit waits for the late
// answer (the commit before it is still owed), and the late answer never
// confirms it: the node loses this commit, and the chain fails. Once the
// node is fast again a chain saves.
TEST(ZvlConfigRemote, LateCommitAnswerNeverConfirmsTheNextChainsCommit) {
  ConfigFixture<DlgZVLConfig> f;
  ASSERT_TRUE(f.Ok());
  FillNode(f);
  ASSERT_TRUE(f.ShowAndSettle());
  ASSERT_TRUE(f.window().UserTypes("target", "12"));
  ASSERT_TRUE(f.window().UserClicks("get"));
  ASSERT_TRUE(f.Status("Status: OK"));
  enum class AtCommit { Lose, Save };
  std::atomic<AtCommit> node{AtCommit::Lose};
  std::atomic<int> commits{0}, saved{0};
  f.network().SetHandler(0xCA, zvlframe::kCommit, [&](sim::RemoteCall&) {
    ++commits;
    if (node.load() == AtCommit::Lose) return sim::SimReply::Silent();
    ++saved;
    return sim::SimReply::Status(1);
  });
  // Any machine brings a chain to its commit within the limit. Once the check
  // before the commit is answered the chain's clock moves on, so that
  // `commitWait` ms are left for the commit's answer (a lost one stays owed
  // five of these).
  f.timing().limitMs = 60000;
  std::atomic<uint32_t> commitWait{3000};
  std::atomic<bool> sendLateAnswer{false};
  f.timing().atPause = [&] {
    if (f.NodeFrames().back() != zvlframe::Read(0, 188)) return;
    f.timing().Leave(commitWait.load());
    // The first chain's commit answer, late: it reaches the window before
    // this chain's commit leaves.
    if (sendLateAnswer.exchange(false)) f.network().SendFrame(12, 0xCA, zvlframe::kCommit, 1, {}, false);
  };
  constexpr int kChainBound = 60000;

  ASSERT_TRUE(f.window().UserTypes("slotsize", "40"));
  ASSERT_TRUE(f.window().UserClicks("set"));
  ASSERT_TRUE(f.Status("Status: Failed", kChainBound));
  EXPECT_EQ(f.NodeFrames().back(), zvlframe::Commit(6));
  EXPECT_EQ(commits.load(), 1);

  commitWait.store(1000);
  sendLateAnswer.store(true);
  ASSERT_TRUE(f.window().UserTypes("slotsize", "41"));
  ASSERT_TRUE(f.window().UserClicks("set"));
  ASSERT_TRUE(f.Status("Status: Failed", kChainBound)) << "a late answer confirmed a commit the node lost";
  EXPECT_EQ(f.NodeFrames().back(), zvlframe::Commit(6));
  EXPECT_EQ(commits.load(), 2) << "the commit went once the late answer had come";
  EXPECT_EQ(saved.load(), 0);

  // The second commit's answer is owed until its horizon: the next chain's
  // commit waits that long, then is answered.
  node.store(AtCommit::Save);
  f.timing().atPause = nullptr;
  ASSERT_TRUE(f.window().UserTypes("slotsize", "42"));
  ASSERT_TRUE(f.window().UserClicks("set"));
  ASSERT_TRUE(f.Status("Status: OK", kChainBound));
  EXPECT_EQ(saved.load(), 1);
  EXPECT_EQ(f.NodeFrames().back(), zvlframe::Commit(6));
  EXPECT_EQ(f.NodeImage().t6[52], 42);
}

// What reaches the window while the chain waits for the answer to its first frame.
enum class Interloper : uint8_t { Nothing, OtherNodesAnswer, RefusalFromTheNode, AnswerWithoutStatus };
void PrintTo(Interloper i, std::ostream* os) {
  static const char* const kNames[] = {"Nothing", "OtherNodesAnswer", "Refusal", "AnswerWithoutStatus"};
  *os << kNames[static_cast<int>(i)];
}

class ZvlConfigChainStall : public ::testing::TestWithParam<Interloper> {};

TEST_P(ZvlConfigChainStall, ChainDoesNotAdvanceAndFailsAtItsLimit) {
  ConfigFixture<DlgZVLConfig> f;
  ASSERT_TRUE(f.Ok());
  FillNode(f);
  ASSERT_TRUE(f.ShowAndSettle());
  ASSERT_TRUE(f.window().UserTypes("target", "12"));
  ASSERT_TRUE(f.window().UserClicks("get"));
  ASSERT_TRUE(f.Status("Status: OK"));
  f.network().AddNode(13, {0x0D, 0x01}, sim::Generation::Mirot);
  f.network().WithNode(kNode, [](sim::RemoteNodeState& s) { s.fault = sim::RemoteFault::Silent; });
  f.timing().limitMs = 1500;
  ASSERT_TRUE(f.window().UserClicks("set"));
  ASSERT_TRUE(f.RunUntil([&] { return f.NodeFrames().size() == 2; }));
  const std::vector<uint8_t> none;
  if (GetParam() == Interloper::OtherNodesAnswer) f.network().SendFrame(13, 0xCA, zvlframe::kWrite, 1, none, false);
  if (GetParam() == Interloper::RefusalFromTheNode) f.network().SendFrame(kNode, 0xCA, zvlframe::kWrite, 0, none, false);
  if (GetParam() == Interloper::AnswerWithoutStatus) {
    // L = 2: the byte after the command is the sum, not a status.
    f.network().SendPacket(kNode, sim::SimRemoteNetwork::BuildFrame(0xCA, 1, zvlframe::kWrite, none), false);
  }
  ASSERT_TRUE(f.Status("Status: Failed"));
  EXPECT_EQ(f.NodeFrames().size(), 2u);  // the read and the first write only
  EXPECT_TRUE(f.timing().Pauses().empty());
  EXPECT_EQ(f.timing().Limits().back(), 50000u);  // the chain's limit: factor x 10 s
  EXPECT_TRUE(f.window().Ctl("get").Enabled());
}

INSTANTIATE_TEST_SUITE_P(Answers, ZvlConfigChainStall,
                         ::testing::Values(Interloper::Nothing, Interloper::OtherNodesAnswer,
                                           Interloper::RefusalFromTheNode, Interloper::AnswerWithoutStatus));

// A short or missing read fails, and shows no value it did not read: not
// what the node said before, not what was typed.
TEST(ZvlConfigRemote, ShortOrMissingReadFailsAndShowsNothingItDidNotRead) {
  ConfigFixture<DlgZVLConfig> f;
  ASSERT_TRUE(f.Ok());
  FillNode(f);
  f.network().AddNode(14, {0x0E, 0x01}, sim::Generation::Kavel);  // 126 words of table 6
  ASSERT_TRUE(f.ShowAndSettle());
  for (const char* node : {"14", "15"}) {
    ASSERT_TRUE(f.window().UserTypes("target", "12"));
    ASSERT_TRUE(f.window().UserClicks("get"));
    ASSERT_TRUE(f.Status("Status: OK"));
    ASSERT_EQ(f.window().Text("slotsize"), std::to_string(52 * 7 % 250));
    ASSERT_TRUE(f.window().IsChecked("parentmode"));
    ASSERT_TRUE(f.window().UserTypes("slotsize", "77"));
    ASSERT_TRUE(f.window().UserTypes("target", node));
    ASSERT_TRUE(f.window().UserClicks("get"));
    EXPECT_EQ(f.window().Text("status"), "Remote Reading...");
    ASSERT_TRUE(f.Status("Status: Failed")) << node;
    EXPECT_EQ(f.window().Text("slotsize"), "") << node;
    EXPECT_EQ(f.window().Text("findparent"), "") << node;
    EXPECT_FALSE(f.window().IsChecked("parentmode")) << node;
    EXPECT_EQ(f.window().Get<ui::ListBox>("opmode").CurSel(), -1) << node;
  }
}

// The target edit decides where Get goes.
struct TargetCase {
  const char* name;
  const char* text;
  int localReads;     // reads of the console
  std::size_t nodeFrames;
  const char* message;  // "" : none
};
void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }

class ZvlConfigTarget : public ::testing::TestWithParam<TargetCase> {};

TEST_P(ZvlConfigTarget, GetGoesWhereTheNodeIdSays) {
  const TargetCase& c = GetParam();
  ConfigFixture<DlgZVLConfig> f;
  ASSERT_TRUE(f.Ok());
  ASSERT_TRUE(f.ShowAndSettle());
  const int before = f.reads();
  if (*c.message != 0) f.ui().ExpectMessageBox({c.message, ui::IDOK, "Error"});
  ASSERT_TRUE(f.window().UserTypes("target", c.text));
  ASSERT_TRUE(f.window().UserClicks("get"));
  ASSERT_TRUE(f.RunUntil([&] { return !f.window().Busy(); }));
  EXPECT_EQ(f.reads() - before, c.localReads);
  EXPECT_EQ(f.NodeFrames().size(), c.nodeFrames);
}

INSTANTIATE_TEST_SUITE_P(Targets, ZvlConfigTarget,
                         ::testing::Values(TargetCase{"OneIsTheLocalModem", "1", 1, 0, ""},
                                           TargetCase{"OtherNumberIsThatNode", "12", 0, 1, ""},
                                           TargetCase{"NotANumberSendsNothing", "node", 0, 0, "Wrong Node ID"}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace netlayer_test
