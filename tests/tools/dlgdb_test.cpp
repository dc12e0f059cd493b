// The debug monitor against the simulated modem: local and remote counter
// scans, clearing, the host counters and the numbered log.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "link/hdebug.h"
#include "link/hostframe.h"
#include "tools/dlgdb.h"
#include "support/run_until.h"
#include "support/typed_attacks.h"
#include "tools/support_monitor_rig.h"
#include "ui/testui_gtest.h"

namespace {

using Lines = std::vector<std::string>;

// Table numbers, the same for the local modem and the remote node.
constexpr uint8_t kRam = 11;
constexpr uint8_t kNv = 10;
// The tests type this id as "7" and expect it back as "ID:7", so the three must change together.
constexpr uint16_t kNode = 7;

// Values(100, 3) gives 100, 101, 102. The cast wraps past 65535 to 0.
std::vector<uint16_t> Values(uint16_t first, std::size_t count) {
  std::vector<uint16_t> v;
  for (std::size_t i = 0; i < count; ++i) v.push_back(static_cast<uint16_t>(first + i));
  return v;
}

// A click starts a job on a worker, whose lines and button changes come back to the window as
// posted work. Tests therefore set up the simulated counters, click, and compare through Shown,
// which waits for the job to end first.
class DebugMonitor : public ::testing::Test {
 protected:
  // The argument sets how long remote requests wait for an answer; SilentRemote shortens it so
  // that its timeouts pass quickly.
  explicit DebugMonitor(uint32_t remoteMs = 5000) : rig_(remoteMs) {
    rig_.network->AddNode(kNode, {0x70, 0x07});
    ui_.CreateModeless(window_);
    window_.SetHostCounters(&host_);
    window_.SetCommandChannels(rig_.hcmd.get(), rig_.remote.get());
  }
  ~DebugMonitor() override {
    // The job uses the window and the rig, so it has to end before either is taken down.
    WaitIdle();
    ui_.DestroyModeless(window_);
  }
  // Runs the posted work until the worker's job has ended and its buttons are back.
  void WaitIdle() { EXPECT_TRUE(medrana_test::RunUntilSettled(ui_, [&] { return !window_.Busy(); }, 20000)); }

  // The log box's lines once the worker is done and the posts have run.
  Lines Shown() {
    // Waiting first makes the text final; reading earlier could miss lines that are still on their
    // way.
    WaitIdle();
    Lines lines;
    std::istringstream in(window_.Text("log"));
    for (std::string line; std::getline(in, line);) {
      // Lines are split at "\n", so the "\r" before it is cut off here. Blank lines are dropped,
      // which makes an empty log an empty list.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) lines.push_back(line);
    }
    return lines;
  }
  // Takes text rather than numbers so that tests can type wrong input. All three fields are set on
  // each call, leaving nothing from an earlier case.
  void Remote(const std::string& node, const std::string& ram, const std::string& nv) {
    window_.UserChecks("remote", true);
    window_.UserTypes("node", node);
    window_.UserTypes("ramcount", ram);
    window_.UserTypes("nvcount", nv);
  }
  // Word i goes to index i, starting at 0; entries past the end of the list are not touched.
  void SetNodeWords(uint8_t table, const std::vector<uint16_t>& words) {
    rig_.network->WithNode(kNode, [&](sim::RemoteNodeState& s) {
      for (std::size_t i = 0; i < words.size(); ++i) s.modem.tables.Set(table, static_cast<uint16_t>(i), words[i]);
    });
  }

