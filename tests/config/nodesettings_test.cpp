// Node settings dialog: the clamps of "Apply", the mask boxes by level and
// legacy mode, and a record left alone by "Cancel".
#include <gtest/gtest.h>

#include <ostream>

#include "config/dlgnodesettings.h"
#include "ui/testui_gtest.h"

namespace {

NodeSettings Sample() {
  NodeSettings s;
  s.networkId = 12;
  s.nodeId = 34;
  s.rxMask = kRxMaskMine | kRxMaskImposter | kRxMaskRepeated;
  s.retries = 3;
  s.repeats = 2;
  s.txMode = kTxModeRm;
  return s;
}


struct FieldCase {
  const char* name;
  const char* field;
  const char* typed;
  int expected;
};
void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

int FieldOf(const NodeSettings& s, const std::string& field) {
  if (field == "netid") return s.networkId;
  if (field == "nodeid") return s.nodeId;
  if (field == "retries") return s.retries;
  return s.repeats;
}

const FieldCase kClamps[] = {
    {"NetZeroBecomesOne", "netid", "0", 1},
    {"NetEmptyBecomesOne", "netid", "", 1},
    {"Net5000Becomes1023", "netid", "5000", 1023},
    {"NetTopKept", "netid", "1023", 1023},
    {"NodeZeroBecomesOne", "nodeid", "0", 1},
    {"Node3000Becomes2047", "nodeid", "3000", 2047},
    {"Node99999Becomes2047", "nodeid", "99999", 2047},
    {"NodeTopKept", "nodeid", "2047", 2047},
    {"Retries300Becomes255", "retries", "300", 255},
    {"RetriesEmptyIsZero", "retries", "", 0},
    {"Repeats256Becomes255", "repeats", "256", 255},
    {"RepeatsKept", "repeats", "7", 7},
};

class NodeSettingsClampTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(NodeSettingsClampTest, ApplyStoresTheClampedValue) {
  const FieldCase& c = GetParam();
  ui::GTestUi ui;
  NodeSettings s = Sample();
  DlgNdSet dlg(ui);
  ui.ScriptModal("Settings", [&](ui::Form& f) {
    f.UserTypes(c.field, c.typed);
    f.UserClicks("ok");
  });
  ASSERT_EQ(dlg.DoModal(&s, 3, false), ui::IDOK);
  EXPECT_EQ(FieldOf(s, c.field), c.expected);
}
INSTANTIATE_TEST_SUITE_P(Fields, NodeSettingsClampTest, ::testing::ValuesIn(kClamps));

TEST(NodeSettingsTest, OpensWithTheRecordsValuesAndKeepsThemOnApply) {
  ui::GTestUi ui;
  NodeSettings s = Sample();
  DlgNdSet dlg(ui);
  ui.ScriptModal("Settings", [&](ui::Form& f) {
    EXPECT_EQ(f.Text("netid"), "12");
    EXPECT_EQ(f.Text("nodeid"), "34");
    EXPECT_EQ(f.Text("retries"), "3");
    EXPECT_EQ(f.Text("repeats"), "2");
    EXPECT_EQ(f.Get<ui::ListBox>("txmode").SelectedText(), "RM");
    EXPECT_TRUE(f.IsChecked("mine"));
    EXPECT_FALSE(f.IsChecked("otherdevice"));
    EXPECT_TRUE(f.IsChecked("imposter"));
    EXPECT_TRUE(f.IsChecked("repeated"));
    f.UserClicks("ok");
  });
  ASSERT_EQ(dlg.DoModal(&s, 3, false), ui::IDOK);
  EXPECT_EQ(s, Sample());
}

TEST(NodeSettingsTest, UnknownTxModeSelectsNothingAndIsKeptUnlessPicked) {
  ui::GTestUi ui;
  NodeSettings s = Sample();
  s.txMode = 5;
  DlgNdSet dlg(ui);
  ui.ScriptModal("Settings", [&](ui::Form& f) {
    EXPECT_EQ(f.Get<ui::ListBox>("txmode").CurSel(), ui::ListBox::kNone);
    f.UserClicks("ok");
  });
  dlg.DoModal(&s, 3, false);
  EXPECT_EQ(s.txMode, 5);
  ui.ScriptModal("Settings", [&](ui::Form& f) {
    f.UserSelects("txmode", 3);
    f.UserClicks("ok");
  });
  dlg.DoModal(&s, 3, false);
  EXPECT_EQ(s.txMode, kTxModeErm);
}

TEST(NodeSettingsTest, MaskIsRebuiltFromTheBoxes) {
  ui::GTestUi ui;
  NodeSettings s = Sample();
  DlgNdSet dlg(ui);
  ui.ScriptModal("Settings", [&](ui::Form& f) {
    f.UserChecks("mine", false);
    f.UserChecks("otherdevice", true);
    f.UserChecks("othernet", true);
    f.UserChecks("malformed", true);
    f.UserClicks("ok");
  });
  dlg.DoModal(&s, 3, false);
  EXPECT_EQ(s.rxMask, kRxMaskOtherDevice | kRxMaskOtherNet | kRxMaskImposter | kRxMaskMalformed |
                          kRxMaskRepeated);
}

TEST(NodeSettingsTest, HiddenRepeatedBoxClearsItsBit) {
  ui::GTestUi ui;
  NodeSettings s = Sample();
  DlgNdSet dlg(ui);
  ui.ScriptModal("Settings", [&](ui::Form& f) {
    EXPECT_FALSE(f.Ctl("repeated").Visible());
    EXPECT_FALSE(f.IsChecked("repeated"));
    f.UserClicks("ok");
  });
  dlg.DoModal(&s, 3, true);
  EXPECT_EQ(s.rxMask & kRxMaskRepeated, 0);
}

struct LevelCase {
  const char* name;
  int level;
  bool imposterEnabled;
};
void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }

