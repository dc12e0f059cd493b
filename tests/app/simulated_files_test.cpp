// The data files of the simulated run: every file a window of
// `medrana --simulated` loads is there (the PHY parameters of each band a
// Mirot modem can be set to, at 50 and 60 Hz; the Novar test access's
// sub-band table and script-stopping data), found as data files while the
// run lasts and gone with it; and the windows that load them say no "not
// found": the Mirot advanced page's Set Band, the Novar test access.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "app/hostcfg.h"
#include "app/simulated.h"
#include "config/advpages.h"
#include "config/catalogue.h"
#include "config/symbolfile.h"
#include "platform/datafiles.h"
#include "resources/main_window.h"
#include "sim/sim_datafiles.h"
#include "sim_window_fixture.h"
#include "tools/dlgtestaccess.h"
#include "ui/sheet.h"

namespace {

namespace cmd = resources::cmd;
namespace fs = std::filesystem;

bool SaysNotFound(const std::string& text) {
  return text.find("not found") != std::string::npos || text.find("Not found") != std::string::npos ||
         text.find("Path not found") != std::string::npos;
}

TEST(SimulatedRunFiles, EveryFileItsWindowsLoadIsFoundWhileTheRunLasts) {
  const fs::path dir = fs::temp_directory_path() / ("simfiles_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  {
    SimulatedModem modem;
    std::string error;
    ASSERT_TRUE(modem.Start({"mirot", 1}, error, dir.string())) << error;
    // Every band of the Mirot list, at both mains frequencies: a file that
    // reads and holds values.
    for (const cfg::BandEntry& band : cfg::BandList(1)) {
      for (const bool sixty : {false, true}) {
        const auto path = cfg::LocatePhyFile(band, sixty);
        if (!path) continue;  // a band without a file of its own
        SCOPED_TRACE(*path);
        EXPECT_TRUE(fs::path(*path).is_absolute()) << "found among the data folders";
        std::string text, why;
        ASSERT_TRUE(cfg::ReadSymbolFile(*path, text, why)) << why;
        cfg::SymbolError parse;
        const auto image = cfg::ParseSymbolText(text, parse);
        ASSERT_TRUE(image.has_value()) << parse.reason;
        EXPECT_GT(image->bytes.size(), 0u);
      }
    }
    const fs::path table = FindDataFile(CDlg_TestAccessNovar::kSubBandTable);
    ASSERT_FALSE(table.empty());
    std::ifstream in(table, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_GE(CDlg_TestAccessNovar::ParseSubBandTable(text).size(), 2u);
    const fs::path clear = FindDataFile("Clear_Script.bin");
    ASSERT_FALSE(clear.empty());
    EXPECT_EQ(fs::file_size(clear), CDlg_TestAccessNovar::kAbortBytes);
    for (const std::string& name : sim::SimDataFiles::Names()) EXPECT_FALSE(FindDataFile(name).empty()) << name;
  }
  // The real modem's run never sees them.
  for (const std::string& name : sim::SimDataFiles::Names()) EXPECT_TRUE(FindDataFile(name).empty()) << name;
  fs::remove_all(dir);
}

// The windows that load the files, in the main window against the modem of
// the simulated run, with the run's files.
class SimulatedFileWindows : public SimWindowFixture {
 public:
  explicit SimulatedFileWindows(sim::Generation generation)
      : SimWindowFixture("simulated_files", sim::WorkbenchOptions{generation, 0, 400}) {}
  void SetUp() override {
    SimWindowFixture::SetUp();
    files_ = std::make_unique<sim::SimDataFiles>(P("simdata"));
    ASSERT_TRUE(files_->Ok()) << files_->Error();
  }
  void TearDown() override {
    files_.reset();
    SimWindowFixture::TearDown();
  }
  // Level 3 at the main window once it is ready; `body` opens the window.
  void Connected(const std::function<void(CQelDlg&, ui::Form&)>& body) {
    CQelDlg& w = MakeWindow(3);
    ui_.ScriptModal("", [&](ui::Form& f) {
      ASSERT_TRUE(StartedUp(w))
          << w.StatusLines();
      body(w, f);
      f.UserCloses();
    });
    ScriptPort();
    ui_.RunModal(w);
  }

 private:
  std::unique_ptr<sim::SimDataFiles> files_;
};

class SimulatedMirotFiles : public SimulatedFileWindows {
 public:
  SimulatedMirotFiles() : SimulatedFileWindows(sim::Generation::Mirot) {}
};

TEST_F(SimulatedMirotFiles, SetBandOnTheAdvancedPageLoadsTheBandsFile) {
  Connected([&](CQelDlg&, ui::Form& f) {
    bool seen = false;
    ui_.ScriptModal("System Configuration", [&](ui::Form& form) {
      auto& sheet = dynamic_cast<ui::PropertySheet&>(form);
      ASSERT_EQ(sheet.PageCount(), 3);
      sheet.SetActivePage(2);
      auto& page = dynamic_cast<cfg::CDlg_AdvCfg_Mirot&>(sheet.Page(2));
      ASSERT_TRUE(RunUntil([&] { return page.Ctl("setBand").Enabled() && !page.Loading(); }));
      page.UserSelects("band", 1);  // ARIB: the FCC file
      page.UserClicks("setBand");
      ASSERT_TRUE(RunUntil([&] { return page.Text("status").find("Success") != std::string::npos && !page.Loading(); }))
          << page.Text("status");
      EXPECT_FALSE(SaysNotFound(page.Text("status"))) << page.Text("status");
      EXPECT_EQ(page.Text("status").find("Failure"), std::string::npos) << page.Text("status");
      seen = true;
      form.UserCloses();
    });
    EXPECT_TRUE(f.UserChoosesMenu(cmd::kSystemParameters));
    EXPECT_TRUE(seen);
  });
}

class SimulatedNovarFiles : public SimulatedFileWindows {
 public:
  SimulatedNovarFiles() : SimulatedFileWindows(sim::Generation::Novar) {}
};

TEST_F(SimulatedNovarFiles, TestAccessListsTheSubBandsAndAbortsTheScripts) {
  Connected([&](CQelDlg&, ui::Form& f) {
    bool seen = false;
    ui_.ScriptModal("Novar Test Access Dialog", [&](ui::Form& form) {
      for (const auto& control : form.Controls()) EXPECT_FALSE(SaysNotFound(control->Text())) << control->Text();
      EXPECT_GE(form.Get<ui::ListBox>("subband").Count(), 2);
      form.UserClicks("abort");
      const auto said = [&](const std::string& text) {
        for (const auto& control : form.Controls()) {
          if (control->Text() == text) return true;
        }
        return false;
      };
      ASSERT_TRUE(RunUntil([&] { return said("All Scripts were Aborted") || said("Failed to Abort"); }));
      const bool aborted = said("All Scripts were Aborted");
      std::string texts;
      for (const auto& control : form.Controls()) texts += control->Text() + " | ";
      EXPECT_TRUE(aborted) << texts;
      seen = true;
      form.UserClicks("ok");
      if (!form.Ended()) form.UserCloses();
    });
    EXPECT_TRUE(f.UserChoosesMenu(cmd::kTestAccess));
    EXPECT_TRUE(seen);
  });
}

}  // namespace
