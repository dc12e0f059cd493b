// The network download through parents against the simulated network:
// parts of 30 sons, per-son filing, a parent the node table cannot address,
// Abort during an upload wait, stale reports, the retry and the Multicast
// swap order.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include "link/lebytes.h"
#include "rdl_bench.h"

namespace {

using namespace rdl_test;
using firmware::RdlMode;
using firmware::RdlSettings;
using firmware::RdlStage;
using hostframe::CommandByte;

constexpr uint8_t kAgent = 0xCB;
// The tests that time a report against its wait use this for the node's
// answer wait and the report wait (an erase report wait is 15000 ms at full
// scale): wide enough that a prompt report is never late on a loaded machine.
constexpr uint32_t kReportWaitMs = 600;

RdlSettings Network(RdlStage stage, RdlMode mode = RdlMode::Network) {
  RdlSettings s;
  s.mode = mode;
  s.stage = stage;
  return s;
}

// Son ids of the parent requests node `id` received for agent op `op`.
std::vector<std::vector<uint16_t>> Requests(RdlBench& bench, uint16_t id, uint8_t op) {
  const std::size_t fixed = op == 2 ? 10 : 6;
  std::vector<std::vector<uint16_t>> out;
  for (const auto& r : bench.network().remote().Received(id)) {
    if (r.start != kAgent || r.command != CommandByte(0, op)) continue;
    std::vector<uint16_t> sons;
    for (std::size_t i = fixed; i + 1 < r.payload.size(); i += 2) sons.push_back(le::Get16(r.payload.data() + i));
    out.push_back(sons);
  }
  return out;
}

// The erase agent answers with these result bytes, at most one per son of
// the part (all 1 when empty).
void EraseResults(RdlBench& bench, std::vector<uint8_t> results) {
  bench.network().remote().SetHandler(kAgent, CommandByte(0, 1), [results](sim::RemoteCall& call) {
    call.node.agentState = 1;
    call.report = true;
    const std::size_t sons = (call.request.payload.size() - 6) / 2;
    call.reportData = results.empty() ? std::vector<uint8_t>(sons, 1)
                                      : std::vector<uint8_t>(results.begin(),
                                                             results.begin() + std::min(sons, results.size()));
    return sim::SimReply::Status(2);
  });
}

TEST(RdlNetwork, ThirtyOneSonsGoInPartsOfThirtyAndOne) {
  RdlBench bench;
  for (uint16_t id = 100; id < 131; ++id) bench.network().AddNode(id, 7, sim::SimDownloadNetwork::SerialOf(id));
  bench.Ready(Network(RdlStage::Erase));
  auto& e = bench.engine();
  e.RunStart();
  const auto requests = Requests(bench, 7, 1);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].size(), 30u);
  EXPECT_EQ(requests[0].front(), 100);
  EXPECT_EQ(requests[1], std::vector<uint16_t>{130});
  EXPECT_EQ(Requests(bench, 1, 1).size(), 1u) << "the base serves its sons 5 and 7 in one part";
  EXPECT_EQ(bench.recorder().LastColour(130), static_cast<int>(RdlColour::Erased));
  EXPECT_TRUE(e.List(RdlList::Erase).empty());
  EXPECT_EQ(bench.recorder().Statuses().back(), "Finished");
}