class NodeSettingsLevelTest : public ::testing::TestWithParam<LevelCase> {};

TEST_P(NodeSettingsLevelTest, ImposterBoxFollowsTheLevelAndKeepsItsState) {
  ui::GTestUi ui;
  NodeSettings s = Sample();
  DlgNdSet dlg(ui);
  ui.ScriptModal("Settings", [&](ui::Form& f) {
    EXPECT_TRUE(f.Ctl("imposter").Visible());
    EXPECT_EQ(f.Ctl("imposter").Enabled(), GetParam().imposterEnabled);
    EXPECT_TRUE(f.IsChecked("imposter"));
    EXPECT_EQ(f.UserChecks("imposter", false), GetParam().imposterEnabled);
    f.UserClicks("ok");
  });
  dlg.DoModal(&s, GetParam().level, false);
  EXPECT_EQ((s.rxMask & kRxMaskImposter) != 0, !GetParam().imposterEnabled);
}
const LevelCase kLevels[] = {{"UserDll", 1, false}, {"Advanced", 2, true}, {"RndExpert", 3, true},
                             {"UserNl", 5, false},  {"Amr", 8, true},      {"ChannelStudy", 10, false}};
INSTANTIATE_TEST_SUITE_P(Levels, NodeSettingsLevelTest, ::testing::ValuesIn(kLevels));

TEST(NodeSettingsTest, CancelLeavesTheRecordUntouched) {
  ui::GTestUi ui;
  NodeSettings s = Sample();
  DlgNdSet dlg(ui);
  ui.ScriptModal("Settings", [&](ui::Form& f) {
    f.UserTypes("netid", "5000");
    f.UserChecks("mine", false);
    f.UserClicks("cancel");
  });
  EXPECT_EQ(dlg.DoModal(&s, 3, false), ui::IDCANCEL);
  EXPECT_EQ(s, Sample());
}

}  // namespace
