// RemoteHCmd's exchange: which answers a waiting command takes, which it
// ignores, serial-number matching, agent reports during a wait and two
// callers waiting at once.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <ostream>
#include <thread>
#include <string>

#include "remotehcmd_fixture.h"

namespace {

using remote_test::Bytes;
using remote_test::CommandByte;
using remote_test::kSerial7;
using remote_test::Serial;

constexpr uint8_t kGetParamCmd = CommandByte(2, 2);

// Wrappers wait up to 5 s here: the answers that are meant to come end
// their waits at once.
class RemoteExchange : public remote_test::RemoteFixture {
 protected:
  RemoteExchange() : RemoteFixture(5000) {}

  // Gives table 6 word 3 of `node` the value `value`.
  void SetWord(uint16_t node, uint16_t value) {
    network_->WithNode(node, [&](sim::RemoteNodeState& s) { s.modem.tables.Set(6, 3, value); });
  }
  // A GetParam answer frame with one word.
  static Bytes Word(uint16_t value) {
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  }
};

TEST_F(RemoteExchange, CommandToNodeFiveIsAnsweredByNodeFiveOnly) {
  SetWord(5, 0x5555);
  SetWord(6, 0x6666);
  uint16_t value = 0;
  EXPECT_EQ(remote_->GetParam(6, 3, &value, 1, 5), 1);
  EXPECT_EQ(value, 0x5555);
  EXPECT_EQ(network_->Received(5).size(), 1u);
  EXPECT_TRUE(network_->Received(6).empty());
}

TEST_F(RemoteExchange, ReplyFromAnotherNodeWithTheSameCommandIsIgnored) {
  SetFault(5, sim::RemoteFault::Silent);
  CmdResult reply;
  const bool ok = RunWhileWaiting(
      [&] {
        const uint8_t request[] = {6, 3, 0, 1, 0};
        return remote_->SendAndWait(2, 2, 5, request, &reply, 5, 5000, nullptr);
      },
      5, 1,
      [&] {
        network_->SendFrame(6, 0xCA, kGetParamCmd, 1, Word(0x6666), false);  // stray, ignored
        network_->SendFrame(5, 0xCA, kGetParamCmd, 1, Word(0x5555), false);
      });
  ASSERT_TRUE(ok);
  EXPECT_EQ(reply.command, kGetParamCmd);
  EXPECT_EQ(reply.status, 1);
  ASSERT_EQ(reply.length, 2u);
  EXPECT_EQ(Bytes(reply.data, reply.data + 2), Word(0x5555));
  EXPECT_EQ(remote_->GetCounters().unmatched, 1u);
}

// Waits of 150 ms: every command here is meant to time out.
class RemoteFaults : public remote_test::RemoteFixture {
 protected:
  RemoteFaults() : RemoteFixture(150) {}
};

TEST_F(RemoteFaults, EveryFaultyAnswerLeavesTheCommandUnanswered) {
  struct Expect {
    sim::RemoteFault fault;
    uint32_t badFrames, unmatched;
    bool readsData;  // the command asks for data (a short answer is taken, and fails it)
    bool answered = false;  // the command gets its answer all the same
  };
  const Expect cases[] = {
      {sim::RemoteFault::Silent, 0, 0, false},       {sim::RemoteFault::OtherNode, 0, 1, false},
      {sim::RemoteFault::BadInnerSum, 1, 0, false},  {sim::RemoteFault::CutFrame, 1, 0, false},
      {sim::RemoteFault::WrongCommand, 0, 1, false}, {sim::RemoteFault::ShortReply, 0, 0, true},
      // The copy finds no caller: the request went on the air once.
      {sim::RemoteFault::Duplicated, 0, 1, false, true},
  };
  ASSERT_EQ(std::size(cases), std::size(sim::kAllRemoteFaults));
  network_->WithNode(5, [](sim::RemoteNodeState& s) { s.modem.tables.Set(6, 3, 0x3333); });
  for (const Expect& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    SetFault(5, c.fault);
    const auto before = remote_->GetCounters();
    if (c.readsData) {
      uint16_t value = 0;
      EXPECT_NE(remote_->GetParam(6, 3, &value, 1, 5), 1);
      EXPECT_NE(value, 0x3333) << "a word taken from a short answer";
    } else {
      EXPECT_EQ(remote_->ClearCounters(5), c.answered);
    }
    // The faulty answer was sent 1 ms after the request; on a loaded machine
    // it may be counted just after the wait has ended.
    // An answer nobody takes counts as unmatched, or as stale while a try of
    // its kind to that node may still be answered.
    const auto dropped = [](const RemoteHCmd::Counters& n) { return n.unmatched + n.stale; };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    auto after = remote_->GetCounters();
    while (after.badFrames - before.badFrames < c.badFrames || dropped(after) - dropped(before) < c.unmatched) {
      if (std::chrono::steady_clock::now() > end) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      after = remote_->GetCounters();
    }
    EXPECT_EQ(after.badFrames - before.badFrames, c.badFrames);
    EXPECT_EQ(dropped(after) - dropped(before), c.unmatched);
  }
  SetFault(5, sim::RemoteFault::None);
  EXPECT_TRUE(remote_->ClearCounters(5));
}

// Status polls of 400 ms: a poll's answer 100 ms after its time-out is late.
class RemotePolls : public remote_test::RemoteFixture {
 protected:
  static constexpr uint32_t kPollMs = 400;
  RemotePolls() : RemoteFixture(kPollMs) {}
};

// A poll asks for the state of the moment: the late answer to a poll that
// timed out tells an older state, so it pays that poll and is dropped as
// stale; it never answers the next poll, though that poll has the same bytes.
TEST_F(RemotePolls, LateAnswerToACcpStatusPollDoesNotAnswerTheNextPoll) {
  constexpr uint8_t kCcpCmd = CommandByte(0, 16);
  SetFault(5, sim::RemoteFault::Silent);
  uint16_t sent = 0;
  uint8_t power = 0, rate = 0;
  EXPECT_FALSE(remote_->GetCcpStatus(5, &sent, &power, &rate, nullptr));
  // The first poll's answer, 100 ms after it gave up: the test had sent 5 then.
  const uint8_t old[] = {1, 2, 5, 0};
  network_->SendFrame(5, 0xCA, kCcpCmd, 1, old, false, 100);
  EXPECT_FALSE(remote_->GetCcpStatus(5, &sent, &power, &rate, nullptr)) << "took the older poll's answer";
  EXPECT_NE(sent, 5);
  EXPECT_EQ(remote_->GetCounters().stale, 1u);

  // The second poll's answer never came: the next poll waits for its turn
  // (that answer is owed until its horizon), then is answered at once.
  SetFault(5, sim::RemoteFault::None);
  const uint32_t waited = remote_->GetCounters().turnsWaited;
  ASSERT_TRUE(remote_->GetCcpStatus(5, &sent, &power, &rate, nullptr));
  EXPECT_EQ(remote_->GetCounters().turnsWaited, waited + 1);
  EXPECT_EQ(sent, 300);
  EXPECT_EQ(power, 7);
}

TEST_F(RemoteExchange, MalformedInnerFramesAreIgnoredWhileWaiting) {
  struct Case {
    const char* name;
    Bytes payload;
  };
  const Bytes good = sim::SimRemoteNetwork::BuildFrame(0xCA, 1, kGetParamCmd, Bytes{1, 0x34, 0x12});
  Bytes badSum = good;
  ASSERT_FALSE(badSum.empty());
  badSum.back() ^= 0x01;
  Bytes longL = good;
  longL[1] = static_cast<uint8_t>(longL[1] + 1);  // L one beyond the packet
  const Case cases[] = {
      {"start and L only", {0xCA, 0x02, 0x00}},
      {"L below 2", {0xCA, 0x01, 0x00, 0x00, kGetParamCmd, 0xFF}},
      {"L beyond the packet", longL},
      {"bad sum", badSum},
      {"cut before the sum", Bytes(good.begin(), good.end() - 1)},
  };
  SetFault(5, sim::RemoteFault::Silent);
  std::size_t sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = remote_->GetCounters();
    uint16_t value = 0;
    const bool ok = RunWhileWaiting(
        [&] { return remote_->GetParam(6, 3, &value, 1, 5) == 1; }, 5, ++sent,
        [&] {
          network_->SendPacket(5, c.payload, false);
          network_->SendPacket(5, good, false);
        });
    EXPECT_TRUE(ok);
    EXPECT_EQ(value, 0x1234);
    EXPECT_EQ(remote_->GetCounters().badFrames - before.badFrames, 1u);
  }
}

