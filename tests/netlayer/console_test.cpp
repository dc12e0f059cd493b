// The console against the simulated modem: Init's reads, refresh and fill,
// indications acting on state and displays, admission answers on the wire,
// the buttons that send commands, and auto refresh stopping.
#include <gtest/gtest.h>

#include <algorithm>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "netlayer/console_fixture.h"
#include "netlayer/zvlparams.h"
#include "netlayer/zvltransfer.h"

namespace netlayer_test {
namespace {

constexpr uint8_t kReadCommand = 0x42;
// The ZVL Manager's question when the network-layer enable word reads 0,
// and when its read failed.
constexpr const char* kDisabledQuestion = "NLMng Interface is Disabled\nContinue Anyway?";
constexpr const char* kUnreadQuestion = "The network-layer state could not be read\nContinue Anyway?";

bool HasRead(const std::vector<std::vector<uint8_t>>& frames, uint8_t table, uint16_t index, uint16_t count) {
  for (const auto& f : frames) {
    if (f.size() == 10 && f[5] == table && f[6] == (index & 0xFF) && f[7] == (index >> 8) && f[8] == (count & 0xFF)) {
      return true;
    }
  }
  return false;
}

TEST(ZvlConsoleInit, ReadsTheEncryptionFlagIntoRemoteCommands) {
  ConsoleFixture f;
  ASSERT_TRUE(f.Ok());
  f.SetWord(6, zvlword::kEncryption, 1);
  f.Init();
  EXPECT_TRUE(HasRead(f.HostFrames(kReadCommand), 6, zvlword::kEncryption, 1));
  EXPECT_EQ(f.remote().GetTransport().encrypted, 1);
  ASSERT_TRUE(f.RunUntil([&] { return f.console().Ctl("topology").ToolTip() == "Topology Window"; }));
}

TEST(ZvlConsoleRefresh, NothingBeforeTheFirstShowThenAReadAndAFill) {
  ConsoleFixture f;
  ASSERT_TRUE(f.Ok());
  f.SetWord(6, zvlword::kNcAddress, 1);
  f.SetWord(6, zvlword::kParentAddress, 9);
  f.SetWord(6, zvlword::kNcDistance, 0x0304);
  f.SetWord(7, zvlword::kStationState, 3);
  f.Init();
  f.modem().ClearLog();
  f.console().RefreshAfterUpdate();
  EXPECT_FALSE(HasRead(f.HostFrames(kReadCommand), 6, 0, 104));
  ASSERT_TRUE(f.ShowAndFill());
  EXPECT_TRUE(HasRead(f.HostFrames(kReadCommand), 7, 0, 14));
  EXPECT_EQ(f.Text("stationstatus"), "Connected to Base");
  EXPECT_EQ(f.Text("stationtype"), "Remote Station");
  EXPECT_EQ(f.Text("ncaddress"), "1");
  EXPECT_EQ(f.Text("parentaddress"), "9");
  EXPECT_EQ(f.Text("ncdistance"), "4 ");
  EXPECT_TRUE(f.Visible("mngtraffic"));
  EXPECT_FALSE(f.Enabled("sntable"));
  EXPECT_EQ(f.Text("admission"), "Virtual Dist.");
  EXPECT_TRUE(f.RunUntil([&] { return f.console().Title() == "Management (SAT) - NetID: 1, NodeID: 1"; }));
}

// Ids the modem does not give read "unknown" in the console's title and in
// its tools' titles, never the node configuration's defaults (net 0, node
// 1); the next read that gives them shows them.
TEST(ZvlConsoleTitle, IdsTheModemDoesNotGiveReadUnknown) {
  ConsoleFixture f;
  ASSERT_TRUE(f.Ok());
  f.hcmd().SetTestTimeoutDivisor(200);  // a parameter read's try: 35 ms
  f.modem().SetFault({sim::FaultMode::NoReply, 0, hostframe::CommandByte(2, 2)});
  f.Init();
  f.console().Show();
  EXPECT_TRUE(f.RunUntil([&] {
    return f.console().Title() == "Management (SAT) - NetID: unknown, NodeID: unknown" &&
           f.console().Logger().Title() == "Management Packets Parser - NetID: unknown, NodeID: unknown";
  })) << f.console().Title() << " | " << f.console().Logger().Title();
  f.modem().SetFault({});
  f.console().RefreshAfterUpdate();
  EXPECT_TRUE(f.RunUntil([&] { return f.console().Title() == "Management (SAT) - NetID: 1, NodeID: 1"; }))
      << f.console().Title();
}

TEST(ZvlConsoleRefresh, OtherLevelOnABaseHidesTheExpertTools) {
  ConsoleFixture f(5);
  ASSERT_TRUE(f.Ok());
  f.SetWord(6, zvlword::kOperationMode, zvlword::kBaseMode);
  f.Init();
  ASSERT_TRUE(f.ShowAndFill());
  EXPECT_EQ(f.Text("stationstatus"), "Base Station");
  EXPECT_EQ(f.Text("stationtype"), "Base Station");
  EXPECT_FALSE(f.Visible("sntable"));
  EXPECT_FALSE(f.Visible("mngtraffic"));
  EXPECT_FALSE(f.Visible("parsed"));
  EXPECT_TRUE(f.Enabled("topology"));
  EXPECT_EQ(f.Text("admission"), "Admission Table");
}

TEST(ZvlConsoleIndications, StateCountersAndDisplaysFollowTheFrames) {
  ConsoleFixture f;
  ASSERT_TRUE(f.Ok());
  f.SetWord(6, zvlword::kIndicationMaskLow, kEchoRxBit | kEchoTxBit);
  f.Init();
  ASSERT_TRUE(f.ShowAndFill());
  auto& m = f.modem();
  sim::PlayIndications(m, {{0, 5, 26, sim::ConnectedPayload(7, 1, 2)},
                           {0, 5, 21, {}},
                           {0, 5, 21, {}},
                           {0, 5, 22, {}}});
  ASSERT_TRUE(f.RunUntil([&] { return f.Text("tx") == "1" && f.Text("rx") == "2"; }));
  EXPECT_EQ(f.Text("ncaddress"), "1");
  EXPECT_EQ(f.Text("parentaddress"), "7");
  EXPECT_EQ(f.Text("ncdistance"), "2 ");
  EXPECT_EQ(f.Text("stationstatus"), "Connected to Base");
  EXPECT_EQ(f.console().StationStatusShown().background, (Rgb{0, 255, 0}));
  EXPECT_EQ(f.console().Ctl("stationstatus").BackColor(), ui::Rgb(0, 255, 0));
  EXPECT_EQ(f.console().Counter(ZvlCounter::kConnections), 1);
  // A connection frame too short for its fields changes none of them (the
  // echo behind it shows that it was taken).
  sim::SendManagementIndication(m, 5, 28, std::vector<uint8_t>{9, 0, 9});
  sim::SendManagementIndication(m, 5, 21, {});
  ASSERT_TRUE(f.RunUntil([&] { return f.Text("rx") == "3"; }));
  EXPECT_EQ(f.Text("ncaddress"), "1");
  EXPECT_EQ(f.Text("parentaddress"), "7");
  EXPECT_EQ(f.Text("ncdistance"), "2 ");

  sim::SendManagementIndication(m, 5, 27, std::vector<uint8_t>{9});
  ASSERT_TRUE(f.RunUntil([&] { return f.Text("stationstatus") == "Disconnected"; }));
  EXPECT_EQ(f.Text("ncdistance"), "255 ");
  EXPECT_EQ(f.Text("ncaddress"), "0");
  EXPECT_EQ(f.Text("stationtype"), "Remote Station");
  EXPECT_EQ(f.console().StationStatusShown().background, (Rgb{255, 0, 0}));
  EXPECT_EQ(f.console().Ctl("stationstatus").BackColor(), ui::Rgb(255, 0, 0));
  EXPECT_EQ(f.console().Counter(ZvlCounter::kDisconnections), 1);

  sim::SendManagementIndication(m, 5, 20, std::vector<uint8_t>{9});
  ASSERT_TRUE(f.RunUntil([&] { return f.Text("stationstatus") == "Unknown"; }));
  EXPECT_EQ(f.console().Counter(ZvlCounter::kStateChanges), 1);
  // A type-4 frame with op 20 is logged but changes no state.
  sim::SendManagementIndication(m, 4, 20, std::vector<uint8_t>{3});
  ASSERT_TRUE(f.RunUntil([&] { return f.console().Logger().RecordCount() == 9; }));
  EXPECT_EQ(f.Text("stationstatus"), "Unknown");
  EXPECT_EQ(f.console().Counter(ZvlCounter::kStateChanges), 1);
  // "Clear" zeroes the echo counters.
  ASSERT_TRUE(f.console().UserClicks("clear"));
  EXPECT_EQ(f.Text("rx"), "0");
  EXPECT_EQ(f.Text("rate"), "0.00 bits/sec");
}

TEST(ZvlConsoleAdmission, RequestsAreAnsweredFromTheListWithTheExactFrame) {
  ConsoleFixture f;
  ASSERT_TRUE(f.Ok());
  f.Init();
  AdmissionTable table;
  SerialNumber known;
  for (uint8_t i = 0; i < 16; ++i) known[i] = static_cast<uint8_t>(0xA0 + i);  // most significant first
  ASSERT_EQ(AddAdmission(table, known, "meter"), "");
  f.console().SetAdmission(table);
  std::array<uint8_t, 16> lsbFirst;
  for (uint8_t i = 0; i < 16; ++i) lsbFirst[i] = known[15 - i];
  std::array<uint8_t, 16> stranger = lsbFirst;
  stranger[0] ^= 1;
  auto& m = f.modem();
  sim::SendManagementIndication(m, 5, 24, std::vector<uint8_t>(15, 1));  // too short: ignored
  sim::SendManagementIndication(m, 5, 24, sim::AdmissionRequestPayload(lsbFirst));
  sim::SendManagementIndication(m, 5, 24, sim::AdmissionRequestPayload(stranger, std::vector<uint8_t>{0x42}));
  ASSERT_TRUE(f.layer().WaitForAnswers(2, 10000));
  const auto frames = f.HostFrames(0xA4);
  ASSERT_EQ(frames.size(), 2u);
  std::vector<uint8_t> expected = {0xCA, 20, 0, 0, 0xA4, 0x00, 0x00};
  expected.insert(expected.end(), lsbFirst.begin(), lsbFirst.end());
  EXPECT_EQ(frames[0], expected);
  std::vector<uint8_t> refused = {0xCA, 21, 0, 0, 0xA4, 0x00, 0x20};
  refused.insert(refused.end(), stranger.begin(), stranger.end());
  refused.push_back(0x42);
  EXPECT_EQ(frames[1], refused);
}

TEST(ZvlConsoleCommands, NetworkImprovementAndLeaveNetwork) {
  ConsoleFixture f;
  ASSERT_TRUE(f.Ok());
  f.Init();
  ASSERT_TRUE(f.ShowAndFill());
  ASSERT_TRUE(f.console().UserTypes("timer", "x25"));
  ASSERT_FALSE(f.Visible("nodeinfo"));  // hidden on a remote node
  f.console().Ctl("nodeinfo").SetVisible(true);
  ASSERT_TRUE(f.console().UserClicks("nodeinfo"));
  EXPECT_EQ(f.Text("status"), "Wrong Timer Value!!");
  ASSERT_TRUE(f.console().UserTypes("timer", "25 seconds"));
  f.console().SetText("status", "");
  ASSERT_TRUE(f.console().UserClicks("nodeinfo"));
  EXPECT_EQ(f.Text("status"), "Wrong Timer Value!!");
  ASSERT_TRUE(f.console().UserTypes("timer", " 25 "));
  ASSERT_TRUE(f.console().UserClicks("nodeinfo"));
  ASSERT_TRUE(f.RunUntil([&] { return f.Text("status") == "Network Improvement Started"; }));
  {
    std::lock_guard guard(f.layer().mutex);  // the modem's thread sets it under it
    EXPECT_EQ(f.layer().improvementTimer, 25u);
  }
  ASSERT_TRUE(f.console().UserClicks("leave"));
  ASSERT_TRUE(f.RunUntil([&] {
    std::lock_guard guard(f.layer().mutex);
    return f.layer().leaves == 1;
  }));
}

TEST(ZvlConsoleMenu, DisabledInterfaceAsksBeforeShowing) {
  ConsoleFixture f;
  ASSERT_TRUE(f.Ok());
  f.Init();
  f.SetWord(3, 8, 0);
  f.ui().ExpectMessageBox({kDisabledQuestion, ui::IDNO, "Error"});
  f.console().OpenFromMenu({40, 30});
  ASSERT_TRUE(f.RunUntil([&] { return f.ui().MessageTexts().size() == 1; }));
  EXPECT_FALSE(f.console().Visible());
  EXPECT_EQ(f.console().Position(), (ui::Point{40, 30}));
  f.SetWord(3, 8, 1);
  f.console().OpenFromMenu({0, 0});
  ASSERT_TRUE(f.RunUntil([&] { return f.console().Visible(); }));
  EXPECT_EQ(f.ui().MessageTexts().size(), 1u);
}

// A modem that does not answer the enable read keeps the question waiting
// for one read's time-out (7000 ms), never for five.
TEST(ZvlConsoleMenu, UnansweredEnableReadIsTriedOnceBeforeTheQuestion) {
  ConsoleFixture f;
  ASSERT_TRUE(f.Ok());
  f.Init();
  f.modem().SetHandler(kReadCommand, [](sim::SimCall&) { return sim::SimReply::Status(0); });
  f.modem().ClearLog();
  f.ui().ExpectMessageBox({kUnreadQuestion, ui::IDNO, "Error"});
  f.console().OpenFromMenu({0, 0});
  ASSERT_TRUE(f.RunUntil([&] { return f.ui().MessageTexts().size() == 1; }));
  std::size_t reads = 0;
  for (const auto& frame : f.HostFrames(kReadCommand)) reads += HasRead({frame}, 3, 8, 1) ? 1 : 0;
  EXPECT_EQ(reads, 1u);
}

// The console's answer to the menu, by how the enable read ends and what
// the user answers: it opens, or the status log says why it did not; a read
// that failed is said as such, in the question and in the status log, never
// taken for "disabled".
struct OpenCase {
  const char* name;
  // Refused: the modem answers the read with a failure status; Silent: it
  // answers no parameter read at all; Pulled: its port goes away.
  enum class Read : uint8_t { Enabled, Disabled, Refused, Silent, Pulled } read;
  const char* question;           // null: no question
  int answer;                     // to the question
  std::vector<std::string> said;  // the status sink's lines
  bool opens;
};
void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class ZvlConsoleOpen : public ::testing::TestWithParam<OpenCase> {};

TEST_P(ZvlConsoleOpen, OpensOrSaysWhyNot) {
  const OpenCase& c = GetParam();
  ConsoleFixture f;
  ASSERT_TRUE(f.Ok());
  f.Init();
  std::vector<std::string> said;
  f.console().SetStatusSink([&](const std::string& text) { said.push_back(text); });
  f.SetWord(3, 8, c.read == OpenCase::Read::Enabled ? 1 : 0);
  if (c.read == OpenCase::Read::Refused) {
    f.modem().SetHandler(kReadCommand, [](sim::SimCall&) { return sim::SimReply::Status(0); });
  }
  if (c.read == OpenCase::Read::Silent) {
    // A silent modem's read waits out its time-out on a scaled clock.
    f.hcmd().SetTestTimeoutDivisor(20, kReadCommand);
    f.modem().SetFault({sim::FaultMode::NoReply, 0, kReadCommand});
  }
  if (c.read == OpenCase::Read::Pulled) f.modem().SetFault({sim::FaultMode::RemovedDevice, 1, kReadCommand});
  if (c.question != nullptr) f.ui().ExpectMessageBox({c.question, c.answer, "Error"});
  f.console().OpenFromMenu({0, 0});
  ASSERT_TRUE(f.RunUntil(
      [&] { return f.console().Visible() || (!said.empty() && said.back().starts_with("ZVL Manager not")); }));
  EXPECT_EQ(f.console().Visible(), c.opens);
  EXPECT_EQ(said, c.said);
  if (c.read == OpenCase::Read::Silent) f.modem().SetFault({});
  if (c.read == OpenCase::Read::Pulled) f.modem().PlugBack();
}

using R = OpenCase::Read;
INSTANTIATE_TEST_SUITE_P(
    Answers, ZvlConsoleOpen,
    ::testing::Values(
        OpenCase{"Enabled", R::Enabled, nullptr, 0, {}, true},
        OpenCase{"DisabledYes", R::Disabled, kDisabledQuestion, ui::IDYES, {}, true},
        OpenCase{"DisabledNo", R::Disabled, kDisabledQuestion, ui::IDNO, {DlgZVLMain::kNotOpenedText}, false},
        OpenCase{"RefusedYes", R::Refused, kUnreadQuestion, ui::IDYES, {DlgZVLMain::kEnableUnreadText}, true},
        OpenCase{"RefusedNo",
                 R::Refused,
                 kUnreadQuestion,
                 ui::IDNO,
                 {DlgZVLMain::kEnableUnreadText, DlgZVLMain::kNotOpenedUnreadText},
                 false},
        OpenCase{"SilentYes", R::Silent, kUnreadQuestion, ui::IDYES, {DlgZVLMain::kEnableUnreadText}, true},
        OpenCase{"SilentNo",
                 R::Silent,
                 kUnreadQuestion,
                 ui::IDNO,
                 {DlgZVLMain::kEnableUnreadText, DlgZVLMain::kNotOpenedUnreadText},
                 false},
        OpenCase{"PulledNo",
                 R::Pulled,
                 kUnreadQuestion,
                 ui::IDNO,
                 {std::string(DlgZVLMain::kEnableUnreadText) + ": not connected", DlgZVLMain::kNotOpenedUnreadText},
                 false}),
    [](const auto& p) { return std::string(p.param.name); });

// Every reply 1.5 s late (on the scaled clock of the failing-modem tables
// below): the enable read is not answered in its time, the status log says
// so, and "Yes" opens the console, whose own read says that it runs and
// then that it read every value.
TEST(ZvlConsoleMenu, LateRepliesYesOpensTheConsoleAndItsReadSaysHowItEnded) {
  constexpr uint32_t kScaledBaud = 921600;
  constexpr uint32_t kDivisor = 8;
  ConsoleFixture f(3, 188, kScaledBaud);
  ASSERT_TRUE(f.Ok());
  f.hcmd().SetTestTimeoutDivisor(kDivisor);
  f.SetWord(3, 8, 1);
  f.SetWord(6, zvlword::kParentAddress, 9);
  f.Init();
  std::vector<std::string> said;
  f.console().SetStatusSink([&](const std::string& text) { said.push_back(text); });
  f.modem().SetFault({sim::FaultMode::LateReply, 0, std::nullopt, 1500 / kDivisor});
  f.ui().ExpectMessageBox({kUnreadQuestion, ui::IDYES, "Error"});
  f.console().OpenFromMenu({0, 0});
  ASSERT_TRUE(f.RunUntil([&] { return f.console().Visible(); }, 30000)) << ::testing::PrintToString(said);
  EXPECT_EQ(said, std::vector<std::string>{DlgZVLMain::kEnableUnreadText});
  ASSERT_TRUE(f.RunUntil([&] { return f.Text("status") == "Reading Parameters..."; })) << f.Text("status");
  ASSERT_TRUE(f.RunUntil([&] { return f.Text("status") != "Reading Parameters..."; }, 60000));
  // Each read is answered by its first try's late reply, in its retry's
  // wait, and the next read waits for the retry's own answer: every read
  // gets its value.
  EXPECT_EQ(f.Text("status"), "Done Reading Parameters...");
  // The fields follow the status line in the next posted update.
  EXPECT_TRUE(f.RunUntil([&] { return f.Text("parentaddress") == "9"; })) << f.Text("parentaddress");
  f.modem().SetFault({});
}

TEST(ZvlConsoleAutoRefresh, StopDuringAutoRefreshReturnsPromptlyWithNoThreadLeft) {
  ConsoleFixture f;
  ASSERT_TRUE(f.Ok());
  f.Init();
  ASSERT_TRUE(f.ShowAndFill());
  ASSERT_TRUE(f.console().UserChecks("autorefresh", true));
  ASSERT_TRUE(f.console().AutoRefreshRunning());
  const auto start = std::chrono::steady_clock::now();
  f.console().Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(DlgZVLMain::kAutoRefreshMs));
  EXPECT_FALSE(f.console().AutoRefreshRunning());
}

// The modem's count of requests once it has taken none for 200 ms.
uint32_t SettledRequestCount(ConsoleFixture& f) {
  uint32_t count = f.modem().RequestCount();
  for (uint32_t before = count + 1; before != count;) {
    before = count;
    f.RunUntil([] { return false; }, 200);
    count = f.modem().RequestCount();
  }
  return count;
}

// After the user's Disconnect the refresh and its title read fail as not
// connected: the box unchecks, the port stays closed, nothing reaches the modem.
TEST(ZvlConsoleAutoRefresh, AfterDisconnectTheRefreshNeverReopensThePort) {
  ConsoleFixture f;
  ASSERT_TRUE(f.Ok());
  f.Init();
  ASSERT_TRUE(f.ShowAndFill());
  // The opening reads end with the title's (it is read more than once). A
  // read written just before the port closes still reaches the modem: count
  // from when the modem has taken none for a while, before and after.
  ASSERT_TRUE(f.RunUntil([&] { return f.console().Title() == "Management (SAT) - NetID: 1, NodeID: 1"; }));
  SettledRequestCount(f);
  f.Disconnect();
  const uint32_t requests = SettledRequestCount(f);
  ASSERT_TRUE(f.console().UserChecks("autorefresh", true));
  ASSERT_TRUE(f.RunUntil([&] { return !f.console().IsChecked("autorefresh"); }));
  EXPECT_FALSE(f.console().AutoRefreshRunning());
  EXPECT_FALSE(f.PortOpen());
  EXPECT_EQ(f.modem().RequestCount(), requests);
}

TEST(ZvlConsoleAutoRefresh, AShortReadUnchecksTheBoxAndEndsTheThread) {
  ConsoleFixture f(3, 104);
  ASSERT_TRUE(f.Ok());
  f.Init();
  f.console().Show();
  ASSERT_TRUE(f.console().UserChecks("autorefresh", true));
  ASSERT_TRUE(f.RunUntil([&] { return !f.console().IsChecked("autorefresh"); }));
  EXPECT_FALSE(f.console().AutoRefreshRunning());
  EXPECT_EQ(f.console().StationStatusShown().text, "");  // nothing was filled
}

// The failing-modem tables run on a scaled clock: the workbench's rate
// (each parameter read try 7000 ms / 6) with every command time-out divided
// by kClockDivisor more.
constexpr uint32_t kBaud = 921600;
constexpr uint32_t kClockDivisor = 12;
// A parameter read's try, and how long its answer stays owed, on a clock
// divided by `divisor`.
constexpr uint32_t TryMs(uint32_t divisor) { return ZvlParamTransfer::kReadMs / 6 / divisor; }
constexpr uint32_t OwedMs(uint32_t divisor) { return 50000 / divisor; }
// A reply that fails its read comes halfway between the end of the read's
// tries and the end of its owing: many waits from either.
constexpr uint32_t kLateMs = (ZvlParamTransfer::kTries * TryMs(kClockDivisor) + OwedMs(kClockDivisor)) / 2;
static_assert(kLateMs - ZvlParamTransfer::kTries * TryMs(kClockDivisor) > 10 * TryMs(kClockDivisor));
constexpr const char* kReadingText = "Reading Parameters...";
constexpr const char* kDoneText = "Done Reading Parameters...";

enum class Failing : uint8_t { Refuses, Silent, Late, Pulled };

// Makes the modem's reads fail as `how` until the returned call ends it.
std::function<void()> FailReads(sim::SimModem& modem, Failing how) {
  switch (how) {
    case Failing::Refuses: {
      sim::SimHandler normal = modem.GetHandler(kReadCommand);
      modem.SetHandler(kReadCommand, [](sim::SimCall&) { return sim::SimReply::Status(0); });
      return [&modem, normal] { modem.SetHandler(kReadCommand, normal); };
    }
    case Failing::Silent: modem.SetFault({sim::FaultMode::NoReply, 0, kReadCommand}); break;
    case Failing::Late: modem.SetFault({sim::FaultMode::LateReply, 0, kReadCommand, kLateMs}); break;
    case Failing::Pulled: modem.SetFault({sim::FaultMode::RemovedDevice, 1, kReadCommand}); break;
  }
  return [&modem, how] {
    modem.SetFault({});
    if (how == Failing::Pulled) modem.PlugBack();
  };
}

// A refresh after a good read fails: the status line says a read runs, then
// that it failed (and why when the port is gone), and the fields of the
// earlier read go empty; a reply that comes after the read's last try (the
// late reply) fills nothing. Once the modem answers again, the next refresh
// reads and fills.
struct FailedReadCase {
  const char* name;
  Failing modem;
  const char* failure;
};
void PrintTo(const FailedReadCase& c, std::ostream* os) { *os << c.name; }

class ZvlConsoleFailedRead : public ::testing::TestWithParam<FailedReadCase> {};

TEST_P(ZvlConsoleFailedRead, SaysSoShowsNoValueOfAnEarlierReadAndTheNextReadFills) {
  const FailedReadCase& c = GetParam();
  ConsoleFixture f(3, 188, kBaud);
  ASSERT_TRUE(f.Ok());
  f.hcmd().SetTestTimeoutDivisor(kClockDivisor);
  f.SetWord(6, zvlword::kNcAddress, 1);
  f.SetWord(6, zvlword::kParentAddress, 9);
  f.SetWord(7, zvlword::kStationState, 3);
  f.Init();
  ASSERT_TRUE(f.ShowAndFill());
  // The fields follow the status line in the next posted update.
  ASSERT_TRUE(f.RunUntil([&] { return f.Text("status") == kDoneText && f.Text("parentaddress") == "9"; }))
      << f.Text("status");
  // What this read finds, if it reads at all.
  f.SetWord(6, zvlword::kParentAddress, 7);
  const std::function<void()> heal = FailReads(f.modem(), c.modem);
  ASSERT_TRUE(f.console().UserClicks("refresh"));
  if (c.modem != Failing::Refuses) {
    // A slow failure: meanwhile the line says a read runs.
    ASSERT_TRUE(f.RunUntil([&] { return f.Text("status") == kReadingText; })) << f.Text("status");
    ASSERT_TRUE(f.RunUntil([&] { return f.Text("status") != kReadingText; }, 30000));
  } else {
    ASSERT_TRUE(f.RunUntil([&] { return f.Text("status") == c.failure; })) << f.Text("status");
  }
  EXPECT_EQ(f.Text("status"), c.failure);
  // The fields are emptied in the update that follows the status line.
  const auto fields = {"stationstatus", "stationtype", "ncaddress", "parentaddress", "ncdistance"};
  f.RunUntil([&] { return std::all_of(fields.begin(), fields.end(), [&](const char* n) { return f.Text(n).empty(); }); });
  if (c.modem == Failing::Late) {
    // The late replies come, and answer nothing any more.
    ASSERT_TRUE(f.RunUntil([&] { return f.hcmd().OwedAnswers(kReadCommand) == 0; }, 30000));
    f.ui().DrainPosted();
    EXPECT_EQ(f.Text("status"), c.failure);
  }
  for (const char* field : fields) {
    EXPECT_EQ(f.Text(field), "") << field;
  }
  EXPECT_EQ(f.console().StationStatusShown().text, "");

  heal();
  ASSERT_TRUE(f.console().UserClicks("refresh"));
  ASSERT_TRUE(f.RunUntil([&] { return f.Text("status") == kDoneText && f.Text("parentaddress") == "7"; }, 30000))
      << f.Text("status");
  EXPECT_NE(f.console().StationStatusShown().text, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, ZvlConsoleFailedRead,
                         ::testing::Values(FailedReadCase{"Refused", Failing::Refuses, "Error Reading Parameters"},
                                           FailedReadCase{"NoReply", Failing::Silent, "Error Reading Parameters"},
                                           FailedReadCase{"LateReply", Failing::Late, "Error Reading Parameters"},
                                           FailedReadCase{"PulledPort", Failing::Pulled,
                                                          "Error Reading Parameters: not connected"}),
                         [](const auto& tested) { return std::string(tested.param.name); });

// A reply later than its try's wait, but long before the read's last try
// ends, answers the retry: the read ends well and the fields show what it
// returned. The reply cannot come before the first try's wait is over; it
// comes three and a half waits before the last one's.
TEST(ZvlConsoleLateRead, AReplyLateForItsTryAnswersTheRetryAndFills) {
  constexpr uint32_t kDivisor = 4;
  ConsoleFixture f(3, 188, kBaud);
  ASSERT_TRUE(f.Ok());
  f.hcmd().SetTestTimeoutDivisor(kDivisor);
  f.SetWord(6, zvlword::kParentAddress, 9);
  f.Init();
  ASSERT_TRUE(f.ShowAndFill());
  ASSERT_TRUE(f.RunUntil([&] { return f.Text("status") == kDoneText && f.Text("parentaddress") == "9"; }))
      << f.Text("status");
  f.SetWord(6, zvlword::kParentAddress, 7);
  f.modem().SetFault({sim::FaultMode::LateReply, 0, kReadCommand, TryMs(kDivisor) * 3 / 2});
  f.modem().ClearLog();
  ASSERT_TRUE(f.console().UserClicks("refresh"));
  // The fields follow the status line in the next posted update.
  ASSERT_TRUE(f.RunUntil([&] { return f.Text("status") == kDoneText && f.Text("parentaddress") == "7"; }, 30000))
      << f.Text("status") << ", parent " << f.Text("parentaddress");
  const auto reads = f.HostFrames(kReadCommand);
  EXPECT_NE(std::adjacent_find(reads.begin(), reads.end()), reads.end()) << "no read was tried again";
}

// A read pass of the console counts as a dialog's job on the link while it
// runs, so that work outside the dialogs (the update after a port's return)
// waits its turn behind it.
TEST(ZvlConsoleJobs, AReadPassCountsAsADialogsJobWhileItRuns) {
  ConsoleFixture f(3, 188, kBaud);
  ASSERT_TRUE(f.Ok());
  f.hcmd().SetTestTimeoutDivisor(kClockDivisor);
  f.Init();
  ASSERT_TRUE(f.ShowAndFill());
  ASSERT_TRUE(f.RunUntil([&] { return f.Text("status") == kDoneText; })) << f.Text("status");
  ui::DialogJobs& jobs = ui::DialogJobs::Of(f.ui());
  ASSERT_TRUE(f.RunUntil([&] { return jobs.Busy() == 0; }));
  const std::function<void()> heal = FailReads(f.modem(), Failing::Silent);
  ASSERT_TRUE(f.console().UserClicks("refresh"));
  ASSERT_TRUE(f.RunUntil([&] { return f.Text("status") == kReadingText; })) << f.Text("status");
  EXPECT_GE(jobs.Busy(), 1u) << "a read pass on the link was not counted";
  ASSERT_TRUE(f.RunUntil([&] { return f.Text("status") != kReadingText; }, 30000));
  // The title's reads (a job too) may still wait on the silent modem: once
  // it answers again every job ends, and nothing counts any more.
  heal();
  EXPECT_TRUE(f.RunUntil([&] { return jobs.Busy() == 0; }, 60000)) << "a job that ended still counts";
}

}  // namespace
}  // namespace netlayer_test
