// The configuration sheet, its pages and the band question on the Qt
// renderer (offscreen), each filled from a simulated modem of its chip
// generation and saved as <build>/screenshots/<Class>.png.
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "config/advpages.h"
#include "config/factorydefaultband.h"
#include "config/generalpage.h"
#include "config/novaradvpage.h"
#include "config/novarphypage.h"
#include "config/phypages.h"
#include "config/propsheetconfig.h"
#include "link/hcmd.h"
#include "support/qt_screenshot.h"
#include "sim/sim_novar.h"
#include "support/sim_link.h"

namespace {

using medrana_test::SaveFormScreenshot;
using medrana_test::SettleEvents;

// Connect starts a simulated modem of the wanted generation with some values already set, Context
// describes it to a page, and Shoot opens the page, waits for its read and saves the picture. The
// QApplication is shared by the tests of a suite, while modem, command layer and renderer are new
// for each test. Connect comes before Context, which copies the HCmd pointer and the generation
// that Connect sets.
class Shots : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // QApplication keeps referring to argc and argv for as long as it lives, so they are static
    // and not locals of this function.
    static int argc = 1;
    static char name[] = "test_config_qt";
    static char* argv[] = {name, nullptr};
    // If an application already exists, app_ stays null and TearDownTestSuite deletes nothing, so
    // only an instance made here is destroyed here.
    if (QApplication::instance() == nullptr) app_ = new QApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete app_;
    // Cleared so that a later suite on this fixture, such as SheetPagesWhole, starts from null and
    // makes its own application.
    app_ = nullptr;
  }

  // A modem of `generation` with a few values a user would have set.
  void Connect(sim::Generation generation) {
    link_ = std::make_unique<SimLink>(sim::SimOptions{generation});
    ASSERT_TRUE(link_->Ok()) << link_->Error();
    // Set before any page opens, so that the first read already finds these values.
    link_->modem().WithState([](sim::SimState& s) {
      s.tables.Set(6, 24, 12);   // network id
      s.tables.Set(6, 25, 301);  // node id
      s.tables.Set(6, 115, 0x4000);
      s.tables.Set(6, 7, 0x12AB);
      s.tables.Set(6, 143, 0x2000);
    });
    // The same number goes to HCmd by address and to the pages through Context, so both see one
    // generation.
    generation_ = static_cast<uint8_t>(generation);
    hcmd_ = std::make_unique<HCmd>(&link_->port(), &sendRxAck_, &generation_);
  }
  void TearDown() override {
    // HCmd was built on the port of link_, so it goes first.
    hcmd_.reset();
    link_.reset();
  }

  // Needs Connect to have run: before it, hcmd_ is null and generation_ is 0. The restart flag
  // points at a fixture member, which outlives the pages that the tests create as locals.
  cfg::PageContext Context() {
    cfg::PageContext c;
    c.link = hcmd_.get();
    c.restartNeeded = &restart_;
    c.chipGeneration = generation_;
    c.userLevel = 3;
    // Does nothing, so a page that asks for a pause goes on at once and the tests lose no time.
    c.pause = [](uint32_t) {};
    return c;
  }

  // Shows the page, lets its read end, and saves it.
  void Shoot(cfg::ParamPage& page, const std::string& className) {
    ui_.CreateModeless(page);
    // Bounds the wait: a page that never finishes reading fails the status check below after 20
    // seconds instead of hanging the run.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Events run once before the first check, and the loop asks for both an idle page and a
    // completed read, so a page that is idle because it has not read yet is not drawn empty.
    do {
      SettleEvents(20);
    } while ((page.Busy() || !page.ReadComplete()) && std::chrono::steady_clock::now() < end);
    EXPECT_EQ(page.Text("status"), "Success");
    EXPECT_TRUE(SaveFormScreenshot(ui_, page, className));
    ui_.DestroyModeless(page);
  }

  static QApplication* app_;
  // Built anew with the fixture object, which happens after SetUpTestSuite, so the QApplication is
  // already there.
  ui::qt::QtUi ui_;
  std::unique_ptr<SimLink> link_;
  std::unique_ptr<HCmd> hcmd_;
  uint8_t generation_ = 0;
  uint32_t sendRxAck_ = 0;
  uint32_t restart_ = 0;
};
QApplication* Shots::app_ = nullptr;

