// The first start, as a new user meets it: no Host.cfg in the working
// folder, the real main window with its login and port dialogs (headless
// backend), the simulated modem on a pseudo-terminal behind COM7.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/accesscodes.h"
#include "app/hostcfg.h"
#include "app/qeldlg.h"
#include "app/statuslog.h"
#include "tests/app/sim_window_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace ui;

constexpr const char* kCode = "Adv2";  // level 2
constexpr const char* kNoAccess = "You have no access right to Lintrova\nDo you want to try changing user again?";

// One way through the login: the codes typed in each login run (each run
// ends with "Close"), the answers to the access question between them, and
// where the start-up ends.
struct LoginRoad {
  const char* name;
  std::vector<std::string> codes;  // one login run each
  std::vector<int> answers;        // the question after each run that granted nothing
  bool closeBox;                   // the login is left by its close box (Esc) instead of "Close"
  bool reachesWindow;              // the port dialog and then the main window follow
  int level;
};

void PrintTo(const LoginRoad& road, std::ostream* os) { *os << road.name; }

class FirstRun : public SimWindowFixture, public ::testing::WithParamInterface<LoginRoad> {
 public:
  FirstRun() : SimWindowFixture("first_run") {}
  void SetUp() override {
    SimWindowFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(AccessCodes(*settings_).Set(2, kCode, 8));
    ASSERT_FALSE(fs::exists(P("Host.cfg")));
  }
};

TEST_P(FirstRun, TheLoginLeadsToThePortDialogAndTheWindowOrEndsTheProgram) {
  const LoginRoad& road = GetParam();
  window_ = std::make_unique<CQelDlg>(ui_, CQelDlg::Environment{*settings_, *ports_, P("Host.cfg")});
  CQelDlg& w = *window_;
  bool portDialogSeen = false, windowHiddenDuringLogin = true;
  ui_.ScriptModal("", [&](Form& f) {
    ASSERT_TRUE(RunUntil([&] {
      return f.Ended() || (w.Startup() == StartupState::Done && !w.LinkBusy());
    }));
    if (road.reachesWindow) {
      EXPECT_EQ(w.Startup(), StartupState::Done);
      EXPECT_TRUE(f.Visible());
      ASSERT_TRUE(RunUntil([&] { return f.Text("status").find("OK Update") != std::string::npos; }))
          << f.Text("status");
      // No versions.Ini where the test runs: said once, with the folders looked in.
      const std::string lines = w.StatusLines();
      // As the log keeps it, after its time stamp: a checkout deep in
      // folders runs past the length of a stamped line.
      const std::string stamped =
          StatusLog::Format("versions.Ini not found in " + fs::current_path().string(), true, std::tm{});
      const std::string missing = stamped.substr(stamped.find(' ') + 1);
      EXPECT_NE(lines.find(missing), std::string::npos) << lines;
      EXPECT_EQ(lines.find(missing), lines.rfind(missing));
      f.UserCloses();
    } else {
      EXPECT_EQ(w.Startup(), StartupState::Closed);
    }
  });
  for (std::size_t run = 0; run < road.codes.size(); ++run) {
    ui_.ScriptModal("User Mode", [&, code = road.codes[run]](Form& f) {
      windowHiddenDuringLogin &= !w.Visible();
      if (!code.empty()) {
        f.UserTypes("code", code);
        f.UserClicks("change");
      }
      if (road.closeBox) {
        f.UserCloses();
      } else {
        f.UserClicks("close");
      }
    });
    if (run < road.answers.size()) ui_.ExpectMessageBox({kNoAccess, road.answers[run], "Access Denied"});
  }
  if (road.reachesWindow) {
    ui_.ScriptModal("Connect", [&](Form& f) {
      portDialogSeen = true;
      EXPECT_FALSE(w.Ended());
      f.UserTypes("port", "COM7");
      f.UserTypes("rate", "115200");
      f.UserClicks("ok");
    });
  }
  EXPECT_EQ(ui_.RunModal(w), IDCANCEL);
  EXPECT_TRUE(w.Ended());
  EXPECT_TRUE(windowHiddenDuringLogin);
  EXPECT_EQ(portDialogSeen, road.reachesWindow);
  EXPECT_EQ(w.UserLevel(), road.level);
  // Host.cfg is written once a level is granted, never for a refused login.
  EXPECT_EQ(fs::exists(P("Host.cfg")), road.reachesWindow);
  if (road.reachesWindow) {
    int level = -1;
    HostCfg(P("Host.cfg")).LoadUserLevel(level);
    EXPECT_EQ(level, road.level);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Roads, FirstRun,
    ::testing::Values(LoginRoad{"ValidCode", {kCode}, {}, false, true, 2},
                      LoginRoad{"ValidCodeThenCloseBox", {kCode}, {}, true, true, 2},
                      LoginRoad{"WrongCodeTryAgainThenValid", {"adv2", kCode}, {IDYES}, false, true, 2},
                      LoginRoad{"WrongCodeGiveUp", {"Adv3"}, {IDNO}, false, false, 0},
                      LoginRoad{"CancelledWithoutCode", {""}, {IDNO}, true, false, 0}),
    [](const ::testing::TestParamInfo<LoginRoad>& road) { return std::string(road.param.name); });

// A first run before any access code is set up: the login says so, and
// when the user gives up, the program says how to set one up before it ends.
class FirstRunWithoutCodes : public SimWindowFixture {
 public:
  FirstRunWithoutCodes() : SimWindowFixture("first_run_no_codes") {}
};

TEST_F(FirstRunWithoutCodes, GivingUpSaysHowToSetUpACodeBeforeTheProgramEnds) {
  window_ = std::make_unique<CQelDlg>(ui_, CQelDlg::Environment{*settings_, *ports_, P("Host.cfg")});
  CQelDlg& w = *window_;
  ui_.ScriptModal("", [&](Form& f) { ASSERT_TRUE(RunUntil([&] { return f.Ended(); })); });
  ui_.ScriptModal("User Mode", [](Form& f) {
    EXPECT_EQ(f.Text("level"), "No Access (no access codes set up)");
    f.UserClicks("close");
  });
  ui_.ExpectMessageBox({kNoAccess, IDNO, "Access Denied"});
  ui_.ExpectMessageBox({DlgAcLv::kSetUpCodes, IDOK, "Information"});
  EXPECT_EQ(ui_.RunModal(w), IDCANCEL);
  EXPECT_EQ(w.Startup(), StartupState::Closed);
  EXPECT_NE(std::string(DlgAcLv::kSetUpCodes).find("medrana --set-access-code LEVEL"), std::string::npos);
  EXPECT_FALSE(fs::exists(P("Host.cfg")));
}

}  // namespace

