// A start-up against a modem that keeps it waiting on parameter reads,
// headless, on the simulated modem: while the start-up waits on the modem
// the title already shows the open port and the modem found (ids unknown),
// Disconnect is available and ends the start-up at once (its commands see
// the stop), and the window is as after any Disconnect: the port closed,
// Connect the way back. Whatever step Disconnect cuts, the first connect's
// or an update's, the status pane says "stopped by Disconnect" once, as the
// start-up's last word (never a notice of a wait that ended with it).
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <thread>
#include <ostream>
#include <string>
#include <vector>

#include "app/hostcfg.h"
#include "app/qeldlg.h"
#include "link/hcmd.h"
#include "link/hostframe.h"
#include "resources/main_window.h"
#include "sim/simfault.h"
#include "tests/app/sim_window_fixture.h"
#include "ui/dialogjobs.h"

namespace {

namespace cmd = resources::cmd;
using namespace ui;

constexpr uint8_t kParamRead = hostframe::CommandByte(2, 2);
constexpr uint8_t kPing = hostframe::CommandByte(0, 0);
constexpr const char* kStopped = "stopped by Disconnect";
constexpr const char* kWaitNotice = "Waiting for answers owed on command 0x42";

// Where Disconnect cuts a start-up, and what the status pane tells then:
// the first connect's, Init's update, or the update after the port's return
// (it waits for a window's job on the link first).
enum class Start { FirstConnect, Init, PortReturn };
struct StopCase {
  const char* name;
  Start start;
  // The requests of `command` the modem leaves unanswered: those whose
  // payload begins so (empty: every one), the nth from the fault on (0:
  // each).
  std::vector<uint8_t> silenced;
  uint32_t nth;
  // The first connect's step when Disconnect comes (an update: Done).
  StartupState step;
  // Disconnect once the pane told a wait for answers owed on the silenced
  // byte; else once the silenced read went out.
  bool afterNotice;
  uint32_t clockDivisor;  // the link's time-outs, scaled
  std::vector<std::string> outcomes;  // the verdicts the pane shows
  // Connect brings the modem back: a horizon after the silenced try, which
  // on the program's own clock (a read's one try, a window wide enough for
  // any machine) is too long to wait for.
  bool connectAgain;
  uint8_t command = kParamRead;
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StartupDisconnect : public SimWindowFixture, public ::testing::WithParamInterface<StopCase> {
 public:
  StartupDisconnect() : SimWindowFixture("startup_disconnect") {}

  CQelDlg& MakeWindow(uint32_t clockDivisor) {
    EXPECT_TRUE(HostCfg(P("Host.cfg")).SaveUserLevel(3, kCom, 115200));
    CQelDlg::Environment env{*settings_, *ports_, P("Host.cfg")};
    env.linkTimeoutDivisor = clockDivisor;
    window_ = std::make_unique<CQelDlg>(ui_, env);
    return *window_;
  }
  static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

  void Silence(const StopCase& c) {
    silenced_from_ = Requests(c.command, c.silenced);
    modem_.SetFault({sim::FaultMode::NoReply, c.nth, c.command, 0, 0, c.silenced});
  }
  // Requests of `command` whose payload begins with `prefix` the modem has
  // had so far.
  uint32_t Requests(uint8_t command, const std::vector<uint8_t>& prefix) const {
    uint32_t n = 0;
    for (const sim::LoggedFrame& frame : modem_.Log()) {
      const auto& b = frame.bytes;
      n += frame.direction == sim::Direction::HostToModem && b.size() >= 5 + prefix.size() && b[0] == 0xCA &&
           b[4] == command && std::equal(prefix.begin(), prefix.end(), b.begin() + 5);
    }
    return n;
  }
  // The start-up is at the case's step, waiting on the silenced request (or,
  // after the port's return, on the window's job).
  bool Waiting(const CQelDlg& w, const StopCase& c) const {
    if (c.start == Start::PortReturn) return w.UpdateWaitsForWindows();
    if (w.Startup() != c.step || (c.start == Start::Init && !w.LinkBusy())) return false;
    if (c.afterNotice) return Has(w.StatusLines(), kWaitNotice);
    return Requests(c.command, c.silenced) - silenced_from_ >= std::max(c.nth, 1u);
  }

  // The start-up a Disconnect ended: over at once (2 s, far below the
  // seconds the silenced read still had to wait), its stop told once and
  // last, and the window as after Disconnect.
  void ExpectDisconnected(CQelDlg& w, Form& f, const StopCase& c) {
    ASSERT_TRUE(medrana_test::RunUntil(ui_, [&] {
      return w.Startup() == StartupState::Done && !w.LinkBusy() &&
             w.MainMenu().State(cmd::kConnect) == MenuItemState::Enabled && Has(w.StatusLines(), kStopped);
    }, 2000)) << w.StatusLines();
    ui_.DrainPosted();
    EXPECT_EQ(w.MainMenu().State(cmd::kDisconnect), MenuItemState::Grayed);
    EXPECT_FALSE(w.ModemReady());
    EXPECT_EQ(f.Title().rfind("Lintrova No COM port      User Mode: R&D Expert", 0), 0u) << f.Title();
    const std::string lines = w.StatusLines();
    EXPECT_EQ(Outcomes(lines), c.outcomes) << lines;
    EXPECT_EQ(LastPaneLine(lines), kStopped) << lines;
    const std::vector<std::string> shown = PaneLines(lines);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), kStopped), 1) << lines;
  }

  // Connect with the modem answering again: the modem back as ever.
  void ConnectAgain(CQelDlg& w, Form& f) {
    modem_.SetFault({});
    ScriptPort();
    const std::size_t verdicts = Outcomes(w.StatusLines()).size();
    EXPECT_TRUE(f.UserChoosesMenu(cmd::kConnect));
    ASSERT_TRUE(RunUntil([&] {
      const std::vector<std::string> outcomes = Outcomes(w.StatusLines());
      return w.ModemReady() && !w.LinkBusy() && outcomes.size() > verdicts && outcomes.back() == "OK Update";
    })) << w.StatusLines();
    ASSERT_TRUE(RunUntil([&] { return Has(f.Title(), "COM7 115200 bps NID:"); })) << f.Title();
    EXPECT_EQ(w.MainMenu().State(cmd::kDisconnect), MenuItemState::Enabled);
  }
  // The lines the pane shows after the last `line`.
  static std::vector<std::string> LinesAfter(const std::string& lines, const std::string& line) {
    const std::vector<std::string> shown = PaneLines(lines);
    const auto last = std::find(shown.rbegin(), shown.rend(), line);
    return {last.base(), shown.end()};
  }

 private:
  uint32_t silenced_from_ = 0;
};

