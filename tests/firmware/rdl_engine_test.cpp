// The remote download engine against the simulated network: the topology and
// its order, version reads, the per-node steps of a Unicast run with lossy,
// dead and lying nodes, stale answers, Abort, and the download log.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "rdl_bench.h"
#include "support/file_size_limit.h"

namespace {

using namespace rdl_test;
using firmware::RdlMode;
using firmware::RdlSettings;
using firmware::RdlStage;

// Load is not set here, so runs built from this use the default of RdlSettings, and the pause
// totals checked further down depend on it.
RdlSettings Unicast(RdlStage stage = RdlStage::Full) {
  RdlSettings s;
  s.mode = RdlMode::Unicast;
  s.stage = stage;
  return s;
}

TEST(RdlTopology, TreeOrderLabelsAndHops) {
  RdlBench bench;
  // 8 has age 0 and 9 is above the node-id limit: neither is shown, nor are their sons.
  bench.network().AddTableEntry(8, 1, sim::SimDownloadNetwork::SerialOf(8), 0);
  // Node 10 has a non-zero age of its own, so only its place under the hidden node 8 is meant to
  // keep it out together with its parent.
  bench.network().AddTableEntry(10, 8, sim::SimDownloadNetwork::SerialOf(10), 1);
  bench.modem().WithState([](sim::SimState& s) { return s.tables.Set(6, 91, 7); });
  bench.network().AddTableEntry(9, 1, sim::SimDownloadNetwork::SerialOf(9), 1);
  // The table changes above have to come before this call, because it loads the topology and
  // builds the order from what the tables hold at that moment.
  bench.Ready();
  auto& e = bench.engine();
  // The order goes level by level: 1, then its sons 5 and 7, then 6 below 5. A depth-first walk
  // would give 1, 5, 6, 7.
  EXPECT_EQ(e.Order(), (std::vector<uint16_t>{1, 5, 7, 6}));
  EXPECT_EQ(e.Parents(), (std::vector<uint16_t>{1, 5}));
  EXPECT_EQ(e.Record(1).sons, (std::vector<uint16_t>{5, 7}));
  EXPECT_EQ(e.Record(6).parent, 5);
  EXPECT_EQ(e.Record(5).hops, 1);
  EXPECT_EQ(e.Record(6).hops, 2);
  const firmware::RdlTree tree = e.Tree();
  // The three remotes are 5, 6 and 7, the attached modem not counted. The two hops are those to
  // node 6, by way of 5.
  EXPECT_EQ(tree.Summary(), "Active Remotes #: 3, Max Hops: 2");
  EXPECT_EQ(tree.title, "Remote Download, (Net ID: 1)");
  ASSERT_EQ(tree.items.size(), 4u);
  // The first four bytes of kModemSerial are A0 A1 A2 A3. Printed from the last of them to the
  // first they give A3A2A1A0.
  EXPECT_EQ(tree.items[0].label, "1 A3A2A1A0");
  EXPECT_EQ(tree.items[1].label, "5 44330005") << "serial length 4, most significant byte first";
  EXPECT_FALSE(e.InTree(8));
  EXPECT_FALSE(e.InTree(10));
  EXPECT_FALSE(e.InTree(9));
}

TEST(RdlTopology, EmptyTableAndUnreadableSerialLength) {
  RdlBench bench;
  bench.Ready();
  // A good load comes first, so that the empty tree at the end shows a failed load clearing the
  // old one and not a tree that was never filled.
  EXPECT_EQ(bench.engine().Tree().items.size(), 4u);
  // A failed read of the serial length fails the load instead of using 0.
  bench.modem().SetHandler(hostframe::CommandByte(2, 2), [](sim::SimCall& call) {
    // The read request is five bytes: the table, a 16-bit offset and a 16-bit length. Only the
    // read of table 6 at offset 58, the serial length, is failed.
    const auto p = call.request.payload;
    if (p.size() == 5 && p[0] == 6 && le::Get16(p, 1) == 58) return sim::SimReply::Status(0);
    // The handler stands in for the whole command, so it must answer the other reads from the
    // simulated tables itself. Otherwise the load could fail for some other reason than the serial
    // length.
    sim::SimReply reply = sim::SimReply::Status(1);
    call.state.tables.Read(p[0], le::Get16(p, 1), le::Get16(p, 3), reply.data);
    return reply;
  });
  EXPECT_FALSE(bench.engine().LoadTopology());
  EXPECT_TRUE(bench.engine().Tree().items.empty());
}

TEST(RdlTopology, OwnNodeIdBeyondTheTablesIsRefusedWithAMessage) {
  RdlBench bench;
  bench.Ready();
  ASSERT_EQ(bench.engine().Tree().items.size(), 4u);
  // 2048 is the first value past the upper bound of 2047, so this checks the edge of the range.
  // The tree loaded before must be gone afterwards.
  bench.modem().WithState([](sim::SimState& s) { return s.tables.Set(2, 82, 2048); });
  EXPECT_FALSE(bench.engine().LoadTopology());
  EXPECT_TRUE(bench.engine().Tree().items.empty());
  EXPECT_TRUE(bench.recorder().Saw("Own node id 2048 is out of range (1 to 2047): no tree"));
}

TEST(RdlVersions, UpdatedOnlyWhenSoftwareMatchesUpdateAndImage) {
  RdlBench bench;
  bench.Ready(Unicast());
  auto& e = bench.engine();
  bench.network().SetVersions(5, {3, 4, 5}, {3, 4, 5});
  // The first version is the running software, the second the update. Node 5 has the same in both
  // and counts as current; node 7 differs only in the last number, which is enough to fail it.
  bench.network().SetVersions(7, {3, 4, 5}, {3, 4, 6});
  EXPECT_TRUE(e.ReadNodeVersion(5, true));
  EXPECT_FALSE(e.ReadNodeVersion(7, true)) << "a different build is not current";
  EXPECT_EQ(e.Record(7).update, (firmware::Version3{3, 4, 6}));
  // Tree items run depth-first (1, 5, 6, 7), unlike Order(), so index 3 is node 7.
  EXPECT_NE(e.Tree().items[3].tip.find("Update: 3.4.6 "), std::string::npos);
  ASSERT_EQ(e.SetImage(MakeImageBytes(300, {9, 9, 9})), firmware::ImageError::None);
  // Node 5 still has equal software and update versions, 3.4.5, but neither is the image's 9.9.9.
  EXPECT_FALSE(e.ReadNodeVersion(5, true)) << "with an image loaded, current means the image's version";
  EXPECT_TRUE(bench.recorder().Saw("Get Version 5 version 3.4.5"));
}

TEST(RdlVersions, ShortRepliesAndStaleAnswersFromOtherNodesDoNotCount) {
  RdlBench bench;
  bench.Ready(Unicast());
  auto& e = bench.engine();
  // Node 7's versions reply carries only 6 data bytes: no answer, all tries.
  bench.network().remote().SetHandler(0xCA, hostframe::CommandByte(2, 5), [](sim::RemoteCall& call) {
    if (call.node.id == 7) return sim::SimReply{true, 1, {1, 2, 3, 4, 5, 6}};
    return sim::SimReply{true, 1, std::vector<uint8_t>(call.node.modem.versions, call.node.modem.versions + 17)};
  });
  EXPECT_FALSE(e.ReadNodeVersion(7, true));
  EXPECT_TRUE(bench.recorder().Saw("Can't Get Version 7"));
  // Had the short reply been taken, its first bytes would have made the software version 1.2.3.
  EXPECT_EQ(e.Record(7).software, (firmware::Version3{0, 0, 0}));

  // While node 5 is slow, node 6 sends a versions answer of its own: ignored.
  bench.network().SetVersions(5, {2, 2, 2}, {2, 2, 2});
  // The 60 ms leave time for node 6's frame to come in while the read still waits, and stay far
  // below the bench's answer wait of 2000 ms.
  bench.network().SetAnswerDelay(5, 60);
  // Taken for node 5's answer, these bytes would give version 9.9.9 instead of 2.2.2.
  const std::vector<uint8_t> other = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
  bench.network().remote().SendFrame(6, 0xCA, hostframe::CommandByte(2, 5), 1, other, false, 10);
  EXPECT_TRUE(e.ReadNodeVersion(5, true));
  EXPECT_EQ(e.Record(5).software, (firmware::Version3{2, 2, 2}));
}

TEST(RdlUnicast, FullDownloadColoursFinishedAndWritesTheLog) {
  RdlBench bench;
  bench.Ready(Unicast());
  auto& e = bench.engine();
  const auto bytes = MakeImageBytes(20000, {3, 1, 7});
  ASSERT_EQ(e.SetImage(bytes), firmware::ImageError::None);
  e.AddToList(RdlList::Device, 6);
  e.RunStart();
  EXPECT_EQ(bench.recorder().LastColour(6), static_cast<int>(RdlColour::Finished));
  EXPECT_EQ(bench.network().Software(6), (firmware::Version3{3, 1, 7}));
  // A node is put in one of these lists when that step fails for it, so a good run leaves all
  // three empty.
  EXPECT_TRUE(e.List(RdlList::Erase).empty());
  EXPECT_TRUE(e.List(RdlList::Upload).empty());
  EXPECT_TRUE(e.List(RdlList::Swap).empty());
  // One node accounts for ten progress steps; the two-node runs below end at 20.
  EXPECT_EQ(bench.recorder().position_, 10);
  EXPECT_EQ(bench.recorder().range_, 10);
  EXPECT_EQ(bench.recorder().Statuses().back(), "Finished");
  // A chunk holds 64 bytes and a sector 128 chunks: 20000 bytes make 313 chunks, which are 128 +
  // 128 + 57, so the last line names chunk 57 of sector 3.
  EXPECT_TRUE(bench.recorder().Saw("Writing Sector 3/3,ID: 6, Chunk 57/57"));
  const sim::UpdateArea area = bench.network().Area(6);
  EXPECT_EQ(area.chunks.size(), 313u);
  EXPECT_EQ(area.chunkWrites, 313u) << "no chunk is sent twice on a clean line";
  // Node 6 is two hops away: 2 x 1000 ms after every chunk at a Low load.
  EXPECT_GE(e.PausedMs(), 313u * 2000u);
  // The log is compared whole, so an added, missing or reordered line fails the test as well as a
  // changed one.
  EXPECT_EQ(bench.Log(),
            "Log Started \r\r\nErasing 6 \r\r\n6 was Successfully Erased \r\r\nUploading 6 Successful \r\r\n"
            "Flash Write Success 6 \r\r\nSwapping 6, Attempt #: 1 \r\r\n6 was Successfully Reseted \r\r\n"
            "Get Version 6 version 3.1.7 \r\r\n");
}

TEST(RdlUnicast, LossyNodeCompletesWithFewResends) {
  RdlBench bench;
  bench.Ready(Unicast(RdlStage::EraseUpload));
  auto& e = bench.engine();
  ASSERT_EQ(e.SetImage(MakeImageBytes(40000)), firmware::ImageError::None);
  bench.network().SetLossRate(7, 0.05);
  e.AddToList(RdlList::Device, 7);
  e.RunStart();
  // The stage ends before the swap, so the node's last colour is Uploaded and not Finished.
  EXPECT_EQ(bench.recorder().LastColour(7), static_cast<int>(RdlColour::Uploaded));
  const sim::UpdateArea area = bench.network().Area(7);
  // 40000 bytes in chunks of 64 are exactly 625.
  const uint32_t chunks = 625;
  EXPECT_EQ(area.chunks.size(), chunks);
  // Without a single loss the bound below would say nothing about resending. With 32 lost, for
  // example, it allows 625 + 32 + 8 + 2 = 667 writes.
  EXPECT_GT(area.chunksLost, 0u);
  // Every chunk sent once, every loss sent again (and lost again at the same rate).
  EXPECT_LE(area.chunkWrites, chunks + area.chunksLost + area.chunksLost / 4 + 2);
  // The upload alone changes the update version, here to the default one of MakeImageBytes.
  EXPECT_EQ(bench.network().Update(7), (firmware::Version3{2, 1, 10}));
}

TEST(RdlUnicast, LocalModemIsWrittenThroughTheCommandLayer) {
  RdlBench bench;
  bench.Ready(Unicast(RdlStage::EraseUpload));
  auto& e = bench.engine();
  ASSERT_EQ(e.SetImage(MakeImageBytes(100)), firmware::ImageError::None);
  e.AddToList(RdlList::Device, 1);
  e.RunStart();
  EXPECT_EQ(bench.recorder().LastColour(1), static_cast<int>(RdlColour::Uploaded));
  EXPECT_TRUE(bench.recorder().Saw("Writing Sector 1/1,ID: 1, Chunk 2/2"));
  EXPECT_EQ(bench.network().Area(1).chunks.size(), 2u);
  // The total is exact: the attached modem gets no pause after its chunks, unlike the remote
  // nodes.
  EXPECT_EQ(e.PausedMs(), 1000u) << "only the pause after the erase";
}

// One way for node 5 to fail: setup breaks the simulated network, list is where the node must end
// up, and text must be reported exactly count times.
struct FailureCase {
  const char* name;
  std::function<void(sim::SimDownloadNetwork&)> setup;
  RdlList list;
  const char* text;
  int count;
};
// GoogleTest finds this by overload and prints the case's name in place of the raw bytes of the
// struct.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class RdlFailures : public ::testing::TestWithParam<FailureCase> {};

// Each failing step files the node in its list, leaves the later steps out
// and ends within its attempts.
TEST_P(RdlFailures, NodeIsFiledAndTheRunGoesOn) {
  const FailureCase& c = GetParam();
  // A silent node costs a full answer wait on every attempt, hence 60 ms instead of 2000. It also
  // puts the 1000 ms of the LateAnswer case well past the wait.
  RdlBench bench(60);
  bench.Ready(Unicast());
  auto& e = bench.engine();
  ASSERT_EQ(e.SetImage(MakeImageBytes(1000)), firmware::ImageError::None);
  c.setup(bench.network());
  e.AddToList(RdlList::Device, 5);
  e.AddToList(RdlList::Device, 7);
  e.RunStart();
  // The comparison is exact, so it also shows that node 7 was not filed.
  EXPECT_EQ(e.List(c.list), std::vector<uint16_t>{5});
  EXPECT_EQ(bench.recorder().Count(c.text), c.count);
  EXPECT_NE(bench.recorder().LastColour(5), static_cast<int>(RdlColour::Finished));
  EXPECT_EQ(bench.recorder().LastColour(7), static_cast<int>(RdlColour::Finished)) << "the next node runs";
  // Two nodes at ten steps each: the steps left out for the failed node still count as progress.
  EXPECT_EQ(bench.recorder().position_, 20);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, RdlFailures,
    ::testing::Values(
        FailureCase{"DeadNode", [](auto& n) { n.SetFault(5, sim::RemoteFault::Silent); }, RdlList::Erase,
                    "No Response From 5 after erase command", 5},
        FailureCase{"WrongOriginator", [](auto& n) { n.SetFault(5, sim::RemoteFault::OtherNode); },
                    RdlList::Erase, "No Response From 5 after erase command", 5},
        FailureCase{"LateAnswer", [](auto& n) { n.SetAnswerDelay(5, 1000); }, RdlList::Erase,
                    "No Response From 5 after erase command", 5},
        FailureCase{"MissingChunkAtFinalize", [](auto& n) { n.SetPhantomChunk(5, 3); }, RdlList::Upload,
                    "Flash Map Verify Failed 5", 5},
        FailureCase{"MapNeverFills", [](auto& n) { n.SetLossRate(5, 1.0); }, RdlList::Upload,
                    "Failed Writing Sector 1/1, 5", 1},
        FailureCase{"SwapRefused",
                    [](auto& n) {
                      n.remote().SetHandler(0xCA, hostframe::CommandByte(2, 9), [](sim::RemoteCall& call) {
                        if (call.node.id == 5) return sim::SimReply::Status(0);
                        // The handler serves every node, so it has to carry out the swap for node
                        // 7 itself. Without the copy node 7 would keep its old software and could
                        // not end as Finished.
                        uint8_t* v = call.node.modem.versions;
                        std::copy(v + 6, v + 9, v);  // Update becomes Software
                        return sim::SimReply::Status(1);
                      });
                    },
                    RdlList::Swap, "Can't swap 5", 5}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(RdlAbort, EndsTheRunWithinOneWait) {
  // Real pauses, a quarter of their length: node 6 waits 500 ms after every chunk.
  RdlBench bench(kAnswerMs, 0.25);
  bench.Ready(Unicast());
  auto& e = bench.engine();
  // 5000 bytes are 79 chunks, so at 500 ms after each one the run would need more than 39 s for
  // node 6 alone if it were not aborted.
  ASSERT_EQ(e.SetImage(MakeImageBytes(5000)), firmware::ImageError::None);
  e.AddToList(RdlList::Device, 6);
  e.AddToList(RdlList::Device, 7);
  auto run = std::async(std::launch::async, [&] { e.RunStart(); });
  while (bench.network().Area(6).chunkWrites == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  e.Abort();
  // If this fails, the test still returns only when the run has ended, because the future of
  // std::async waits in its destructor.
  ASSERT_EQ(run.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(bench.recorder().Saw("Operation Canceled"));
  EXPECT_EQ(bench.network().Area(6).chunkWrites, 1u);
  // An aborted upload is filed like a failed one, so the node still counts as not completed.
  EXPECT_EQ(e.List(RdlList::Upload), std::vector<uint16_t>{6});
  EXPECT_EQ(bench.network().Area(7).erases, 0u) << "the next node does not start";
  EXPECT_EQ(bench.recorder().position_, 0);
}

TEST(RdlAbort, SkipGivesUpOneNodeAndAbortCancelsEverySwapAttempt) {
  RdlBench bench;
  bench.Ready(Unicast(RdlStage::Swap));
  auto& e = bench.engine();
  e.Skip();
  EXPECT_FALSE(e.SwapNode(5));
  EXPECT_TRUE(bench.recorder().Saw("5 was Swap Skiped"));
  // The skip is used up by the one node it was applied to.
  EXPECT_FALSE(e.SkipSet());
  e.Abort();
  EXPECT_FALSE(e.SwapNode(5));
  // Abort, unlike Skip, stays set: each of the five swap attempts meets it and reports the
  // cancellation.
  EXPECT_EQ(bench.recorder().Count("Swap was Canceled"), 5);
  EXPECT_EQ(bench.network().Area(5).swaps, 0u);
}

TEST(RdlLog, UnwritableLogIsReportedOnceAndTheRunGoesOn) {
  RdlBench bench;
  bench.Ready(Unicast(RdlStage::Swap));
  auto& e = bench.engine();
  // The directory "missing" is never created, so the log cannot be opened. The layers can be null
  // because the device list is empty and the run has no node to talk to.
  firmware::RemoteDownload blocked(nullptr, nullptr, nullptr, bench.recorder(), {},
                                   (bench.dir() / "missing" / "log.txt").string());
  blocked.RunStart();
  blocked.LogLine("a");
  blocked.LogLine("b");
  EXPECT_EQ(bench.recorder().log_failures_, 1);
  // The bench's own engine reports to the same recorder but logs to a writable path.
  e.AddToList(RdlList::Device, 5);
  e.RunStart();
  EXPECT_EQ(bench.recorder().LastColour(5), static_cast<int>(RdlColour::Finished));
}

// The disk fills after the log's first lines: the failed line is said once,
// the log stops with what it wrote whole, and the next run starts it anew.
TEST(RdlLog, ALogThatFailsMidRunIsSaidOnceAndStopsWithWhatItWroteWhole) {
  RdlBench bench;
  bench.Ready(Unicast(RdlStage::Swap));
  firmware::RemoteDownload e(nullptr, nullptr, nullptr, bench.recorder(), {}, bench.LogPath());
  e.RunStart();
  const std::string before = bench.Log();
  // rfind with position 0 matches only at the start, so this is a prefix test.
  ASSERT_EQ(before.rfind("Log Started \r\r\n", 0), 0u);
  {
    // The limit is the log's present size, so not one more byte fits. It holds until the end of
    // this block.
    const medrana_test::FileSizeLimit full(before.size());
    e.LogLine("a");
    e.LogLine("b");
  }
  e.LogLine("c");  // room again, but this run's log has stopped
  EXPECT_EQ(bench.recorder().log_failures_, 1);
  // Neither part of "a" nor the later "c" may have reached the file.
  EXPECT_EQ(bench.Log(), before);

  e.RunStart();
  e.LogLine("d");
  // The count is still the one from the first run: the new run opened its log and wrote to it
  // without a failure.
  EXPECT_EQ(bench.recorder().log_failures_, 1);
  EXPECT_NE(bench.Log().find("d \r\r\n"), std::string::npos);
}

TEST(RdlNodeLists, LoadSkipsDuplicatesAndStopsOutsideTheTree) {
  RdlBench bench;
  bench.Ready();
  auto& e = bench.engine();
  // An empty string means success. Blanks and line breaks both separate ids, the second 7 is
  // dropped, and the list keeps the order of the text, not that of the tree.
  EXPECT_EQ(e.LoadNodeList("5 7\n7 6"), "");
  EXPECT_EQ(e.List(RdlList::Device), (std::vector<uint16_t>{5, 7, 6}));
  e.ClearList(RdlList::Device);
  // Loading ends at 12: the 5 before it stays in the list and the 6 after it is never added.
  EXPECT_EQ(e.LoadNodeList("5 12 6"), "Node Number 12 is not in the tree");
  EXPECT_EQ(e.List(RdlList::Device), std::vector<uint16_t>{5});
  e.AddToList(RdlList::Erase, 6);
  e.AddToList(RdlList::Swap, 5);
  e.AddToList(RdlList::Swap, 5);
  // The erase list comes first, then the swap list, with two spaces after each id. The 5 appears
  // twice because AddToList, unlike LoadNodeList, keeps duplicates.
  EXPECT_EQ(e.NotCompletedListsText(), "6  5  5  ");
  EXPECT_TRUE(e.IsNotCompleted(5));
  EXPECT_FALSE(e.IsNotCompleted(7));
}

TEST(RdlStatusReport, OneLinePerNodeInTreeOrder) {
  RdlBench bench;
  bench.Ready(Unicast());
  bench.network().SetVersions(5, {1, 2, 3}, {1, 2, 4});
  // The result is false because 1.2.3 and 1.2.4 differ, yet the read still fills node 5's record,
  // which the report below needs.
  ASSERT_TRUE(bench.engine().ReadNodeVersion(5, true) == false);
  // Only node 5 was read, so the others show N/A, the attached modem included. The lines follow
  // the level order 1, 5, 7, 6.
  EXPECT_EQ(bench.engine().StatusReport(),
            "1\tA3A2A1A0\tN/A \tN/A \tN/A \tN/A \tN/A\n"
            "5\t44330005\t1.2.3 \t5.2.1 \t1.2.4 \t2.1.0 \tF \n"
            "7\t44330007\tN/A \tN/A \tN/A \tN/A \tN/A\n"
            "6\t44330006\tN/A \tN/A \tN/A \tN/A \tN/A\n");
}

}  // namespace
