// Node settings dialog: the typed values "Apply" takes or refuses, the mask
// boxes by level and legacy mode, and a record left alone by "Cancel".
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>

#include "config/dlgnodesettings.h"
#include "support/typed_attacks.h"
#include "ui/testui_gtest.h"

namespace {

// The record most tests start from and compare with afterwards. The numbers all differ, so a value
// stored in the wrong field shows, and the mask has three bits set and three clear, so a box can
// be wrong in either direction.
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


// A typed value is taken when its field holds it; otherwise "Apply" is
// refused with its range, the dialog stays open and the record is untouched.
struct FieldCase {
  const char* name;
  const char* field;
  const char* typed;
  // Not looked at in the refused cases, whose rows just carry 0.
  int expected;           // the stored value when taken
  // Also decides the flow of the test: null means that "Apply" must close the dialog.
  const char* refusal;    // the message when refused (null: taken)
};
void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

// Whatever isn't named here is read as repeats, so a new field in the table needs its own line.
int FieldOf(const NodeSettings& s, const std::string& field) {
  if (field == "netid") return s.networkId;
  if (field == "nodeid") return s.nodeId;
  if (field == "retries") return s.retries;
  return s.repeats;
}

// Compared as whole texts with the message box, so the limits here must match the dialog's wording
// as well as its checks.
constexpr const char* kNetRange = "Please Enter Number between 1 and 1023";
constexpr const char* kNodeRange = "Please Enter Number between 1 and 2047";
constexpr const char* kByteRange = "Please Enter Number between 0 and 255";

// Tries the values on both sides of a limit: 1023 is taken and 1024 refused. An empty text is
// refused even for retries and repeats, where 0 is valid, so empty must not be read as 0.
const FieldCase kFields[] = {
    {"NetBottomTaken", "netid", "1", 1, nullptr},
    {"NetTopTaken", "netid", "1023", 1023, nullptr},
    {"NetZeroRefused", "netid", "0", 0, kNetRange},
    {"NetPastTopRefused", "netid", "1024", 0, kNetRange},
    {"NetEmptyRefused", "netid", "", 0, kNetRange},
    {"NodeBottomTaken", "nodeid", "1", 1, nullptr},
    {"NodeTopTaken", "nodeid", "2047", 2047, nullptr},
    {"NodeZeroRefused", "nodeid", "0", 0, kNodeRange},
    {"NodePastTopRefused", "nodeid", "2048", 0, kNodeRange},
    {"Node99999Refused", "nodeid", "99999", 0, kNodeRange},
    {"NodeEmptyRefused", "nodeid", "", 0, kNodeRange},
    {"RetriesBottomTaken", "retries", "0", 0, nullptr},
    {"RetriesTopTaken", "retries", "255", 255, nullptr},
    {"RetriesPastTopRefused", "retries", "256", 0, kByteRange},
    {"RetriesEmptyRefused", "retries", "", 0, kByteRange},
    {"RepeatsTopTaken", "repeats", "255", 255, nullptr},
    {"RepeatsPastTopRefused", "repeats", "256", 0, kByteRange},
    {"RepeatsEmptyRefused", "repeats", "", 0, kByteRange},
};

class NodeSettingsFieldTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(NodeSettingsFieldTest, ApplyTakesOrRefusesTheTypedValue) {
  const FieldCase& c = GetParam();
  ui::GTestUi ui;
  NodeSettings s = Sample();
  DlgNdSet dlg(ui);
  // The script runs inside DoModal, playing the user while the dialog is open, so it has to be
  // registered before that call.
  ui.ScriptModal("Settings", [&](ui::Form& f) {
    f.UserTypes(c.field, c.typed);
    // Expected only in the refused cases, and before the click that raises it.
    if (c.refusal != nullptr) ui.ExpectMessageBox({c.refusal, ui::IDOK, "Error"});
    f.UserClicks("ok");
    EXPECT_EQ(f.Ended(), c.refusal == nullptr);
    // After a refusal the dialog is still open, and "cancel" is what lets DoModal return.
    if (!f.Ended()) f.UserClicks("cancel");
  });
  const int result = dlg.DoModal(&s, 3, false);
  if (c.refusal != nullptr) {
    EXPECT_EQ(result, ui::IDCANCEL);
    // Compares the whole record, so a refusal that had already stored one of the other fields
    // would fail as well.
    EXPECT_EQ(s, Sample());
  } else {
    EXPECT_EQ(result, ui::IDOK);
    EXPECT_EQ(FieldOf(s, c.field), c.expected);
  }
}
INSTANTIATE_TEST_SUITE_P(Fields, NodeSettingsFieldTest, ::testing::ValuesIn(kFields));

// Every attack on each field, in one opened dialog: "Apply" is refused with
// the field's range each time and the record stays as it was.
TEST(NodeSettingsTest, EveryTextAFieldCannotHoldIsRefused) {
  const std::pair<const char*, const char*> fields[] = {
      {"netid", kNetRange}, {"nodeid", kNodeRange}, {"retries", kByteRange}, {"repeats", kByteRange}};
  ui::GTestUi ui;
  NodeSettings s = Sample();
  DlgNdSet dlg(ui);
  ui.ScriptModal("Settings", [&](ui::Form& f) {
    for (const auto& [field, range] : fields) {
      // Kept to be typed back after the field's last bad text. Otherwise a bad net ID would still
      // be there when the node ID is tried, and the refusal could name the wrong range.
      const std::string shown = f.Text(field);
      for (const std::string& text : typed_attacks::NotUnsigned()) {
        // Only the first 24 characters go into the trace, which keeps long texts from flooding a
        // failure report.
        SCOPED_TRACE(std::string(field) + " typed \"" + text.substr(0, 24) + "\"");
        // An edit that takes fewer characters cuts a longer text.
        const std::size_t limit = f.Ctl(field).TextLimit();
        // A limit of 0 means the edit has none. A text above the limit is skipped, because its cut
        // form could be a valid number and "Apply" would rightly take it.
        if (limit != 0 && text.size() > limit) continue;
        ASSERT_TRUE(f.UserTypes(field, text));
        ui.ExpectMessageBox({range, ui::IDOK, "Error"});
        f.UserClicks("ok");
        // Fatal because the remaining texts need an open dialog. It leaves only this lambda, not
        // the test around it.
        ASSERT_FALSE(f.Ended());
      }
      f.UserTypes(field, shown);
    }
    f.UserClicks("cancel");
  });
  EXPECT_EQ(dlg.DoModal(&s, 3, false), ui::IDCANCEL);
  EXPECT_EQ(s, Sample());
}

// "Apply" without an edit must give back the same record, so each value has to survive the way to
// its control and back.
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

// A setting the modem did not give opens empty, never as the record's
// value, and takes no input; what it gave shows its value and takes input.
// "Apply" stores the whole record, so it is refused while a setting is
// unknown, naming each: the record stays as it was (an unknown mask never
// goes back as 0, nor an unknown id as the record's earlier one).
struct UnknownCase {
  const char* name;
  // Passed to DoModal as its fourth argument. The tests that leave it out expect all fields to be
  // filled in and open to input.
  NodeSettingsKnown known;
  const char* named;  // the settings the refusal names
};
void PrintTo(const UnknownCase& c, std::ostream* os) { *os << c.name; }

// Takes a pointer to the flag to clear, so that each row below differs from a full read in exactly
// one setting.
NodeSettingsKnown AllBut(bool NodeSettingsKnown::*unknown) {
  NodeSettingsKnown k = NodeSettingsKnown::All();
  k.*unknown = false;
  return k;
}

// The last row fixes the order in which the refusal lists several settings, which isn't the order
// of the rows above it.
const UnknownCase kUnknown[] = {
    {"Mask", AllBut(&NodeSettingsKnown::rxMask), "Incoming Packets"},
    {"NetId", AllBut(&NodeSettingsKnown::networkId), "Net ID"},
    {"NodeId", AllBut(&NodeSettingsKnown::nodeId), "Node ID"},
    {"TxMode", AllBut(&NodeSettingsKnown::txMode), "Tx Mode"},
    {"Repeats", AllBut(&NodeSettingsKnown::repeats), "Repeats"},
    {"Retries", AllBut(&NodeSettingsKnown::retries), "Retries"},
    {"Everything", NodeSettingsKnown{}, "Net ID, Node ID, Tx Mode, Repeats, Retries, Incoming Packets"},
};

class NodeSettingsUnknownTest : public ::testing::TestWithParam<UnknownCase> {};

TEST_P(NodeSettingsUnknownTest, OpensEmptyTakesNoInputAndApplyIsRefused) {
  const UnknownCase& c = GetParam();
  const NodeSettingsKnown& k = c.known;
  const char* const boxes[] = {"mine", "otherdevice", "othernet", "imposter", "malformed", "repeated"};
  ui::GTestUi ui;
  NodeSettings s = Sample();
  DlgNdSet dlg(ui);
  ui.ScriptModal("Settings", [&](ui::Form& f) {
    const std::pair<const char*, bool> edits[] = {
        {"netid", k.networkId}, {"nodeid", k.nodeId}, {"retries", k.retries}, {"repeats", k.repeats}};
    for (const auto& [edit, known] : edits) {
      // One flag gives both answers: a known field shows text and accepts typing, an unknown one
      // is empty and rejects it. Known fields now hold 7, so the comparison after "cancel" also
      // proves that these edits are dropped.
      EXPECT_EQ(f.Text(edit) != "", known) << edit;
      EXPECT_EQ(f.UserTypes(edit, "7"), known) << edit;
    }
    // Position 2 is RM, the mode in the sample record.
    EXPECT_EQ(f.Get<ui::ListBox>("txmode").CurSel(), k.txMode ? 2 : ui::ListBox::kNone);
    EXPECT_EQ(f.UserSelects("txmode", 1), k.txMode);
    // The sample has this bit set, so the box is checked exactly when the mask is known.
    EXPECT_EQ(f.IsChecked("mine"), k.rxMask);
    for (const char* box : boxes) {
      // Only an unknown mask forces all six boxes clear. With a known one they follow the record,
      // where some are set.
      if (!k.rxMask) {
        EXPECT_FALSE(f.IsChecked(box)) << box;
      }
      EXPECT_EQ(f.UserChecks(box, true), k.rxMask) << box;
    }
    // The settings are named after the fixed text and one space. The box must appear even when
    // just one setting is unknown.
    ui.ExpectMessageBox({std::string(ndset::kNotRead) + " " + c.named, ui::IDOK, "Error"});
    f.UserClicks("ok");
    ASSERT_FALSE(f.Ended());
    f.UserClicks("cancel");
  });
  EXPECT_EQ(dlg.DoModal(&s, 3, false, k), ui::IDCANCEL);
  EXPECT_EQ(s, Sample());
}
INSTANTIATE_TEST_SUITE_P(Settings, NodeSettingsUnknownTest, ::testing::ValuesIn(kUnknown),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(NodeSettingsTest, UnknownTxModeSelectsNothingAndIsKeptUnlessPicked) {
  ui::GTestUi ui;
  NodeSettings s = Sample();
  // A mode that matches no list entry, so the dialog has nothing to select.
  s.txMode = 5;
  DlgNdSet dlg(ui);
  ui.ScriptModal("Settings", [&](ui::Form& f) {
    EXPECT_EQ(f.Get<ui::ListBox>("txmode").CurSel(), ui::ListBox::kNone);
    f.UserClicks("ok");
  });
  dlg.DoModal(&s, 3, false);
  // Applying with no selection must leave the stored 5 alone and not write the list's "none" value
  // into the record.
  EXPECT_EQ(s.txMode, 5);
  // A second opening needs a script of its own. It starts from the record with its 5 still in
  // place, and a real pick, position 3, now replaces it.
  ui.ScriptModal("Settings", [&](ui::Form& f) {
    f.UserSelects("txmode", 3);
    f.UserClicks("ok");
  });
  dlg.DoModal(&s, 3, false);
  EXPECT_EQ(s.txMode, kTxModeErm);
}

// Turns one set box off and the three clear ones on, and leaves "imposter" and "repeated" alone.
// The result must hold all the bits but "mine", which shows that untouched boxes count as well.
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

// The third argument of DoModal hides the box. The sample comes in with the bit set, so "Apply"
// has to remove it although the user can't see the box.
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

// A disabled box still shows its state and still counts on "Apply". The attempt to uncheck it
// fails, so the bit stays set; on an enabled box the same attempt works and clears it.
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
// The levels that enable the box don't form a range: 2, 3 and 8 do, while 1, 5 and 10 don't. A
// single comparison with a limit can't replace the list.
const LevelCase kLevels[] = {{"UserDll", 1, false}, {"Advanced", 2, true}, {"RndExpert", 3, true},
                             {"UserNl", 5, false},  {"Amr", 8, true},      {"ChannelStudy", 10, false}};
INSTANTIATE_TEST_SUITE_P(Levels, NodeSettingsLevelTest, ::testing::ValuesIn(kLevels));

TEST(NodeSettingsTest, CancelLeavesTheRecordUntouched) {
  ui::GTestUi ui;
  NodeSettings s = Sample();
  DlgNdSet dlg(ui);
  ui.ScriptModal("Settings", [&](ui::Form& f) {
    // 5000 is above the net ID's top of 1023, yet no message box is expected: "cancel" closes the
    // dialog without checking what was typed.
    f.UserTypes("netid", "5000");
    f.UserChecks("mine", false);
    f.UserClicks("cancel");
  });
  EXPECT_EQ(dlg.DoModal(&s, 3, false), ui::IDCANCEL);
  EXPECT_EQ(s, Sample());
}

}  // namespace
