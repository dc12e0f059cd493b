// The main window's title against the simulated modem: the node's ids are
// shown only while they are the modem's. A start-up (Init) that fails on
// mangled replies says they are unknown, and the Node pane "N/A", instead
// of keeping the earlier link's; the next start-up that succeeds shows them
// again. Parameter reads answered late never show another read's value.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "app/hostcfg.h"
#include "app/qeldlg.h"
#include "link/hcfg.h"
#include "link/hcmd.h"
#include "resources/main_window.h"
#include "tests/app/sim_window_fixture.h"

namespace {

namespace cmd = resources::cmd;
using namespace ui;

class StartupTitle : public SimWindowFixture {
 public:
  StartupTitle() : SimWindowFixture("startup_title") {}

  // The modem's own node settings, none of them a default: network id 7,
  // node id 9, retries 3, repeats 2.
  void SetTheNodesSettings() {
    modem_.WithState([](sim::SimState& s) {
      s.tables.Set(2, 81, 7);
      s.tables.Set(2, 85, 3);
      s.tables.Set(2, 84, 2);
      return s.tables.Set(2, 82, 9);
    });
  }

  // The ids as the title shows them: each as read, or "unknown".
  static std::string TitleIds(const NodeSettings& s, const NodeSettingsKnown& k) {
    return " NID:" + (k.networkId ? std::to_string(s.networkId) : std::string("unknown")) +
           " SID:" + (k.nodeId ? std::to_string(s.nodeId) : std::string("unknown"));
  }

  // Requests with this command byte the modem has had so far.
  uint32_t Requests(uint8_t command) const {
    uint32_t n = 0;
    for (const sim::LoggedFrame& frame : modem_.Log()) {
      n += frame.direction == sim::Direction::HostToModem && frame.bytes.size() > 4 && frame.bytes[0] == 0xCA &&
           frame.bytes[4] == command;
    }
    return n;
  }

  // The window, opened at user level 3 with the port at `baud`.
  CQelDlg& OpenWindow(uint32_t baud) {
    EXPECT_TRUE(HostCfg(P("Host.cfg")).SaveUserLevel(3, kCom, baud));
    window_ = std::make_unique<CQelDlg>(ui_, CQelDlg::Environment{*settings_, *ports_, P("Host.cfg")});
    return *window_;
  }

  // Until the start-up ended and the link is free with `line` in the status pane.
  bool StartedWith(const CQelDlg& w, const char* line) {
    return RunUntil([&] {
      return w.Startup() == StartupState::Done && !w.LinkBusy() && w.StatusLines().find(line) != std::string::npos;
    });
  }