TEST_F(RemoteExchange, SerialAddressedRepliesMatchOnTheComparedPrefix) {
  struct Case {
    const char* name;
    uint16_t compareLength;
    std::size_t changedByte;  // of the answering node's serial number
    bool taken;
  };
  const Case cases[] = {
      {"first 8 compared, byte 12 differs", 8, 12, true},
      {"first 8 compared, byte 7 differs", 8, 7, false},
      {"all 16 compared, byte 15 differs", 16, 15, false},
      {"0 is taken as 1: byte 0 differs", 0, 0, false},
      {"0 is taken as 1: byte 1 differs", 0, 1, true},
      {"above 16 is taken as 16", 100, 15, false},
  };
  SetFault(7, sim::RemoteFault::Silent);
  std::size_t sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    remote_->SetSerialCompareLength(c.compareLength);
    CmdResult reply;
    const bool replied = RunWhileWaiting(
        [&] {
          return remote_->SendAndWait(2, 5, 0, nullptr, &reply, 0, c.taken ? 5000 : 150,
                                      kSerial7.data());
        },
        7, ++sent,
        [&] {
          Serial other = kSerial7;
          other[c.changedByte] ^= 0x01;
          network_->WithNode(7, [&](sim::RemoteNodeState& s) { s.serial = other; });
          network_->SendFrame(7, 0xCA, CommandByte(2, 5), 1, Bytes{9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2},
                              true);
          network_->WithNode(7, [&](sim::RemoteNodeState& s) { s.serial = kSerial7; });
        });
    EXPECT_EQ(replied, c.taken);
    if (c.taken) {
      EXPECT_EQ(reply.status, 1);
      EXPECT_EQ(Bytes(reply.data, reply.data + 3), (Bytes{9, 8, 7}));
    }
  }
}