  ui::GTestUi ui_;
  MonitorRig rig_;
  HDebug host_{3};
  // Declared last, so it is destroyed before the counters, the channels and the backend it refers
  // to.
  DlgDb window_{ui_};
};

TEST_F(DebugMonitor, LocalScanListsTwelveRamAndThreeNvCounters) {
  // The scan is not told how many counters there are. It reads on until index 12 keeps failing,
  // and takes that as the end of the table.
  rig_.counters->SetCounters(kRam, Values(100, 12));
  rig_.counters->SetCounters(kNv, Values(7, 3));
  ASSERT_TRUE(window_.UserClicks("read"));
  // Both buttons are off from the click until the job's posts have run, so no second job can start
  // on the same channel meanwhile.
  EXPECT_FALSE(window_.Ctl("read").Enabled());
  EXPECT_FALSE(window_.Ctl("clearcounters").Enabled());

  Lines expected;
  for (int i = 0; i < 12; ++i) {
    // The line number is i + 1 and reaches two digits one step before the index does: i = 9 gives
    // "0010 RamCnt[09]".
    expected.push_back((i < 9 ? "000" : "00") + std::to_string(i + 1) + " RamCnt[" + (i < 10 ? "0" : "") +
                       std::to_string(i) + "] = " + std::to_string(100 + i));
  }
  expected.insert(expected.end(), {"0013 end - RAM", "0014 NVCnt[00] = 7", "0015 NVCnt[01] = 8", "0016 NVCnt[02] = 9",
                                   "0017 end - NV"});
  EXPECT_EQ(Shown(), expected);
  EXPECT_TRUE(window_.Ctl("read").Enabled());
  EXPECT_TRUE(window_.Ctl("clearcounters").Enabled());
  // The end of each table: six failed reads of five tries each.
  EXPECT_EQ(rig_.counters->ReadsOf(kRam, 12), 30u);
  EXPECT_EQ(rig_.counters->ReadsOf(kNv, 3), 30u);
}

// One failed read uses up five requests, and a table has five failures to spare. 15 refusals make
// three failed reads and request 16 brings the value; 25 make five, and request 26 still succeeds;
// 30 make the sixth failure, which ends the table after indexes 0 and 1.
struct FailureCase {
  const char* name;
  uint32_t refusedRequests;  // at RAM index 2; five requests make one failed read
  std::size_t ramLines;
  uint32_t readsOfIndexTwo;
};

// GoogleTest finds this by argument type and prints the case's name in failure messages instead of
// its raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class LocalScanFailures : public DebugMonitor, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(LocalScanFailures, FailedReadsAreRetriedUntilTheSparesRunOut) {
  rig_.counters->SetCounters(kRam, Values(50, 5));
  rig_.counters->SetCounters(kNv, Values(1, 1));
  // Just index 2 is refused, and only for the first so many requests, so retries there can succeed
  // later on.
  rig_.counters->RefuseReads(kRam, 2, GetParam().refusedRequests);
  ASSERT_TRUE(window_.UserClicks("read"));
  const Lines lines = Shown();
  std::size_t ram = 0;
  // Adds 1 for each line that holds the text, since the comparison gives true or false.
  for (const std::string& line : lines) ram += line.find("RamCnt[") != std::string::npos;
  EXPECT_EQ(ram, GetParam().ramLines);
  EXPECT_EQ(rig_.counters->ReadsOf(kRam, 2), GetParam().readsOfIndexTwo);
  // With 30 refusals the table stops before index 2 and there is no such line to check.
  if (ram > 2) {  // printed once, in its place
    EXPECT_EQ(lines[2], "0003 RamCnt[02] = 52");
  }
  // Guards the indexes below: with fewer than three lines, size() - 3 would wrap round to a huge
  // number.
  ASSERT_GE(lines.size(), 3u);
  // substr(5) drops the four-digit number and the space, as the numbers differ from case to case.
  // The NV table is still read in full after the RAM table used up its failures.
  EXPECT_EQ(lines[lines.size() - 3].substr(5), "end - RAM");
  EXPECT_EQ(lines[lines.size() - 2].substr(5), "NVCnt[00] = 1");
  EXPECT_EQ(lines.back().substr(5), "end - NV");
}

// The last argument turns each case's name into the test's name, so names must be unique and hold
// no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Reads, LocalScanFailures,
                         ::testing::Values(FailureCase{"ThreeFailedReadsThenTheValue", 15, 5, 16},
                                           FailureCase{"FiveFailedReadsThenTheValue", 25, 5, 26},
                                           FailureCase{"SixFailedReadsEndTheTable", 30, 2, 30}),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST_F(DebugMonitor, RemoteScanOfNodeSevenPrintsFourRamAndTwoNvCounters) {
  // One more word is stored in each table than is asked for, so 14 and 22 must not appear. A
  // remote scan is bounded by the typed counts and, unlike the local one, prints no end line after
  // NV.
  SetNodeWords(kRam, {10, 11, 12, 13, 14});
  SetNodeWords(kNv, {20, 21, 22});
  Remote("7", "4", "2");
  ASSERT_TRUE(window_.UserClicks("read"));
  EXPECT_EQ(Shown(), (Lines{"0001 ID:7 KavelRamCnt[00] = 10", "0002 ID:7 KavelRamCnt[01] = 11",
                            "0003 ID:7 KavelRamCnt[02] = 12", "0004 ID:7 KavelRamCnt[03] = 13", "0005 end - RAM",
                            "0006 ID:7 KavelNVCnt[00] = 20", "0007 ID:7 KavelNVCnt[01] = 21"}));
}