  // An update chosen from the menu clears the status pane and runs on the
  // link's worker, which ends it with its verdict there and frees the link;
  // the title follows once the GUI thread gets to it.
  bool UpdateEnded(const CQelDlg& w) {
    return RunUntil([&] {
      const std::string lines = w.StatusLines();
      return !w.LinkBusy() &&
             (lines.find("OK Update") != std::string::npos || lines.find("Update incomplete") != std::string::npos ||
              lines.find("ERROR Update") != std::string::npos);
    });
  }
};

TEST_F(StartupTitle, AFailedStartUpShowsTheNodeIdsAsUnknownUntilOneSucceeds) {
  CQelDlg& w = OpenWindow(115200);
  ui_.ScriptModal("", [&](Form& f) {
    ASSERT_TRUE(StartedWith(w, "OK Update")) << w.StatusLines();
    NodeSettings truth;
    w.NodeConfig()->GetNodeSettings(&truth);
    const std::string ids = " NID:" + std::to_string(truth.networkId) + " SID:" + std::to_string(truth.nodeId);
    ASSERT_TRUE(RunUntil([&] { return f.Title().find(ids) != std::string::npos; })) << f.Title();

    // Every reply mangled: the update fails, and the ids of the link before
    // are not shown as the modem's.
    modem_.SetFault({sim::FaultMode::ShortReply, 0, std::nullopt, 0, 0});
    ui_.ExpectMessageBox({"Version is not compatible", IDOK, "Version Error"});  // no ROM version came back
    ASSERT_TRUE(f.UserChoosesMenu(cmd::kInit));
    ASSERT_TRUE(StartedWith(w, "ERROR Update")) << w.StatusLines();
    EXPECT_FALSE(w.ModemReady());
    ASSERT_TRUE(RunUntil([&] { return f.Title().find(" NID:unknown SID:unknown") != std::string::npos; }))
        << f.Title();
    EXPECT_EQ(f.Title().find(ids), std::string::npos) << f.Title();
    EXPECT_EQ(f.Title().rfind("Lintrova  COM7 115200 bps NID:unknown SID:unknown      User Mode: R&D Expert", 0), 0u)
        << f.Title();
    // Nor does the Node pane show the earlier link's values.
    auto& node = f.Get<ListView>("nodeinfo");
    const std::string address = std::to_string(truth.networkId) + "." + std::to_string(truth.nodeId);
    ASSERT_TRUE(RunUntil([&] { return node.ItemCount() > 6 && node.ItemText(0, 1) == "N/A"; })) << node.ItemText(0, 1);
    for (int row = 1; row <= 6; ++row) EXPECT_EQ(node.ItemText(row, 1), "N/A") << node.ItemText(row, 0);

    // The modem answers again: the next Init shows its ids.
    modem_.SetFault({});
    ASSERT_TRUE(f.UserChoosesMenu(cmd::kInit));
    ASSERT_TRUE(StartedWith(w, "OK Update")) << w.StatusLines();
    ASSERT_TRUE(RunUntil([&] { return f.Title().find(ids) != std::string::npos; })) << f.Title();
    EXPECT_EQ(f.Title().find("unknown"), std::string::npos) << f.Title();
    EXPECT_TRUE(RunUntil([&] { return node.ItemText(0, 1) == address; })) << node.ItemText(0, 1);
    f.UserCloses();
  });
  ScriptPort();
  ui_.RunModal(w);
}

// A modem that answers parameter reads late, by a share of the read's
// time-out (on a scaled clock), the first read before the start-up's own
// restart: a late answer answers a retry of its own read, within the read's
// five tries, and never another read. One read up to two tries late costs
// the update nothing: the title holds the node's own ids. Later, or with
// every read late, the replies of the steps after a read wait behind the
// late answer to its retry (the modem answers in order) and may miss their
// own time-outs: the update may fail and the ids be unknown, but the title
// never shows a default or another read's value.
TEST_F(StartupTitle, ParameterReadsAnsweredLateShowTheNodesTrueIdsOrNone) {
  SetTheNodesSettings();
  CQelDlg& w = OpenWindow(115200);
  ui_.ScriptModal("", [&](Form& f) {
    const auto update = [&] { return f.UserChoosesMenu(cmd::kInit) && UpdateEnded(w); };
    ASSERT_TRUE(StartedWith(w, "OK Update")) << w.StatusLines();
    NodeSettings truth;
    w.NodeConfig()->GetNodeSettings(&truth);
    const std::string ids = " NID:" + std::to_string(truth.networkId) + " SID:" + std::to_string(truth.nodeId);
    ASSERT_EQ(ids, " NID:7 SID:9");

    // The first (the reset type, read before the restart), second or third
    // parameter read of the update is late, or every one is, by one and a
    // half to four and a half tries. Only the parameter reads run on a
    // scaled clock (a try of 350 ms, so that the latest answer comes 175 ms
    // before its try's horizon however busy the machine): the other steps
    // wait their own time-outs, which their replies meet behind a late
    // answer too. With every read late, nothing but "never another value"
    // is asked, by the earliest and the latest answers.
    const uint8_t paramRead = hostframe::CommandByte(2, 2);
    constexpr uint32_t kDivisor = 20;
    constexpr uint32_t kTryMs = HCfg::kParamTimeoutMs / kDivisor;
    w.Link()->SetTestTimeoutDivisor(kDivisor, paramRead);
    for (const uint32_t nth : {1u, 2u, 3u, 0u}) {
      for (const uint32_t tenths : nth != 0 ? std::vector<uint32_t>{15, 20, 30, 45} : std::vector<uint32_t>{15, 45}) {
        SCOPED_TRACE("read " + std::to_string(nth) + " (0: every read) late by " + std::to_string(tenths) +
                     " tenths of a try");
        modem_.SetFault({sim::FaultMode::LateReply, nth, paramRead, kTryMs * tenths / 10});
        ASSERT_TRUE(update()) << w.StatusLines();
        // Each id is shown as the update read it, or as unknown.
        NodeSettings shown;
        NodeSettingsKnown known;
        w.NodeConfig()->GetNodeSettings(&shown, &known);
        const bool idsShown = w.ModemReady() && known.Ids();
        const std::string title = TitleIds(shown, known);
        ASSERT_TRUE(RunUntil([&] { return f.Title().find(title) != std::string::npos; })) << f.Title();
        if (nth != 0 && tenths <= 20) {
          EXPECT_TRUE(idsShown) << w.StatusLines();
        }
        if (known.networkId) {
          EXPECT_EQ(shown.networkId, truth.networkId);
        }
        if (known.nodeId) {
          EXPECT_EQ(shown.nodeId, truth.nodeId);
        }
        if (idsShown) {
          if (nth != 0) {
            EXPECT_EQ(known, NodeSettingsKnown::All());
          }
        }
        // A setting read is the modem's, whatever else the update missed.
        if (known.retries) {
          EXPECT_EQ(shown.retries, truth.retries);
        }
        if (known.repeats) {
          EXPECT_EQ(shown.repeats, truth.repeats);
        }
        if (known.rxMask) {
          EXPECT_EQ(shown.rxMask, truth.rxMask);
        }
        modem_.SetFault({});
      }
    }
    // Prompt again, on the program's own clock: the ids are back.
    w.Link()->SetTestTimeoutDivisor(1);
    ASSERT_TRUE(update()) << w.StatusLines();
    ASSERT_TRUE(RunUntil([&] { return f.Title().find(ids) != std::string::npos; })) << f.Title();
    f.UserCloses();
  });
  ScriptPort();
  ui_.RunModal(w);
}

// Connect at 921600 baud, where a parameter read's try waits a sixth of its
// time-out, to a modem that sends every parameter reply late (on a clock
// scaled by 10), the replies behind it waiting (in order) or overtaking it.
// Each case has its one outcome: replies two tries late answer their own
// read on its third try, and the update reads everything; replies ten
// tries late come after each read's five tries (five more tries of margin
// for a busy machine's slower tries), yet within the time they stay owed,
// so each answers only its own read: every setting is unknown, and in
// order the free-memory reply, behind them, misses its own time-out. Never
// another read's value.
struct FastRateCase {
  const char* name;
  sim::FaultMode mode;
  uint32_t lateTenths;  // of a parameter read's try
  const char* outcome;  // the status pane's last line
  const char* ids;      // in the title
};
void PrintTo(const FastRateCase& c, std::ostream* os) { *os << c.name; }

class StartupTitleFastRate : public StartupTitle, public ::testing::WithParamInterface<FastRateCase> {};

TEST_P(StartupTitleFastRate, ConnectShowsTheModemsOwnValuesOrUnknown) {
  const FastRateCase& c = GetParam();
  SetTheNodesSettings();
  constexpr uint32_t kDivisor = 10;
  constexpr uint32_t kTryMs = HCfg::kParamTimeoutMs / 6 / kDivisor;
  modem_.SetFault({c.mode, 0, hostframe::CommandByte(2, 2), kTryMs * c.lateTenths / 10});
  ASSERT_TRUE(HostCfg(P("Host.cfg")).SaveUserLevel(3, kCom, 921600));
  CQelDlg::Environment env{*settings_, *ports_, P("Host.cfg")};
  env.linkTimeoutDivisor = kDivisor;
  window_ = std::make_unique<CQelDlg>(ui_, env);
  CQelDlg& w = *window_;
  ui_.ScriptModal("", [&](Form& f) {
    ASSERT_TRUE(RunUntil([&] { return w.Startup() == StartupState::Done && !w.LinkBusy(); })) << w.StatusLines();
    EXPECT_EQ(w.Link()->GetBaudDivisor(), 6);
    const std::string lines = w.StatusLines();
    EXPECT_EQ(LastPaneLine(lines), c.outcome) << lines;
    ASSERT_TRUE(RunUntil([&] { return f.Title().find(c.ids) != std::string::npos; })) << f.Title();
    EXPECT_NE(f.Title().find("COM7 921600 bps"), std::string::npos) << f.Title();
    NodeSettings read;
    NodeSettingsKnown known;
    w.NodeConfig()->GetNodeSettings(&read, &known);
    if (std::string(c.ids) == " NID:7 SID:9") {
      EXPECT_EQ(known, NodeSettingsKnown::All());
      EXPECT_EQ(read.retries, 3);
      EXPECT_EQ(read.repeats, 2);
    } else {
      EXPECT_EQ(known, NodeSettingsKnown{});
    }
    f.UserCloses();
  });
  ScriptPort("COM7", "921600");
  ui_.RunModal(w);
}

INSTANTIATE_TEST_SUITE_P(
    Lateness, StartupTitleFastRate,
    ::testing::Values(
        FastRateCase{"TwoTriesLateInOrder", sim::FaultMode::LateReply, 20, "OK Update", " NID:7 SID:9"},
        FastRateCase{"TenTriesLateInOrder", sim::FaultMode::LateReply, 100, "timed out / get free memory size",
                     " NID:unknown SID:unknown"},
        FastRateCase{"TenTriesLateOvertaken", sim::FaultMode::OvertakenReply, 100,
                     "Update incomplete - not read: Address, Repeats, Retries, Rx Type, Tx Mode, Region, DLL Mode",
                     " NID:unknown SID:unknown"}),
    [](const auto& tp) { return std::string(tp.param.name); });

// A modem that drops only the net id's read (table 2 index 81): the update
// reads every other setting, and the title and the tray tip show the node
// id it read (9) beside the net id "unknown", never both as unknown and
// never a 0. The parameter reads run on a scaled clock (a try of 70 ms).
TEST_F(StartupTitle, OnlyTheNetIdsReadDroppedShowsTheNodeIdAsReadAndTheNetIdUnknown) {
  SetTheNodesSettings();
  CQelDlg& w = OpenWindow(115200);
  ui_.ScriptModal("", [&](Form& f) {
    ASSERT_TRUE(StartedWith(w, "OK Update")) << w.StatusLines();
    ASSERT_TRUE(RunUntil([&] { return f.Title().find(" NID:7 SID:9") != std::string::npos; })) << f.Title();
    const uint8_t paramRead = hostframe::CommandByte(2, 2);
    w.Link()->SetTestTimeoutDivisor(100, paramRead);
    const sim::SimHandler reads = modem_.GetHandler(paramRead);
    modem_.SetHandler(paramRead, [reads](sim::SimCall& call) {
      const auto p = call.request.payload;
      const bool netId = p.size() >= 3 && p[0] == 2 && p[1] == 81 && p[2] == 0;
      return netId ? sim::SimReply::Silent() : reads(call);
    });
    ASSERT_TRUE(f.UserChoosesMenu(cmd::kInit));
    ASSERT_TRUE(UpdateEnded(w)) << w.StatusLines();
    EXPECT_NE(w.StatusLines().find("Update incomplete - not read: Address"), std::string::npos) << w.StatusLines();
    EXPECT_EQ(w.StatusLines().find("Update incomplete - not read: Address,"), std::string::npos) << w.StatusLines();
    ASSERT_TRUE(RunUntil([&] {
      return f.Title().rfind("Lintrova  COM7 115200 bps NID:unknown SID:9      User Mode: R&D Expert", 0) == 0;
    })) << f.Title();
    EXPECT_EQ(w.TrayTip(), "Lintrova - COM7, NetID: unknown, NodeID: 9");
    f.UserCloses();
  });
  ScriptPort();
  ui_.RunModal(w);
}

// The level Host.cfg holds is in the title as soon as it is read: while the
// port dialog is up, not the level before it ("User - DLL").
TEST_F(StartupTitle, TheTitleNamesTheLevelOfHostCfgWhileThePortDialogIsUp) {
  CQelDlg& w = OpenWindow(115200);
  std::string titleAtPort;
  ui_.ScriptModal("", [&](Form& f) {
    ASSERT_TRUE(RunUntil([&] { return !titleAtPort.empty(); }));
    EXPECT_NE(titleAtPort.find("User Mode: R&D Expert"), std::string::npos) << titleAtPort;
    f.UserCloses();
  });
  ui_.ScriptModal("Connect", [&](Form& port) {
    titleAtPort = w.Title();
    port.UserClicks("cancel");
  });
  ui_.RunModal(w);
}

// A modem that answers no parameter read: the start-up goes on as ever (the
// reads are not its steps that fail), but every setting it could not read
// is unknown, never a default: its last status line names them in place of
// "OK Update", the title says so, and the Node pane shows "N/A". Once a
// read got no answer through its horizon and the next none either, the
// update asks nothing more on the byte: the cost of a silent modem is one
// horizon and two reads' tries. The second read waits for its turn, so the
// parameter reads run on a scaled clock; the other steps, answered
// promptly, wait their own time-outs, which no busy machine overruns.
TEST_F(StartupTitle, EveryParameterReadUnansweredShowsTheSettingsAsUnknown) {
  CQelDlg& w = OpenWindow(115200);
  ui_.ScriptModal("", [&](Form& f) {
    ASSERT_TRUE(StartedWith(w, "OK Update")) << w.StatusLines();
    const uint8_t paramRead = hostframe::CommandByte(2, 2);
    w.Link()->SetTestTimeoutDivisor(100, paramRead);  // a parameter read's try: 70 ms
    modem_.SetFault({sim::FaultMode::NoReply, 0, paramRead});
    const uint32_t readsBefore = Requests(paramRead);
    ASSERT_TRUE(f.UserChoosesMenu(cmd::kInit));
    ASSERT_TRUE(UpdateEnded(w)) << w.StatusLines();
    // A read's five tries, one horizon for them, the next read's five: then
    // the update asks nothing more on the byte it found silent.
    EXPECT_EQ(Requests(paramRead) - readsBefore, 2u * HCfg::kParamTries);
    const std::string lines = w.StatusLines();
    EXPECT_EQ(LastPaneLine(lines),
              "Update incomplete - not read: Address, Repeats, Retries, Rx Type, Tx Mode, Region, DLL Mode")
        << lines;
    EXPECT_EQ(lines.find("OK Update"), std::string::npos) << "Init's Clear All emptied the log: " << lines;
    // The reads waited for their turns on a byte the modem never answers:
    // the pane said so once, not once a read.
    const std::string told = "Waiting for answers owed on command 0x42";
    const std::size_t at = lines.find(told);
    EXPECT_NE(at, std::string::npos) << lines;
    EXPECT_EQ(lines.find(told, at + 1), std::string::npos) << lines;
    ASSERT_TRUE(RunUntil([&] { return f.Title().find(" NID:unknown SID:unknown") != std::string::npos; }))
        << f.Title();
    NodeSettingsKnown known;
    w.NodeConfig()->GetNodeSettings(nullptr, &known);
    EXPECT_EQ(known, NodeSettingsKnown{});
    auto& node = f.Get<ListView>("nodeinfo");
    ASSERT_TRUE(RunUntil([&] { return node.ItemCount() > 5 && node.ItemText(0, 1) == "N/A"; })) << node.ItemText(0, 1);
    for (const int row : {1, 2, 3, 5, 7}) EXPECT_EQ(node.ItemText(row, 1), "N/A") << node.ItemText(row, 0);
    EXPECT_NE(node.ItemText(4, 1), "N/A") << "the host interface is known without a parameter read";
    f.UserCloses();
  });
  ScriptPort();
  ui_.RunModal(w);
}

// A modem late on every parameter reply, by three and a half tries at
// 921600 baud: each read is answered on its fourth try (a reply that comes
// while the next try waits for the link is kept for it), and the next read
// waits three tries for the answers to the read's later tries. The status
// pane tells that wait once: no reply on the byte comes within its own
// try's wait. A try and a half stays between a reply and the read's last
// try, and between the wait and the time after which it is told (1.7
// tries); on this clock that is a third of a second.
TEST_F(StartupTitle, RepliesLateOnEveryReadAreToldOnce) {
  SetTheNodesSettings();
  CQelDlg& w = OpenWindow(921600);
  ui_.ScriptModal("", [&](Form& f) {
    ASSERT_TRUE(StartedWith(w, "OK Update")) << w.StatusLines();
    const uint8_t paramRead = hostframe::CommandByte(2, 2);
    constexpr uint32_t kDivisor = 5;  // a wait is told after 400 ms
    constexpr uint32_t kTryMs = HCfg::kParamTimeoutMs / 6 / kDivisor;  // 233 ms
    w.Link()->SetTestTimeoutDivisor(kDivisor, paramRead);
    modem_.SetFault({sim::FaultMode::LateReply, 0, paramRead, kTryMs * 7 / 2});
    ASSERT_TRUE(f.UserChoosesMenu(cmd::kInit));
    ASSERT_TRUE(UpdateEnded(w)) << w.StatusLines();
    const std::string lines = w.StatusLines();
    EXPECT_NE(lines.find("OK Update"), std::string::npos) << lines;
    const std::string told = "Waiting for answers owed on command 0x42";
    const std::size_t at = lines.find(told);
    ASSERT_NE(at, std::string::npos) << lines;
    EXPECT_EQ(lines.find(told, at + 1), std::string::npos) << "told at each change of question: " << lines;
    ASSERT_TRUE(RunUntil([&] { return f.Title().find(" NID:7 SID:9") != std::string::npos; })) << f.Title();
    f.UserCloses();
  });
  ScriptPort("COM7", "921600");
  ui_.RunModal(w);
}

}  // namespace
