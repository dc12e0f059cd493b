// The factory-defaults, update-by-index and users' system-parameters windows on the Qt renderer (offscreen), filled
// against the simulated modem as a user sees them.
#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

#include "config/dlgfactorydefaults.h"
#include "config/dlgfactorydefaultuser.h"
#include "config/dlgupdateparambyidx.h"
#include "config/dlgv2dparuser.h"
#include "link/hcmd.h"
#include "support/qt_screenshot.h"
#include "support/sim_link.h"

namespace {

// Each test puts its values into the simulated modem's tables first, then links and opens a
// dialog, waits until it is idle, plays the user's input and saves the picture. That order
// matters, since two of the dialogs read the modem as they open. The fixture builds application,
// HCmd and renderer for each test and releases them in reverse.
class ParamDialogShots : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = medrana_test::MakeQApplicationIfNone();
    ASSERT_TRUE(link_.Ok()) << link_.Error();
    hcmd_ = std::make_unique<HCmd>(&link_.port(), nullptr, &generation_);
    ui_ = std::make_unique<ui::qt::QtUi>();
  }
  void TearDown() override {
    ui_.reset();
    hcmd_.reset();
    app_.reset();
  }
  // Stores the value in table 8 and a 1 in table 9 under the same index. The factory-defaults
  // dialog reads both tables, the second one telling it which entries have been set.
  void Burn(uint16_t index, uint16_t value) {
    link_.modem().WithState([&](sim::SimState& s) {
      s.tables.Set(8, index, value);
      s.tables.Set(9, index, 1);
    });
  }

  std::unique_ptr<QApplication> app_;
  // Has to match the Novar option of link_ below.
  uint8_t generation_ = 2;
  SimLink link_{sim::SimOptions{sim::Generation::Novar}};
  std::unique_ptr<HCmd> hcmd_;
  std::unique_ptr<ui::qt::QtUi> ui_;
};

TEST_F(ParamDialogShots, FactoryDefaultsForm) {
  // A modem whose address, rate, band and serial number left the factory set.
  Burn(5, 1152);
  Burn(24, 100);
  Burn(25, 7);
  Burn(95, 1);
  Burn(26, 31);
  Burn(256, 1);
  Burn(263, 1);
  Burn(264, 0);
  // Fills entries 96 to 103 with words that grow by 0x0202: 0x1020, 0x1222 and so on up to 0x1E2E.
  // No two are alike, so swapped words would show in the picture.
  for (uint16_t i = 0; i < 8; ++i) Burn(96 + i, static_cast<uint16_t>(0x1020 + 0x0202 * i));
  // Adding the index makes these eight words differ as well, from 0x3CA8 at 78 to 0x3CAF at 85.
  for (uint16_t i = 78; i <= 85; ++i) Burn(i, static_cast<uint16_t>(0x3C5A + i));
  DlfFactoryDefaultUser dlg(*ui_);
  dlg.SetChipGeneration(2);
  dlg.SetLink(hcmd_.get());
  ui_->CreateModeless(dlg);
  dlg.Show();
  // The dialog reads both tables with every field disabled; the user fills
  // the fields left unset once the read is over.
  ASSERT_TRUE(medrana_test::SettleUntil([&] { return !dlg.Busy(); }));
  ASSERT_EQ(dlg.Text("status"), fdu::kReadDone);
  // The table holds the rate in hundreds of baud: the 1152 stored at index 5 is shown as 115200.
  EXPECT_EQ(dlg.Text("uartrate"), "115200");
  ASSERT_TRUE(dlg.UserTypes("netsize", "250"));
  ASSERT_TRUE(dlg.UserTypes("maxdepth", "8"));
  ASSERT_TRUE(dlg.UserSelects("opmode", 0));
  ASSERT_TRUE(dlg.UserSelects("nlmang", 1));
  // Reading the fields back proves that the input was taken, which the picture alone would not
  // check.
  EXPECT_EQ(dlg.Text("netsize"), "250");
  EXPECT_EQ(dlg.Text("maxdepth"), "8");
  EXPECT_EQ(dlg.Get<ui::ListBox>("opmode").SelectedText(), "Adaptive");
  EXPECT_EQ(dlg.Get<ui::ListBox>("nlmang").SelectedText(), "Enabled");
  EXPECT_TRUE(medrana_test::SaveFormScreenshot(*ui_, dlg, "DlfFactoryDefaultUser"));
  ui_->DestroyModeless(dlg);
}