// A reply with fewer data bytes than its read asked for is a failed read:
// none of it reaches the log. Locally the scan reads that counter again (a
// spare failure); remotely the table ends in "error".
struct ShortCase {
  const char* name;
  // Run on the rig after the tables are filled and before the click, to put the case's fault in
  // place.
  std::function<void(MonitorRig&)> arrange;
  const char* remoteRamCount;  // nullptr: a local scan
  Lines shown;
};

void PrintTo(const ShortCase& c, std::ostream* os) { *os << c.name; }

class ShortReplies : public DebugMonitor, public ::testing::WithParamInterface<ShortCase> {};

TEST_P(ShortReplies, AreFailedReadsAndNoneOfTheirBytesIsShown) {
  rig_.counters->SetCounters(kRam, Values(100, 3));
  rig_.counters->SetCounters(kNv, Values(7, 1));
  SetNodeWords(kRam, Values(300, 32));
  SetNodeWords(kNv, {9});
  // Comes after the tables are set, so a case can rely on their sizes: 3 RAM and 1 NV counters
  // locally, 32 and 1 on the node.
  GetParam().arrange(rig_);
  if (GetParam().remoteRamCount != nullptr) Remote("7", GetParam().remoteRamCount, "1");
  ASSERT_TRUE(window_.UserClicks("read"));
  EXPECT_EQ(Shown(), GetParam().shown);
  EXPECT_TRUE(window_.Ctl("read").Enabled());
}

// The fault cases name this command byte, tying their faults to the requests that read counters.
const uint8_t kGetParam = hostframe::CommandByte(2, 2);

// When every local reply is cut, index 0 fails until the spares run out and both tables look
// empty. When a single one is cut, the retry fills the gap and the log is complete. Remotely there
// is no such retry: one "error" line ends the scan, with no NV lines after it.
INSTANTIATE_TEST_SUITE_P(
    Reads, ShortReplies,
    ::testing::Values(
        ShortCase{"LocalEveryReadOneByte",
                  [](MonitorRig& r) { r.link.modem().SetFault({sim::FaultMode::ShortReply, 0, kGetParam, 0, 1}); },
                  nullptr, Lines{"0001 end - RAM", "0002 end - NV"}},
        ShortCase{"LocalSecondReadWithoutData",
                  [](MonitorRig& r) { r.link.modem().SetFault({sim::FaultMode::ShortReply, 2, kGetParam, 0, 0}); },
                  nullptr,
                  Lines{"0001 RamCnt[00] = 100", "0002 RamCnt[01] = 101", "0003 RamCnt[02] = 102", "0004 end - RAM",
                        "0005 NVCnt[00] = 7", "0006 end - NV"}},
        ShortCase{"RemoteAnswerCutToThreeBytes",
                  [](MonitorRig& r) {
                    // Four 16-bit counters cannot fit into three bytes, so the answer must be
                    // refused whole, not shown in part.
                    r.network->WithNode(kNode, [](sim::RemoteNodeState& s) {
                      s.fault = sim::RemoteFault::ShortReply;
                      s.faultCommand = kGetParam;
                      s.shortKeep = 3;
                    });
                  },
                  "4", Lines{"0001 error"}},
        // The node's table holds 32 counters; 40 are asked for.
        ShortCase{"RemoteNodeHoldsFewerCountersThanAsked", [](MonitorRig&) {}, "40", Lines{"0001 error"}}),
    [](const auto& tested) { return std::string(tested.param.name); });

