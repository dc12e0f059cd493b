// The main window end to end, headless, against the simulated modem on a
// pseudo-terminal reached through the real serial port code: login, port
// choice, modem found, first configuration update, title and node
// information, the Host.cfg cases, level 8, a silent modem, reset
// indications and the shut-down.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/accesscodes.h"
#include "app/hostcfg.h"
#include "app/qeldlg.h"
#include "link/hcfg.h"
#include "link/hcmd.h"
#include "platform/portmap.h"
#include "platform/settings.h"
#include "resources/main_window.h"
#include "sim/simmodem.h"
#include "sim/simpty.h"
#include "ui/control.h"
#include "ui/testui_gtest.h"
#include "tests/app/sim_window_fixture.h"

namespace {

namespace fs = std::filesystem;
namespace cmd = resources::cmd;
using namespace ui;

constexpr const char* kCode = "Adv2";  // level 2

// Tests prepare Host.cfg and the modem first, then make the window, queue a script for each dialog
// they expect, and only then call RunModal. The script with the empty title plays the user of the
// main window and runs while RunModal is active, so it may capture the test's locals by reference.
class MainWindowRun : public SimWindowFixture {
 public:
  MainWindowRun() : SimWindowFixture("qeldlg") {}
  void SetUp() override {
    SimWindowFixture::SetUp();
    // A failed ASSERT in the base SetUp leaves only that function. Without this check the next
    // line would go on to use settings_ although the set-up had broken off.
    if (HasFatalFailure()) return;
    // The login can only yield level 2 if the typed code is stored for that level beforehand.
    ASSERT_TRUE(AccessCodes(*settings_).Set(2, kCode, 8));
  }

  // Builds a new HostCfg on the same path for each call, so a check after the run doesn't depend
  // on an object kept from before it.
  HostCfg Cfg() const { return HostCfg(P("Host.cfg")); }
  // The question after a silent modem names the port and its device.
  std::string PlatformNotFound() const {
    // The text is compared as a whole, and COM7 is written out here and in the expected titles. A
    // different kCom needs all of them changed.
    return "Platform not found in the selected Communication Port.\nCOM7 (" + pty_->LinkPath() +
           ")\nTry Another Port?";
  }
  // file_size throws for a missing file, so absence is reported as 0. An absent and an empty
  // Host.cfg therefore look alike to the callers.
  std::size_t CfgSize() const { return fs::exists(P("Host.cfg")) ? fs::file_size(P("Host.cfg")) : 0; }

  // The returned reference is valid until window_ is reset or replaced. The new window is built
  // before the assignment destroys an old one, so a test that makes several windows must reset
  // window_ in between.
  CQelDlg& MakeWindow() {
    CQelDlg::Environment env{*settings_, *ports_, P("Host.cfg")};
    window_ = std::make_unique<CQelDlg>(ui_, env);
    return *window_;
  }

  // Accepts both ways the start-up can end, so a wait doesn't run to its limit when the window
  // closes instead of getting ready. Tests that need one of the two check it afterwards.
  static bool StartupEnded(const CQelDlg& w) {
    return w.Startup() == StartupState::Done || w.Startup() == StartupState::Closed;
  }
  // The search goes on one character after each hit, so overlapping hits count too: "aa" is found
  // twice in "aaa". The texts counted here can't overlap themselves.
  static int Count(const std::string& lines, const std::string& what) {
    int n = 0;
    for (std::size_t at = lines.find(what); at != std::string::npos; at = lines.find(what, at + 1)) ++n;
    return n;
  }

