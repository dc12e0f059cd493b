// The Embedded Manager mode against the simulated modem's download manager:
// the image in 128-byte blocks, the start and activation requests and their
// lengths per stage, the indications that end each step (a wrong one, none,
// one held from before), Abort during a long wait, and the version check
// after the activation.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <optional>
#include <ostream>
#include <thread>
#include <vector>

#include "rdl_bench.h"

namespace {

using namespace rdl_test;
using firmware::RdlMode;
using firmware::RdlSettings;
using firmware::RdlStage;

// Positions of the Embedded Manager stage list.
constexpr auto kFull = static_cast<RdlStage>(0);
constexpr auto kTransfer = static_cast<RdlStage>(1);
constexpr auto kStart = static_cast<RdlStage>(3);
constexpr auto kActivate = static_cast<RdlStage>(5);

RdlSettings Manager(RdlStage stage) {
  RdlSettings s;
  s.mode = RdlMode::EmbeddedManager;
  s.stage = stage;
  s.load = firmware::NetworkLoad::Medium;
  return s;
}

// A bench whose indication waits run at a thousandth of their length.
struct ManagerBench : RdlBench {
  explicit ManagerBench(RdlStage stage, std::vector<uint16_t> devices = {5, 6, 7}, double waitScale = 0.001,
                        uint32_t baud = 115200)
      : RdlBench(150, 0.0, 4, waitScale, baud) {
    manager();
    Ready(Manager(stage));
    for (uint16_t id : devices) engine().AddToList(RdlList::Device, id);
  }
};

struct TransferCase {
  std::size_t imageBytes;
  std::vector<uint16_t> blocks;
  std::vector<std::string> percents;
};

class EmbeddedTransfer : public ::testing::TestWithParam<TransferCase> {};

TEST_P(EmbeddedTransfer, ImageGoesInBlocksOf128PaddedWithZeros) {
  const TransferCase& c = GetParam();
  // Waits of a hundredth: the open's indication and the one after the last
  // block come within them on a loaded machine too.
  ManagerBench bench(kTransfer, {5, 6, 7}, 0.01);
  const std::vector<uint8_t> image = MakeImageBytes(c.imageBytes);
  ASSERT_EQ(bench.engine().SetImage(image), firmware::ImageError::None);
  bench.engine().RunStart();

  const sim::ManagerRecord r = bench.manager().Record();
  EXPECT_EQ(r.opens, 1u);
  EXPECT_EQ(r.blocks, c.blocks);
  EXPECT_EQ(r.blockPayloads, std::vector<std::size_t>(c.blocks.size(), 7 + 128));
  std::vector<uint8_t> expected = image;
  expected.resize(c.blocks.size() * 128, 0);
  EXPECT_EQ(r.image, expected);
  EXPECT_TRUE(r.starts.empty());
  EXPECT_TRUE(r.activations.empty());

  std::vector<std::string> percents;
  for (const auto& s : bench.recorder().Statuses()) {
    if (s.starts_with("Transfer image")) percents.push_back(s);
  }
  EXPECT_EQ(percents, c.percents);
  EXPECT_EQ(bench.recorder().LastColour(1), static_cast<int>(RdlColour::Uploading));
  EXPECT_EQ(bench.recorder().Statuses().back(), "Finished");
  EXPECT_TRUE(bench.recorder().Saw("Process Finished"));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, EmbeddedTransfer,
    ::testing::Values(TransferCase{100, {0}, {"Transfer image - 100 percent complete"}},
                      TransferCase{256, {0, 1, 2},
                                   {"Transfer image - 33 percent complete", "Transfer image - 66 percent complete",
                                    "Transfer image - 100 percent complete"}}),
    [](const ::testing::TestParamInfo<TransferCase>& param) {
      return "Bytes" + std::to_string(param.param.imageBytes);
    });

TEST(EmbeddedManager, FullDownloadStartsAndActivatesTheListedNodes) {
  ManagerBench bench(kFull);
  bench.manager().SetNodeMs(40);
  const std::vector<uint8_t> image = MakeImageBytes(300, {2, 1, 10});
  ASSERT_EQ(bench.engine().SetImage(image), firmware::ImageError::None);
  bench.engine().RunStart();

  const sim::ManagerRecord r = bench.manager().Record();
  const uint8_t sum = bench.engine().Image().sum;
  ASSERT_EQ(r.starts.size(), 1u);
  EXPECT_EQ(r.starts[0], (std::vector<uint8_t>{1, sum, 5, 0, 6, 0, 7, 0}));
  ASSERT_EQ(r.activations.size(), 1u);
  EXPECT_EQ(r.activations[0], (std::vector<uint8_t>{sum, 5, 0, 6, 0, 7, 0}));
  EXPECT_GT(r.statusRequests, 0u) << "the waits poll the manager";
  for (uint16_t id : {5, 6, 7}) {
    EXPECT_EQ(bench.network().Software(id), (std::array<uint8_t, 3>{2, 1, 10})) << id;
    EXPECT_EQ(bench.recorder().LastColour(id), static_cast<int>(RdlColour::Finished)) << id;
  }
  EXPECT_TRUE(bench.recorder().Saw("Erasing nodes..."));
  EXPECT_TRUE(bench.recorder().Saw("Awaiting firmware swap recovery - this might take a few minutes..."));
  EXPECT_TRUE(bench.recorder().Saw("Process Finished"));
  EXPECT_EQ(bench.recorder().position_, 16);
  EXPECT_EQ(r.opens, 1u) << "no stop after a good run";
  EXPECT_NE(bench.Log().find("Process Finished"), std::string::npos);
}

TEST(EmbeddedManager, StagesSendOnlyTheirRequests) {
  {
    ManagerBench bench(kTransfer);
    ASSERT_EQ(bench.engine().SetImage(MakeImageBytes(100)), firmware::ImageError::None);
    bench.engine().RunStart();
    bench.engine().SetSettings(Manager(kStart));
    bench.engine().RunStart();
    const sim::ManagerRecord r = bench.manager().Record();
    EXPECT_EQ(r.opens, 1u) << "the transfer's";
    EXPECT_EQ(r.blocks.size(), 1u) << "the transfer's";
    ASSERT_EQ(r.starts.size(), 1u);
    EXPECT_EQ(r.starts[0].size(), 2u + 6u);
    EXPECT_TRUE(r.activations.empty());
    EXPECT_TRUE(bench.recorder().Saw("Process Finished"));
  }
  {
    ManagerBench bench(kActivate, {5, 7});  // no image needed
    bench.engine().RunStart();
    const sim::ManagerRecord r = bench.manager().Record();
    EXPECT_TRUE(r.starts.empty());
    ASSERT_EQ(r.activations.size(), 1u);
    EXPECT_EQ(r.activations[0].size(), 1u + 2u * 2u);
  }
}

TEST(EmbeddedManager, FailedTransferIndicationStopsTheRun) {
  ManagerBench bench(kFull);
  bench.manager().SetTransferResult(4);
  ASSERT_EQ(bench.engine().SetImage(MakeImageBytes(100)), firmware::ImageError::None);
  bench.engine().RunStart();
  const sim::ManagerRecord r = bench.manager().Record();
  EXPECT_TRUE(r.starts.empty());
  EXPECT_TRUE(r.activations.empty());
  EXPECT_EQ(r.opens, 2u) << "opened, then stopped";
  EXPECT_TRUE(bench.recorder().Saw("The download manager ended the step with result 4"));
  EXPECT_EQ(bench.recorder().Statuses().back(), "Process Stopped");
}

// An indication that ends another step (the opening's, coming late; or one
// of an earlier step) arrives while a step waits for its own: it is dropped
// (and logged), and the step's own indication ends it. Without the drop the
// late one would fail the step.
struct LateIndicationCase {
  const char* name;
  RdlStage stage;
  uint32_t indicationDelayMs;  // every indication of the manager this late
  // Sent by the test once the step's request reached the manager: 0 none,
  // else the step (15, 16 or 20) and the late byte.
  uint8_t afterOp;
  uint8_t late;
};
void PrintTo(const LateIndicationCase& c, std::ostream* os) { *os << c.name; }

class EmbeddedLateIndication : public ::testing::TestWithParam<LateIndicationCase> {};

TEST_P(EmbeddedLateIndication, IndicationOfAnotherStepIsDroppedNotTakenAsTheStepsEnd) {
  const LateIndicationCase& c = GetParam();
  // Waits at a fiftieth: the opening's 600 ms, the transfer's 1000 ms, the
  // download's 600 ms per poll.
  ManagerBench bench(c.stage, {5, 6, 7}, 0.02);
  bench.manager().SetIndicationDelay(c.indicationDelayMs);
  bench.manager().SetNodeMs(100);  // the download and the activation take 300 ms
  ASSERT_EQ(bench.engine().SetImage(MakeImageBytes(100)), firmware::ImageError::None);
  auto run = std::async(std::launch::async, [&] { bench.engine().RunStart(); });
  if (c.afterOp != 0) {
    const auto sent = [&] {
      const sim::ManagerRecord r = bench.manager().Record();
      return c.afterOp == 16 ? !r.starts.empty() : !r.activations.empty();
    };
    while (!sent() && run.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
    }
    bench.modem().SendFrame(2, 2, 18, std::vector<uint8_t>{0, c.late});
  }
  run.get();
  EXPECT_TRUE(bench.recorder().Saw("Process Finished"));
  EXPECT_FALSE(bench.recorder().Saw("Process Stopped"));
  EXPECT_NE(bench.Log().find("Download manager indication " + std::to_string(c.late) + " of another step dropped"),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, EmbeddedLateIndication,
    ::testing::Values(LateIndicationCase{"OpeningsDuringTheTransfer", kTransfer, 700, 0, 0},
                      LateIndicationCase{"TransfersDuringTheDownload", kFull, 0, 16, 1},
                      LateIndicationCase{"DownloadsDuringTheActivation", kFull, 0, 20, 2}),
    [](const auto& tested) { return std::string(tested.param.name); });

TEST(EmbeddedManager, NoIndicationIsAFailureNotTheLastOneHeld) {
  ManagerBench bench(kStart, {5, 6, 7}, 0.0001);  // 500 polls of 3 ms
  ASSERT_EQ(bench.engine().SetImage(MakeImageBytes(100)), firmware::ImageError::None);
  // A "download done" indication from an earlier run, then the manager falls silent.
  bench.modem().SendFrame(2, 2, 18, std::vector<uint8_t>{0, 2});
  // The host hands the modem's frames on in their order: once a ping sent
  // after it is answered, the indication has reached the engine.
  ASSERT_TRUE(bench.hcmd()->Ping());
  bench.manager().SetSilent(true);
  bench.engine().RunStart();
  EXPECT_EQ(bench.manager().Record().starts.size(), 1u);
  EXPECT_TRUE(bench.recorder().Saw("No indication from the download manager within 15000 s"));
  EXPECT_EQ(bench.recorder().Statuses().back(), "Process Stopped");
  EXPECT_FALSE(bench.recorder().Saw("Process Finished"));
}

// The manager's state answered without the node id and retries: the poll
// fails and stops the run; no node is coloured from bytes that never came.
TEST(EmbeddedManager, StatusTooShortForTheNodeStopsTheRun) {
  ManagerBench bench(kStart, {5, 6, 7}, 0.0001);
  bench.manager().SetNodeMs(600000);
  ASSERT_EQ(bench.engine().SetImage(MakeImageBytes(100)), firmware::ImageError::None);
  bench.modem().SetFault({sim::FaultMode::ShortReply, 0, hostframe::CommandByte(2, 19), 0, 2});
  bench.engine().RunStart();
  EXPECT_EQ(bench.manager().Record().starts.size(), 1u);
  EXPECT_EQ(bench.recorder().Statuses().back(), "Process Stopped");
  EXPECT_EQ(bench.recorder().LastColour(0), -1) << "a node id read from missing bytes";
  EXPECT_FALSE(bench.recorder().Saw("Uploading - node ID :0 - retries left : 0"));
}

TEST(EmbeddedManager, NodeThatKeepsItsOldImageStopsTheRun) {
  ManagerBench bench(kFull);
  bench.manager().RefuseSwap(6);
  ASSERT_EQ(bench.engine().SetImage(MakeImageBytes(200, {2, 1, 10})), firmware::ImageError::None);
  bench.engine().RunStart();
  EXPECT_TRUE(bench.recorder().Saw("Wrong version id = 6 should Be 2.1.10"));
  EXPECT_EQ(bench.recorder().Statuses().back(), "Process Stopped");
  EXPECT_EQ(bench.manager().Record().opens, 2u);
  EXPECT_EQ(bench.engine().List(RdlList::Swap), std::vector<uint16_t>{6});
}

TEST(EmbeddedManager, AbortEndsALongWaitAtOnce) {
  ManagerBench bench(kStart, {5, 6, 7}, 1.0);  // waits of 30 s
  bench.manager().SetNodeMs(600000);
  ASSERT_EQ(bench.engine().SetImage(MakeImageBytes(100)), firmware::ImageError::None);
  auto run = std::async(std::launch::async, [&] { bench.engine().RunStart(); });
  while (bench.manager().Record().starts.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  bench.engine().Abort();
  ASSERT_EQ(run.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(bench.recorder().Saw("Operation Canceled"));
  EXPECT_TRUE(bench.recorder().Saw("Process Stopped"));
  EXPECT_EQ(bench.recorder().Statuses().back(), "Operation Aborted");
  EXPECT_EQ(bench.manager().Record().opens, 1u) << "the stop";
}

// The manager's state, polled while the download runs, carries no echo of
// its request. Here the manager answers the nth poll with n retries left
// and node 5, 6 or 7 (n modulo 3). The third poll's answer comes late (1.3x
// or 2x the poll's time-out, and never before the host's wait for it has
// ended, however late a busy machine ends it), or every answer comes twice.
// Every node coloured and every state shown is its own poll's, in the order
// of the polls (never one poll behind); a run whose poll got no answer in
// time stops there, and shows neither that poll's late answer nor the next
// poll's; the run once the manager is fast again shows every poll's own
// state and finishes.
struct PollCase {
  const char* name;
  sim::FaultMode mode;
  uint32_t nth;         // the poll the fault hits, 0: every one
  uint32_t lateTenths;  // how late, in tenths of the poll's time-out
};
void PrintTo(const PollCase& c, std::ostream* os) { *os << c.name; }

class EmbeddedPollAnswers : public ::testing::TestWithParam<PollCase> {};

// The polls a run showed (their numbers), checking each line against the
// colour given with it.
std::vector<uint32_t> ShownPolls(const Recorder& recorder, std::size_t fromStatus, std::size_t fromColour) {
  std::vector<uint32_t> polls;
  const std::vector<std::string> statuses = recorder.Statuses();
  const auto colours = recorder.Colours();
  std::vector<uint16_t> coloured;
  for (std::size_t i = fromColour; i < colours.size(); ++i) {
    if (colours[i].first != 1 && colours[i].second == RdlColour::Uploading) coloured.push_back(colours[i].first);
  }
  std::vector<uint16_t> named;
  for (std::size_t i = fromStatus; i < statuses.size(); ++i) {
    unsigned node = 0, retries = 0;
    if (std::sscanf(statuses[i].c_str(), "Uploading - node ID :%u - retries left : %u", &node, &retries) == 2) {
      EXPECT_EQ(node, 5 + retries % 3) << "a line mixes two answers: " << statuses[i];
      named.push_back(static_cast<uint16_t>(node));
      polls.push_back(retries);
    }
  }
  EXPECT_EQ(coloured, named) << "the colours follow the states shown";
  return polls;
}

TEST_P(EmbeddedPollAnswers, EveryShownStateIsItsOwnPolls) {
  const PollCase& c = GetParam();
  constexpr uint32_t kBaud = 921600;
  ManagerBench bench(kTransfer, {5, 6, 7}, 0.001, kBaud);  // waits of 30 ms, each followed by a poll
  ASSERT_EQ(bench.engine().SetImage(MakeImageBytes(100)), firmware::ImageError::None);
  bench.engine().RunStart();  // the manager holds the image
  ASSERT_TRUE(bench.recorder().Saw("Process Finished"));
  bench.engine().SetSettings(Manager(kStart));
  bench.manager().SetNodeMs(100);
  const uint8_t poll = hostframe::CommandByte(2, 19);
  const uint32_t pollMs = bench.hcmd()->DivideByBaud(5000).waitMs;
  // The late answer is held until its time has come and the host's try of
  // that poll has timed out (the only try waiting then: one exchange runs
  // at a time), so that it never reaches a wait still running.
  std::mutex lateMutex;
  std::condition_variable_any lateArrived;
  std::optional<std::vector<uint8_t>> lateAnswer;
  std::chrono::steady_clock::time_point lateDue{};
  uint32_t timedOutBefore = 0;
  std::atomic<uint32_t> polls{0};
  bench.modem().SetHandler(poll, [&](sim::SimCall&) {
    const uint32_t n = ++polls;
    const std::vector<uint8_t> data{0, static_cast<uint8_t>(5 + n % 3), 0, static_cast<uint8_t>(n), 0};
    if (c.mode == sim::FaultMode::LateReply && n == c.nth) {
      std::lock_guard guard(lateMutex);
      timedOutBefore = bench.hcmd()->GetCounters().timedOut;
      lateDue = std::chrono::steady_clock::now() + std::chrono::milliseconds(pollMs * c.lateTenths / 10);
      lateAnswer = std::vector<uint8_t>{4};
      lateAnswer->insert(lateAnswer->end(), data.begin(), data.end());
      lateArrived.notify_all();
      return sim::SimReply::Silent();
    }
    return sim::SimReply{true, 4, data};
  });
  std::jthread lateSender([&](std::stop_token stop) {
    std::unique_lock guard(lateMutex);
    if (!lateArrived.wait(guard, stop, [&] { return lateAnswer.has_value(); })) return;
    while (!stop.stop_requested() &&
           (std::chrono::steady_clock::now() < lateDue || bench.hcmd()->GetCounters().timedOut == timedOutBefore)) {
      guard.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      guard.lock();
    }
    if (stop.stop_requested()) return;
    const std::vector<uint8_t> answer = *lateAnswer;
    guard.unlock();
    bench.modem().SendFrame(hostframe::kClassResponse, 2, 19, answer);
  });
  if (c.mode != sim::FaultMode::LateReply) bench.modem().SetFault({c.mode, c.nth, poll, 0});
  const std::size_t transferStatuses = bench.recorder().Statuses().size();
  const std::size_t transferColours = bench.recorder().Colours().size();
  const auto finished = [&] { return bench.recorder().Count("Process Finished"); };
  bench.engine().RunStart();

  const std::vector<uint32_t> first = ShownPolls(bench.recorder(), transferStatuses, transferColours);
  for (std::size_t i = 1; i < first.size(); ++i) EXPECT_LT(first[i - 1], first[i]) << "a state shown twice or late";
  if (c.mode == sim::FaultMode::LateReply) {
    EXPECT_EQ(std::count(first.begin(), first.end(), c.nth), 0) << "the late answer was shown";
    EXPECT_EQ(first, (std::vector<uint32_t>{1, 2})) << "the run stops at the poll that got no answer";
    EXPECT_EQ(finished(), 1) << "only the transfer's";
    EXPECT_TRUE(bench.recorder().Saw("Process Stopped"));
    // The late answer goes out now (if it has not): the host owes it, and
    // the next run's polls wait for it.
    {
      std::lock_guard guard(lateMutex);
      if (!lateAnswer) lateSender.request_stop();  // the run never got as far
    }
    lateSender.join();
    EXPECT_EQ(polls.load(), c.nth) << "the run polled on after the poll that got no answer";
  } else {
    EXPECT_EQ(finished(), 2);
  }

  bench.modem().SetFault({});
  // A stop opens a new transfer, which drops the image: it goes again.
  bench.engine().SetSettings(Manager(kTransfer));
  bench.engine().RunStart();
  bench.engine().SetSettings(Manager(kStart));
  const std::size_t statuses = bench.recorder().Statuses().size();
  const std::size_t colours = bench.recorder().Colours().size();
  const uint32_t before = polls.load();
  const int finishedBefore = finished();
  bench.engine().RunStart();
  const std::vector<uint32_t> second = ShownPolls(bench.recorder(), statuses, colours);
  ASSERT_FALSE(second.empty());
  EXPECT_GT(second.front(), before) << "an answer from the run before";
  for (std::size_t i = 1; i < second.size(); ++i) EXPECT_EQ(second[i - 1] + 1, second[i]);
  EXPECT_EQ(second.back(), polls.load());
  EXPECT_EQ(finished(), finishedBefore + 1);
}

INSTANTIATE_TEST_SUITE_P(Answers, EmbeddedPollAnswers,
                         ::testing::Values(PollCase{"LateBy1_3", sim::FaultMode::LateReply, 3, 13},
                                           PollCase{"LateBy2", sim::FaultMode::LateReply, 3, 20},
                                           PollCase{"Doubled", sim::FaultMode::DuplicatedReply, 0, 0}),
                         [](const auto& tested) { return std::string(tested.param.name); });

}  // namespace