// The first connect: from "Modem found" on, the title names the port and
// the modem (its ids not read), not "no interface  PLC Modem not found".
// Init: the start-up ran, then the modem stops answering.
TEST_P(StartupDisconnect, DisconnectEndsTheStartUpAtOnceAndSaysSoOnce) {
  const StopCase& c = GetParam();
  CQelDlg& w = MakeWindow(c.clockDivisor);
  if (c.start == Start::FirstConnect) Silence(c);
  ui_.ScriptModal("", [&](Form& f) {
    if (c.start == Start::FirstConnect && c.step == StartupState::ChoosePort) {
      // Cut before the modem is found.
    } else if (c.start == Start::FirstConnect) {
      ASSERT_TRUE(RunUntil([&] { return Has(w.StatusLines(), "Modem found"); })) << w.StatusLines();
      ASSERT_TRUE(RunUntil([&] {
        return f.Title().rfind("Lintrova  COM7 115200 bps NID:unknown SID:unknown      User Mode: R&D Expert", 0) == 0;
      })) << f.Title();
    } else {
      ASSERT_TRUE(StartedUp(w))
          << w.StatusLines();
      if (c.start == Start::Init) {
        Silence(c);
        ASSERT_TRUE(f.UserChoosesMenu(cmd::kInit));
      }
    }
    // A window's job on the link, which the update after the port's return
    // waits for; the adapter pulled under another read, and plugged back.
    std::optional<ui::DialogJobs::Running> windowsJob;
    if (c.start == Start::PortReturn) {
      windowsJob.emplace(ui::DialogJobs::Of(ui_));
      modem_.SetFault({sim::FaultMode::RemovedDevice, 1});
      std::jthread pulled([&] {
        uint16_t word = 0;
        w.Link()->GetParam(6, 24, &word, 1, 7000, 0, 1);
      });
      ASSERT_TRUE(RunUntil([&] { return Has(w.StatusLines(), ") lost"); })) << w.StatusLines();
      pulled.join();
      modem_.PlugBack();
      ASSERT_TRUE(RunUntil([&] { return Has(w.StatusLines(), ") back"); })) << w.StatusLines();
    }
    ASSERT_TRUE(RunUntil([&] { return Waiting(w, c); })) << StartupStateName(w.Startup()) << "\n" << w.StatusLines();
    EXPECT_EQ(w.MainMenu().State(cmd::kDisconnect), MenuItemState::Enabled);
    ASSERT_TRUE(f.UserChoosesMenu(cmd::kDisconnect));
    ExpectDisconnected(w, f, c);
    windowsJob.reset();
    if (c.connectAgain) ConnectAgain(w, f);
    f.UserCloses();
  });
  ScriptPort();
  ui_.RunModal(w);
}