  // The code is captured by value because the script runs later, inside RunModal, when the
  // caller's string may be gone.
  void ScriptLogin(const std::string& code) {
    ui_.ScriptModal("User Mode", [this, code](Form& f) {
      if (window_) {
        EXPECT_FALSE(window_->Visible()) << "the login comes before the main window";
      }
      f.UserTypes("code", code);
      f.UserClicks("change");
      f.UserClicks("close");
    });
  }
  // The check runs before the cancel, so it sees the dialog with its starting values. An empty
  // function skips it.
  void ScriptPortCancel(std::function<void(Form&)> check = {}) {
    ui_.ScriptModal("Connect", [check](Form& f) {
      if (check) check(f);
      f.UserClicks("cancel");
    });
  }
};

TEST_F(MainWindowRun, FirstRunLogsInChoosesThePortAndConnects) {
  CQelDlg& w = MakeWindow();
  ui_.ScriptModal("", [&](Form& f) {
    ASSERT_TRUE(RunUntil([&] { return StartupEnded(w); }));
    EXPECT_EQ(w.Startup(), StartupState::Done);
    // A valid code created Host.cfg; the port choice then wrote port and rate.
    EXPECT_EQ(CfgSize(), HostCfg::kFileSize);
    // The start values are ones the file shouldn't deliver. A load that leaves its outputs
    // untouched then fails the comparisons below.
    int level = -1;
    Cfg().LoadUserLevel(level);
    EXPECT_EQ(level, 2);
    uint8_t port = 0;
    uint32_t baud = 0;
    Cfg().LoadPortSettings(port, baud);
    EXPECT_EQ(port, kCom);
    EXPECT_EQ(baud, 115200u);

    // The end of the start-up doesn't imply that the configuration update is through, hence a
    // second wait on the status text.
    ASSERT_TRUE(RunUntil([&] { return f.Text("status").find("OK Update") != std::string::npos; }))
        << f.Text("status");
    EXPECT_NE(f.Text("status").find("Modem found"), std::string::npos);
    EXPECT_TRUE(w.ModemReady());
    EXPECT_TRUE(w.PortOpened());
    EXPECT_TRUE(f.Visible());

    ASSERT_NE(w.NodeConfig(), nullptr);
    NodeSettings node;
    w.NodeConfig()->GetNodeSettings(&node);
    // The expected ids come from the configuration the window itself holds, so the title and the
    // list are checked for agreement with it and not against fixed numbers.
    const std::string ids = " NID:" + std::to_string(node.networkId) + " SID:" + std::to_string(node.nodeId);
    ASSERT_TRUE(RunUntil([&] { return f.Title().find(ids) != std::string::npos; })) << f.Title();
    // rfind with position 0 can only match at the very start, so a result of 0 means that the
    // title begins with this text. The same idiom serves the other title checks.
    EXPECT_EQ(f.Title().rfind("Lintrova  COM7 115200 bps" + ids + "      User Mode: Advanced", 0), 0u) << f.Title();

    auto& list = f.Get<ListView>("nodeinfo");
    // Has to be an ASSERT: the rows read below, up to index 6, must exist.
    ASSERT_GE(list.ItemCount(), 9);
    EXPECT_EQ(list.ItemText(0, 0), "Address");
    EXPECT_EQ(list.ItemText(0, 1), std::to_string(node.networkId) + "." + std::to_string(node.nodeId));
    EXPECT_EQ(list.ItemText(4, 1), "Kavel");
    EXPECT_NE(list.ItemText(6, 1), "N/A");

    EXPECT_EQ(w.MainMenu().State(cmd::kConnect), MenuItemState::Grayed);
    EXPECT_EQ(w.MainMenu().State(cmd::kInit), MenuItemState::Enabled);
    EXPECT_TRUE(f.UserChoosesMenu(cmd::kQuit));
  });
  ScriptLogin(kCode);
  ScriptPort();
  EXPECT_EQ(ui_.RunModal(w), IDCANCEL);
  EXPECT_TRUE(w.Ended());
  EXPECT_EQ(w.Link(), nullptr);  // shut-down deleted the link objects
}

TEST_F(MainWindowRun, ASilentModemLeavesTheProgramRunningWithoutTheLinkCommands) {
  // A saved valid level makes the login unnecessary, which is why no login script is queued in
  // this test.
  ASSERT_TRUE(Cfg().SaveUserLevel(2, kCom, 115200));
  modem_.SetFault({sim::FaultMode::NoReply});
  CQelDlg& w = MakeWindow();
  ui_.ScriptModal("", [&](Form& f) {
    ASSERT_TRUE(RunUntil([&] { return StartupEnded(w); }));
    EXPECT_EQ(w.Startup(), StartupState::Done);
    EXPECT_FALSE(w.PortOpened());
    EXPECT_EQ(w.ChipGeneration(), kChipNoPlatform);
    EXPECT_EQ(w.Link(), nullptr);
    EXPECT_EQ(f.Text("status").find("Modem found"), std::string::npos);
    // The port stays open without a modem behind it.
    ASSERT_TRUE(RunUntil([&] { return f.Title().find("PLC Modem not found") != std::string::npos; }));
    EXPECT_EQ(f.Title().rfind("Lintrova  COM7 115200 bps  PLC Modem not found", 0), 0u) << f.Title();
    EXPECT_EQ(w.MainMenu().State(cmd::kConnect), MenuItemState::Enabled);
    // Checks the look and the effect separately: the entry is gray, and choosing it anyway is
    // refused.
    for (int id : {cmd::kSend, cmd::kInit, cmd::kSettings, cmd::kDisconnect}) {
      SCOPED_TRACE(id);
      EXPECT_EQ(w.MainMenu().State(id), MenuItemState::Grayed);
      EXPECT_FALSE(f.UserChoosesMenu(id));
    }
    EXPECT_TRUE(f.Visible());
    f.UserCloses();
  });
  ScriptPort();
  // IDNO declines another port, so the start-up ends here and one port script is enough.
  ui_.ExpectMessageBox({PlatformNotFound(), IDNO, "Error"});
  ui_.RunModal(w);
  EXPECT_TRUE(w.Ended());
}

TEST_F(MainWindowRun, LevelEightClosesByItselfAfterTheUpdate) {
  ASSERT_TRUE(Cfg().SaveUserLevel(8, kCom, 115200));
  CQelDlg& w = MakeWindow();
  // Written by the wait's condition below, which doubles as a probe: each time it is evaluated it
  // also notes whether the window is visible. The comparison relies on the order of the
  // StartupState values, with the later steps after ReadLevel.
  bool shownAfterStart = false;
  ui_.ScriptModal("", [&](Form& f) {
    ASSERT_TRUE(RunUntil([&] {
      if (f.Visible() && w.Startup() > StartupState::ReadLevel) shownAfterStart = true;
      return f.Ended();
    }));
    EXPECT_EQ(w.Startup(), StartupState::Closed);
  });
  ScriptPort();
  ui_.RunModal(w);
  EXPECT_FALSE(shownAfterStart);
  // The window has closed itself by now, so the log is read from the window object after the run
  // and not from within the script.
  const std::string lines = w.StatusLines();
  EXPECT_NE(lines.find("Modem found"), std::string::npos) << lines;
  EXPECT_NE(lines.find("OK Update"), std::string::npos) << lines;
}

TEST_F(MainWindowRun, LevelEightWithoutAModemTellsTheUserAndCloses) {
  ASSERT_TRUE(Cfg().SaveUserLevel(8, kCom, 115200));
  modem_.SetFault({sim::FaultMode::NoReply});
  CQelDlg& w = MakeWindow();
  // The script only waits and closes nothing, so the end must come from the program itself.
  ui_.ScriptModal("", [&](Form& f) { ASSERT_TRUE(RunUntil([&] { return f.Ended(); })); });
  ScriptPort();
  ui_.ExpectMessageBox({PlatformNotFound(), IDNO, "Error"});
  ui_.ExpectMessageBox({"Cannot start device\n,The system will shut down", IDOK, "Kavel Error"});
  ui_.RunModal(w);
  EXPECT_EQ(w.Startup(), StartupState::Closed);
}

TEST_F(MainWindowRun, HostCfgDecidesWhetherTheLoginIsShown) {
  struct Case {
    const char* what;
    // Takes the fixture as a parameter so that the table's lambdas need no capture. A failed
    // ASSERT inside leaves only the lambda, not the test.
    std::function<void(MainWindowRun&)> prepare;
    bool login;
    int level;
    const char* rateShown;  // what the port dialog starts with
  };
  // Level and rate are judged separately. Cutting the file to its first block keeps level 3 but
  // loses the saved 115200, so the dialog starts with 921600. A damaged level block gives level 1
  // while the saved 57600 survives. The stored levels 0 and 4 also end as level 1, without a
  // login.
  const Case cases[] = {
      {"missing", [](MainWindowRun&) {}, true, 2, "921600"},
      {"128 bytes", [](MainWindowRun& t) {
         ASSERT_TRUE(t.Cfg().SaveUserLevel(3, kCom, 115200));
         fs::resize_file(t.P("Host.cfg"), HostCfg::kBlockSize);
       }, false, 3, "921600"},
      {"damaged level block", [](MainWindowRun& t) {
         ASSERT_TRUE(t.Cfg().SaveUserLevel(6, kCom, 57600));
         // Opening for both input and output keeps the existing contents; output alone would
         // truncate the file.
         std::fstream io(t.P("Host.cfg"), std::ios::binary | std::ios::in | std::ios::out);
         // Overwrites bytes 50 to 59, which lie inside the first block, and leaves the file's size
         // as it was.
         io.seekp(50);
         for (int i = 0; i < 10; ++i) io.put(static_cast<char>(0x5A + i));
       }, false, 1, "57600"},
      {"level 0", [](MainWindowRun& t) { ASSERT_TRUE(t.Cfg().SaveUserLevel(0, kCom, 57600)); }, false, 1, "57600"},
      {"level 4", [](MainWindowRun& t) { ASSERT_TRUE(t.Cfg().SaveUserLevel(4, kCom, 57600)); }, false, 1, "57600"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes what the previous case left behind. A file that isn't there is no error for this
    // call.
    fs::remove(P("Host.cfg"));
    c.prepare(*this);
    CQelDlg& w = MakeWindow();
    // Forgets the dialogs of earlier cases; otherwise the login shown for "missing" would be
    // counted again in the search below.
    ui_.ClearShown();
    ui_.ScriptModal("", [&](Form& f) {
      ASSERT_TRUE(RunUntil([&] { return StartupEnded(w); }));
      EXPECT_EQ(w.UserLevel(), c.level);
      // Cancelled port choice: no interface, Connect offered again.
      ASSERT_TRUE(RunUntil([&] { return f.Title().rfind("Lintrova  no interface", 0) == 0; })) << f.Title();
      EXPECT_EQ(w.MainMenu().State(cmd::kConnect), MenuItemState::Enabled);
      f.UserCloses();
    });
    if (c.login) ScriptLogin(kCode);
    ScriptPortCancel([&](Form& f) {
      EXPECT_EQ(f.Text("rate"), c.rateShown);
      EXPECT_EQ(f.Get<ListBox>("port").CurSel(), 0);
    });
    ui_.RunModal(w);
    bool loginShown = false;
    for (const auto* r : ui_.Shown(ShownKind::Modal)) loginShown |= r->title == "User Mode";
    EXPECT_EQ(loginShown, c.login);
    // Destroys this case's window before the next round deletes Host.cfg and builds another one.
    window_.reset();
  }
}

TEST_F(MainWindowRun, ResetIndicationsAreLoggedAndARestartRunsAnUpdate) {
  ASSERT_TRUE(Cfg().SaveUserLevel(2, kCom, 115200));
  CQelDlg& w = MakeWindow();
  ui_.ScriptModal("", [&](Form& f) {
    // Exactly one update is the baseline; the later wait for a count of two then shows that the
    // reset brought a further one.
    ASSERT_TRUE(RunUntil([&] { return StartupEnded(w) && Count(f.Text("status"), "OK Update") == 1; }))
        << f.Text("status");
    const uint8_t autostart[] = {0x08};  // restart flags: in autostart, no update
    modem_.SendFrame(1, 1, 4, autostart);
    ASSERT_TRUE(RunUntil([&] { return f.Text("status").find("In Autostart") != std::string::npos; }));
    EXPECT_NE(f.Text("status").find("Hardware reset"), std::string::npos);
    const uint8_t noEeprom[] = {6};  // reset code: no EEPROM, update follows
    modem_.SendFrame(1, 1, 0, noEeprom);
    // Also waits for the link to be idle, so that the window isn't closed in the middle of the
    // update.
    ASSERT_TRUE(RunUntil([&] { return Count(f.Text("status"), "OK Update") == 2 && !w.LinkBusy(); }))
        << f.Text("status");
    EXPECT_NE(f.Text("status").find(" No EEPROM"), std::string::npos);
    f.UserCloses();
  });
  ScriptPort();
  ui_.RunModal(w);
}

TEST_F(MainWindowRun, DisconnectClosesThePortAndKeepsTheLinkObjects) {
  ASSERT_TRUE(Cfg().SaveUserLevel(2, kCom, 115200));
  CQelDlg& w = MakeWindow();
  ui_.ScriptModal("", [&](Form& f) {
    ASSERT_TRUE(RunUntil([&] { return StartupEnded(w) && !w.LinkBusy() && w.ModemReady(); }));
    // Kept to compare after the disconnect: the same pointer must still be there, not merely some
    // link object.
    HCmd* link = w.Link();
    // The title and menu are checked directly after this call without a wait, so the disconnect
    // has to update them before it returns.
    w.OnDisconnect();
    EXPECT_FALSE(w.ModemReady());
    EXPECT_EQ(f.Title().rfind("Lintrova No COM port", 0), 0u) << f.Title();
    EXPECT_NE(f.Title().find("User Mode: Advanced      Version: 4.01.18"), std::string::npos);
    EXPECT_EQ(w.MainMenu().State(cmd::kConnect), MenuItemState::Enabled);
    EXPECT_EQ(w.MainMenu().State(cmd::kDisconnect), MenuItemState::Grayed);
    EXPECT_EQ(w.Link(), link);
    // Background commands (the console's 2-second refresh over 30 s) fail as
    // not connected at once: none of them opens the port again.
    const uint32_t requests = modem_.RequestCount();
    // Fifteen pings stand for 30 seconds at one every 2 seconds, sent without pauses. They run on
    // a worker because the real refresh doesn't come from the window's own thread.
    ASSERT_TRUE(ui_.RunOnWorker([&](std::stop_token) {
      for (int refresh = 0; refresh < 15; ++refresh) EXPECT_FALSE(link->Ping());
    }, 5000));
    EXPECT_EQ(modem_.RequestCount(), requests);
    f.UserCloses();
  });
  ScriptPort();
  ui_.RunModal(w);
}

TEST_F(MainWindowRun, ConnectAfterASilentModemRunsTheWholeStartUpAgain) {
  ASSERT_TRUE(Cfg().SaveUserLevel(2, kCom, 115200));
  modem_.SetFault({sim::FaultMode::NoReply});
  CQelDlg& w = MakeWindow();
  ui_.ScriptModal("", [&](Form& f) {
    ASSERT_TRUE(RunUntil([&] { return StartupEnded(w); }));
    EXPECT_FALSE(w.EverConnected());
    modem_.SetFault({});  // the modem wakes up
    // Must be queued before Connect is chosen, since the repeated start-up asks for the port again
    // and the first port script is used up.
    ScriptPort();
    EXPECT_TRUE(f.UserChoosesMenu(cmd::kConnect));
    // StartupEnded alone may still be true from the first attempt. "OK Update" can't come from the
    // silent run, so it marks the end of the second.
    ASSERT_TRUE(RunUntil([&] { return StartupEnded(w) && f.Text("status").find("OK Update") != std::string::npos; }))
        << f.Text("status");
    EXPECT_TRUE(w.EverConnected());
    EXPECT_NE(f.Text("status").find("Modem found"), std::string::npos);
    EXPECT_NE(w.Link(), nullptr);
    f.UserCloses();
  });
  ScriptPort();
  ui_.ExpectMessageBox({PlatformNotFound(), IDNO, "Error"});
  ui_.RunModal(w);
}

TEST_F(MainWindowRun, ClosingDuringTheLoginEndsTheLoginAndThenTheProgram) {
  CQelDlg& w = MakeWindow();
  ui_.ScriptModal("", [&](Form& f) {
    ASSERT_TRUE(RunUntil([&] { return f.Ended(); }));
    EXPECT_EQ(w.Startup(), StartupState::Closed);
  });
  // Two modal loops are nested here. Closing the outer window ends the inner dialog at once, while
  // the window itself ends only after this script has returned.
  ui_.ScriptModal("User Mode", [&](Form& login) {
    w.UserCloses();  // the close box of the (hidden) main window, or tray Exit
    EXPECT_TRUE(login.Ended());
    EXPECT_FALSE(w.Ended());  // it ends once the login's modal loop is left
  });
  ui_.RunModal(w);
  EXPECT_EQ(CfgSize(), 0u);  // nothing was chosen, nothing written
}

// There is no expectation in the body: the test passes if constructing and destroying the window
// without RunModal neither crashes nor hangs.
TEST(MainWindowLife, AWindowNeverRunEndsCleanly) {
  GTestUi ui;
  // The process id keeps test processes running at the same time out of each other's directory.
  const std::string dir = (fs::temp_directory_path() / ("qeldlg_idle_" + std::to_string(::getpid()))).string();
  fs::create_directories(dir);
  SettingsStore settings(dir + "/settings.ini");
  PortMap ports(settings, {dir, dir});
  { CQelDlg w(ui, {settings, ports, dir + "/Host.cfg"}); }
  fs::remove_all(dir);
}

}  // namespace
