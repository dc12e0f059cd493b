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
#include "sheet_changes.h"

namespace {

using cfgtest::Bench;
using cfgtest::Change;
using namespace cfgtest::changes;

struct SheetCase {
  const char* name;
  sim::Generation generation;
  int source;  // the page whose changes are sent first
  // Per page of the sheet: its changes; nullopt for a page without "Set".
  std::vector<std::optional<std::vector<Change>>> pages;
};
void PrintTo(const SheetCase& c, std::ostream* os) { *os << c.name; }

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
  ASSERT_TRUE(cfgtest::UserChanges(source, changes));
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
  cfg::SheetWrites writes;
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

  // A read that ends while another page's write still runs is outdated,
  // and stays so once that write ended.
  other.WriteStarts();
  page.ReadStarts();
  page.ReadEnded(true);
  EXPECT_FALSE(page.Current());
  other.WriteEnded();
  EXPECT_FALSE(page.Current());
  page.ReadStarts();
  page.ReadEnded(true);
  EXPECT_TRUE(page.Current());

  // A page's own write that another page's write overlapped leaves it
  // outdated: the modem holds more than it wrote.
  other.ReadStarts();
  other.ReadEnded(true);
  page.WriteStarts();
  other.WriteStarts();
  other.WriteEnded();
  page.WriteEnded();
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