// The adapter pulled during a local scan: the reads fail for want of a port,
// which is said, never taken for the end of the table.
TEST_F(DebugMonitor, LocalScanWithThePortPulledSaysSoInsteadOfATableEnd) {
  rig_.counters->SetCounters(kRam, Values(100, 5));
  // Two reads are answered and the port is gone from the third on. The scan stops there: no "end -
  // RAM" and no NV table follow.
  rig_.link.modem().SetFault({sim::FaultMode::RemovedDevice, 3, kGetParam});
  ASSERT_TRUE(window_.UserClicks("read"));
  EXPECT_EQ(Shown(), (Lines{"0001 RamCnt[00] = 100", "0002 RamCnt[01] = 101", "0003 error - not connected"}));
  rig_.link.modem().PlugBack();
}

// The fields as a user would type them; in each case one of them is wrong and the other two are
// valid.
struct WrongInput {
  const char* name;
  const char* node;
  const char* ram;
  const char* nv;
};

void PrintTo(const WrongInput& c, std::ostream* os) { *os << c.name; }

class RemoteInputs : public DebugMonitor, public ::testing::WithParamInterface<WrongInput> {};

TEST_P(RemoteInputs, AreRefusedWithTheBoxAndNothingIsSent) {
  Remote(GetParam().node, GetParam().ram, GetParam().nv);
  // Announced before the click, because the click is what brings up the box.
  ui_.ExpectMessageBox({"Erorr", ui::IDOK, "Wrong Parameters", ui::MsgIcon::Error});
  ASSERT_TRUE(window_.UserClicks("read"));
  EXPECT_TRUE(Shown().empty());
  // The input is checked before anything goes out, so the node must not have seen a single
  // request.
  EXPECT_TRUE(rig_.network->DataRequests().empty());
  EXPECT_TRUE(window_.Ctl("read").Enabled());
}

// The limits are tried one step past the top: 65536 does not fit in 16 bits and 129 is over 128.
// 4294967295 is the largest 32-bit value, which would turn into -1 if it were taken as signed.
INSTANTIATE_TEST_SUITE_P(Fields, RemoteInputs,
                         ::testing::Values(WrongInput{"EmptyNodeId", "", "4", "2"},
                                           WrongInput{"NodeIdNotANumber", "7a", "4", "2"},
                                           WrongInput{"NodeIdBeyondSixteenBits", "65536", "4", "2"},
                                           WrongInput{"RamCountAbove128", "7", "129", "2"},
                                           WrongInput{"NvCountAbove128", "7", "4", "4294967295"},
                                           WrongInput{"NegativeCount", "7", "-1", "2"}),
                         [](const auto& tested) { return std::string(tested.param.name); });

// Each remote field attacked in turn, the others valid: the "Erorr" box and
// no request; clearing a remote node whose id is no number sends nothing.
TEST_F(DebugMonitor, RemoteFieldsRefuseWhatTheyCannotHoldAndSendNothing) {
  const std::pair<const char*, const char*> fields[] = {{"node", "65536"}, {"ramcount", "129"}, {"nvcount", "129"}};
  for (const auto& [edit, pastTop] : fields) {
    std::vector<std::string> attacks = typed_attacks::NotUnsignedEvenCut();
    // A well-formed number that is just too large for this field joins the texts that are no
    // proper number at all.
    attacks.push_back(pastTop);
    for (const std::string& text : attacks) {
      // Puts valid values back first, so the field typed next is the only wrong one.
      Remote("7", "4", "2");
      window_.UserTypes(edit, text);
      ui_.ExpectMessageBox({"Erorr", ui::IDOK, "Wrong Parameters", ui::MsgIcon::Error});
      // The text is cut to 24 characters to keep a failure message readable.
      ASSERT_TRUE(window_.UserClicks("read")) << edit << " = " << text.substr(0, 24);
      WaitIdle();
    }
  }
  std::vector<std::string> nodes = typed_attacks::NotUnsignedEvenCut();
  nodes.push_back("65536");
  for (const std::string& text : nodes) {
    // Clearing uses the node id alone, so the counts stay valid here. Unlike reading, a bad id
    // brings no box and no log line.
    Remote(text, "4", "2");
    ASSERT_TRUE(window_.UserClicks("clearcounters")) << text.substr(0, 24);
  }
  EXPECT_TRUE(Shown().empty());
  EXPECT_TRUE(rig_.network->DataRequests().empty());
}

