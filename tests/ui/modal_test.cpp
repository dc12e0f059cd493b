/*
 * Tests modal forms, the scripted Ui that answers for the user, property sheets, file dialog rules
 * and the reading of numbers from text. A test queues its answers first (form scripts, message
 * boxes, file names, pop-up choices) and then runs the code that asks for them. Requests take the
 * answers in order, and what was shown can be read back from Shown. A request without a matching
 * answer, or an answer left over, is a failure; RecordingUi gathers such failures as text so that
 * the checks themselves can be tested.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "ui/sheet.h"
#include "ui/testui.h"
#include "ui/testui_gtest.h"
#include "ui/valuex.h"

namespace {

using namespace ui;

// A dialog in the shape the workbench's dialogs take: OnInitDialog shows
// the inputs, OnOK gathers with a range check and ends only when valid.
class DlgPackets : public Form {
 public:
  // Only stores the value; the edit gets its text when OnInitDialog runs. ui is kept by reference
  // and must outlive the dialog.
  DlgPackets(Ui& ui, unsigned current)
      : Form(FormSpec{"Packets", lay::Col({lay::Edit("count", 1520).Limit(7), lay::Check("ack", "Send Ack"),
                                           lay::OkCancel()})}),
        count(current), ui_(ui) {}
  // Carries the value in and out: shown when the dialog starts, replaced only by an accepted OK.
  unsigned count;
  int inits = 0;

 protected:
  void OnInitDialog() override {
    ++inits;
    SetTextF("count", "%u", count);
  }
  // On a bad text GatherUnsigned shows the message and yields no value, so the early return leaves
  // count as it was and the form open. With "101" nothing changes; with "42" count becomes 42 and
  // the run ends with IDOK.
  void OnOK() override {
    auto value = GatherUnsigned(ui_, *this, "count", 1, 100,
                                "Wrong # of Current Packets Value Error\n" + RangeMessage(1, 100));
    if (!value) return;
    // The range check has already limited the value to 1..100, so the narrowing loses nothing.
    count = static_cast<unsigned>(*value);
    EndDialog(IDOK);
  }

 private:
  Ui& ui_;
};

// Collects failures instead of failing the test, for tests of TestUi itself.
struct RecordingUi {
  // Declared before ui so that it is destroyed after it: TestUi reports unused answers when it is
  // destroyed, and that report still writes here.
  std::vector<std::string> failures;
  // The callback holds this, so a RecordingUi must stay where it was built and not be copied or
  // moved.
  TestUi ui{[this](const std::string& m) { failures.push_back(m); }};
};

TEST(ModalForm, ScriptedOkReturnsOkWithTheGatheredState) {
  GTestUi ui;
  DlgPackets dlg(ui, 10);
  ui.ScriptModal("Packets", [](Form& f) {
    // The script starts after OnInitDialog, so the edit already shows the caller's value.
    EXPECT_EQ(f.Text("count"), "10");
    f.UserTypes("count", "42");
    f.UserClicks("ack");
    f.UserClicks("ok");
  });
  EXPECT_EQ(ui.RunModal(dlg), IDOK);
  EXPECT_EQ(dlg.count, 42u);
  // The controls keep their state after the run, so the caller can still read them.
  EXPECT_TRUE(dlg.IsChecked("ack"));
  ASSERT_EQ(ui.Shown(ShownKind::Modal).size(), 1u);
  EXPECT_EQ(ui.Shown(ShownKind::Modal)[0]->result, IDOK);
}

TEST(ModalForm, CancelKeepsTheCallersValue) {
  GTestUi ui;
  DlgPackets dlg(ui, 10);
  // A script with an empty title fits whichever form runs next.
  ui.ScriptModal("", [](Form& f) {
    f.UserTypes("count", "55");
    f.UserClicks("cancel");
  });
  EXPECT_EQ(ui.RunModal(dlg), IDCANCEL);
  // The typed 55 reached only the edit, because cancelling does not go through OnOK.
  EXPECT_EQ(dlg.count, 10u);
}

TEST(ModalForm, OutOfRangeInputShowsTheRangeMessageAndKeepsTheFormOpen) {
  GTestUi ui;
  DlgPackets dlg(ui, 10);
  // One below the range, one above it, no number at all, and nothing typed.
  const std::vector<std::string> bad = {"0", "101", "abc", ""};
  // Each refused OK shows one box, so one answer is queued for each bad text; too few or too many
  // would fail the test.
  for (std::size_t i = 0; i < bad.size(); ++i) {
    ui.ExpectMessageBox({"Wrong # of Current Packets Value Error\nPlease Enter Number between 1 and 100",
                         IDOK, "Error", MsgIcon::Error});
  }
  ui.ScriptModal("Packets", [&](Form& f) {
    for (const auto& text : bad) {
      SCOPED_TRACE(text);
      f.UserTypes("count", text);
      f.UserClicks("ok");
      EXPECT_FALSE(f.Ended());
    }
    // The upper bound itself is accepted, and this click is what ends the run.
    f.UserTypes("count", "100");
    f.UserClicks("ok");
  });
  EXPECT_EQ(ui.RunModal(dlg), IDOK);
  EXPECT_EQ(dlg.count, 100u);
  EXPECT_EQ(ui.MessageTexts().size(), bad.size());
}

TEST(ModalForm, EachRunInitializesTheDialogAgain) {
  GTestUi ui;
  DlgPackets dlg(ui, 3);
  for (int run = 0; run < 2; ++run) {
    ui.ScriptModal("Packets", [](Form& f) {
      // On the second run this also proves the reset: without a new OnInitDialog the edit would
      // still hold the "9" typed in the first run.
      EXPECT_EQ(f.Text("count"), "3");
      f.UserTypes("count", "9");
      f.UserClicks("cancel");
    });
    ui.RunModal(dlg);
  }
  EXPECT_EQ(dlg.inits, 2);
}

TEST(ModalForm, NestedModalFormsUseTheScriptsInOrder) {
  GTestUi ui;
  DlgPackets outer(ui, 1), inner(ui, 2);
  // Clicking ack inside the outer script starts the inner run, so the second script is taken while
  // the first is still running.
  outer.On("ack", Event::Clicked, [&] { ui.RunModal(inner); });
  // Both forms are titled "Packets", so the order alone decides: the outer form starts first and
  // takes this script, the inner one takes the next.
  ui.ScriptModal("Packets", [](Form& f) {
    f.UserClicks("ack");
    f.UserClicks("ok");
  });
  ui.ScriptModal("Packets", [](Form& f) {
    f.UserTypes("count", "77");
    f.UserClicks("ok");
  });
  EXPECT_EQ(ui.RunModal(outer), IDOK);
  EXPECT_EQ(inner.count, 77u);
}

TEST(TestUiChecks, WhatATestDidNotExpectIsAFailure) {
  struct Case {
    const char* what;
    // Gets a new TestUi and an open question: the form to run, titled "Packets", for the cases
    // that need one.
    std::function<void(TestUi&, Form&)> act;
    const char* failure;  // part of the message
  };
  const std::vector<Case> cases = {
      {"unexpected box", [](TestUi& ui, Form&) { ui.MessageBox("Cannot open file", "File"); },
       "unexpected message box \"Cannot open file\""},
      {"other text", [](TestUi& ui, Form&) {
         ui.ExpectMessageBox({"Success"});
         ui.MessageBox("Failure", "Error");
       }, "\"Success\" was expected"},
      {"other caption", [](TestUi& ui, Form&) {
         ui.ExpectMessageBox({"Saved", IDOK, "Information"});
         ui.MessageBox("Saved", "File");
       }, "caption \"File\""},
      {"answer not offered", [](TestUi& ui, Form&) {
         ui.ExpectMessageBox({"Confirm Set Operation", IDYES});
         // The box offers only OK, so the queued IDYES could not have been clicked.
         ui.MessageBox("Confirm Set Operation", "Warning", MsgIcon::Warning, MsgButtons::Ok);
       }, "does not offer"},
      {"unexpected file dialog", [](TestUi& ui, Form&) { ui.FileDialog({FileDialogKind::Save, "payload"}); },
       "unexpected save dialog"},
      {"unscripted modal", [](TestUi& ui, Form& f) { ui.RunModal(f); }, "unexpected modal form"},
      {"script for another form", [](TestUi& ui, Form& f) {
         // The form that runs is titled "Packets", so a script for "Login" does not fit it.
         ui.ScriptModal("Login", [](Form& g) { g.UserClicks("ok"); });
         ui.RunModal(f);
         ui.ScriptModal("", [](Form& g) { g.UserClicks("ok"); });
         ui.RunModal(f);
       }, "next script is for \"Login\""},
      {"script that leaves the form open", [](TestUi& ui, Form& f) {
         ui.ScriptModal("", [](Form&) {});
         // A script that ends without closing the form counts as a cancel, so RunModal returns
         // instead of waiting.
         EXPECT_EQ(ui.RunModal(f), IDCANCEL);
       }, "did not end"},
      {"unexpected pop-up", [](TestUi& ui, Form&) {
         Menu popup(MenuSpec{{menu::Item(1, "Init")}});
         // 0 means that nothing was chosen; a caller gets it here because no choice was queued.
         EXPECT_EQ(ui.TrackPopupMenu(popup, {}), 0);
       }, "unexpected pop-up"},
      {"grayed pop-up choice", [](TestUi& ui, Form&) {
         Menu popup(MenuSpec{{menu::Item(1, "Init", MenuItemState::Grayed)}});
         ui.ExpectPopupChoice(1);
         // Queuing a choice does not get round the item's state: a grayed item yields 0 as well.
         EXPECT_EQ(ui.TrackPopupMenu(popup, {}), 0);
       }, "cannot be chosen"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Made anew for each case, so the first failure belongs to this case.
    RecordingUi r;
    Form form(FormSpec{"Packets", lay::OkCancel()});
    c.act(r.ui, form);
    // Stops here when nothing was reported, since the next line reads the first element.
    ASSERT_FALSE(r.failures.empty());
    // Only the first failure is compared, so later ones from the same case do not matter.
    EXPECT_NE(r.failures[0].find(c.failure), std::string::npos) << r.failures[0];
  }
}

TEST(TestUiChecks, AnswersLeftUnusedFailAtTheEnd) {
  std::vector<std::string> failures;
  {
    // failures lives outside this block because the leftovers are reported when ui is destroyed at
    // the block's end.
    TestUi ui([&](const std::string& m) { failures.push_back(m); });
    ui.ExpectMessageBox({"Statistics Saved"});
    ui.ExpectFileDialog(FileDialogKind::Open, "a.bin");
    ui.ScriptModal("Login", [](Form&) {});
  }
  // One failure for each unused answer: the box, the file dialog and the form script.
  EXPECT_EQ(failures.size(), 3u);
}

TEST(TestUiChecks, UnexpectedBoxesGetTheSafeAnswer) {
  // Cancel is the answer wherever it is offered, No when there is only Yes and No, and OK when
  // there is nothing else.
  const std::vector<std::pair<MsgButtons, int>> cases = {
      {MsgButtons::Ok, IDOK}, {MsgButtons::YesNo, IDNO}, {MsgButtons::OkCancel, IDCANCEL},
      {MsgButtons::YesNoCancel, IDCANCEL}};
  for (const auto& [buttons, safe] : cases) {
    // Each box here is also a failure, which would fail the test itself with GTestUi.
    RecordingUi r;
    EXPECT_EQ(r.ui.MessageBox("Confirm Erase Operation", "Warning", MsgIcon::Warning, buttons), safe);
  }
}

TEST(ShownLog, RecordsBoxesDialogsAndWindowsInOrder) {
  GTestUi ui;
  ui.ExpectMessageBox({"Confirm Erase Operation", IDYES, "Warning", MsgIcon::Question});
  ui.ExpectFileDialog(FileDialogKind::Save, "/tmp/out");
  // nullopt stands for a dialog the user dismissed; the log shows it as IDCANCEL.
  ui.ExpectFileDialog(FileDialogKind::Open, std::nullopt);

  EXPECT_EQ(ui.MessageBox("Confirm Erase Operation", "Warning", MsgIcon::Question, MsgButtons::YesNo), IDYES);
  FileDialogRequest save{FileDialogKind::Save, "payload", ".txt", "Text files(*.txt) |*.txt||", true};
  // The answer "/tmp/out" has no extension, so the request's ".txt" is added to it.
  EXPECT_EQ(ui.FileDialog(save), "/tmp/out.txt");
  EXPECT_EQ(ui.FileDialog({FileDialogKind::Open, "txsettings.lmxt"}), std::nullopt);

  Form tool(FormSpec{"Data Logger", lay::Col({lay::Edit("log")})});
  // Creating and destroying a modeless form leave no entries of their own; the four window entries
  // below come from Show, MoveTo, SetTitle and Hide.
  ui.CreateModeless(tool);
  tool.Show();
  tool.MoveTo({10, 20});
  tool.SetTitle("Data Logger - NetID: 1, NodeID: 2");
  tool.Hide();
  ui.DestroyModeless(tool);

  const auto& log = ui.Shown();
  const std::vector<ShownKind> kinds = {ShownKind::MessageBox, ShownKind::FileDialog, ShownKind::FileDialog,
                                        ShownKind::WindowShown, ShownKind::WindowMoved, ShownKind::WindowTitle,
                                        ShownKind::WindowHidden};
  // Checked before the loop and the indexed reads below, which need all seven entries.
  ASSERT_EQ(log.size(), kinds.size());
  for (std::size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(log[i].kind, kinds[i]) << i;
  EXPECT_EQ(log[0].result, IDYES);
  EXPECT_TRUE(log[1].file.overwritePrompt);
  EXPECT_EQ(log[1].file.filter, "Text files(*.txt) |*.txt||");
  EXPECT_EQ(log[2].result, IDCANCEL);
  EXPECT_EQ(log[4].where, (Point{10, 20}));
  EXPECT_EQ(log[5].title, "Data Logger - NetID: 1, NodeID: 2");
}

// Every file dialog's entries show their patterns once: added when the text
// does not end with them, never twice.
TEST(FileDialogs, AnEntryShowsItsPatternsOnce) {
  // Blanks at the end are dropped before the comparison. "(.lmxd)" does not count as "*.lmxd", so
  // the pattern is added; so it is when the text names another one. Several patterns are joined
  // with blanks, and "*.bin; *.hex" is recognized despite the blank after the semicolon.
  const std::pair<FilterEntry, const char*> cases[] = {
      {{"Text File (*.txt)", "*.txt"}, "Text File (*.txt)"},
      {{"Text files(*.txt) ", "*.txt"}, "Text files(*.txt)"},
      {{"Lumex data files (.lmxd)", "*.lmxd"}, "Lumex data files (.lmxd) (*.lmxd)"},
      {{"Images", "*.bin;*.hex"}, "Images (*.bin *.hex)"},
      {{"Images (*.bin; *.hex)", "*.bin;*.hex"}, "Images (*.bin; *.hex)"},
      {{"Settings (*.lmxt)", "*.lmxm"}, "Settings (*.lmxt) (*.lmxm)"},
  };
  for (const auto& [entry, shown] : cases) EXPECT_EQ(FilterLabel(entry), shown) << entry.text;
}

TEST(FileDialogs, FilterAndDefaultExtensionRules) {
  // Text and pattern alternate between bars, so these four parts make two entries.
  const auto entries = ParseFilter("Lumex data files (.lmxd)|*.lmxd|Text files (.txt)|*.txt||");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].text, "Text files (.txt)");
  EXPECT_EQ(entries[1].pattern, "*.txt");
  EXPECT_TRUE(ParseFilter("").empty());
  // "dangling" has no pattern after it and is dropped, which leaves one entry.
  EXPECT_EQ(ParseFilter("All Files (*.*)|*.*|dangling").size(), 1u);

  // The extension is added only when the file name has none. The dot in the folder "/d.x" does not
  // count, so "/d.x/payload" with "txt" becomes "/d.x/payload.txt"; the default may come with or
  // without its dot. The pattern "*._tx" and an empty default add nothing.
  const std::vector<std::tuple<const char*, const char*, const char*>> ext = {
      {"/d/payload", ".txt", "/d/payload.txt"}, {"/d/payload.bin", ".txt", "/d/payload.bin"},
      {"/d.x/payload", "txt", "/d.x/payload.txt"}, {"/d/stats", "*._tx", "/d/stats"},
      {"/d/stats", "", "/d/stats"}};
  for (const auto& [path, def, want] : ext) EXPECT_EQ(WithDefaultExt(path, def), want) << path;
}

// A sheet with two pages: pages are initialized when first shown and get
// OnOK / OnCancel when the sheet ends.
class CountingPage : public PropertyPage {
 public:
  explicit CountingPage(const char* title)
      : PropertyPage(FormSpec{title, lay::Col({lay::Edit("value"), lay::Spin("index").Range(0, 7)})}) {}
  int inits = 0, activations = 0, oks = 0, cancels = 0;
  // The answer OnKillActive gives; while it is false, neither a page change nor OK gets past this
  // page.
  bool allowLeave = true;

 protected:
  void OnInitDialog() override { ++inits; }
  // Runs each time the page is shown, not just the first time, so a position the user set is lost
  // on coming back.
  void OnSetActive() override {
    ++activations;
    Get<RangeControl>("index").SetPos(0);
  }
  bool OnKillActive() override { return allowLeave; }
  void OnOK() override { ++oks; }
  void OnCancel() override { ++cancels; }
};

TEST(PropertySheet, PagesInitializeWhenShownAndHearHowTheSheetEnded) {
  GTestUi ui;
  CountingPage general("General"), phy("PHY");
  PropertySheet sheet("Configuration");
  sheet.AddPage(general);
  sheet.AddPage(phy);
  ui.ScriptModal("Configuration", [](Form& f) {
    // The cast holds because the script receives the very form given to RunModal, which is the
    // sheet.
    auto& s = static_cast<PropertySheet&>(f);
    EXPECT_EQ(s.ActiveIndex(), 0);
    s.UserSelectsPage(1);
    // Moves the spin to 5 so that the reset has something to undo: going to page 0 and back runs
    // OnSetActive again, and the position reads 0.
    s.Page(1).UserMoves("index", 5);
    s.UserSelectsPage(0);
    s.UserSelectsPage(1);
    EXPECT_EQ(s.Page(1).Get<RangeControl>("index").Pos(), 0);
    s.UserClicks("ok");
  });
  EXPECT_EQ(ui.RunModal(sheet), IDOK);
  EXPECT_EQ(general.inits, 1);
  EXPECT_EQ(phy.inits, 1);
  EXPECT_EQ(phy.activations, 2);
  // Both pages were shown, so OK reached both of them.
  EXPECT_EQ(general.oks + phy.oks, 2);

  CountingPage lonely("Never shown");
  sheet.AddPage(lonely);
  // Cancelled on the first page, so the added page is not shown in this run.
  ui.ScriptModal("Configuration", [](Form& f) { f.UserClicks("cancel"); });
  EXPECT_EQ(ui.RunModal(sheet), IDCANCEL);
  EXPECT_EQ(general.cancels, 1);
  EXPECT_EQ(lonely.cancels, 0);  // never initialized in this run
}

TEST(PropertySheet, APageThatRefusesToBeLeftKeepsTheSheetOpen) {
  GTestUi ui;
  CountingPage general("General"), phy("PHY");
  PropertySheet sheet("Configuration");
  sheet.AddPage(general);
  sheet.AddPage(phy);
  general.allowLeave = false;
  ui.ScriptModal("", [&](Form& f) {
    auto& s = static_cast<PropertySheet&>(f);
    EXPECT_FALSE(s.UserSelectsPage(1));
    // OK asks the active page first, so its refusal keeps the sheet from ending.
    s.UserClicks("ok");
    EXPECT_FALSE(s.Ended());
    general.allowLeave = true;
    s.UserClicks("ok");
  });
  EXPECT_EQ(ui.RunModal(sheet), IDOK);
  // The refused change did not initialize the page, and OK does not do so either.
  EXPECT_EQ(phy.inits, 0);
}

TEST(ValueExchange, ScansReadTheLeadingNumberLikeTheDialogs) {
  struct Case {
    const char* text;
    int base;
    // 0 means no limit; with 7, "12345678" is read as 1234567.
    std::size_t maxChars;
    std::optional<uint64_t> want;
  };
  // Leading blanks are skipped and reading stops at the first character that is no digit of the
  // base, so "  25 min" gives 25 and "1g" in base 16 gives 1. A sign, a text without digits and a
  // number too large for 64 bits give nullopt.
  const std::vector<Case> cases = {
      {"25", 10, 0, 25},       {"  25 min", 10, 0, 25}, {"abc", 10, 0, std::nullopt},
      {"", 10, 0, std::nullopt}, {"-5", 10, 0, std::nullopt}, {"12345678", 10, 7, 1234567},
      {"ff", 16, 0, 255},     {"0x1A", 16, 0, 26},     {"1g", 16, 0, 1},
      {"99999999999999999999999", 10, 0, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ScanUnsigned(c.text, c.base, c.maxChars), c.want) << c.text;
  EXPECT_EQ(ScanSigned("-12x"), -12);
  // The digits must follow the sign directly.
  EXPECT_EQ(ScanSigned("- 12"), std::nullopt);
  EXPECT_EQ(ScanDouble("0.375"), 0.375);
  EXPECT_EQ(ScanDouble("x1"), std::nullopt);
}

// The shared check: the whole text is the number, within the field's range;
// a refusal names the field's own message, else its range, else (for text
// that is no hexadecimal number) kHexMessage.
struct CheckCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  const char* text;
  // In the rows this is lowest value, highest value, base, own message and longest text; the last
  // three may be left out.
  NumberField field;
  std::optional<uint64_t> value;
  std::string refusal;  // when refused
};
// GoogleTest finds this by argument lookup and prints the case's name in a failure instead of its
// raw bytes.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

// Unlike the scans above, blanks around the number are fine but other text is not: "25 min" is
// refused here. In base 16, "100" is 256 and gets the range message with decimal bounds, while
// "1G" gets kHexMessage. "00001" is refused for its five characters against a limit of 2, although
// its value would fit.
const CheckCase kChecks[] = {
    {"Bottom", "1", {1, 100}, 1, ""},
    {"Top", "100", {1, 100}, 100, ""},
    {"BlanksAround", " 42\t", {1, 100}, 42, ""},
    {"OnePastBottom", "0", {1, 100}, std::nullopt, "Please Enter Number between 1 and 100"},
    {"OnePastTop", "101", {1, 100}, std::nullopt, "Please Enter Number between 1 and 100"},
    {"Empty", "", {1, 100}, std::nullopt, "Please Enter Number between 1 and 100"},
    {"Blanks", "  ", {1, 100}, std::nullopt, "Please Enter Number between 1 and 100"},
    {"TrailingText", "25 min", {1, 100}, std::nullopt, "Please Enter Number between 1 and 100"},
    {"Negative", "-1", {0, 100}, std::nullopt, "Please Enter Number between 0 and 100"},
    {"Plus", "+5", {0, 100}, std::nullopt, "Please Enter Number between 0 and 100"},
    {"Fraction", "1.5", {0, 100}, std::nullopt, "Please Enter Number between 0 and 100"},
    {"BeyondSixtyFourBits", "99999999999999999999999", {0, 100}, std::nullopt,
     "Please Enter Number between 0 and 100"},
    {"OwnMessage", "x", {0, 9, 10, "Wrong Gain Value"}, std::nullopt, "Wrong Gain Value"},
    {"HexTop", "ff", {0, 0xFF, 16}, 0xFF, ""},
    {"HexWithPrefix", "0x1A", {0, 0xFF, 16}, 0x1A, ""},
    {"HexPastTop", "100", {0, 0xFF, 16}, std::nullopt, "Please Enter Number between 0 and 255"},
    {"HexLetters", "ZZ", {0, 0xFF, 16}, std::nullopt, kHexMessage},
    {"HexDigitThenLetter", "1G", {0, 0xFF, 16}, std::nullopt, kHexMessage},
    {"HexEmpty", "", {0, 0xFF, 16}, std::nullopt, kHexMessage},
    {"LongerThanTheEdit", "00001", {0, 0xFF, 16, "", 2}, std::nullopt, kHexMessage},
};

class NumberCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(NumberCheck, TakesOnlyWhatTheFieldHolds) {
  const CheckCase& c = GetParam();
  std::string refusal;
  EXPECT_EQ(ReadNumber(c.text, c.field, &refusal), c.value);
  // An accepted text leaves the refusal empty.
  EXPECT_EQ(refusal, c.value ? "" : c.refusal);
  GTestUi ui;
  // The box is expected only for a refusal. An accepted text that shows one, or a refused text
  // that shows none, fails the test through ui.
  if (!c.value) ui.ExpectMessageBox({c.refusal, IDOK, "Error"});
  EXPECT_EQ(CheckNumber(ui, c.text, c.field), c.value);
}
INSTANTIATE_TEST_SUITE_P(Fields, NumberCheck, ::testing::ValuesIn(kChecks),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(NumberCheck, SignedAndDecimalFields) {
  EXPECT_EQ(ReadSigned("-5", -5, 5), -5);
  // A signed field takes one leading plus, which the unsigned check refuses; "+-5" is refused for
  // its second sign.
  EXPECT_EQ(ReadSigned("+5", -5, 5), 5);
  std::string refusal;
  EXPECT_EQ(ReadSigned("6", -5, 5, {}, &refusal), std::nullopt);
  EXPECT_EQ(refusal, "Please Enter Number between -5 and 5");
  EXPECT_EQ(ReadSigned("+-5", -5, 5), std::nullopt);
  EXPECT_EQ(ReadDecimal("1.5", -2, 2), 1.5);
  EXPECT_EQ(ReadDecimal("-2", -2, 2), -2.0);
  EXPECT_EQ(ReadDecimal("3e-1", -2, 2), 0.3);
  // "nan" and "inf" are refused along with plain text, so the caller gets a finite number or none.
  for (const char* bad : {"", "2.5", "1.5x", "nan", "inf", "one"}) {
    EXPECT_EQ(ReadDecimal(bad, -2, 2, {}, &refusal), std::nullopt) << bad;
    EXPECT_EQ(refusal, "Please Enter Number between -2 and 2") << bad;
  }
}

}  // namespace
