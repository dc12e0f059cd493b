// The Embedded Manager mode against the simulated modem's download manager:
// the image in 128-byte blocks, the start and activation requests and their
// lengths per stage, the indications that end each step (a wrong one, none,
// one held from before), Abort during a long wait, and the version check
// after the activation.
#include <gtest/gtest.h>

#include <future>
#include <thread>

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
  explicit ManagerBench(RdlStage stage, std::vector<uint16_t> devices = {5, 6, 7}, double waitScale = 0.001)
      : RdlBench(150, 0.0, 4, waitScale) {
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
  ManagerBench bench(kTransfer);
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

TEST(EmbeddedManager, WrongTransferIndicationStopsTheRun) {
  ManagerBench bench(kFull);
  bench.manager().SetTransferResult(2);
  ASSERT_EQ(bench.engine().SetImage(MakeImageBytes(100)), firmware::ImageError::None);
  bench.engine().RunStart();
  const sim::ManagerRecord r = bench.manager().Record();
  EXPECT_TRUE(r.starts.empty());
  EXPECT_TRUE(r.activations.empty());
  EXPECT_EQ(r.opens, 2u) << "opened, then stopped";
  EXPECT_EQ(bench.recorder().Statuses().back(), "Process Stopped");
}

TEST(EmbeddedManager, NoIndicationIsAFailureNotTheLastOneHeld) {
  ManagerBench bench(kStart, {5, 6, 7}, 0.0001);  // 500 polls of 3 ms
  ASSERT_EQ(bench.engine().SetImage(MakeImageBytes(100)), firmware::ImageError::None);
  // A "download done" indication from an earlier run, then the manager falls silent.
  bench.modem().SendFrame(2, 2, 18, std::vector<uint8_t>{0, 2});
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  bench.manager().SetSilent(true);
  bench.engine().RunStart();
  EXPECT_EQ(bench.manager().Record().starts.size(), 1u);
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

}  // namespace
