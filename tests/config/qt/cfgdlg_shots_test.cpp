// The clock, key, node settings and routing windows on the Qt renderer
// (offscreen), filled against the simulated modem as a user sees them.
#include <QApplication>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "config/dlgencryptionkey.h"
#include "config/dlgnodesettings.h"
#include "config/dlgrouting.h"
#include "config/dlgrtc.h"
#include "config/eeprompages.h"
#include "link/storagectl.h"
#include "sim/sim_eeprom.h"
#include "link/hcmd.h"
#include "sim/sim_cmd.h"
#include "support/qt_screenshot.h"
#include "support/sim_link.h"

namespace {

// Gives a test its own QApplication, a simulated Novar modem behind SimLink, an HCmd that talks to
// it and a QtUi that draws the forms. A test builds a dialog on ui_, links it to hcmd_ where it
// needs the modem, opens it with CreateModeless, acts as the user would, and saves a picture. The
// routing test also writes to network_, which the modem's handlers share.
class ConfigShots : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt needs a QApplication before the first widget, so it is made ahead of ui_. If the link
    // check below fails, SetUp returns with hcmd_ and ui_ still null; TearDown runs all the same,
    // and resetting a null pointer does nothing.
    app_ = medrana_test::MakeQApplicationIfNone();
    ASSERT_TRUE(link_.Ok()) << link_.Error();
    network_ = sim::RegisterWrapperHandlers(link_.modem());
    // HCmd gets the address of generation_, which as a fixture member outlives it.
    hcmd_ = std::make_unique<HCmd>(&link_.port(), nullptr, &generation_);
    ui_ = std::make_unique<ui::qt::QtUi>();
  }
  void TearDown() override {
    // Taken down in the reverse order of SetUp: the renderer goes while the QApplication still
    // exists, and the command layer goes while link_, a plain member, is still there.
    ui_.reset();
    hcmd_.reset();
    app_.reset();
  }
  void Shoot(ui::Form& form, const char* className) {
    // An EXPECT and not an ASSERT, so that a picture that cannot be saved still lets the form be
    // destroyed before its dialog leaves scope.
    EXPECT_TRUE(medrana_test::SaveFormScreenshot(*ui_, form, className));
    ui_->DestroyModeless(form);
  }

  std::unique_ptr<QApplication> app_;
  // Describes the same chip as the Novar option of link_ below; change the two together.
  uint8_t generation_ = 2;
  SimLink link_{sim::SimOptions{sim::Generation::Novar}};
  std::shared_ptr<sim::SimNetwork> network_;
  std::unique_ptr<HCmd> hcmd_;
  std::unique_ptr<ui::qt::QtUi> ui_;
};

TEST_F(ConfigShots, RealTimeClock) {
  // The dialog takes its clock as a function. A fixed time keeps the picture the same from run to
  // run; 14 December 2026 is a Monday, given here as day 1.
  CDlg_RTC dlg(*ui_, [] {
    CalendarTime t;
    t.year = 2026, t.month = 12, t.day = 14, t.dayOfWeek = 1, t.hour = 9, t.minute = 41, t.second = 7;
    return t;
  });
  dlg.SetLink(hcmd_.get());
  ui_->CreateModeless(dlg);
  ASSERT_TRUE(dlg.UserClicks("setrtc"));
  // The command runs after the click has returned, so the picture waits until the dialog is idle
  // and shows the finished state.
  ASSERT_TRUE(medrana_test::SettleUntil([&] { return !dlg.Busy(); }));
  Shoot(dlg, "CDlg_RTC");
}

TEST_F(ConfigShots, EncryptionKey) {
  DlgEnc dlg(*ui_);
  dlg.SetLink(hcmd_.get());
  ui_->CreateModeless(dlg);
  const char* typed[] = {"3C", "A1", "07", "F0", "5E", "92", "1B", "C4", "68", "0D", "E7", "29", "B5", "40", "9A", "11"};
  // The bound is enckey::kKeyBytes, not the length of typed. The array holds 16 strings, one for
  // each box the loop fills, and has to grow with the constant.
  for (std::size_t i = 0; i < enckey::kKeyBytes; ++i) ASSERT_TRUE(dlg.UserTypes(DlgEnc::KeyBoxName(i), typed[i]));
  ASSERT_TRUE(dlg.UserTypes("counter", "3"));
  Shoot(dlg, "DlgEnc");
}

TEST_F(ConfigShots, NodeSettings) {
  DlgNdSet dlg(*ui_);
  NodeSettings s;
  s.networkId = 12, s.nodeId = 345, s.rxMask = kRxMaskMine | kRxMaskOtherDevice, s.retries = 3, s.repeats = 1;
  // The start-up could not read the incoming-packet mask: its boxes show
  // nothing and take no input.
  NodeSettingsKnown known = NodeSettingsKnown::All();
  // s.rxMask still carries two bits, so a ticked box in the picture would mean that the dialog
  // ignored this flag.
  known.rxMask = false;
  dlg.SetInputs(&s, 3, false, known);
  ui_->CreateModeless(dlg);
  Shoot(dlg, "DlgNdSet");
}