namespace {

class StartupClose : public SimWindowFixture {
 public:
  StartupClose() : SimWindowFixture("startup_close") {}
};

// The user closes the window while the start-up asks "Platform not found
// ... Try Another Port?": the close is not lost; once the box is answered
// (even with Yes) the program ends without a further start-up step.
TEST_F(StartupClose, ACloseWhileAStartUpBoxIsUpEndsTheProgramOnceItIsAnswered) {
  ASSERT_TRUE(HostCfg(P("Host.cfg")).SaveUserLevel(2, kCom, 115200));
  modem_.SetFault({sim::FaultMode::NoReply});
  window_ = std::make_unique<CQelDlg>(ui_, CQelDlg::Environment{*settings_, *ports_, P("Host.cfg")});
  CQelDlg& w = *window_;
  bool closedDuringBox = false;
  ui_.whileBoxShown = [&](const std::string& text) {
    if (text.rfind("Platform not found", 0) != 0) return;
    w.UserCloses();
    closedDuringBox = true;
    EXPECT_FALSE(w.Ended());  // the box is still up
  };
  ui_.ScriptModal("", [&](Form& f) { ASSERT_TRUE(RunUntil([&] { return f.Ended(); })); });
  ui_.ScriptModal("Connect", [](Form& f) {
    f.UserTypes("port", "COM7");
    f.UserClicks("ok");
  });
  ui_.ExpectMessageBox({"Platform not found in the selected Communication Port.\nCOM7 (" + pty_->LinkPath() +
                            ")\nTry Another Port?",
                        IDYES, "Error"});
  EXPECT_EQ(ui_.RunModal(w), IDCANCEL);
  EXPECT_TRUE(closedDuringBox);
  EXPECT_TRUE(w.Ended());
  EXPECT_EQ(w.Startup(), StartupState::Closed);
  int portDialogs = 0;
  for (const auto* r : ui_.Shown(ShownKind::Modal)) portDialogs += r->title == "Connect";
  EXPECT_EQ(portDialogs, 1);  // "Yes" offered no second port dialog
}

}  // namespace
