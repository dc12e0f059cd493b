// The test-access dialog on the Qt renderer with its sub-band table loaded
// and two scripts listed for conversion.
#include <QApplication>

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/qt_screenshot.h"
#include "tools/dlgtestaccess.h"

namespace {

namespace fs = std::filesystem;

TEST(TestAccessOnScreen, WithSubBandsAndScripts) {
  int argc = 1;
  char name[] = "test_tools_qt";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  ui::qt::QtUi ui;
  // The working directory belongs to the whole process, so it is kept here to be put back for the
  // tests that follow.
  const fs::path old = fs::current_path();
  const fs::path dir = fs::temp_directory_path() / ("testaccess_shot_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The dialog is given no path for its sub-band table, so the directory must change and the file
  // must exist before the dialog is created.
  fs::current_path(dir);
  std::ofstream(dir / "SubBandTbl.bin") << "1,CENELEC-A_42-89kHz\n2,CENELEC-B_98-122kHz\n3,FCC_150-480kHz\n";
  {
    CDlg_TestAccessNovar dlg(ui);
    ui.CreateModeless(dlg);
    // The two lists run in parallel: row n of the timings belongs to row n of the scripts, so they
    // are filled in pairs.
    auto& scripts = dlg.Get<ui::ListBox>("scripts");
    auto& timings = dlg.Get<ui::ListBox>("timings");
    scripts.AddString("/home/lab/scripts/night_scan.bin");
    timings.AddString("22:30 13:12:26");
    scripts.AddString("/home/lab/scripts/morning_traffic.bin");
    timings.AddString("06:00 14:12:26");
    dlg.SetText("starthour", "6");
    dlg.SetText("startmin", "0");
    dlg.SetText("startday", "14");
    dlg.SetText("startmonth", "12");
    dlg.SetText("startyear", "26");
    // The rows were put straight into the lists, so the buttons are enabled by hand.
    dlg.EnableAll({"generate", "clearscripts"}, true);
    dlg.SetText("status", "Download DB status: Success");
    EXPECT_TRUE(medrana_test::SaveFormScreenshot(ui, dlg, "CDlg_TestAccessNovar"));
    ui.DestroyModeless(dlg);
  }
  // Leave the directory before deleting it; otherwise the process would be left in one that no
  // longer exists.
  fs::current_path(old);
  fs::remove_all(dir);
}

}  // namespace