// Table 6 index 517 (the reset type) is the update's first read; index 259
// (the transmit-mode lock) is read by the update after its verdict, and
// once more as its last read.
const std::vector<uint8_t> kResetType = {6, 0x05, 0x02};
const std::vector<uint8_t> kTxModeLock = {6, 0x03, 0x01};

INSTANTIATE_TEST_SUITE_P(
    Steps, StartupDisconnect,
    ::testing::Values(
        // A silent modem keeps a first connect in the links' wiring, whose
        // tool windows read it: the case of a Disconnect that said nothing.
        StopCase{"FirstConnectInTheLinksWiring", Start::FirstConnect, {}, 0, StartupState::CreateLinks, true, 10, {},
                 true},
        StopCase{"FirstConnectInTheUpdate", Start::FirstConnect, kResetType, 0, StartupState::FirstUpdate, true, 10,
                 {"ERROR Update"}, true},
        StopCase{"FirstConnectInItsLastRead", Start::FirstConnect, kTxModeLock, 2, StartupState::Finish, false, 1,
                 {"OK Update"}, false},
        StopCase{"InitInTheUpdate", Start::Init, {}, 0, StartupState::Done, true, 10, {"ERROR Update"}, true},
        StopCase{"InitInItsLastRead", Start::Init, kTxModeLock, 2, StartupState::Done, false, 1, {"OK Update"},
                 false},
        // The port loop's ping, which waits its whole time-out (2 s) for a
        // modem that does not answer it.
        StopCase{"FirstConnectInThePing", Start::FirstConnect, {}, 0, StartupState::ChoosePort, false, 1, {}, true,
                 kPing},
        StopCase{"PortReturnWaitingForAWindowsJob", Start::PortReturn, {}, 0, StartupState::Done, false, 10,
                 {"OK Update"}, false}),
    [](const auto& tp) { return std::string(tp.param.name); });

// Disconnect while a start-up waits for an answer the modem still owes
// (its read's first try went unanswered), then Connect: the new start-up
// waits for that answer too, and the status pane tells its wait, though the
// stopped start-up told its own a moment before: a start-up's first wait on
// a byte is always told.
TEST_F(StartupDisconnect, ANewStartUpsWaitForAnswersAStoppedOneOwesIsTold) {
  CQelDlg& w = MakeWindow(5);  // a parameter read's try: 1.4 s; its answer owed 10 s
  ui_.ScriptModal("", [&](Form& f) {
    ASSERT_TRUE(StartedUp(w))
        << w.StatusLines();
    // Init's first read loses its first answer: the read after it waits.
    modem_.SetFault({sim::FaultMode::NoReply, 1, kParamRead, 0, 0, kResetType});
    ASSERT_TRUE(f.UserChoosesMenu(cmd::kInit));
    ASSERT_TRUE(RunUntil([&] { return Has(w.StatusLines(), kWaitNotice); })) << w.StatusLines();
    ASSERT_TRUE(f.UserChoosesMenu(cmd::kDisconnect));
    ASSERT_TRUE(RunUntil([&] { return !w.LinkBusy() && Has(w.StatusLines(), kStopped); })) << w.StatusLines();
    ConnectAgain(w, f);
    const std::vector<std::string> after = LinesAfter(w.StatusLines(), kStopped);
    EXPECT_NE(std::find(after.begin(), after.end(), kWaitNotice), after.end())
        << "the new start-up's wait was not told: " << w.StatusLines();
    f.UserCloses();
  });
  ScriptPort();
  ui_.RunModal(w);
}

}  // namespace