// Node 8 has a serial number other than node 7's; both answer a command
// sent to their serial number in the layout of the case. A serial-present
// record reads originator 0, the node id of a command sent by serial.
struct SerialLayoutCase {
  const char* name;
  bool serialPresent;
};

void PrintTo(const SerialLayoutCase& c, std::ostream* os) { *os << c.name; }

class SerialAnswers : public RemoteExchange, public ::testing::WithParamInterface<SerialLayoutCase> {};

TEST_P(SerialAnswers, CommandToSerialAIgnoresSerialBAndTakesA) {
  const Serial serial8 = {0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87,
                          0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F};
  network_->AddNode(8, serial8);
  for (uint16_t id : {7, 8}) {
    network_->WithNode(id, [&](sim::RemoteNodeState& s) { s.serialPresentAnswers = GetParam().serialPresent; });
  }
  SetFault(7, sim::RemoteFault::Silent);
  CmdResult reply;
  const bool ok = RunWhileWaiting(
      [&] {
        const uint8_t request[] = {6, 3, 0, 1, 0};
        return remote_->SendAndWait(2, 2, 5, request, &reply, 0, 5000, kSerial7.data());
      },
      7, 1,
      [&] {
        network_->SendFrame(8, 0xCA, kGetParamCmd, 1, Word(0x8888), true);  // not ours
        network_->SendFrame(7, 0xCA, kGetParamCmd, 1, Word(0x7777), true);
      });
  ASSERT_TRUE(ok);
  ASSERT_EQ(reply.length, 2u);
  EXPECT_EQ(Bytes(reply.data, reply.data + 2), Word(0x7777));
  EXPECT_EQ(remote_->GetCounters().unmatched, 1u);
}