TEST_F(Shots, GeneralPageOfAKavelModem) {
  Connect(sim::Generation::Kavel);
  cfg::CDlgGeneralConfig page(ui_, Context());
  Shoot(page, "CDlgGeneralConfig");
}

TEST_F(Shots, KavelPhyPage) {
  Connect(sim::Generation::Kavel);
  cfg::CDlg_PHYCfg_Kavel page(ui_, Context());
  Shoot(page, "CDlg_PHYCfg_Kavel");
}

// Does not use Shoot, because the picture is wanted after the "ca" button has done its work, when
// the status reads "Done Setting Band..." and not "Success".
TEST_F(Shots, KavelAdvancedPage) {
  Connect(sim::Generation::Kavel);
  cfg::CDlg_AdvCfg_Kavel page(ui_, Context());
  ui_.CreateModeless(page);
  ASSERT_TRUE(page.UserClicks("ca"));
  ASSERT_TRUE(medrana_test::SettleUntil([&] { return !page.Busy(); }));
  EXPECT_EQ(page.Text("status"), "Done Setting Band...");
  EXPECT_TRUE(SaveFormScreenshot(ui_, page, "CDlg_AdvCfg_Kavel"));
  ui_.DestroyModeless(page);
}

TEST_F(Shots, MirotPhyPage) {
  Connect(sim::Generation::Mirot);
  cfg::CDlg_PHYCfg_Mirot page(ui_, Context());
  Shoot(page, "CDlg_PHYCfg_Mirot");
}

TEST_F(Shots, MirotAdvancedPage) {
  Connect(sim::Generation::Mirot);
  cfg::CDlg_AdvCfg_Mirot page(ui_, Context());
  Shoot(page, "CDlg_AdvCfg_Mirot");
}

TEST_F(Shots, SheetOfAMirotModem) {
  Connect(sim::Generation::Mirot);
  cfg::SystemConfiguration config(ui_, Context());
  ui_.CreateModeless(config.Sheet());
  // A cast to a reference throws if the first page is not a ParamPage, so the test fails here and
  // not in the wait below.
  auto& general = dynamic_cast<cfg::ParamPage&>(config.Sheet().Page(0));
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  do {
    // Only the first page is waited for, as the picture shows no other.
    SettleEvents(20);
  } while (!general.ReadComplete() && std::chrono::steady_clock::now() < end);
  // A Mirot sheet has three pages, hides its OK button and labels the remaining one "Done".
  EXPECT_EQ(config.Sheet().PageCount(), 3);
  EXPECT_FALSE(config.Sheet().Ctl("ok").Visible());
  EXPECT_EQ(config.Sheet().Text("cancel"), "Done");
  EXPECT_TRUE(SaveFormScreenshot(ui_, config.Sheet(), "CPropSheetConfig"));
  ui_.DestroyModeless(config.Sheet());
}

TEST_F(Shots, NovarPhyPage) {
  Connect(sim::Generation::Novar);
  // Loaded before the page opens, because the page reads on opening.
  sim::LoadNovarPhyValues(link_->modem());
  cfg::CDlg_PHYCfg_Novar page(ui_, Context());
  ui_.CreateModeless(page);
  // The wait goes by the status text here, not by ReadComplete as in Shoot, with the same limit of
  // 20 seconds.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  do {
    SettleEvents(20);
  } while ((page.Busy() || page.Text("status") != "Success") && std::chrono::steady_clock::now() < end);
  EXPECT_EQ(page.Text("status"), "Success");
  // Moved only after the read has ended, so that values arriving from the modem cannot put the
  // slider back before the picture.
  ASSERT_TRUE(page.UserMoves("cwSlider", 5));
  EXPECT_TRUE(SaveFormScreenshot(ui_, page, "CDlg_PHYCfg_Novar"));
  ui_.DestroyModeless(page);
}

TEST_F(Shots, NovarAdvancedPage) {
  Connect(sim::Generation::Novar);
  sim::LoadNovarPhyValues(link_->modem());
  // Handed over by address, so it is declared ahead of the page and outlives it.
  uint32_t rate = 4;
  cfg::PageContext context = Context();
  context.novarRate = &rate;
  cfg::CDlg_AdvCfg_Novar page(ui_, context);
  Shoot(page, "CDlg_AdvCfg_Novar");
}

