// The Node pane's own reads at a connect, against the simulated modem at
// 921600 baud (a parameter read's try waits a sixth of its time-out) on a
// clock scaled by 10: table 6 from index 1024 (the DLL mode) and, on
// Novar, the tone map (table 13 index 29). They take the tries of every
// other read of the start-up, so that replies a try and a half late still
// fill the pane; a read the modem never answers leaves its row "N/A" and
// is named in place of "OK Update". That verdict is the start-up's last
// line, after the waits its last reads told. A window's refresh of the pane
// reads once: a modem that no longer answers costs it one try.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/hostcfg.h"
#include "app/qeldlg.h"
#include "link/hcfg.h"
#include "link/hcmd.h"
#include "link/hostframe.h"
#include "resources/main_window.h"
#include "sim/simfault.h"
#include "tests/app/sim_window_fixture.h"

namespace {

using namespace ui;

constexpr uint8_t kParamRead = hostframe::CommandByte(2, 2);
constexpr uint32_t kClockDivisor = 10;
constexpr uint32_t kTryMs = HCfg::kParamTimeoutMs / 6 / kClockDivisor;  // 116 ms
constexpr uint32_t kToneMap = 0x0FF0;

// The reads' payloads: table, then the index (little-endian).
const std::vector<uint8_t> kTable6At1024 = {6, 0x00, 0x04};
const std::vector<uint8_t> kToneMapRead = {13, 29, 0};
const std::vector<uint8_t> kTxModeLock = {6, 0x03, 0x01};

// The value the Node pane shows in the row labelled `label`.
std::string Row(ListView& list, const std::string& label) {
  for (int row = 0; row < list.ItemCount(); ++row) {
    if (list.ItemText(row, 0) == label) return list.ItemText(row, 1);
  }
  return "<none>";
}

// The window of a level-3 user whose Host.cfg names the simulated modem's
// port at 921600 baud, on the scaled clock; the node's ids are 7 and 9.
CQelDlg& OpenAtFastRate(SimWindowFixture& t) {
  t.modem_.WithState([](sim::SimState& s) {
    s.tables.Set(2, 81, 7);
    return s.tables.Set(2, 82, 9);
  });
  EXPECT_TRUE(HostCfg(t.P("Host.cfg")).SaveUserLevel(3, SimWindowFixture::kCom, 921600));
  CQelDlg::Environment env{*t.settings_, *t.ports_, t.P("Host.cfg")};
  env.linkTimeoutDivisor = kClockDivisor;
  t.window_ = std::make_unique<CQelDlg>(t.ui_, env);
  return *t.window_;
}

struct NodePaneCase {
  const char* name;
  sim::Generation generation;
  sim::Fault fault;
  std::vector<std::vector<uint8_t>> unanswered;  // reads the modem never answers
  // A read waited for answers owed on the byte (a whole horizon), and the
  // pane said so; nullopt: the waits are shorter than the time after which
  // a wait is told, by less than a busy machine may add: not checked.
  std::optional<bool> waitTold;
  const char* outcome;  // the status pane's last line
  const char* dllMode;
  const char* toneMap;  // nullptr: no such row (not Novar)
};
void PrintTo(const NodePaneCase& c, std::ostream* os) { *os << c.name; }

class StartupNodePane : public SimWindowFixture, public ::testing::WithParamInterface<NodePaneCase> {
 public:
  StartupNodePane() : SimWindowFixture("startup_node_pane", sim::SimOptions{GetParam().generation}) {}

  // The modem leaves the reads whose payload begins with one of `reads`
  // unanswered and answers every other one.
  void Unanswered(const std::vector<std::vector<uint8_t>>& reads) {
    if (reads.empty()) return;
    const sim::SimHandler answer = modem_.GetHandler(kParamRead);
    modem_.SetHandler(kParamRead, [answer, reads](sim::SimCall& call) {
      const auto p = call.request.payload;
      for (const auto& prefix : reads) {
        if (p.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), p.begin())) {
          return sim::SimReply::Silent();
        }
      }
      return answer(call);
    });
  }
};