TEST_F(ParamDialogShots, SingleEntryDialog) {
  // Index 24 of table 6 is the entry that the dialog is asked for below, so the 100 has to come
  // back through the read.
  link_.modem().WithState([](sim::SimState& s) { s.tables.Set(6, 24, 100); });
  DlgFactoryDefaults dlg(*ui_);
  dlg.SetLink(hcmd_.get());
  ui_->CreateModeless(dlg);
  dlg.Show();
  ASSERT_TRUE(dlg.UserTypes("index", "24"));
  ASSERT_TRUE(dlg.UserClicks("preadcur"));
  ASSERT_TRUE(medrana_test::SettleUntil([&] { return !dlg.Busy(); }));
  EXPECT_EQ(dlg.Text("value"), "100");
  // These fields are only filled for the picture; no button is clicked after them, so nothing more
  // is sent.
  ASSERT_TRUE(dlg.UserTypes("findex", "1"));
  ASSERT_TRUE(dlg.UserTypes("foffset", "3"));
  ASSERT_TRUE(dlg.UserChecks("fvalue", true));
  EXPECT_TRUE(medrana_test::SaveFormScreenshot(*ui_, dlg, "DlgFactoryDefaults"));
  ui_->DestroyModeless(dlg);
}

TEST_F(ParamDialogShots, UpdateByIndex) {
  // As a signed 32-bit number this is -10, so the picture shows how the dialog presents a value
  // with its top bit set.
  link_.modem().WithState([](sim::SimState& s) { s.tables.Set(13, 20, 0xFFFFFFF6u); });
  CDlgUpdateParamByIdx dlg(*ui_);
  dlg.SetLinks(hcmd_.get(), nullptr);
  ui_->CreateModeless(dlg);
  dlg.Show();
  ASSERT_TRUE(dlg.UserTypes("table", "13"));
  ASSERT_TRUE(dlg.UserTypes("index", "20"));
  ASSERT_TRUE(dlg.UserClicks("read"));
  ASSERT_TRUE(medrana_test::SettleUntil([&] { return !dlg.Busy(); }));
  // Ticked only after the read has ended, so the read above was made with the box clear. The node
  // number is just shown.
  ASSERT_TRUE(dlg.UserChecks("remote", true));
  ASSERT_TRUE(dlg.UserTypes("node", "12"));
  EXPECT_TRUE(medrana_test::SaveFormScreenshot(*ui_, dlg, "CDlgUpdateParamByIdx"));
  ui_->DestroyModeless(dlg);
}

TEST_F(ParamDialogShots, UsersSystemParameters) {
  link_.modem().WithState([](sim::SimState& s) {
    s.tables.Set(6, 24, 12);
    s.tables.Set(6, 25, 345);
    s.tables.Set(6, 28, 2);
    s.tables.Set(6, 29, 3);
    s.tables.Set(6, 113, 5000);
    s.tables.Set(6, 5, 1152);
    s.tables.Set(6, 263, 1);
    s.tables.Set(6, 264, 1);
    s.tables.Set(6, 270, 1);
    s.tables.Set(6, 525, 1);
    s.tables.Set(13, 26, 1);
    s.tables.Write(5, 0xBAAB, std::vector<uint8_t>{0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x01, 0x23,
                                                   0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF});
  });
  // The dialog gets its address, so it is declared first and outlives the dialog.
  uint32_t restartNeeded = 0;
  DlgV2DPar_User dlg(*ui_);
  // Comes before CreateModeless, because the dialog starts its read on opening, without a click.
  dlg.SetInputs(hcmd_.get(), &restartNeeded, 5, 2);
  ui_->CreateModeless(dlg);
  dlg.Show();
  ASSERT_TRUE(medrana_test::SettleUntil([&] { return !dlg.Busy(); }));  // the read
  EXPECT_EQ(dlg.Text("netid"), "12");
  // Selected after the read, so that a band value arriving from the modem cannot replace the
  // choice.
  ASSERT_TRUE(dlg.UserSelects("band", 0));
  EXPECT_EQ(dlg.Get<ui::ListBox>("band").CurSel(), 0);
  EXPECT_TRUE(medrana_test::SaveFormScreenshot(*ui_, dlg, "DlgV2DPar_User"));
  ui_->DestroyModeless(dlg);
}

}  // namespace