TEST(RdlNetwork, MixedResultsAreFiledPerSonAndTheRetryRedoesOnlyThem) {
  RdlBench bench;
  bench.network().AddNode(8, 5, sim::SimDownloadNetwork::SerialOf(8));
  bench.network().AddNode(9, 5, sim::SimDownloadNetwork::SerialOf(9));
  EraseResults(bench, {1, 0, 1});  // parent 1: 5 ok, 7 cannot erase; parent 5: 6 ok, 8 cannot, 9 ok
  bench.Ready(Network(RdlStage::Erase));
  auto& e = bench.engine();
  e.RunStart();
  EXPECT_EQ(e.List(RdlList::Erase), (std::vector<uint16_t>{7, 8}));
  EXPECT_TRUE(bench.recorder().Saw("Invalid erase parent status son index 1 status Cannot erase "));
  EXPECT_EQ(e.Parents(), (std::vector<uint16_t>{1, 5})) << "7 has no sons; pruning leaves the parents";
  const uint32_t erases6 = bench.network().Area(6).erases;
  e.RetryNotCompleted();
  EXPECT_TRUE(e.List(RdlList::Erase).empty());
  EXPECT_EQ(bench.network().Area(7).erases, 1u);
  EXPECT_EQ(bench.network().Area(8).erases, 1u);
  EXPECT_EQ(bench.network().Area(6).erases, erases6) << "a node that was erased is left alone";
  EXPECT_TRUE(bench.recorder().Saw("Retry Process Finished"));
}

TEST(RdlNetwork, ReportTooShortCountsTheMissingSonsAsFailed) {
  RdlBench bench;
  EraseResults(bench, {1});  // one byte for two sons of the base
  bench.Ready(Network(RdlStage::Erase));
  bench.engine().RunStart();
  EXPECT_EQ(bench.engine().List(RdlList::Erase), std::vector<uint16_t>{7});
}

TEST(RdlNetwork, ParentTheNodeTableCannotAddressIsSkippedWithItsSons) {
  RdlBench bench;
  bench.Ready(Network(RdlStage::Erase));
  // From now on the node table does not know node 5 by its id.
  auto original = bench.modem().GetHandler(CommandByte(3, 9));
  bench.modem().SetHandler(CommandByte(3, 9), [original](sim::SimCall& call) {
    const auto p = call.request.payload;
    if (p.size() == 3 && p[0] == 1 && le::Get16(p, 1) == 5) return sim::SimReply::Status(2);
    return original(call);
  });
  bench.engine().RunStart();
  EXPECT_TRUE(Requests(bench, 5, 1).empty()) << "no request with another parent's address";
  EXPECT_EQ(bench.engine().List(RdlList::Erase), std::vector<uint16_t>{6});
}

