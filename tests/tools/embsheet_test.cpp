// The embedded-applications sheet: what opening it reads, the Get and Set
// sequences of each page with a refusal at each step, typed values out of
// range, and "Done" while an operation runs.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "support_emb_rig.h"
#include "tools/propsheetsubband.h"

namespace {

using embtest::EmbRig;
using sim::ParamRequest;

// The requests of one Get or Set of a page whose table-18 range starts at
// `first` and holds `count` words (table 18 travels as table 6 + 160).
std::vector<ParamRequest> GetRequests(uint16_t first, uint16_t count) {
  // Table 18 index 1 is thus read as table 6 index 161. The four blocks of 16 words follow in
  // rising order, and the order matters because the tests compare whole lists.
  std::vector<ParamRequest> out{ParamRequest::Read(6, static_cast<uint16_t>(160 + first), count)};
  for (uint16_t block : {256, 512, 768, 1024}) out.push_back(ParamRequest::Read(6, block, 16));
  return out;
}
// Writes the same ranges in the same order as the Get reads them, with the commit last, after all
// the values have been sent.
std::vector<ParamRequest> SetRequests(uint16_t first, uint16_t count) {
  std::vector<ParamRequest> out{ParamRequest::Write(6, static_cast<uint16_t>(160 + first), count)};
  for (uint16_t block : {256, 512, 768, 1024}) out.push_back(ParamRequest::Write(6, block, 16));
  out.push_back(ParamRequest::Commit(0xFF));
  return out;
}
// A refused request is tried 5 times; a step is one request however often tried.
std::vector<ParamRequest> Steps(const std::vector<ParamRequest>& log) {
  // Drops a request equal to the one just before it, so A, B, B, B, B, B becomes A, B. This works
  // because no two neighbouring steps of a Get or Set are the same request; an intended repeat
  // would vanish too.
  std::vector<ParamRequest> out;
  for (const ParamRequest& r : log) {
    if (out.empty() || !(out.back() == r)) out.push_back(r);
  }
  return out;
}

TEST(EmbeddedSheet, OpensOnTheControllerPageAndReadsOtherPagesWhenChosen) {
  EmbRig rig;
  ASSERT_TRUE(rig.Ok()) << rig.Error();
  emb::EmbeddedApplications apps(rig.ui, rig.Context(), true);
  // The script is registered before Run and plays while the sheet is open. An ASSERT that fails in
  // it leaves just the lambda, not the test.
  rig.ui.ScriptModal("Channel Monitor and Analysis", [&](ui::Form& sheet) {
    EXPECT_FALSE(sheet.Ctl("ok").Visible());
    EXPECT_EQ(sheet.Text("cancel"), "Done");
    // The first Get runs while the sheet is shown, so the script has to wait for it before looking
    // at the values.
    ASSERT_TRUE(rig.RunUntil([&] { return !apps.SubBand().Busy(); }));
    EXPECT_EQ(Steps(sim::ParamRequests(rig.modem())), GetRequests(1, 22));
    EXPECT_EQ(apps.SubBand().Text("status"), "Success");
    EXPECT_EQ(apps.SubBand().Text("master"), "30");
    EXPECT_EQ(apps.SubBand().Text("rates"), "f0");     // hexadecimal, lower case
    EXPECT_EQ(apps.SubBand().Text("statloops"), "4");  // index 22
    // A page is set up when it is first chosen; until then it costs no requests.
    EXPECT_FALSE(apps.DataBase().Initialized());

    rig.modem().ClearLog();
    ASSERT_TRUE(apps.Sheet().UserSelectsPage(1));
    ASSERT_TRUE(rig.RunUntil([&] { return !apps.DataBase().Busy(); }));
    EXPECT_EQ(Steps(sim::ParamRequests(rig.modem())), GetRequests(10, 2));
    EXPECT_EQ(apps.DataBase().Text("startsector"), "2");
    // Closes the sheet, which lets Run return.
    sheet.UserClicks("cancel");
  });
  apps.Run();
  // Opening pages and reading them must not count as a write of the parameters.
  EXPECT_EQ(rig.paramsWritten, 0u);
}

struct PageCase {
  const char* name;
  int page;  // 0..3 in sheet order
  // The page's own range in table 18, before the offset of 160 is added.
  uint16_t first, count;
};
void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

class EmbeddedPageSequences : public ::testing::TestWithParam<PageCase> {
 protected:
  // Brings the case's page to the end of its first Get with an empty log. If an ASSERT fails here,
  // GoogleTest skips the test body, so the tests can use the page pointer without checking it.
  void SetUp() override {
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    apps = std::make_unique<emb::EmbeddedApplications>(rig.ui, rig.Context(), false);
    // The order has to match the page numbers of the cases, 0 to 3.
    std::vector<emb::EmbPage*> pages{&apps->SubBand(), &apps->DataBase(), &apps->Collector(),
                                     &apps->Traffic()};
    page = pages[static_cast<std::size_t>(GetParam().page)];
    // Started directly, without running the sheet, so no modal script is needed.
    page->Initialize();
    ASSERT_TRUE(rig.RunUntil([&] { return !page->Busy(); }));
    ASSERT_EQ(page->Text("status"), "Success");
    rig.modem().ClearLog();
  }
  // Returns false without waiting when the click was not taken.
  bool Set() {
    if (!page->UserClicks("set")) return false;
    return rig.RunUntil([&] { return !page->Busy(); });
  }
  // Members are destroyed in reverse order, so the pages go before the rig whose UI and context
  // they were built on.
  EmbRig rig;
  std::unique_ptr<emb::EmbeddedApplications> apps;
  emb::EmbPage* page = nullptr;
};

TEST_P(EmbeddedPageSequences, SetWritesTheRangeTheFourBlocksThenCommits) {
  ASSERT_TRUE(Set());
  EXPECT_EQ(Steps(sim::ParamRequests(rig.modem())), SetRequests(GetParam().first, GetParam().count));
  EXPECT_EQ(page->Text("status"), "Success");
  // Both the lengths and the order of the three pauses are part of the sequence.
  EXPECT_EQ(rig.Pauses(), (std::vector<uint32_t>{250, 1500, 250}));
  EXPECT_EQ(rig.paramsWritten, 1u);
}

// The first read succeeds and the second is refused along with its repeats, so exactly two
// different steps may appear and the three remaining blocks are never asked for.
TEST_P(EmbeddedPageSequences, GetStopsAtTheFirstRefusedRead) {
  const std::vector<ParamRequest> all = GetRequests(GetParam().first, GetParam().count);
  sim::RefuseParamRequestsFrom(rig.modem(), 2);
  ASSERT_TRUE(page->UserClicks("get"));
  ASSERT_TRUE(rig.RunUntil([&] { return !page->Busy(); }));
  EXPECT_EQ(Steps(sim::ParamRequests(rig.modem())),
            std::vector<ParamRequest>(all.begin(), all.begin() + 2));
  EXPECT_EQ(page->Text("status"), "Failure");
}

INSTANTIATE_TEST_SUITE_P(Pages, EmbeddedPageSequences,
                         ::testing::Values(PageCase{"SubBandController", 0, 1, 22},
                                           PageCase{"DataBase", 1, 10, 2},
                                           PageCase{"PatternCollector", 2, 19, 4},
                                           PageCase{"TrafficAnalyzer", 3, 12, 11}),
                         [](const auto& tested) { return std::string(tested.param.name); });

// A refusal at each step of a Set of the controller page: the steps after
// it are never sent, the commit included.
class EmbeddedSetRefusal : public ::testing::TestWithParam<uint32_t> {};

// With refusal at step n the log must hold the first n steps, the refused one included. For n = 3
// that is the range and two blocks; for n = 6 everything was sent and it was the commit that
// failed.
TEST_P(EmbeddedSetRefusal, EndsTheSequenceWithFailure) {
  EmbRig rig;
  ASSERT_TRUE(rig.Ok()) << rig.Error();
  emb::CDlg_SubBand page(rig.ui, rig.Context());
  page.Initialize();
  ASSERT_TRUE(rig.RunUntil([&] { return !page.Busy(); }));
  rig.modem().ClearLog();
  const std::vector<ParamRequest> all = SetRequests(1, 22);
  const uint32_t refused = GetParam();
  sim::RefuseParamRequestsFrom(rig.modem(), refused);
  ASSERT_TRUE(page.UserClicks("set"));
  ASSERT_TRUE(rig.RunUntil([&] { return !page.Busy(); }));
  EXPECT_EQ(Steps(sim::ParamRequests(rig.modem())),
            std::vector<ParamRequest>(all.begin(), all.begin() + refused));
  EXPECT_EQ(page.Text("status"), "Failure");
  EXPECT_EQ(rig.paramsWritten, 1u);  // the configuration is read again all the same
}

// The end of Range is excluded, so this gives 1 to 6: the range, the four blocks and the commit.
INSTANTIATE_TEST_SUITE_P(Steps, EmbeddedSetRefusal, ::testing::Range(1u, 7u),
                         [](const auto& tested) { return "Step" + std::to_string(tested.param); });

// A typed value that is no number, an empty box or a number one past either
// end of its field is refused with its message before anything is sent; the
// ends themselves are sent.
struct TypedCase {
  const char* name;
  const char* edit;
  const char* text;
  const char* message;  // null: taken
};
void PrintTo(const TypedCase& c, std::ostream* os) { *os << c.name; }

constexpr const char* kWord = "Please Enter Number between 0 and 65535";
// Hexadecimal boxes have two messages: text that can't be read as hexadecimal gets its own, while
// a readable number above FFFF gets the range message. Decimal boxes answer both faults with the
// range message.
const TypedCase kTypedCases[] = {
    {"DecimalPastTop", "master", "70000", kWord},
    {"DecimalOnePastTop", "master", "65536", kWord},
    {"DecimalEmpty", "master", "", kWord},
    {"DecimalTrailingText", "master", "12x", kWord},
    {"DecimalNegative", "master", "-1", kWord},
    {"DecimalLetters", "payload", "many", kWord},
    {"DecimalTop", "master", "65535", nullptr},
    {"DecimalBottom", "payload", "0", nullptr},
    {"HexPastTop", "rates", "1FFFF", kWord},
    {"HexOnePastTop", "rates", "10000", kWord},
    {"HexNotHex", "rates", "ZZ", "Please Enter a Hexadecimal Number"},
    {"HexEmpty", "rates", "", "Please Enter a Hexadecimal Number"},
    {"HexTop", "rates", "FFFF", nullptr},
};

class EmbeddedTypedValue : public ::testing::TestWithParam<TypedCase> {};

TEST_P(EmbeddedTypedValue, IsRefusedBeforeAnythingIsSentOrTaken) {
  const TypedCase& c = GetParam();
  EmbRig rig;
  ASSERT_TRUE(rig.Ok()) << rig.Error();
  emb::CDlg_SubBand page(rig.ui, rig.Context());
  page.Initialize();
  ASSERT_TRUE(rig.RunUntil([&] { return !page.Busy(); }));
  rig.modem().ClearLog();
  ASSERT_TRUE(page.UserTypes(c.edit, c.text));
  // Expected just for the refused values; the accepted ends of the range must pass without a box.
  if (c.message != nullptr) rig.ui.ExpectMessageBox({c.message, ui::IDOK, "Error"});
  ASSERT_TRUE(page.UserClicks("set"));
  ASSERT_TRUE(rig.RunUntil([&] { return !page.Busy(); }));
  if (c.message != nullptr) {
    EXPECT_TRUE(sim::ParamRequests(rig.modem()).empty());
    EXPECT_EQ(rig.paramsWritten, 0u);
  } else {
    // Checks merely that the value got past the test and requests went out; the sequence itself is
    // checked by the tests above.
    EXPECT_FALSE(sim::ParamRequests(rig.modem()).empty());
  }
}
INSTANTIATE_TEST_SUITE_P(SubBand, EmbeddedTypedValue, ::testing::ValuesIn(kTypedCases),
                         [](const auto& tested) { return std::string(tested.param.name); });

// The context holds a null modem. The first Get then fails within Initialize itself, so the status
// is checked without waiting.
TEST(EmbeddedPage, WithoutAModemGetFailsAndSetStaysUnavailable) {
  ui::GTestUi ui;
  uint32_t written = 0;
  emb::CDlg_StatsCollect page(ui, emb::EmbContext{nullptr, &written, {}});
  page.Initialize();
  EXPECT_EQ(page.Text("status"), "Failure");
  EXPECT_EQ(page.Text("noise"), "") << "nothing was read";
  EXPECT_FALSE(page.UserClicks("set"));
  // Get stays available for another try, while Set is blocked because no values were read that
  // could be written back.
  EXPECT_TRUE(page.Ctl("get").Enabled());
  EXPECT_EQ(written, 0u);
}

TEST(EmbeddedSheet, DoneIsRefusedWhileAPageWorks) {
  EmbRig rig;
  ASSERT_TRUE(rig.Ok()) << rig.Error();
  // The first Get counts as running until its result reached the GUI thread.
  emb::EmbeddedApplications apps(rig.ui, rig.Context(), true);
  rig.ui.ScriptModal("Channel Monitor and Analysis", [&](ui::Form& sheet) {
    // Nothing has pumped the GUI thread since the sheet opened, so the first Get must still count
    // as running here.
    ASSERT_TRUE(apps.SubBand().Busy());
    EXPECT_FALSE(apps.SubBand().UserClicks("set"));  // ignored: the Get runs
    rig.ui.ExpectMessageBox({"An operation is still running. Please wait until it ends.", ui::IDOK,
                             "Information"});
    sheet.UserClicks("cancel");
    // The first click on "Done" brings the message and leaves the sheet open; the same click
    // closes it once the Get has ended.
    EXPECT_FALSE(sheet.Ended());
    ASSERT_TRUE(rig.RunUntil([&] { return !apps.SubBand().Busy(); }));
    sheet.UserClicks("cancel");
    EXPECT_TRUE(sheet.Ended());
  });
  apps.Run();
}

}  // namespace
