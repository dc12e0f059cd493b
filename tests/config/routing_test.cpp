// Routing dialogs against the simulated modem's routing tables: refreshes,
// the buttons' commands and texts, the status store, the automatic refresh
// and closing while it runs.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cfg_sim_fixture.h"
#include "config/dlgrouting.h"
#include "link/hostframe.h"
#include "sim/sim_network.h"
#include "sim/sim_workbench.h"

namespace {

using Routes = std::vector<sim::SimNetwork::Route>;

// The list as "index:a:b[:age]" rows.
std::vector<std::string> Rows(ui::Form& f) {
  // Empty cells keep their colons, so a row that was never read is still recognisable: route {5,
  // 50} at index 0 gives "0:5:50", while an unread row 3 gives "3::".
  auto& list = f.Get<ui::ListView>("list");
  std::vector<std::string> rows;
  for (int r = 0; r < list.ItemCount(); ++r) {
    std::string row;
    for (std::size_t c = 0; c < list.Columns().size(); ++c) row += (c ? ":" : "") + list.ItemText(r, static_cast<int>(c));
    rows.push_back(row);
  }
  return rows;
}
// The status text ends its lines with "\r\n", the last one too. The trailing breaks are cut first,
// and what follows the last remaining break is returned: "a\r\nb\r\n" becomes "a\r\nb" and then
// "b". A single line comes back whole, and an empty text stays empty.
std::string LastStatus(ui::Form& f) {
  std::string s = f.Text("status");
  while (s.size() >= 2 && s.substr(s.size() - 2) == "\r\n") s.resize(s.size() - 2);
  const auto nl = s.rfind("\r\n");
  return nl == std::string::npos ? s : s.substr(nl + 2);
}

// Runs a routing dialog modally against the simulated modem. ScriptModal stores what the user does
// under the window's title, and DoModal then plays it, so the script is registered first and
// closes the window at its end. Seed and Table reach the modem's own tables under the network's
// mutex, and AwaitRefreshes ties the script to the dialog's worker.
class RoutingTest : public CfgSimFixture {
 protected:
  // Table 0 is table routing, with intermediate and final node; table 1 is source routing, with
  // station, parent and age.
  void Seed(uint8_t table, Routes routes) {
    std::lock_guard guard(network().mutex);
    network().routes[table] = std::move(routes);
  }
  // Returns a copy made under the lock, so the caller can look at it while the modem goes on
  // working.
  Routes Table(uint8_t table) {
    std::lock_guard guard(network().mutex);
    return network().routes[table];
  }
  // Waits (posted work running) until the dialog has done `n` refreshes.
  void AwaitRefreshes(RouteDlg& dlg, uint32_t n) {
    // The count runs from the opening of the dialog and includes the refresh made then, so the
    // first change made by a button is awaited as refresh 2.
    ASSERT_TRUE(RunUntil([&] { return dlg.Refreshes() >= n; })) << "refresh " << n << " never ended";
  }
  // For the tests that tick Auto Refresh; the others keep the default options.
  static RouteDlg::Options Fast() { return {20}; }
};

TEST_F(RoutingTest, EmptyTableShowsSizeZeroAndNoRows) {
  RepCfgDlg dlg(ui_);
  ui_.ScriptModal("Table Routing Configuration", [&](ui::Form& f) {
    AwaitRefreshes(dlg, 1);
    EXPECT_EQ(Rows(f), std::vector<std::string>{});
    EXPECT_EQ(LastStatus(f), "Route table size: 0");
    f.UserCloses();
  });
  // Closing by the close box ends the dialog with IDCANCEL.
  EXPECT_EQ(dlg.DoModal(hcmd()), ui::IDCANCEL);
}

TEST_F(RoutingTest, SourceTableShowsStationParentAgeAndClearsProgress) {
  Seed(1, {{10, 1, 3}, {11, 10, 0}, {12, 10, 7}});
  DlgSrcRout dlg(ui_);
  ui_.ScriptModal("Source Routing Configuration", [&](ui::Form& f) {
    AwaitRefreshes(dlg, 1);
    // The first column is the row's index, followed by station, parent and age. An age of 0 is
    // shown as a number, not left blank.
    EXPECT_EQ(Rows(f), (std::vector<std::string>{"0:10:1:3", "1:11:10:0", "2:12:10:7"}));
    EXPECT_EQ(LastStatus(f), "Table size: 3");
    // The progress text is in use only during a refresh and is empty again once it has ended.
    EXPECT_EQ(f.Text("progress"), "");
    f.UserCloses();
  });
  dlg.DoModal(hcmd());
}

TEST_F(RoutingTest, MissingEntryLeavesItAndTheRestWithTheirNumbersOnly) {
  Seed(0, {{5, 50}, {6, 60}, {7, 70}, {8, 80}, {9, 90}});
  // The fourth entry read (index 3) gets no answer: one command time-out.
  modem().SetFault({sim::FaultMode::NoReply, 4, hostframe::CommandByte(3, 3)});
  RefCfgDlg_User dlg(ui_);
  ui_.ScriptModal("Table Routing Entries", [&](ui::Form& f) {
    AwaitRefreshes(dlg, 1);
    // All five rows are there, as the table's size is known before its entries are read. Reading
    // ends at index 3, so row 4 stays blank too, although the modem would have answered for it.
    EXPECT_EQ(Rows(f), (std::vector<std::string>{"0:5:50", "1:6:60", "2:7:70", "3::", "4::"}));
    EXPECT_EQ(LastStatus(f), route::kReadNoResponse);
    f.UserCloses();
  });
  dlg.DoModal(hcmd());
}

// One variant of the dialog with the rows and the last status line it is expected to show after
// the modem refuses an entry.
struct RefusedReadCase {
  const char* name;
  const RouteVariant* variant;
  std::vector<std::string> rows;
  const char* lastStatus;
};
// GoogleTest finds this by its name and prints the case's name instead of the raw bytes of the
// struct.
void PrintTo(const RefusedReadCase& c, std::ostream* os) { *os << c.name; }

class RoutingRefusedReadTest : public RoutingTest, public ::testing::WithParamInterface<RefusedReadCase> {};

TEST_P(RoutingRefusedReadTest, StopsAtTheRefusedEntry) {
  const RefusedReadCase& c = GetParam();
  Seed(c.variant->table, {{5, 50}, {6, 60}, {7, 70}});
  // Replaces the modem's answer to the read-entry command. The request carries the table and then
  // the index; index 1 is refused and the others are answered from the seeded routes.
  modem().SetHandler(hostframe::CommandByte(3, 3), [this](sim::SimCall& call) {
    const auto p = call.request.payload;
    if (p[1] == 1) return sim::SimReply::Status(0);
    // The dialog's refresh and the test body may touch the routes at the same time, so the handler
    // takes the same mutex as Seed.
    std::lock_guard guard(network().mutex);
    const auto& r = network().routes[p[0]][p[1]];
    // Node ids go out as two bytes, low byte first, with the high byte fixed at 0, so the seeded
    // ids have to stay below 256. Entry {5, 50} of table 0 becomes 0, 5, 0, 50, 0.
    sim::SimReply reply{true, 1, {p[0], static_cast<uint8_t>(r.first), 0, static_cast<uint8_t>(r.second), 0}};
    // Source routing entries have one byte more, the age.
    if (p[0] == 1) reply.data.push_back(r.age);
    return reply;
  });
  RouteDlg dlg(ui_, *c.variant, {});
  ui_.ScriptModal(c.variant->title, [&](ui::Form& f) {
    AwaitRefreshes(dlg, 1);
    EXPECT_EQ(Rows(f), c.rows);
    EXPECT_EQ(LastStatus(f), c.lastStatus);
    f.UserCloses();
  });
  dlg.DoModal(hcmd());
}

// The same refusal ends in two ways: the table-routing variant reports it, while the
// source-routing one keeps the table size as its last line. In both, the rows from index 1 on stay
// blank; the source list has a fourth column and so one more colon.
const RefusedReadCase kRefusedReads[] = {
    {"TableRoutingSaysFailure", &route::kTableEdit, {"0:5:50", "1::", "2::"}, "[Read Entry] Failure"},
    {"SourceRoutingSaysNothing", &route::kSourceUser, {"0:5:50:0", "1:::", "2:::"}, "Table size: 3"},
};
INSTANTIATE_TEST_SUITE_P(Variants, RoutingRefusedReadTest, ::testing::ValuesIn(kRefusedReads));

TEST_F(RoutingTest, TableButtonsSendTheirCommandsAndReportEachResult) {
  Seed(0, {{5, 50}});
  RepCfgDlg dlg(ui_);
  ui_.ScriptModal("Table Routing Configuration", [&](ui::Form& f) {
    AwaitRefreshes(dlg, 1);
    // The baseline for showing that a refused Add sends nothing.
    const uint32_t requests = modem().RequestCount();
    f.UserTypes("interm", "7");
    f.UserTypes("final", "0");
    f.UserClicks("addchange");
    // Checked without waiting, because the refusal comes from the dialog itself during the click.
    EXPECT_EQ(LastStatus(f), route::kWriteError);
    EXPECT_EQ(modem().RequestCount(), requests) << "a final node 0 is sent";

    // Only the final node is typed again: the refused Add left the 7 in the other field, so this
    // sends 7 and 70.
    f.UserTypes("final", "70");
    f.UserClicks("addchange");
    AwaitRefreshes(dlg, 2);
    EXPECT_EQ(Rows(f), (std::vector<std::string>{"0:5:50", "1:7:70"}));
    // A successful Add empties both fields, unlike the refused one above and the failed Remove
    // below.
    EXPECT_EQ(f.Text("interm"), "");
    EXPECT_EQ(f.Text("final"), "");

    f.UserTypes("final", "99");
    f.UserClicks("remove");
    // A Remove that finds nothing is awaited by its status line, since there is no changed list to
    // wait for.
    ASSERT_TRUE(RunUntil([&] { return LastStatus(f) == route::kNotFound; })) << f.Text("status");
    EXPECT_EQ(f.Text("final"), "99") << "the edits keep their text";

    f.UserTypes("final", "50");
    f.UserClicks("remove");
    AwaitRefreshes(dlg, 3);
    // Removal goes by the final node. The remaining route moves up and now has index 0.
    EXPECT_EQ(Rows(f), (std::vector<std::string>{"0:7:70"}));

    f.UserClicks("save");
    // Saving leaves the list as it is, so this too is awaited by the status line and not by a
    // refresh.
    ASSERT_TRUE(RunUntil([&] { return LastStatus(f) == route::kSaved; })) << f.Text("status");
    f.UserClicks("removeall");
    AwaitRefreshes(dlg, 4);
    EXPECT_EQ(Rows(f), std::vector<std::string>{});
    f.UserCloses();
  });
  dlg.DoModal(hcmd());
  // Looks at the modem's own table, not at the list in the window.
  EXPECT_TRUE(Table(0).empty());
  // Taken only after the call to Table above, which locks the same mutex itself.
  std::lock_guard guard(network().mutex);
  EXPECT_EQ(network().savedRoutes[0], 1u);
}

// Node ids typed for Add/Change and Remove: 1..65535. Anything else is
// refused in the status line and nothing is sent; the ends are sent.
TEST_F(RoutingTest, TypedNodeIdsOutsideTheirRangeSendNothing) {
  struct Typed {
    const char* name;
    const char* interm;
    const char* final;
    const char* button;
    const char* status;  // null: sent
  };
  // The cases below keep pointers into this string, so it has to outlive them.
  const std::string range = "Please Enter Number between 1 and 65535";
  const Typed cases[] = {
      {"AddFinalEmpty", "7", "", "addchange", route::kWriteError},
      {"AddFinalPastTop", "7", "65536", "addchange", route::kWriteError},
      {"AddIntermLetters", "7x", "70", "addchange", route::kWriteError},
      {"AddEnds", "1", "65535", "addchange", nullptr},
      {"RemoveEmpty", "", "", "remove", range.c_str()},
      {"RemoveZero", "", "0", "remove", range.c_str()},
      {"RemovePastTop", "", "65536", "remove", range.c_str()},
      {"RemoveLetters", "", "x", "remove", range.c_str()},
      {"RemoveTop", "", "65535", "remove", nullptr},
  };
  RepCfgDlg dlg(ui_);
  ui_.ScriptModal("Table Routing Configuration", [&](ui::Form& f) {
    AwaitRefreshes(dlg, 1);
    // The cases share one dialog and depend on their order: AddEnds creates route 1 to 65535 and
    // brings refresh 2, and RemoveTop later takes that same route away and brings refresh 3. A new
    // case that is sent would shift these counts.
    for (const Typed& c : cases) {
      SCOPED_TRACE(c.name);
      // Counted anew for each case, because the cases that are sent raise the total.
      const uint32_t requests = modem().RequestCount();
      f.UserTypes("interm", c.interm);
      f.UserTypes("final", c.final);
      f.UserClicks(c.button);
      if (c.status != nullptr) {
        EXPECT_EQ(LastStatus(f), c.status);
        EXPECT_EQ(modem().RequestCount(), requests) << "a refused id was sent";
      } else if (std::string(c.button) == "addchange") {
        AwaitRefreshes(dlg, 2);  // added: the list is read again
        EXPECT_EQ(Rows(f), (std::vector<std::string>{"0:1:65535"}));
      } else {
        AwaitRefreshes(dlg, 3);  // the entry added above is removed
        EXPECT_EQ(Rows(f), std::vector<std::string>{});
      }
    }
    f.UserCloses();
  });
  dlg.DoModal(hcmd());
}

TEST_F(RoutingTest, SourceButtonsKeyEntriesByStation) {
  DlgSrcRout dlg(ui_);
  ui_.ScriptModal("Source Routing Configuration", [&](ui::Form& f) {
    AwaitRefreshes(dlg, 1);
    f.UserTypes("station", "12");
    f.UserTypes("parent", "0");
    f.UserClicks("addchange");
    EXPECT_EQ(LastStatus(f), route::kWriteError);
    // The station typed before the refusal is still in its field, so only the parent is replaced.
    f.UserTypes("parent", "3");
    f.UserClicks("addchange");
    AwaitRefreshes(dlg, 2);
    // Both fields are typed again here, because the Add before this one succeeded.
    f.UserTypes("station", "12");
    f.UserTypes("parent", "4");
    f.UserClicks("addchange");  // changes the station's parent
    AwaitRefreshes(dlg, 3);
    // Still one row: the second Add for station 12 replaced parent 3 by 4 instead of adding an
    // entry.
    EXPECT_EQ(Rows(f), (std::vector<std::string>{"0:12:4:0"}));
    f.UserTypes("station", "12");
    // Remove needs the station alone; the parent is not typed.
    f.UserClicks("remove");
    AwaitRefreshes(dlg, 4);
    EXPECT_EQ(LastStatus(f), "Table size: 0");
    f.UserCloses();
  });
  dlg.DoModal(hcmd());
}

TEST_F(RoutingTest, RefusedEraseAndSaveSayWhatFailed) {
  // Both commands are answered with a refusal, while reading still works, so the dialog can finish
  // its first refresh.
  for (uint8_t op : {6, 7}) {
    modem().SetHandler(hostframe::CommandByte(3, op), [](sim::SimCall&) { return sim::SimReply::Status(0); });
  }
  DlgSrcRout dlg(ui_);
  ui_.ScriptModal("Source Routing Configuration", [&](ui::Form& f) {
    AwaitRefreshes(dlg, 1);
    f.UserClicks("removeall");
    // A refused erase is awaited by its status text. Save follows only then, so the two messages
    // cannot be mixed up.
    ASSERT_TRUE(RunUntil([&] { return LastStatus(f) == route::kEraseError; }));
    f.UserClicks("save");
    ASSERT_TRUE(RunUntil([&] { return LastStatus(f) == route::kSaveError; }));
    f.UserCloses();
  });
  dlg.DoModal(hcmd());
}

TEST_F(RoutingTest, StatusShowsTheLastFourLinesOldestFirst) {
  RepCfgDlg dlg(ui_);
  ui_.ScriptModal("Table Routing Configuration", [&](ui::Form& f) {
    AwaitRefreshes(dlg, 1);  // "Route table size: 0"
    // With the size line from the first refresh this makes five lines, one more than the status
    // keeps, so that first line drops out and four errors remain.
    for (int i = 0; i < 4; ++i) {
      f.UserTypes("final", std::to_string(i));
      f.UserClicks("addchange");  // interm empty: refused at once
    }
    f.UserTypes("interm", "1");
    f.UserTypes("final", "2");
    f.UserClicks("addchange");
    AwaitRefreshes(dlg, 2);
    // The Add brings two more lines, its result and the new size, which push out two of the four
    // errors. The text ends with a line break, which LastStatus has to strip.
    EXPECT_EQ(f.Text("status"), std::string(route::kWriteError) + "\r\n" + route::kWriteError + "\r\n" +
                                    route::kAdded + "\r\n" + "Route table size: 1\r\n");
    f.UserCloses();
  });
  dlg.DoModal(hcmd());
}

TEST_F(RoutingTest, TwoQuickReadsGiveOneList) {
  Seed(0, {{1, 10}, {2, 20}, {3, 30}, {4, 40}});
  RepCfgDlg dlg(ui_);
  ui_.ScriptModal("Table Routing Configuration", [&](ui::Form& f) {
    AwaitRefreshes(dlg, 1);
    f.UserClicks("read");
    f.UserClicks("read");
    // The test does not count on a refresh for each click. It waits for quiet instead: at least
    // one more refresh, nothing left in the posted queue, and no new request reaching the modem
    // within 50 ms.
    ASSERT_TRUE(RunUntil([&] {
      return dlg.Refreshes() >= 2 && ui_.PendingPosted() == 0 && !modem().WaitForRequests(modem().RequestCount() + 1, 50);
    }));
    // Two overlapping reads that both added their rows would show entries twice; the list has to
    // hold the four routes once, in order.
    EXPECT_EQ(Rows(f), (std::vector<std::string>{"0:1:10", "1:2:20", "2:3:30", "3:4:40"}));
    f.UserCloses();
  });
  dlg.DoModal(hcmd());
}

TEST_F(RoutingTest, AutoRefreshRunsWhileTickedAndBlocksTheCloseBox) {
  Seed(0, {{1, 10}});
  RepCfgDlg dlg(ui_, Fast());
  // Announced before the script runs: it is the error shown when the window is closed with Auto
  // Refresh ticked.
  ui_.ExpectMessageBox({route::kClearAutoRefresh, ui::IDOK, "Error", ui::MsgIcon::Error});
  ui_.ScriptModal("Table Routing Configuration", [&](ui::Form& f) {
    AwaitRefreshes(dlg, 1);
    f.UserChecks("auto", true);
    AwaitRefreshes(dlg, 3);  // two refreshes nobody asked for
    f.UserCloses();
    // The first close is refused and the dialog stays open; the second one, after the box is
    // cleared, ends it.
    EXPECT_FALSE(f.Ended()) << "closed with Auto Refresh ticked";
    f.UserChecks("auto", false);
    f.UserCloses();
  });
  EXPECT_EQ(dlg.DoModal(hcmd()), ui::IDCANCEL);
}

struct CloseCase {
  const char* name;
  const RouteVariant* variant;
};
void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class RoutingCloseTest : public RoutingTest, public ::testing::WithParamInterface<CloseCase> {};

// Closes the dialog while its worker is in the middle of reading a table, and then checks that the
// worker has stopped and that the closing was quick.
TEST_P(RoutingCloseTest, ClosingDuringAnAutomaticRefreshJoinsTheWorker) {
  std::vector<sim::SimNetwork::Route> many;
  // Forty routes, from {1, 101} to {40, 140}, make a refresh long enough to be interrupted
  // partway.
  for (uint16_t i = 1; i <= 40; ++i) many.push_back({i, static_cast<uint16_t>(100 + i), 0});
  Seed(GetParam().variant->table, many);
  RouteDlg dlg(ui_, *GetParam().variant, Fast());
  std::chrono::steady_clock::duration closing{};
  ui_.ScriptModal(GetParam().variant->title, [&](ui::Form& f) {
    AwaitRefreshes(dlg, 1);
    f.UserChecks("auto", true);
    const uint32_t seen = modem().RequestCount();
    // Three further requests show that an automatic refresh has begun. With forty entries to read
    // it is still far from its end when the window closes.
    ASSERT_TRUE(modem().WaitForRequests(seen + 3, 5000)) << "no automatic refresh";
    const auto start = std::chrono::steady_clock::now();
    // Some variants refuse to close while the box is ticked and have to be unticked first; the
    // others are closed with it still ticked. Either way the time is measured from before this
    // step.
    if (GetParam().variant->refuseCloseWhileAuto) f.UserChecks("auto", false);
    f.UserCloses();
    closing = std::chrono::steady_clock::now() - start;
  });
  dlg.DoModal(hcmd());
  // The request that was on its way when the worker stopped may reach the
  // simulated modem after the join; a worker still running would send dozens
  // more in the pause.
  const uint32_t after = modem().RequestCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_LE(modem().RequestCount(), after + 1) << "the worker still sends after closing";
  // A close that sat out a whole refresh interval before the worker ended would fail here.
  EXPECT_LT(closing, std::chrono::milliseconds(route::kAutoRefreshMs));
  ui_.DrainPosted();  // posts of the closed dialog are dropped
}

// All four windows are covered, as they differ in their table and in whether they refuse to close
// during Auto Refresh.
const CloseCase kCloseCases[] = {{"TableUser", &route::kTableUser}, {"TableEdit", &route::kTableEdit},
                                 {"SourceEdit", &route::kSourceEdit}, {"SourceUser", &route::kSourceUser}};
INSTANTIATE_TEST_SUITE_P(Variants, RoutingCloseTest, ::testing::ValuesIn(kCloseCases));

// One text and the node id expected from it, with 0 standing for no id.
struct NodeTextCase {
  const char* name;
  const char* text;
  uint16_t node;
};
void PrintTo(const NodeTextCase& c, std::ostream* os) { *os << c.name; }
class NodeTextTest : public ::testing::TestWithParam<NodeTextCase> {};
TEST_P(NodeTextTest, ReadsANodeIdOrNone) {
  // A missing result is compared as 0, which is no valid node id, so one number covers both
  // outcomes.
  EXPECT_EQ(route::NodeFromText(GetParam().text, nullptr).value_or(0), GetParam().node);
}
// 65535 is the highest id accepted; 65536 no longer fits in 16 bits and gives none.
const NodeTextCase kNodeTexts[] = {{"Plain", "12", 12},         {"Empty", "", 0},        {"Zero", "0", 0},
                                   {"Top", "65535", 65535},     {"Beyond16Bits", "65536", 0},
                                   {"NotDigits", "x", 0}};
INSTANTIATE_TEST_SUITE_P(Route, NodeTextTest, ::testing::ValuesIn(kNodeTexts));

// ---- Against the simulated modem of `medrana --simulated`: its source-routing
// table is the node table of its network, so what Src Route adds, changes,
// removes or erases is what the table's size and its entries say afterwards,
// and table routing keeps its own.

class RoutingWorkbench : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(link_.Ok()) << link_.Error();
    hcmd_ = std::make_unique<HCmd>(&link_.port(), nullptr, &generation_);
  }
  // HCmd works on the port of link_, so it is released before the members are destroyed.
  void TearDown() override { hcmd_.reset(); }

  bool RunUntil(const std::function<bool()>& done) { return medrana_test::RunUntilSettled(ui_, done, 20000); }
  void AwaitRefreshes(RouteDlg& dlg, uint32_t n) {
    ASSERT_TRUE(RunUntil([&] { return dlg.Refreshes() >= n; })) << "refresh " << n << " never ended";
  }
  // The node table as the simulated network itself holds it, in pairs of node and parent, to
  // compare with what the dialog lists.
  std::vector<std::pair<uint16_t, uint16_t>> Tree() { return bench_.DownloadNetwork().TableEntries(); }

  // Declared before link_, whose initializer takes the modem from it; members are initialized in
  // this order.
  sim::SimWorkbench bench_{{sim::Generation::Mirot, 0, 400}};
  SimLink link_{bench_.Modem()};
  // Matches the Mirot generation given to bench_.
  uint8_t generation_ = 1;
  std::unique_ptr<HCmd> hcmd_;
  ui::GTestUi ui_;
};

