// The login "User Mode" and the port choice "Connect", run headless.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/accesscodes.h"
#include "app/dlgaclv.h"
#include "app/dlgdrvsw.h"
#include "platform/portmap.h"
#include "platform/settings.h"
#include "support/typed_attacks.h"
#include "ui/control.h"
#include "ui/testui_gtest.h"

namespace {

namespace fs = std::filesystem;
using namespace ui;

// Gives each test its own folder, removed again in TearDown. The dev and sys folders inside it are
// what the port tests hand to PortMap as the places to look in, so no device of the machine
// running the tests can influence a result.
class ScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time apart, and the test name keeps
    // tests of one process apart.
    dir_ = fs::temp_directory_path() / ("appdlg_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_ / "dev");
    fs::create_directories(dir_ / "sys");
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Builds a path inside the test's folder without creating anything there; a test that needs the
  // file to exist has to write it itself.
  std::string P(const std::string& name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

using LoginDialog = ScratchDir;

TEST_F(LoginDialog, AValidCodeChangesTheLevelAtOnceAndTheLastMatchWins) {
  SettingsStore store(P("settings.ini"));
  AccessCodes codes(store);
  ASSERT_TRUE(codes.Set(2, "Adv2", 8));
  ASSERT_TRUE(codes.Set(6, "Exp6", 8));
  GTestUi ui;
  DlgAcLv dlg(codes);
  int level = 0;
  // The dialog writes through this pointer while it is open, which is why the script can check
  // level after each click. The variable has to outlive the dialog's run.
  dlg.SetLevel(&level);
  ui.ScriptModal("User Mode", [&](Form& f) {
    EXPECT_EQ(f.Text("level"), "No Access");
    EXPECT_TRUE(f.Get<Control>("code").HasStyle(kPassword));
    struct Step {
      const char* typed;
      int level;
      const char* shown;
    };
    // The steps share one open dialog, so a text that matches no code expects the level of the
    // step before it: "wrong" leaves the initial 0, and the empty text at the end leaves the 6
    // that "Exp6" set.
    const Step steps[] = {{"wrong", 0, "No Access"}, {"Adv2", 2, "Advanced"}, {"adv2", 2, "Advanced"},
                          {"Exp6", 6, "Expert DLL"}, {"", 6, "Expert DLL"}};
    for (const auto& s : steps) {
      SCOPED_TRACE(s.typed);
      f.UserTypes("code", s.typed);
      f.UserClicks("change");
      EXPECT_EQ(level, s.level);
      EXPECT_EQ(f.Text("level"), s.shown);
      EXPECT_EQ(f.Text("code"), "");  // the code never stays in the edit
    }
    // Accepting a code does not end the dialog. Closing it then returns IDCANCEL even though the
    // level has changed, so a caller has to look at the level and not at the result.
    EXPECT_FALSE(f.Ended());
    f.UserClicks("close");
  });
  EXPECT_EQ(ui.RunModal(dlg), IDCANCEL);
  EXPECT_EQ(level, 6);
  EXPECT_TRUE(ui.MessageTexts().empty());  // a wrong code shows no box
}

TEST_F(LoginDialog, WithoutAnyCodeTheDialogSaysWhyNothingIsAccepted) {
  SettingsStore store(P("settings.ini"));
  AccessCodes codes(store);
  GTestUi ui;
  DlgAcLv dlg(codes);
  int level = 0;
  dlg.SetLevel(&level);
  ui.ScriptModal("User Mode", [&](Form& f) {
    // With an empty store the note is appended to the level text from the start, before anything
    // is typed.
    EXPECT_EQ(f.Text("level"), std::string("No Access") + DlgAcLv::kNoCodesNote);
    f.UserTypes("code", "1234");
    f.UserClicks("change");
    f.UserCloses();
  });
  ui.RunModal(dlg);
  EXPECT_EQ(level, 0);
}

// Holds the values a caller would own and lends their addresses to the dialog, so a test reads the
// outcome from these members after Run. They carry over between runs: a second Run in the same
// test starts from what the first one left.
class PortDialog : public ScratchDir {
 protected:
  // Runs the dialog with `script`; returns its result.
  int Run(SettingsStore& settings, const PortMap& ports, const std::function<void(Form&)>& script,
          const std::vector<BoxAnswer>& boxes = {}) {
    GTestUi ui;
    // The expected boxes are queued before the dialog exists, because it can already show one at
    // its start.
    for (const BoxAnswer& box : boxes) ui.ExpectMessageBox(box);
    DlgDrvSw dlg(ui, settings, ports);
    dlg.SetInputs({&port, &baud, &reset, &parity, &enter, level});
    ui.ScriptModal("Connect", script);
    return ui.RunModal(dlg);
  }
  uint8_t port = 7;
  // The 5s are neither 0 nor 1, the values that OK writes to these three. A 5 after the run
  // therefore proves that the dialog left the value alone.
  uint32_t baud = 19200, reset = 5, parity = 5, enter = 5;
  int level = 1;
};

TEST_F(PortDialog, PresentPortsAreListedWithTheirDevicesAndTheCurrentOneSelected) {
  SettingsStore settings(P("settings.ini")), portStore(P("ports.ini"));
  // A plain file is enough to make a port count as present.
  std::ofstream(P("dev/ttyUSB0")).put('x');
  std::ofstream(P("dev/ttyACM3")).put('x');
  PortMap ports(portStore, {P("dev"), P("sys")});
  ASSERT_TRUE(ports.Assign(3, P("dev/ttyUSB0")));
  ASSERT_TRUE(ports.Assign(7, P("dev/ttyACM3")));
  // COM9 has a device path but no file behind it and is not the current port, so the list holds
  // two entries and not three.
  ASSERT_TRUE(ports.Assign(9, P("dev/absent")));
  const int result = Run(settings, ports, [&](Form& f) {
    auto& list = f.Get<ListBox>("port");
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.ItemText(0), "COM3  " + P("dev/ttyUSB0"));
    EXPECT_EQ(list.ItemText(1), "COM7  " + P("dev/ttyACM3"));
    EXPECT_EQ(list.CurSel(), 1);
    // A stored rate outside the list is shown as it is and kept.
    EXPECT_EQ(f.Text("rate"), "19200");
    EXPECT_EQ(f.Get<ListBox>("rate").Count(), 22);
    EXPECT_FALSE(f.Get<Control>("parity").Visible());
    f.UserClicks("ok");
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(port, 7);
  EXPECT_EQ(baud, 19200u);
  // The result is the inverse of the "noreset" box: left unticked it gives 1, and ticked, as in
  // the next test, it gives 0.
  EXPECT_EQ(reset, 1u);
  EXPECT_EQ(parity, 0u);
  EXPECT_EQ(enter, 0u);
}

TEST_F(PortDialog, DisableAutodetectListsFortyPortsAndIsRememberedAtOnce) {
  SettingsStore settings(P("settings.ini")), portStore(P("ports.ini"));
  PortMap ports(portStore, {P("dev"), P("sys")});
  port = 55;  // absent: listed alone, as absent; not among COM1..COM40
  const int result = Run(settings, ports, [&](Form& f) {
    EXPECT_EQ(f.Get<ListBox>("port").Count(), 1);
    f.UserClicks("autodetect");
    f.UserClicks("noreset");
    EXPECT_EQ(f.Get<ListBox>("port").Count(), 1);  // only Refresh fills the list again
    f.UserClicks("refresh");
    auto& list = f.Get<ListBox>("port");
    ASSERT_EQ(list.Count(), 40);
    // A find from the back limited to position 0 means "starts with". The list begins at COM1, so
    // index 39 is COM40.
    EXPECT_EQ(list.ItemText(39).rfind("COM40", 0), 0u);
    // Port 55 is not among the forty, so the selection falls back to the first entry. That alone
    // does not touch the caller's port, which is still 55 after Cancel.
    EXPECT_EQ(list.CurSel(), 0);
    f.UserClicks("cancel");
  });
  EXPECT_EQ(result, IDCANCEL);
  // Cancel keeps every value of the caller, but the boxes are stored.
  EXPECT_EQ(port, 55);
  EXPECT_EQ(reset, 5u);
  // A second store on the same file shows that the boxes reached the disk and not just the first
  // store's memory.
  SettingsStore reread(P("settings.ini"));
  EXPECT_EQ(reread.GetU32(DlgDrvSw::kSection, DlgDrvSw::kAutodetectDis), 1u);
  EXPECT_EQ(reread.GetU32(DlgDrvSw::kSection, DlgDrvSw::kDoNotReset), 1u);

  // The next opening starts with both boxes ticked.
  Run(reread, ports, [&](Form& f) {
    EXPECT_TRUE(f.IsChecked("autodetect"));
    EXPECT_TRUE(f.IsChecked("noreset"));
    f.UserTypes("port", "COM12");
    f.UserChecks("entermode", true);
    f.UserClicks("ok");
  });
  EXPECT_EQ(port, 12);
  EXPECT_EQ(reset, 0u);
  EXPECT_EQ(enter, 1u);
}

// The port Host.cfg names may have no device when the dialog opens (an
// adapter not yet plugged in, a simulated modem started a moment later): the
// dialog keeps it, shows it as absent with its device, and Apply returns it.
TEST_F(PortDialog, TheConfiguredPortStaysChosenWhileItsDeviceIsAbsent) {
  SettingsStore settings(P("settings.ini")), portStore(P("ports.ini"));
  std::ofstream(P("dev/ttyUSB0")).put('x');
  PortMap ports(portStore, {P("dev"), P("sys")});
  ASSERT_TRUE(ports.Assign(3, P("dev/ttyUSB0")));
  ASSERT_TRUE(ports.Assign(9, P("dev/later")));
  port = 9;
  const int result = Run(settings, ports, [&](Form& f) {
    // The reference is taken once and still used after Refresh, so Refresh has to refill this same
    // control and not replace it.
    auto& list = f.Get<ListBox>("port");
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.ItemText(0), "COM3  " + P("dev/ttyUSB0"));
    EXPECT_EQ(list.ItemText(1), "COM9  " + P("dev/later") + DlgDrvSw::kAbsentMark);
    EXPECT_EQ(list.CurSel(), 1);
    // The device appears; Refresh shows it present and still chosen.
    std::ofstream(P("dev/later")).put('x');
    f.UserClicks("refresh");
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.ItemText(1), "COM9  " + P("dev/later"));
    EXPECT_EQ(list.CurSel(), 1);
    f.UserClicks("ok");
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(port, 9);
}

// Cancel is used here so that the write cannot come from OK. The found flag shows that the zero is
// really stored, which the returned value alone would not prove.
TEST_F(PortDialog, MissingStoredBoxesAreWrittenAsZero) {
  SettingsStore settings(P("settings.ini")), portStore(P("ports.ini"));
  PortMap ports(portStore, {P("dev"), P("sys")});
  Run(settings, ports, [](Form& f) {
    EXPECT_FALSE(f.IsChecked("autodetect"));
    f.UserClicks("cancel");
  });
  SettingsStore reread(P("settings.ini"));
  bool found = false;
  EXPECT_EQ(reread.GetU32(DlgDrvSw::kSection, DlgDrvSw::kAutodetectDis, &found), 0u);
  EXPECT_TRUE(found);
}

// The parity box is hidden at level 1 and shown at level 3. Port and rate are typed as free text
// here, not picked from a list: "SPI2" becomes port number 103.
TEST_F(PortDialog, ParityBoxOnlyForTheExpertLevel) {
  SettingsStore settings(P("settings.ini")), portStore(P("ports.ini"));
  PortMap ports(portStore, {P("dev"), P("sys")});
  level = 3;
  Run(settings, ports, [](Form& f) {
    EXPECT_TRUE(f.Get<Control>("parity").Visible());
    EXPECT_FALSE(f.IsChecked("parity"));
    f.UserChecks("parity", true);
    f.UserTypes("port", "SPI2");
    f.UserTypes("rate", "4800");
    f.UserClicks("ok");
  });
  EXPECT_EQ(parity, 1u);
  EXPECT_EQ(port, 103);
  EXPECT_EQ(baud, 4800u);
}

// A typed rate that is no whole number from 1 to 4294967295 is refused with
// the standard message: the dialog stays open and the caller's values stay.
TEST_F(PortDialog, ApplyRefusesARateThatIsNoNumberAndAppliesNothing) {
  SettingsStore settings(P("settings.ini")), portStore(P("ports.ini"));
  PortMap ports(portStore, {P("dev"), P("sys")});
  const std::string refusal = "Please Enter Number between 1 and 4294967295";
  // The samples sit at the edges: 0 is just below the range and 4294967296 is one more than 32
  // bits can hold. "96x" and "9600.5" start with valid digits, so a parser that stops at the first
  // bad character would wrongly take them.
  std::vector<std::string> refused = {"abc", "", "0", "4294967296", "96x", "-9600", "9600.5"};
  for (const std::string& text : typed_attacks::NotUnsigned()) refused.push_back(text);
  std::vector<BoxAnswer> boxes;
  // One box is queued for each refused text, so the count follows the list when samples are added.
  for (std::size_t i = 0; i < std::size(refused); ++i) boxes.push_back({refusal, IDOK, "Error", MsgIcon::Error});
  const int result = Run(
      settings, ports,
      [&](Form& f) {
        // A valid port and a ticked box go along with the bad rate. If OK stored fields one by one
        // before checking the rate, port or enter would change and the checks in the loop would
        // fail.
        f.UserTypes("port", "COM12");
        f.UserChecks("entermode", true);
        for (const std::string& rate : refused) {
          // The label is cut to 24 characters to keep long samples from flooding a failure
          // message.
          SCOPED_TRACE(rate.substr(0, 24));
          f.UserTypes("rate", rate);
          f.UserClicks("ok");
          EXPECT_EQ(port, 7);
          EXPECT_EQ(baud, 19200u);
          EXPECT_EQ(enter, 5u);
        }
        f.UserClicks("cancel");
      },
      boxes);
  EXPECT_EQ(result, IDCANCEL);
  // Both ends of the allowed range are accepted, and 4294967295 arrives without being cut or
  // wrapped.
  for (const char* rate : {"1", "4294967295"}) {
    Run(settings, ports, [&](Form& f) {
      f.UserTypes("rate", rate);
      f.UserClicks("ok");
    });
    EXPECT_EQ(std::to_string(baud), rate);
  }
}

// The settings file cannot be written (here its name is a folder): the
// dialog says so, naming the file and the reason, at its start and for
// each box the user clicks.
TEST_F(PortDialog, AFailedSettingsSaveIsSaidWithTheFileAndTheReason) {
  // A folder under the file's name makes the store fail without depending on file permissions,
  // which would not stop a test run as root.
  std::filesystem::create_directories(P("settings.ini"));
  SettingsStore settings(P("settings.ini")), portStore(P("ports.ini"));
  PortMap ports(portStore, {P("dev"), P("sys")});
  const std::string said =
      "Cannot read the settings file " + P("settings.ini") + ": it is not a regular file (it is left as it is)";
  const BoxAnswer box{said, IDOK, "Error", MsgIcon::Error};
  // Two boxes are expected: one when the dialog starts and one for the click on "autodetect". The
  // failed save does not untick the box, and OK still ends the dialog with IDOK.
  const int result = Run(
      settings, ports,
      [&](Form& f) {
        f.UserClicks("autodetect");
        EXPECT_TRUE(f.IsChecked("autodetect"));
        f.UserClicks("ok");
      },
      {box, box});
  EXPECT_EQ(result, IDOK);
}

TEST(PortText, NamesTheLinkItSelects) {
  // 0 stands for text that names no link. COM numbers run to 255, the largest a uint8_t port can
  // hold, so COM256 gives 0. Text after the number is ignored, which lets a whole list entry such
  // as "COM7  /dev/ttyUSB0" be parsed. A space before the number is accepted, lower case is not,
  // and SPI1 to SPI3 map to 102 to 104.
  const std::vector<std::pair<std::string, int>> cases = {
      {"COM1", 1},   {"COM7  /dev/ttyUSB0", 7}, {"COM99", 99}, {"COM255", 255}, {"COM256", 0},
      {"COM", 0},    {"COM 3", 3},              {"com3", 0},   {"SPI1", 102},   {"SPI2", 103},
      {"SPI3", 104}, {"spi2", 0},               {"SPI4", 0},   {"", 0},         {"ttyS0", 0},
  };
  for (const auto& [text, port] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(DlgDrvSw::ParsePortText(text), port);
  }
}

}  // namespace