TEST_F(Shots, BandQuestionOfAMirotModem) {
  Connect(sim::Generation::Mirot);
  cfg::DlgFactoryDefaultBand dialog(ui_);
  // The dialog gets the generation as a bare number, 1 for Mirot, before it opens; it is given no
  // HCmd.
  dialog.SetChipGeneration(1);
  ui_.CreateModeless(dialog);
  // Positions count from 0, so this picks the third band.
  ASSERT_TRUE(dialog.UserSelects("band", 2));
  EXPECT_TRUE(SaveFormScreenshot(ui_, dialog, "DlgFactoryDefaultBand"));
  ui_.DestroyModeless(dialog);
}

// The sheet takes its size as it opens, when only its first page has read;
// a later page fills its lists and values as the user first goes to it. At
// 1366 x 768 every page of every generation then still shows whole, its
// Get and Set in view, without scrolling.
class SheetPagesWhole : public Shots, public ::testing::WithParamInterface<sim::Generation> {};

// The scroll area of the page the sheet shows.
QScrollArea* ShownPageArea() {
  // Takes the first visible top-level window that contains a tab widget. The result is null if
  // there is none, or if the current tab is not a scroll area, and the caller checks for that.
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (!top->isVisible()) continue;
    if (auto* tabs = top->findChild<QTabWidget*>()) return qobject_cast<QScrollArea*>(tabs->currentWidget());
  }
  return nullptr;
}

TEST_P(SheetPagesWhole, EveryPageShowsWholeWhenTheUserFirstGoesToIt) {
  Connect(GetParam());
  // Only the Novar pages need this extra set of values; it has to be in place before the sheet
  // reads its first page.
  if (GetParam() == sim::Generation::Novar) sim::LoadNovarPhyValues(link_->modem());
  cfg::SystemConfiguration config(ui_, Context());
  ui::PropertySheet& sheet = config.Sheet();
  ui_.CreateModeless(sheet);
  sheet.Show();
  for (int index = 0; index < sheet.PageCount(); ++index) {
    ASSERT_TRUE(sheet.UserSelectsPage(index));
    // A page that reads from the modem has read (the others show at once).
    const auto* page = dynamic_cast<cfg::ParamPage*>(&sheet.Page(index));
    // The limit is set again for each page, so a slow page does not use up the time of the next.
    // For a page that is not a ParamPage the pointer is null, and the loop ends after one pass.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
      SettleEvents(20);
    } while (page != nullptr && (page->Busy() || !page->ReadComplete()) && std::chrono::steady_clock::now() < end);
    // Gives the layout time to take in the lists and values that the read has just filled, before
    // the scroll bars are measured.
    SettleEvents(50);
    const std::string what = sheet.Page(index).Title();
    QScrollArea* area = ShownPageArea();
    EXPECT_NE(area, nullptr) << what;
    // Leaves the loop and not the function, so that the sheet is still destroyed below.
    if (area == nullptr) break;
    // A scroll bar's maximum is how far the page reaches past the visible part. A page 620 high in
    // a view of 600 gives 20, and 0 means that it fits.
    EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0)
        << what << ": the page is " << area->widget()->sizeHint().width() << " wide, the sheet shows "
        << area->viewport()->width();
    EXPECT_EQ(area->verticalScrollBar()->maximum(), 0)
        << what << ": the page is " << area->widget()->sizeHint().height() << " high, the sheet shows "
        << area->viewport()->height();
  }
  ui_.DestroyModeless(sheet);
}

INSTANTIATE_TEST_SUITE_P(Generations, SheetPagesWhole,
                         ::testing::Values(sim::Generation::Kavel, sim::Generation::Mirot, sim::Generation::Novar),
                         [](const ::testing::TestParamInfo<sim::Generation>& generation) {
                           // These become the suffixes of the test names. A further generation
                           // would fall into the default and also be called "Novar", and
                           // GoogleTest refuses duplicate names, so give it a case of its own.
                           switch (generation.param) {
                             case sim::Generation::Kavel: return std::string("Kavel");
                             case sim::Generation::Mirot: return std::string("Mirot");
                             default: return std::string("Novar");
                           }
                         });

}  // namespace
