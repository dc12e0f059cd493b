// The pages of the "System Configuration" sheet share words of the modem's
// tables (the flag blocks, the Mirot PHY words). A change one page sent must
// survive a Set on every other page: each page reads again when it becomes
// the active page, and its Set waits for that read. Run for each chip
// generation against the simulated modem.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cfg_bench.h"
#include "config/advpages.h"
#include "config/novarphypage.h"
#include "config/propsheetconfig.h"

namespace {

using cfgtest::Bench;

// One value a page changes and sends: how the user changes the control, and
// the modem item that holds it (set to `before` when the test starts).
struct Change {
  enum class By : uint8_t { Check, Type, Select };
  const char* control;
  By by;
  const char* typed;  // Type: the text; Select: the entry's index as text
  uint8_t table;
  uint16_t index;
  uint32_t before;
  uint32_t after;
};

struct SheetCase {
  const char* name;
  sim::Generation generation;
  int source;  // the page whose changes are sent first
  // Per page of the sheet: its changes; nullopt for a page without "Set".
  std::vector<std::optional<std::vector<Change>>> pages;
};
void PrintTo(const SheetCase& c, std::ostream* os) { *os << c.name; }

using By = Change::By;
const std::vector<Change> kGeneral{{"autoStart", By::Check, "", 6, 256, 0, 1}};
const std::vector<Change> kKavelPhy{{"byte1", By::Type, "7", 6, 7, 0x12AB, 0x07AB}};
const std::vector<Change> kMirotPhy{{"learnVcs", By::Check, "", 6, 1024, 0, 1},
                                    {"symbolAddr", By::Type, "2345", 6, 143, 0x2000, 0x2345}};
const std::vector<Change> kMirotAdvanced{{"phyInit", By::Type, "77", 6, 139, 5, 77},
                                         {"rxQuality", By::Check, "", 6, 1034, 0, 1}};
const std::vector<Change> kNovarPhy{{"preambleRepRatio", By::Type, "9", 13, 52, 3, 9},
                                    {"startModulation", By::Select, "1", 6, 1025, 0, 1}};
const std::vector<Change> kNovarAdvanced{{"legacy", By::Check, "", 6, 1034, 0, 1}};

std::vector<SheetCase> SheetCases() {
  const std::vector<std::optional<std::vector<Change>>> kavel{kGeneral, kKavelPhy, std::nullopt};
  const std::vector<std::optional<std::vector<Change>>> mirot{kGeneral, kMirotPhy, kMirotAdvanced};
  const std::vector<std::optional<std::vector<Change>>> novar{kGeneral, kNovarPhy, kNovarAdvanced};
  return {
      {"KavelGeneral", sim::Generation::Kavel, 0, kavel},
      {"KavelPhy", sim::Generation::Kavel, 1, kavel},
      {"MirotGeneral", sim::Generation::Mirot, 0, mirot},
      {"MirotPhy", sim::Generation::Mirot, 1, mirot},
      {"MirotAdvanced", sim::Generation::Mirot, 2, mirot},
      {"NovarGeneral", sim::Generation::Novar, 0, novar},
      {"NovarPhy", sim::Generation::Novar, 1, novar},
      {"NovarAdvanced", sim::Generation::Novar, 2, novar},
  };
}

bool PageBusy(ui::PropertyPage& page) {
  if (auto* p = dynamic_cast<cfg::ParamPage*>(&page)) return p->Busy();
  if (auto* p = dynamic_cast<cfg::CDlg_PHYCfg_Novar*>(&page)) return p->Busy();
  return false;
}

class SheetPages : public ::testing::TestWithParam<SheetCase> {};

TEST_P(SheetPages, AChangeSentOnOnePageSurvivesASetOnEveryOther) {
  const SheetCase& c = GetParam();
  Bench bench({c.generation});
  ASSERT_TRUE(bench.Ok()) << bench.Error();
  const std::vector<Change>& changes = *c.pages[static_cast<std::size_t>(c.source)];
  bench.modem.WithState([&](sim::SimState& s) {
    for (const Change& ch : changes) s.tables.Set(ch.table, ch.index, ch.before);
  });
  cfg::SystemConfiguration config(bench.ui, bench.Context());
  ui::PropertySheet& sheet = config.Sheet();
  bench.ui.CreateModeless(sheet);
  auto settle = [&] {
    return bench.DrainUntil([&] {
      for (int i = 0; i < sheet.PageCount(); ++i) {
        if (PageBusy(sheet.Page(i))) return false;
      }
      return true;
    });
  };
  auto expectHeld = [&](const std::string& after) {
    bench.modem.WithState([&](sim::SimState& s) {
      for (const Change& ch : changes) {
        EXPECT_EQ(s.tables.Get(ch.table, ch.index), ch.after) << ch.control << " after " << after;
      }
    });
  };
  // A page's Set waits for the read its activation starts.
  auto activate = [&](int index) {
    ASSERT_TRUE(sheet.UserSelectsPage(index));
    EXPECT_FALSE(sheet.Page(index).Ctl("set").Enabled()) << "page " << index << " before its read";
    ASSERT_TRUE(settle());
    ASSERT_EQ(sheet.Page(index).Text("status"), "Success") << "page " << index;
  };

  activate(c.source);
  ui::PropertyPage& source = sheet.Page(c.source);
  for (const Change& ch : changes) {
    switch (ch.by) {
      case By::Check: ASSERT_TRUE(source.UserChecks(ch.control, ch.after != 0)); break;
      case By::Type: ASSERT_TRUE(source.UserTypes(ch.control, ch.typed)); break;
      case By::Select: ASSERT_TRUE(source.UserSelects(ch.control, std::stoi(ch.typed))); break;
    }
  }
  ASSERT_TRUE(source.UserClicks("set"));
  ASSERT_TRUE(settle());
  ASSERT_EQ(source.Text("status"), "Success");
  expectHeld("its own Set");

  for (int other = 0; other < sheet.PageCount(); ++other) {
    if (other == c.source || !c.pages[static_cast<std::size_t>(other)]) continue;
    SCOPED_TRACE("Set on page " + std::to_string(other));
    activate(other);
    ASSERT_TRUE(sheet.Page(other).UserClicks("set"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(sheet.Page(other).Text("status"), "Success");
    expectHeld("the Set of page " + std::to_string(other));
  }
  bench.ui.DestroyModeless(sheet);
}

INSTANTIATE_TEST_SUITE_P(Generations, SheetPages, ::testing::ValuesIn(SheetCases()),
                         [](const auto& p) { return std::string(p.param.name); });

// The stamp that decides whether a page's image may be written back.
TEST(ReadStamp, AWriteOfAnotherPageOutdatesAReadItOverlaps) {
  uint32_t writes = 0;
  cfg::ReadStamp page(&writes), other(&writes);
  EXPECT_FALSE(page.Current());  // nothing read yet

  page.ReadStarts();
  page.ReadEnded(true);
  EXPECT_TRUE(page.Current());
  other.WriteStarts();
  other.WriteEnded();
  EXPECT_FALSE(page.Current());
  EXPECT_TRUE(page.Outdated());

  // A read that was running while the other page wrote is outdated too.
  page.ReadStarts();
  other.WriteStarts();
  page.ReadEnded(true);
  other.WriteEnded();
  EXPECT_FALSE(page.Current());
  page.ReadStarts();
  page.ReadEnded(true);
  EXPECT_TRUE(page.Current());

  // The page's own send keeps its image; a band command does not.
  page.WriteStarts();
  page.WriteEnded();
  EXPECT_TRUE(page.Current());
  page.WriteStarts(false);
  page.WriteEnded();
  EXPECT_FALSE(page.Current());
  page.ReadStarts();
  page.ReadEnded(false);  // a failed read
  EXPECT_FALSE(page.Current());

  // A page alone (no sheet) still outdates itself by a band command.
  cfg::ReadStamp alone(nullptr);
  alone.ReadStarts();
  alone.ReadEnded(true);
  alone.WriteStarts(false);
  alone.WriteEnded();
  EXPECT_FALSE(alone.Current());
}

}  // namespace