INSTANTIATE_TEST_SUITE_P(RemoteExchange, SerialAnswers,
                         ::testing::Values(SerialLayoutCase{"inter-network layout", false},
                                           SerialLayoutCase{"serial-present layout", true}),
                         [](const auto& c) { return std::string(c.param.serialPresent ? "SerialPresent" : "InterNetwork"); });

TEST_F(RemoteExchange, NodeReachedBySerialNumberAnswersWithIt) {
  uint8_t stack[3] = {}, application[3] = {}, backup[3] = {}, bsp[3] = {}, pair[2] = {};
  uint8_t status = 0;
  ASSERT_TRUE(remote_->GetVersions(0, stack, application, backup, bsp, pair, &status,
                                   kSerial7.data()));
  EXPECT_EQ(status, 1);
  EXPECT_EQ(Bytes(stack, stack + 3), (Bytes{2, 0, 0}));
  EXPECT_EQ(Bytes(bsp, bsp + 3), (Bytes{2, 1, 0}));
  EXPECT_EQ(Bytes(pair, pair + 2), (Bytes{1, 0}));
  // The data request went to the serial number (addressing 4).
  const auto requests = network_->DataRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0][0] & 0x07, 4);
  EXPECT_EQ(Bytes(requests[0].begin() + 9, requests[0].begin() + 25),
            Bytes(kSerial7.begin(), kSerial7.end()));
}

TEST_F(RemoteExchange, AgentReportDuringAWaitDoesNotEndItAndIsDeliveredLater) {
  SetFault(5, sim::RemoteFault::Silent);
  CmdResult state;
  const Bytes report = sim::SimRemoteNetwork::BuildFrame(0xCB, 1, CommandByte(0, 2), Bytes{1, 1, 0, 1});
  ASSERT_EQ(report.size(), 10u);
  const bool ok = RunWhileWaiting([&] { return remote_->RequestAgent4(5, &state, nullptr); }, 5, 1,
                                  [&] {
                                    network_->SendPacket(5, report, false);
                                    network_->SendFrame(5, 0xCB, CommandByte(0, 4), 0, Bytes{}, false);
                                  });
  ASSERT_TRUE(ok);
  EXPECT_EQ(state.command, CommandByte(0, 4));
  EXPECT_EQ(state.status, 0);
  CmdResult got;
  ASSERT_TRUE(remote_->WaitIndication(&got, 2000));
  EXPECT_EQ(got.command, CommandByte(0, 2));
  EXPECT_EQ(got.status, 1);
  EXPECT_EQ(Bytes(got.data, got.data + got.length), (Bytes{1, 0, 1}));
  // Only the latest report is kept, and it is delivered once.
  EXPECT_FALSE(remote_->WaitIndication(&got, 20));
}