TEST_F(DebugMonitor, ClearCountersLocallyAndOnTheRemoteNode) {
  rig_.counters->SetCounters(kRam, Values(5, 2));
  ASSERT_TRUE(window_.UserClicks("clearcounters"));
  EXPECT_EQ(Shown(), (Lines{"0001 counters cleared"}));
  EXPECT_EQ(rig_.counters->Clears(), 1u);
  EXPECT_EQ(rig_.counters->Counters(kRam), (std::vector<uint16_t>{0, 0}));

  // The counts are left empty to show that clearing a remote node does not need them.
  Remote("7", "", "");
  ASSERT_TRUE(window_.UserClicks("clearcounters"));
  // Numbering runs on from the local clear, since the log was not emptied in between.
  EXPECT_EQ(Shown(), (Lines{"0001 counters cleared", "0002 Remote counters cleared"}));
  uint32_t clears = 0;
  // The count is copied out inside the callback, so that it can be compared after the call.
  rig_.network->WithNode(kNode, [&](sim::RemoteNodeState& s) { clears = s.counterClears; });
  EXPECT_EQ(clears, 1u);
}

TEST_F(DebugMonitor, HostCountersAreReadAndClearedSoASecondRunShowsOnlyWhatCameBetween) {
  // Counter 0 goes up twice and counter 2 once. The first run shows 2, 0, 1 and resets them, so
  // the second shows just the one step of counter 1: 0, 1, 0.
  host_.Increment(0);
  host_.Increment(0);
  host_.Increment(2);
  ASSERT_TRUE(window_.UserClicks("hostcounters"));
  host_.Increment(1);
  ASSERT_TRUE(window_.UserClicks("hostcounters"));
  EXPECT_EQ(Shown(), (Lines{"0001 HostCnt[00] = 2", "0002 HostCnt[01] = 0", "0003 HostCnt[02] = 1",
                            "0004 HostCnt[00] = 0", "0005 HostCnt[01] = 1", "0006 HostCnt[02] = 0"}));
}

TEST_F(DebugMonitor, ClearEmptiesTheLogAndNumbersFromOneAgain) {
  window_.AddLogLine("started successfully");
  window_.AddLogLine("second");
  ASSERT_TRUE(window_.UserClicks("clear"));
  EXPECT_TRUE(Shown().empty());
  // The number starts again at 0001, not 0003, so clearing resets the count along with the text.
  window_.AddLogLine("after");
  EXPECT_EQ(Shown(), (Lines{"0001 after"}));
}

TEST_F(DebugMonitor, WithoutChannelsTheLocalScanReadsNothing) {
  // Takes away the channels that the fixture set. The click must still be handled and the button
  // come back, with no request sent and nothing logged.
  window_.SetCommandChannels(nullptr, nullptr);
  rig_.link.modem().ClearLog();
  ASSERT_TRUE(window_.UserClicks("read"));
  EXPECT_TRUE(Shown().empty());
  EXPECT_EQ(rig_.counters->ReadsOf(kRam, 0), 0u);
  EXPECT_TRUE(window_.Ctl("read").Enabled());
}

// Remote waits of 300 ms: the silent node never answers.
class SilentRemote : public DebugMonitor {
 protected:
  // The base constructor has already added the node, so its state can be changed here.
  SilentRemote() : DebugMonitor(300) {
    rig_.network->WithNode(kNode, [](sim::RemoteNodeState& s) { s.fault = sim::RemoteFault::Silent; });
  }
};

TEST_F(SilentRemote, ScanLogsOneErrorAndClearingSaysNoResponse) {
  Remote("7", "4", "2");
  ASSERT_TRUE(window_.UserClicks("read"));
  // The scan gives up at the first unanswered request: one "error" in all, not one for each table.
  EXPECT_EQ(Shown(), (Lines{"0001 error"}));
  ASSERT_TRUE(window_.UserClicks("clearcounters"));
  // The space at the end belongs to the logged text; Shown strips only the "\r", so it has to
  // match.
  EXPECT_EQ(Shown(), (Lines{"0001 error", "0002 no response from remote "}));
}

}  // namespace