// Runs the event loop until `done` holds and what the dialog's worker
// posted before then has run (a marker posted behind it has).
bool SettleAfter(ui::qt::QtUi& ui, const std::function<bool()>& done) {
  // The condition may come true on the worker's side while its last posted update is still queued.
  // The second wait lets that update run first, so that the list is filled before it is counted or
  // drawn.
  if (!medrana_test::SettleUntil(done)) return false;
  // Shared with the posted function, so the flag stays valid even if the wait gives up and the
  // marker runs later.
  auto ran = std::make_shared<bool>(false);
  ui.Post([ran] { *ran = true; });
  return medrana_test::SettleUntil([ran] { return *ran; });
}

// The dialog once its first refresh has filled the list with `rows` routes.
template <class Dlg>
void ShootRouting(ui::qt::QtUi& ui, HCmd* hcmd, const char* className, int rows) {
  Dlg dlg(ui);
  dlg.SetLink(hcmd);
  ui.CreateModeless(dlg);
  // No button is clicked: opening the dialog starts the first refresh, which is why the link is
  // set before CreateModeless.
  ASSERT_TRUE(SettleAfter(ui, [&] { return dlg.Refreshes() >= 1; }));
  EXPECT_EQ(dlg.template Get<ui::ListView>("list").ItemCount(), rows) << className;
  EXPECT_TRUE(medrana_test::SaveFormScreenshot(ui, dlg, className));
  ui.DestroyModeless(dlg);
}

TEST_F(ConfigShots, RoutingWindows) {
  {
    // The block ends the lock before a dialog opens, since the modem answers route reads from the
    // same tables.
    std::lock_guard guard(network_->mutex);
    // Table 0 holds intermediate and final node, table 1 station, parent and age. So {2, 17}
    // reaches node 17 through node 2, and {17, 2, 3} is station 17 under parent 2 with age 3.
    network_->routes[0] = {{2, 17}, {2, 18}, {5, 23}, {5, 24}, {9, 31}, {12, 140}, {12, 141}};
    network_->routes[1] = {{17, 2, 3}, {18, 2, 3}, {23, 5, 12}, {24, 5, 0}, {31, 9, 7}, {140, 12, 1}};
  }
  // The first two windows list table 0 with its 7 routes, the last two table 1 with its 6.
  ShootRouting<RepCfgDlg>(*ui_, hcmd_.get(), "RepCfgDlg", 7);
  ShootRouting<RefCfgDlg_User>(*ui_, hcmd_.get(), "RefCfgDlg_User", 7);
  ShootRouting<DlgSrcRout>(*ui_, hcmd_.get(), "DlgSrcRout", 6);
  ShootRouting<DlgSrcRout_User>(*ui_, hcmd_.get(), "DlgSrcRout_User", 6);
}

// One sheet serves four pictures. The Application page is in front at first, and the others are
// selected by index before their fields are filled.
TEST_F(ConfigShots, EepromSheet) {
  sim::AttachEeprom(link_.modem());
  StorageCtl storage(hcmd_.get(), nullptr, nullptr);
  CPropSheetEEPROM sheet(*ui_, storage, 3);
  ui_->CreateModeless(sheet);
  DlgEEPROMApl& apl = sheet.Application();
  apl.SetText("path", "/home/lab/images/meter_app_v2.bin");
  apl.SetText("size", "24576");
  ASSERT_TRUE(apl.UserTypes("address", "8000"));
  // No load runs here. Setting the position to the top of the range draws the bar full, as after a
  // finished transfer.
  apl.Get<ui::RangeControl>("progress").SetRange(0, 384);
  apl.Get<ui::RangeControl>("progress").SetPos(384);
  ASSERT_TRUE(apl.UserTypes("stack", "512"));
  ASSERT_TRUE(apl.UserTypes("eepromaddr", "8000"));
  ASSERT_TRUE(apl.UserTypes("ramaddr", "20000"));
  ASSERT_TRUE(apl.UserTypes("imagesize", "24576"));
  // Wide enough for the four tab captions.
  const QSize size(880, 0);
  EXPECT_TRUE(medrana_test::SaveFormScreenshot(*ui_, sheet, "CPropSheetEEPROM", size));
  ASSERT_TRUE(sheet.UserSelectsPage(1));
  EXPECT_TRUE(medrana_test::SaveFormScreenshot(*ui_, sheet, "DlgEEPROMRaw", size));
  ASSERT_TRUE(sheet.UserSelectsPage(2));
  ASSERT_TRUE(sheet.Binary().UserChecks("usehex", true));
  ASSERT_TRUE(sheet.Binary().UserTypes("hex", "0A 1B FF 00 12 34 56 78\n9A BC DE F0"));
  ASSERT_TRUE(sheet.Binary().UserTypes("address", "4096"));
  EXPECT_TRUE(medrana_test::SaveFormScreenshot(*ui_, sheet, "DlgEEPROMBin", size));
  ASSERT_TRUE(sheet.UserSelectsPage(3));
  ASSERT_TRUE(sheet.Erase().UserTypes("address", "0"));
  ASSERT_TRUE(sheet.Erase().UserTypes("blocksize", "65536"));
  EXPECT_TRUE(medrana_test::SaveFormScreenshot(*ui_, sheet, "DlgEEPROMErase", size));
  ui_->DestroyModeless(sheet);
}

}  // namespace