TEST_P(StartupNodePane, ConnectShowsTheNodePanesValuesOrNamesTheReadsItMissed) {
  const NodePaneCase& c = GetParam();
  modem_.WithState([](sim::SimState& s) { return s.tables.Set(13, 29, kToneMap); });
  modem_.SetFault(c.fault);
  Unanswered(c.unanswered);
  CQelDlg& w = OpenAtFastRate(*this);
  ui_.ScriptModal("", [&](Form& f) {
    ASSERT_TRUE(RunUntil([&] { return w.Startup() == StartupState::Done && !w.LinkBusy(); })) << w.StatusLines();
    ASSERT_EQ(w.Link()->GetBaudDivisor(), 6);
    const std::string lines = w.StatusLines();
    EXPECT_EQ(LastPaneLine(lines), c.outcome) << lines;
    if (c.waitTold) {
      EXPECT_EQ(lines.find("Waiting for answers owed on command 0x42") != std::string::npos, *c.waitTold) << lines;
    }
    EXPECT_TRUE(w.ModemReady());
    auto& node = f.Get<ListView>("nodeinfo");
    ui_.DrainPosted();
    EXPECT_EQ(Row(node, "DLL Mode "), c.dllMode);
    EXPECT_EQ(Row(node, "Tone Map"), c.toneMap != nullptr ? c.toneMap : "<none>");
    EXPECT_EQ(Row(node, "Address"), "7.9") << "the node configuration's reads, answered";
    f.UserCloses();
  });
  ScriptPort("COM7", "921600");
  ui_.RunModal(w);
}

INSTANTIATE_TEST_SUITE_P(
    Reads, StartupNodePane,
    ::testing::Values(
        NodePaneCase{"NovarRepliesATryAndAHalfLate", sim::Generation::Novar,
                     {sim::FaultMode::LateReply, 0, kParamRead, kTryMs * 3 / 2}, {}, std::nullopt, "OK Update", "3",
                     "FF0"},
        // The update's first read of the transmit-mode lock, after the Node
        // pane's, is never answered: the reads after it (the band and the
        // lock once more) wait for its answer, and the pane says so before
        // the verdict, not after it.
        NodePaneCase{"NovarReadsAfterTheVerdictWait", sim::Generation::Novar,
                     {sim::FaultMode::NoReply, 1, kParamRead, 0, 0, kTxModeLock}, {}, true, "OK Update", "3", "FF0"},
        NodePaneCase{"MirotTableSixNeverAnswered", sim::Generation::Mirot, {}, {kTable6At1024}, true,
                     "Update incomplete - not read: DLL Mode", "N/A", nullptr},
        NodePaneCase{"NovarToneMapNeverAnswered", sim::Generation::Novar, {}, {kToneMapRead}, true,
                     "Update incomplete - not read: Tone Map", "3", "N/A"},
        NodePaneCase{"NovarNeitherAnswered", sim::Generation::Novar, {}, {kTable6At1024, kToneMapRead}, true,
                     "Update incomplete - not read: DLL Mode, Tone Map", "N/A", "N/A"}),
    [](const auto& tp) { return std::string(tp.param.name); });

// After a start-up that read everything, the modem stops answering table 6
// from index 1024: Refresh Address fills the pane again with one try of
// that read (five would hold the byte 35 s against every other window's
// reads), and the row it could not read shows "N/A".
class NodePaneRefresh : public SimWindowFixture {
 public:
  NodePaneRefresh() : SimWindowFixture("node_pane_refresh", sim::SimOptions{sim::Generation::Mirot}) {}
  // Reads of table 6 from index 1024 the modem has had so far.
  uint32_t Table6Reads() const {
    uint32_t n = 0;
    for (const sim::LoggedFrame& frame : modem_.Log()) {
      const auto& b = frame.bytes;
      n += frame.direction == sim::Direction::HostToModem && b.size() >= 8 && b[0] == 0xCA && b[4] == kParamRead &&
           std::equal(kTable6At1024.begin(), kTable6At1024.end(), b.begin() + 5);
    }
    return n;
  }
};

TEST_F(NodePaneRefresh, AWindowsRefreshReadsThePaneOnce) {
  CQelDlg& w = OpenAtFastRate(*this);
  ui_.ScriptModal("", [&](Form& f) {
    ASSERT_TRUE(RunUntil([&] { return w.Startup() == StartupState::Done && !w.LinkBusy(); })) << w.StatusLines();
    ASSERT_EQ(LastPaneLine(w.StatusLines()), "OK Update");
    auto& node = f.Get<ListView>("nodeinfo");
    ui_.DrainPosted();
    ASSERT_EQ(Row(node, "DLL Mode "), "3");
    modem_.SetFault({sim::FaultMode::NoReply, 0, kParamRead, 0, 0, kTable6At1024});
    const uint32_t before = Table6Reads();
    ASSERT_TRUE(f.UserChoosesMenu(resources::cmd::kRefreshAddress));
    ASSERT_TRUE(RunUntil([&] { return Row(node, "DLL Mode ") == "N/A"; }))
        << Row(node, "DLL Mode ");
    EXPECT_EQ(Table6Reads() - before, 1u) << "the refresh read the pane with more than one try";
    EXPECT_EQ(Row(node, "Address"), "7.9") << "the refresh's own reads, answered";
    f.UserCloses();
  });
  ScriptPort("COM7", "921600");
  ui_.RunModal(w);
}

}  // namespace