TEST(RdlNetwork, AbortDuringAnUploadWaitAbortsTheParentAndEndsPromptly) {
  RdlBench bench;
  bench.network().remote().WithNode(1, [](sim::RemoteNodeState& s) { s.sendReports = false; });
  bench.Ready(Network(RdlStage::UploadSwap));
  auto& e = bench.engine();
  ASSERT_EQ(e.SetImage(MakeImageBytes(200)), firmware::ImageError::None);
  auto run = std::async(std::launch::async, [&] { e.RunStart(); });
  while (Requests(bench, 1, 2).empty()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  e.Abort();
  ASSERT_EQ(run.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_FALSE(Requests(bench, 1, 5).empty()) << "the parent got its abort";
  EXPECT_EQ(e.List(RdlList::Upload), (std::vector<uint16_t>{5, 7}));
  EXPECT_TRUE(Requests(bench, 5, 2).empty()) << "the next parent gets no upload";
  EXPECT_TRUE(Requests(bench, 1, 3).empty()) << "no swap after an abort";
  EXPECT_TRUE(bench.recorder().Saw("Swap base was canceled"));
  EXPECT_EQ(bench.recorder().Statuses().back(), "Operation Aborted");
}

TEST(RdlNetwork, ReportFromBeforeTheRequestIsNotTakenAsItsAnswer) {
  RdlBench bench(kAnswerMs, 0.0, 4, 0.001);
  bench.network().remote().WithNode(1, [](sim::RemoteNodeState& s) { s.sendReports = false; });
  bench.Ready(Network(RdlStage::Erase));
  auto& e = bench.engine();
  // The base's report that both its sons are erased, as the answer to the
  // erase would say it.
  const std::vector<uint8_t> results = {1, 1};
  bench.network().remote().SendFrame(1, kAgent, CommandByte(0, 1), 1, results, false);
  // The host hands the remote frames on in their order: once a remote read
  // sent after it is answered, the report has reached the remote layer.
  uint8_t stack[3], application[3], backup[3], bsp[3], status = 0;
  ASSERT_TRUE(bench.remote()->GetVersions(1, stack, application, backup, bsp, nullptr, &status, nullptr));
  e.RunStart();
  EXPECT_EQ(e.List(RdlList::Erase), (std::vector<uint16_t>{5, 7}));
  EXPECT_NE(bench.recorder().LastColour(5), static_cast<int>(RdlColour::Erased));
}

// Parent 7 serves sons 100-129 (part 0) and 130 (part 1); son 130 cannot be
// erased. The parent's report to part 0 comes late, by a share of the wait
// cycle after which the part is sent again, or comes twice; part 1's report
// comes soon after its request, so the reports may arrive out of order.
// Sons 100-129 are Erased on part 0's report, and son 130 never is (part 0's
// report never answers part 1): it is the one node not completed. The run
// after it, with the parent answering in time and son 130 erasable, erases
// every son.
struct ResentPartCase {
  const char* name;
  uint32_t firstMs;  // report to part 0's first request
  uint32_t copyMs;   // 0: none; else each report to part 0 comes again this long after it
};
void PrintTo(const ResentPartCase& c, std::ostream* os) { *os << c.name; }

constexpr uint32_t kCycleMs = 6 * kReportWaitMs;  // six report waits, then the part goes again

// Sons 100-130 under parent 7: parts of 30 and 1.
void AddSonsToSeven(RdlBench& bench) {
  for (uint16_t id = 100; id < 131; ++id) {
    bench.network().AddTableEntry(id, 7, sim::SimDownloadNetwork::SerialOf(id), 1);
  }
}

class ResentPart : public ::testing::TestWithParam<ResentPartCase> {};

TEST_P(ResentPart, EachSonGetsItsOwnPartsResult) {
  const ResentPartCase& c = GetParam();
  RdlBench bench(kReportWaitMs, 0.0, 4, kReportWaitMs / 15000.0);  // six report waits to a cycle
  AddSonsToSeven(bench);
  struct Slow {
    std::atomic<bool> on{true};
    std::atomic<int> firstSends{0};
    std::mutex mutex;
    std::vector<std::thread> copies;
  };
  auto slow = std::make_shared<Slow>();
  sim::SimRemoteNetwork* network = &bench.network().remote();
  network->SetHandler(kAgent, CommandByte(0, 1), [slow, c, network](sim::RemoteCall& call) {
    const std::size_t sons = (call.request.payload.size() - 6) / 2;
    call.node.agentState = 1;
    call.report = true;
    call.reportData.assign(sons, 1);
    call.node.reportDelayMs = 5;
    if (call.node.id != 7 || !slow->on.load()) return sim::SimReply::Status(2);
    if (sons == 1) {
      call.reportData.assign(1, 0);  // son 130 cannot be erased
      call.node.reportDelayMs = 100;
      return sim::SimReply::Status(2);
    }
    if (slow->firstSends++ == 0) call.node.reportDelayMs = c.firstMs;
    if (c.copyMs != 0) {
      // The copy goes out from another thread: the network is locked during the call.
      const uint32_t after = call.node.answerDelayMs + call.node.reportDelayMs + c.copyMs;
      std::lock_guard guard(slow->mutex);
      slow->copies.emplace_back([network, data = call.reportData, after] {
        const auto requests = network->DataRequests();
        const bool bySerial = !requests.empty() && (requests.back()[0] & 7) != 1;
        network->SendFrame(7, kAgent, CommandByte(0, 1), 1, data, bySerial, after);
      });
    }
    return sim::SimReply::Status(2);
  });
  bench.Ready(Network(RdlStage::Erase));
  auto& e = bench.engine();
  e.RunStart();
  {
    std::lock_guard guard(slow->mutex);
    for (std::thread& t : slow->copies) t.join();
    slow->copies.clear();
  }
  const auto requests = Requests(bench, 7, 1);
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests.back(), std::vector<uint16_t>{130});
  for (uint16_t son = 100; son < 130; ++son) {
    EXPECT_EQ(bench.recorder().LastColour(son), static_cast<int>(RdlColour::Erased)) << son;
  }
  for (const auto& [node, colour] : bench.recorder().Colours()) {
    EXPECT_FALSE(node == 130 && colour == RdlColour::Erased) << "son 130 coloured on another part's report";
  }
  EXPECT_EQ(e.List(RdlList::Erase), std::vector<uint16_t>{130});
  EXPECT_EQ(bench.recorder().Statuses().back(), "Finished - 1 node(s) not completed");

  // The parent is fast again; whatever it still owed has come or is past.
  slow->on.store(false);
  e.RunStart();
  EXPECT_EQ(bench.recorder().LastColour(130), static_cast<int>(RdlColour::Erased));
  EXPECT_TRUE(e.List(RdlList::Erase).empty());
  EXPECT_EQ(bench.recorder().Statuses().back(), "Finished");
  std::lock_guard guard(slow->mutex);
  for (std::thread& t : slow->copies) t.join();
}

INSTANTIATE_TEST_SUITE_P(
    LateOrDoubled, ResentPart,
    ::testing::Values(ResentPartCase{"LateBy1_3", kCycleMs * 13 / 10, 0},
                      ResentPartCase{"LateBy2", kCycleMs * 2, 0},
                      ResentPartCase{"Doubled", 5, 50},
                      ResentPartCase{"LateBy1_3AndDoubled", kCycleMs * 13 / 10, 50}),
    [](const auto& tested) { return std::string(tested.param.name); });

// Parent 7 serves sons 100-129 (part 0) and 130 (part 1). Its report to
// part 0's first request is lost, or comes late; part 0 is sent again and
// that report comes at once, so one report of part 0 is still owed when
// part 1 is due. Before sending part 1 the engine asks the agent for its
// state: idle, the owed report was lost and part 1 goes at once; working,
// it waits a report wait for the owed one and asks again. An agent that
// does not answer its state leaves the wait to the horizon (a cycle and a
// quarter after the last send). Each way the user is told why the wait
// ended, and every son is erased on its own part's report.
struct OwedReportCase {
  const char* name;
  bool firstReportLost;
  uint32_t firstReportMs;  // when not lost
  bool stateSilent;        // the agent does not answer its state
  const char* ending;      // in the log: why the wait for the owed report ended
};
void PrintTo(const OwedReportCase& c, std::ostream* os) { *os << c.name; }

class OwedReport : public ::testing::TestWithParam<OwedReportCase> {};

TEST_P(OwedReport, NextPartWaitsOnlyUntilTheOwedReportIsSettled) {
  const OwedReportCase& c = GetParam();
  RdlBench bench(kReportWaitMs, 0.0, 4, kReportWaitMs / 15000.0);  // six report waits to a cycle
  AddSonsToSeven(bench);
  bench.network().remote().WithNode(7, [&](sim::RemoteNodeState& s) {
    s.idleOnceReported = true;
    if (!c.stateSilent) return;
    s.fault = sim::RemoteFault::Silent;
    s.faultCommand = CommandByte(0, 4);
  });
  auto firstSends = std::make_shared<std::atomic<int>>(0);
  bench.network().remote().SetHandler(kAgent, CommandByte(0, 1), [firstSends, c](sim::RemoteCall& call) {
    const std::size_t sons = (call.request.payload.size() - 6) / 2;
    call.node.agentState = 1;
    call.reportData.assign(sons, 1);
    call.report = true;
    call.node.reportDelayMs = 5;
    if (call.node.id == 7 && sons == 30 && (*firstSends)++ == 0) {
      if (c.firstReportLost) {
        call.report = false;  // the agent did the work; its report never reaches the host
      } else {
        call.node.reportDelayMs = c.firstReportMs;
      }
    }
    return sim::SimReply::Status(2);
  });
  bench.Ready(Network(RdlStage::Erase));
  auto& e = bench.engine();
  e.RunStart();

  const auto requests = Requests(bench, 7, 1);
  ASSERT_EQ(requests.size(), 3u) << "part 0 twice, part 1 once";
  EXPECT_EQ(requests.back(), std::vector<uint16_t>{130});
  for (uint16_t son = 100; son < 131; ++son) {
    EXPECT_EQ(bench.recorder().LastColour(son), static_cast<int>(RdlColour::Erased)) << son;
  }
  EXPECT_TRUE(e.List(RdlList::Erase).empty());
  EXPECT_EQ(bench.recorder().Statuses().back(), "Finished");
  const std::string log = bench.Log();
  EXPECT_NE(log.find(c.ending), std::string::npos) << log;
  // The agent was asked for its state between part 0 and part 1.
  const auto received = bench.network().remote().Received(7);
  EXPECT_TRUE(std::any_of(received.begin(), received.end(), [](const sim::RemoteRequest& r) {
    return r.start == kAgent && r.command == CommandByte(0, 4);
  }));
}

INSTANTIATE_TEST_SUITE_P(
    LostOrLate, OwedReport,
    ::testing::Values(
        OwedReportCase{"LostAndTheAgentIdle", true, 0, false,
                       "Parent id 7 is idle: 1 report(s) of earlier requests lost"},
        OwedReportCase{"LateWhileTheAgentWorks", false, kCycleMs * 13 / 10, false,
                       "Report of an earlier request from parent id 7 dropped"},
        OwedReportCase{"LostAndTheAgentSilent", true, 0, true,
                       "1 report(s) of earlier requests from parent id 7 never came: going on"}),
    [](const auto& tested) { return std::string(tested.param.name); });

TEST(RdlNetwork, ReportFromAnotherNodeDoesNotAnswerTheParent) {
  RdlBench bench(kAnswerMs, 0.0, 4, 0.001);
  bench.network().remote().WithNode(1, [](sim::RemoteNodeState& s) { s.sendReports = false; });
  bench.Ready(Network(RdlStage::Erase));
  auto& e = bench.engine();
  auto run = std::async(std::launch::async, [&] { e.RunStart(); });
  while (Requests(bench, 1, 1).empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Node 5 claims the erase of the base's sons.
  bench.network().remote().SendFrame(5, kAgent, CommandByte(0, 1), 1, std::vector<uint8_t>{1, 1}, false);
  run.get();
  EXPECT_EQ(e.List(RdlList::Erase), (std::vector<uint16_t>{5, 7}));
  EXPECT_NE(bench.recorder().LastColour(7), static_cast<int>(RdlColour::Erased));
}

TEST(RdlNetwork, SkipDuringAParentWaitAbortsThatParentOnlyAndGoesOn) {
  RdlBench bench;
  bench.network().remote().WithNode(1, [](sim::RemoteNodeState& s) { s.sendReports = false; });
  bench.Ready(Network(RdlStage::Upload));
  auto& e = bench.engine();
  ASSERT_EQ(e.SetImage(MakeImageBytes(200)), firmware::ImageError::None);
  auto run = std::async(std::launch::async, [&] { e.RunStart(); });
  while (Requests(bench, 1, 2).empty()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  e.Skip();
  ASSERT_EQ(run.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_FALSE(Requests(bench, 1, 5).empty()) << "the skipped parent got its abort";
  EXPECT_EQ(e.List(RdlList::Upload), (std::vector<uint16_t>{5, 7}));
  EXPECT_EQ(Requests(bench, 5, 2).size(), 1u) << "the next parent is served";
  EXPECT_FALSE(e.SkipSet()) << "the skip was taken";
  EXPECT_EQ(bench.recorder().Statuses().back(), "Finished - 2 node(s) not completed");
}

TEST(RdlNetwork, AbortDuringTheRetryLeavesTheRestOfTheListsAlone) {
  RdlBench bench;
  bench.network().SetAnswerDelay(5, 60);
  bench.Ready(Network(RdlStage::Full));
  auto& e = bench.engine();
  ASSERT_EQ(e.SetImage(MakeImageBytes(200)), firmware::ImageError::None);
  for (uint16_t id : {5, 6, 7}) e.AddToList(RdlList::Erase, id);
  e.AddToList(RdlList::Swap, 7);
  auto run = std::async(std::launch::async, [&] { e.RetryNotCompleted(); });
  while (bench.network().remote().Received(5).empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  e.Abort();
  ASSERT_EQ(run.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(bench.network().remote().Received(6).empty());
  EXPECT_TRUE(bench.network().remote().Received(7).empty()) << "neither erased nor swapped";
  EXPECT_EQ(bench.recorder().Statuses().back(), "Operation Aborted");
}

// While the base keeps its upload report back, the engine asks for its agent
// state. An answer too short for the upload state (5 data bytes) is a
// failure, logged as such; none of its bytes reaches the log.
TEST(RdlNetwork, ParentStatusTooShortForItsStateIsAFailureNotBytes) {
  struct Case {
    const char* name;
    bool shortAnswer;
    const char* logged;
  };
  for (const Case& c : {Case{"whole", false, "1 upload, chunks sent: 0, retries left: 0, chunks to upload 0"},
                        Case{"two_bytes", true, "Can't get status from 1"}}) {
    SCOPED_TRACE(c.name);
    RdlBench bench;
    bench.network().remote().WithNode(1, [&](sim::RemoteNodeState& s) {
      s.sendReports = false;
      if (!c.shortAnswer) return;
      s.fault = sim::RemoteFault::ShortReply;
      s.faultCommand = CommandByte(0, 4);
      s.shortKeep = 2;
    });
    bench.Ready(Network(RdlStage::Upload));
    auto& e = bench.engine();
    ASSERT_EQ(e.SetImage(MakeImageBytes(200)), firmware::ImageError::None);
    auto run = std::async(std::launch::async, [&] { e.RunStart(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (bench.Log().find(c.logged) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    e.Abort();
    ASSERT_EQ(run.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const std::string log = bench.Log();
    EXPECT_NE(log.find(c.logged), std::string::npos);
    if (c.shortAnswer) {
      EXPECT_EQ(log.find("1 upload, chunks sent"), std::string::npos);
    }
  }
}

// Swapped without an upload, every node still runs 1.0.0, which is also its
// Update version: the check names the version it should run, the image's.
TEST(RdlNetwork, WrongVersionNamesTheImagesVersion) {
  RdlBench bench;
  bench.Ready(Network(RdlStage::Swap));
  auto& e = bench.engine();
  ASSERT_EQ(e.SetImage(MakeImageBytes(200, {2, 1, 10})), firmware::ImageError::None);
  e.RunStart();
  EXPECT_TRUE(bench.recorder().Saw("Wrong version id = 7 should Be 2.1.10"));
  EXPECT_FALSE(bench.recorder().Saw("Wrong version id = 7 should Be 1.0.0"));
}

TEST(RdlNetwork, MulticastSwapsDeepestFirstAndTheBaseByItself) {
  std::vector<uint16_t> swapped;
  std::mutex mutex;
  RdlBench bench;
  bench.network().remote().SetHandler(kAgent, CommandByte(0, 3), [&](sim::RemoteCall& call) {
    const auto& p = call.request.payload;
    {
      std::lock_guard guard(mutex);
      for (std::size_t i = 6; i + 1 < p.size(); i += 2) swapped.push_back(le::Get16(p.data() + i));
    }
    call.node.agentState = 3;
    call.report = true;
    call.reportData = {1};
    return sim::SimReply::Status(2);
  });
  bench.Ready(Network(RdlStage::Swap, RdlMode::Multicast));
  auto& e = bench.engine();
  for (uint16_t id : {1, 5, 6, 7}) e.AddToList(RdlList::Device, id);
  e.RunStart();
  {
    std::lock_guard guard(mutex);
    EXPECT_EQ(swapped, (std::vector<uint16_t>{6, 7, 5}));
  }
  EXPECT_EQ(bench.network().Area(1).swaps, 1u) << "the base is swapped directly";
  EXPECT_TRUE(e.List(RdlList::Swap).empty());
}

}  // namespace