TEST_F(RoutingWorkbench, SourceRoutesChangeTheTableTheSizeCountsAndTheNetworkReads) {
  DlgSrcRout dlg(ui_);
  ui_.ScriptModal("Source Routing Configuration", [&](ui::Form& f) {
    AwaitRefreshes(dlg, 1);
    EXPECT_EQ(Rows(f), (std::vector<std::string>{"0:1:0:1", "1:2:1:1", "2:3:1:1"}));  // the modem, its peers
    EXPECT_EQ(LastStatus(f), "Table size: 3");
    f.UserTypes("station", "9");
    f.UserTypes("parent", "2");
    f.UserClicks("addchange");
    AwaitRefreshes(dlg, 2);
    // The added station comes last, with age 0, and the three entries that were there keep their
    // indexes.
    EXPECT_EQ(Rows(f), (std::vector<std::string>{"0:1:0:1", "1:2:1:1", "2:3:1:1", "3:9:2:0"}));
    EXPECT_EQ(LastStatus(f), "Table size: 4");
    f.UserTypes("station", "9");
    f.UserTypes("parent", "3");
    f.UserClicks("addchange");  // the station's entry changes; the table does not grow
    AwaitRefreshes(dlg, 3);
    EXPECT_EQ(Rows(f), (std::vector<std::string>{"0:1:0:1", "1:2:1:1", "2:3:1:1", "3:9:3:0"}));
    // The network's own table has followed the dialog: node 9 is now under 3, not 2.
    EXPECT_EQ(Tree(), (std::vector<std::pair<uint16_t, uint16_t>>{{1, 0}, {2, 1}, {3, 1}, {9, 3}}));
    f.UserTypes("station", "2");
    f.UserClicks("remove");
    AwaitRefreshes(dlg, 4);
    // With node 2 gone the later entries move up, node 3 from index 2 to 1 and node 9 from 3 to 2.
    EXPECT_EQ(Rows(f), (std::vector<std::string>{"0:1:0:1", "1:3:1:1", "2:9:3:0"}));
    EXPECT_EQ(LastStatus(f), "Table size: 3");
    f.UserCloses();
  });
  dlg.DoModal(hcmd_.get());
  // The changes are still in the network's table after the dialog has closed.
  EXPECT_EQ(Tree(), (std::vector<std::pair<uint16_t, uint16_t>>{{1, 0}, {3, 1}, {9, 3}}));

  // Table routing is a table of its own.
  RepCfgDlg table(ui_);
  ui_.ScriptModal("Table Routing Configuration", [&](ui::Form& f) {
    AwaitRefreshes(table, 1);
    // The source table has three entries by now, so a size of 2 shows that this window counts a
    // different table.
    EXPECT_EQ(LastStatus(f), "Route table size: 2");
    f.UserCloses();
  });
  table.DoModal(hcmd_.get());
}

}  // namespace
