// Debug counters and neighbour networks: the record view, the counters the
// indications count, Clear, and the windows' requests through the console.
#include <gtest/gtest.h>

#include "netlayer/console_fixture.h"

namespace netlayer_test {
namespace {

std::vector<std::string> Row(ui::ListView& list, int row) { return list.Row(row); }

TEST(NeighbourNetworksView, ZeroRecordShowsTenNumberedRows) {
  ui::GTestUi ui;
  DlgZVLNetworks window;
  ui.CreateModeless(window);
  window.ShowRecord(NndRecord{});
  auto& list = window.Get<ui::ListView>("list");
  ASSERT_EQ(list.ItemCount(), 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Row(list, i), (std::vector<std::string>{std::to_string(i + 1), "0", "0", "0"}));
  EXPECT_EQ(window.Text("netid"), "0");
  ui.DestroyModeless(window);
}

TEST(NeighbourNetworksView, SerialMostSignificantFirstAndEntriesInOrder) {
  ui::GTestUi ui;
  DlgZVLNetworks window;
  ui.CreateModeless(window);
  NndRecord r{};
  r[0] = 0xE9;
  r[1] = 0x03;  // net id 1001
  for (uint8_t i = 0; i < 16; ++i) r[2 + i] = static_cast<uint8_t>(i + 1);
  r[20 + 4 * 9] = 0x34;
  r[21 + 4 * 9] = 0x12;
  r[22 + 4 * 9] = 3;
  r[23 + 4 * 9] = 200;
  window.ShowRecord(r);
  EXPECT_EQ(window.Text("netid"), "1001");
  EXPECT_EQ(window.Text("bssn"), "100F0E0D0C0B0A090807060504030201");
  EXPECT_EQ(Row(window.Get<ui::ListView>("list"), 9), (std::vector<std::string>{"10", "4660", "3", "200"}));
  ui.DestroyModeless(window);
}

TEST(ZvlDebugCounters, CountIndicationsAndClearResetsTheConsoleCounters) {
  ConsoleFixture f;
  ASSERT_TRUE(f.Ok());
  f.Init();
  auto& m = f.modem();
  sim::PlayIndications(m, {{0, 5, 20, {2}}, {0, 5, 26, sim::ConnectedPayload(1, 1, 1)}, {0, 5, 27, {0}}, {0, 5, 27, {0}}});
  ASSERT_TRUE(f.RunUntil([&] { return f.console().Counter(ZvlCounter::kDisconnections) == 2; }));
  ASSERT_TRUE(f.console().UserClicks("debugcounters"));
  DlgZVLDebugCounters& w = f.console().DebugCounters();
  ASSERT_TRUE(w.Visible());
  EXPECT_EQ(w.Text("changestate"), "1");
  EXPECT_EQ(w.Text("connected"), "1");
  EXPECT_EQ(w.Text("disconnected"), "2");
  EXPECT_EQ(w.Text("errors"), "0");
  ASSERT_TRUE(w.UserClicks("clear"));
  EXPECT_EQ(w.Text("disconnected"), "0");
  EXPECT_EQ(f.console().Counter(ZvlCounter::kDisconnections), 0);
  // The next "Connected to Base" makes Connected 1 again.
  sim::SendManagementIndication(m, 5, 26, sim::ConnectedPayload(1, 1, 1));
  ASSERT_TRUE(f.RunUntil([&] { return f.console().Counter(ZvlCounter::kConnections) == 1; }));
  ASSERT_TRUE(w.UserClicks("refresh"));
  EXPECT_EQ(w.Text("connected"), "1");
  EXPECT_TRUE(f.RunUntil([&] { return w.Title() == "NMng Debug - NodeID: 1"; }));
}

TEST(ZvlDebugCounters, AutoRefreshGoesOnWhileHiddenAndStopsWhenUnchecked) {
  ConsoleFixture f;
  ASSERT_TRUE(f.Ok());
  f.Init();
  DlgZVLDebugCounters& w = f.console().DebugCounters();
  w.Show();
  ASSERT_TRUE(w.UserChecks("autorefresh", true));
  w.UserCloses();
  EXPECT_TRUE(w.AutoRefreshRunning());
  const auto start = std::chrono::steady_clock::now();
  w.Show();
  ASSERT_TRUE(w.UserChecks("autorefresh", false));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(DlgZVLDebugCounters::kAutoRefreshMs));
  EXPECT_FALSE(w.AutoRefreshRunning());
}

// The record the modem sends for its network: its own net id (1, and one
// above 255 whose bytes cannot pass for each other), the base serial and
// the neighbours it heard, every u16 least significant byte first. Showing
// the window reads it, and so does each Refresh; Clear makes the modem
// forget the neighbours. One read runs at a time (a Refresh while one runs
// is ignored), so each Refresh comes once the read before it has shown its
// record, and its own record is the next one shown.
TEST(ZvlNeighbourNetworks, ShowingTheWindowReadsTheModemsNetworkAndClearForgetsItsNeighbours) {
  ConsoleFixture f;
  ASSERT_TRUE(f.Ok());
  f.Init();
  {
    std::lock_guard guard(f.layer().mutex);
    f.layer().neighbours = {{2, 1, 12}, {0x1234, 3, 200}};
  }
  DlgZVLNetworks& w = f.console().Networks();
  auto& list = w.Get<ui::ListView>("list");
  const auto expectNeighbours = [&] {
    ASSERT_EQ(list.ItemCount(), 10);
    EXPECT_EQ(w.Text("bssn"), "1F1E1D1C1B1A19181716151413121110");
    EXPECT_EQ(Row(list, 0), (std::vector<std::string>{"1", "2", "1", "12"}));
    EXPECT_EQ(Row(list, 1), (std::vector<std::string>{"2", "4660", "3", "200"}));
    EXPECT_EQ(Row(list, 2), (std::vector<std::string>{"3", "0", "0", "0"}));
  };
  f.SetWord(2, 81, 1);
  ASSERT_EQ(w.Text("netid"), "");
  ASSERT_TRUE(f.console().UserClicks("neighbors"));
  ASSERT_TRUE(f.RunUntil([&] { return w.Text("netid") != ""; }));
  EXPECT_EQ(w.Text("netid"), "1") << "the read at showing";
  expectNeighbours();
  for (const uint16_t netId : {uint16_t{0x0102}, uint16_t{1}}) {
    SCOPED_TRACE(netId);
    f.SetWord(2, 81, netId);
    const std::string before = w.Text("netid");
    ASSERT_TRUE(w.UserClicks("refresh"));
    ASSERT_TRUE(f.RunUntil([&] { return w.Text("netid") != before; })) << "the Refresh showed nothing new";
    EXPECT_EQ(w.Text("netid"), std::to_string(netId));
    expectNeighbours();
  }
  ASSERT_TRUE(w.UserClicks("clear"));
  ASSERT_TRUE(f.RunUntil([&] {
    std::lock_guard guard(f.layer().mutex);
    return f.layer().nndClears == 1;
  }));
  const std::vector<std::string> first = Row(list, 0);
  ASSERT_TRUE(w.UserClicks("refresh"));
  ASSERT_TRUE(f.RunUntil([&] { return Row(list, 0) != first; })) << "the Refresh showed nothing new";
  EXPECT_EQ(Row(list, 0), (std::vector<std::string>{"1", "0", "0", "0"}));
  EXPECT_EQ(Row(list, 1), (std::vector<std::string>{"2", "0", "0", "0"}));
  EXPECT_EQ(w.Text("netid"), "1");
}

}  // namespace
}  // namespace netlayer_test