TEST_F(RemoteExchange, ReportWaitForOneNodeDropsReportsOfOthers) {
  const Bytes fromSix = sim::SimRemoteNetwork::BuildFrame(0xCB, 1, CommandByte(0, 1), Bytes{1, 6, 6});
  const Bytes fromFive = sim::SimRemoteNetwork::BuildFrame(0xCB, 1, CommandByte(0, 1), Bytes{1, 5, 5});
  auto waiting = std::async(std::launch::async, [&] {
    CmdResult got;
    const bool ok = remote_->WaitIndicationFrom(&got, 3000, 5, nullptr);
    return ok ? Bytes(got.data, got.data + got.length) : Bytes{};
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  network_->SendPacket(6, fromSix, false);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  network_->SendPacket(5, fromFive, false);
  EXPECT_EQ(waiting.get(), (Bytes{5, 5}));

  // The report taken is not delivered again, and alone the other node's
  // report ends no wait. (The first report of node 6 counts as unmatched only
  // when the wait had begun before it came; on a loaded machine node 5's
  // report may already have replaced it.)
  network_->SendPacket(6, fromSix, false);
  CmdResult got;
  EXPECT_FALSE(remote_->WaitIndicationFrom(&got, 500, 5, nullptr));
  EXPECT_GE(remote_->GetCounters().unmatched, 1u);
}

TEST_F(RemoteExchange, TwoCallersNeverTakeEachOthersReply) {
  SetFault(5, sim::RemoteFault::Silent);
  SetFault(6, sim::RemoteFault::Silent);
  uint16_t five = 0, six = 0;
  auto first = std::async(std::launch::async, [&] { return remote_->GetParam(6, 3, &five, 1, 5); });
  auto second = std::async(std::launch::async, [&] { return remote_->GetParam(6, 3, &six, 1, 6); });
  ASSERT_TRUE(WaitReceived(5, 1));
  ASSERT_TRUE(WaitReceived(6, 1));
  EXPECT_TRUE(remote_->IsPending(kGetParamCmd));
  // Node 6 answers first; the caller waiting for node 5 must not take it.
  network_->SendFrame(6, 0xCA, kGetParamCmd, 1, Word(0x6666), false);
  network_->SendFrame(5, 0xCA, kGetParamCmd, 1, Word(0x5555), false);
  EXPECT_EQ(first.get(), 1);
  EXPECT_EQ(second.get(), 1);
  EXPECT_EQ(five, 0x5555);
  EXPECT_EQ(six, 0x6666);
  EXPECT_FALSE(remote_->IsPending(kGetParamCmd));
}

// Two windows read two words of one node at once: one caller waits on a
// node's command byte at a time, so each read gets its own word.
TEST_F(RemoteExchange, TwoReadsOfOneNodeTakeTheirTurnsAndEachGetsItsOwnWord) {
  network_->WithNode(5, [](sim::RemoteNodeState& s) {
    s.modem.tables.Set(6, 81, 7);
    s.modem.tables.Set(6, 82, 9);
    s.answerDelayMs = 50;
  });
  for (int round = 0; round < 3; ++round) {
    uint16_t a = 0, b = 0;
    auto first = std::async(std::launch::async, [&] { return remote_->GetParam(6, 81, &a, 1, 5); });
    auto second = std::async(std::launch::async, [&] { return remote_->GetParam(6, 82, &b, 1, 5); });
    EXPECT_EQ(first.get(), 1);
    EXPECT_EQ(second.get(), 1);
    EXPECT_EQ(a, 7) << "round " << round;
    EXPECT_EQ(b, 9) << "round " << round;
  }
}

class RemoteLongWait : public remote_test::RemoteFixture {
 protected:
  RemoteLongWait() : RemoteFixture(10000) {}
};

// No answer comes over a port that is gone: a remote read in progress when
// the adapter is pulled ends at once, not at its time-out.
TEST_F(RemoteLongWait, AReadInProgressEndsAtOnceWhenThePortIsLost) {
  SetFault(5, sim::RemoteFault::Silent);
  uint16_t value = 0;
  auto read = std::async(std::launch::async, [&] { return remote_->GetParam(6, 3, &value, 1, 5); });
  ASSERT_TRUE(WaitReceived(5, 1));
  const auto pulled = std::chrono::steady_clock::now();
  port_.Lose("/dev/ttyUSB0");
  ASSERT_EQ(read.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "the read waits for its time-out";
  EXPECT_EQ(read.get(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - pulled, std::chrono::seconds(2));
}

TEST_F(RemoteExchange, DestructionEndsAWaitingCommand) {
  SetFault(5, sim::RemoteFault::Silent);
  RemoteHCmd* remote = remote_.get();
  auto call = std::async(std::launch::async, [remote] {
    CmdResult reply;
    return remote->SendAndWait(2, 13, 0, nullptr, &reply, 5, 600000, nullptr);
  });
  ASSERT_TRUE(WaitReceived(5, 1));
  remote_.reset();
  EXPECT_FALSE(call.get());
}

TEST_F(RemoteExchange, OversizedCommandIsRefusedUnsent) {
  std::vector<uint16_t> values(1020, 1);  // 3 + 2040 bytes: one above a data packet's room
  EXPECT_FALSE(remote_->SetParam(6, 0, values.data(), 1020, 5, 300));
  EXPECT_TRUE(network_->DataRequests().empty());
  EXPECT_TRUE(remote_->SetParam(6, 0, values.data(), 2, 5, 5000));
}

}  // namespace
