// Every configuration form that reads the modem, against the simulated modem:
// a good read, then one the modem refuses from its first request on, then a
// good one again. The failed read shows no value it did not read, an earlier
// read's neither: every edit empty, every box clear, every list without a
// choice and without the text of one; and none of them takes input, so that
// nothing typed there waits for a send that would not carry it. The read
// that succeeds again opens them as the first one did.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "cfg_bench.h"
#include "config/dlgfactorydefaultuser.h"
#include "config/novarphypage.h"
#include "config/propsheetconfig.h"
#include "sim/sim_novar.h"

namespace {

using cfgtest::Bench;

// A form opened against the bench, its first read ended.
struct Opened {
  ui::Form& form;
  std::function<bool()> idle;       // runs posted work until no read runs
  std::function<void()> readAgain;  // the user's road to a new read
};
using Check = std::function<void(Opened&)>;

struct FormCase {
  const char* name;
  sim::Generation generation;
  std::function<void(Bench&, const Check&)> open;
  // Controls no read fills (the band panel, the register panel, the record
  // chooser, the status line).
  std::set<std::string> notRead;
  // Read-only fields that say a value is unknown in words of their own.
  std::map<std::string, std::string> unknown;
};
void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }

bool PageBusy(ui::PropertyPage& page) {
  if (auto* p = dynamic_cast<cfg::ParamPage*>(&page)) return p->Busy();
  if (auto* p = dynamic_cast<cfg::CDlg_PHYCfg_Novar*>(&page)) return p->Busy();
  return false;
}

// Page `index` of the "System Configuration" sheet: it reads again by its
// "Get", or, without one, when it becomes the active page again.
std::function<void(Bench&, const Check&)> SheetPage(int index) {
  return [index](Bench& bench, const Check& check) {
    cfg::SystemConfiguration config(bench.ui, bench.Context());
    ui::PropertySheet& sheet = config.Sheet();
    bench.ui.CreateModeless(sheet);
    const auto idle = [&] {
      return bench.DrainUntil([&] {
        for (int i = 0; i < sheet.PageCount(); ++i) {
          if (PageBusy(sheet.Page(i))) return false;
        }
        return true;
      });
    };
    ASSERT_TRUE(sheet.UserSelectsPage(index));
    ASSERT_TRUE(idle());
    ui::Form& page = sheet.Page(index);
    Opened opened{page, idle, [&] {
                    if (page.Has("get")) {
                      page.UserClicks("get");
                    } else {
                      sheet.UserSelectsPage(index == 0 ? 1 : 0);
                      sheet.UserSelectsPage(index);
                    }
                  }};
    check(opened);
    bench.ui.DestroyModeless(sheet);
  };
}

// The users' factory-defaults form, every entry set: it shows them all
// read-only, and reads again by "Reload".
void FactoryDefaults(Bench& bench, const Check& check) {
  bench.modem.WithState([](sim::SimState& s) {
    for (const fdu::Field& f : fdu::Fields()) {
      s.tables.Set(cfg::kTableDefaults, f.index, 1);
      s.tables.Set(cfg::kTableDefaultSet, f.index, 1);
    }
  });
  DlfFactoryDefaultUser dlg(bench.ui);
  dlg.SetChipGeneration(bench.generation);
  bench.ui.ScriptModal("Factory Defaults", [&](ui::Form& f) {
    const auto idle = [&] { return bench.DrainUntil([&] { return !dlg.Busy(); }); };
    ASSERT_TRUE(idle());
    Opened opened{f, idle, [&] { f.UserClicks("reload"); }};
    check(opened);
    f.UserCloses();
  });
  dlg.DoModal(bench.hcmd.get());
}

const std::set<std::string> kStatus = {"status"};

std::vector<FormCase> Forms() {
  using sim::Generation;
  const std::set<std::string> mirotPhy = {"status", "regAddr", "regData", "regResult"};
  const std::set<std::string> mirotAdvanced = {"status", "band", "hz60"};
  const std::set<std::string> novarAdvanced = {"status", "rate"};
  const std::set<std::string> factoryDefaults = {"status", "exportkey"};
  const std::map<std::string, std::string> novarStartup = {{"region", "N/A"}, {"band", "N/A"}};
  return {
      {"KavelGeneral", Generation::Kavel, SheetPage(0), kStatus, {}},
      {"KavelPhy", Generation::Kavel, SheetPage(1), kStatus, {}},
      {"MirotGeneral", Generation::Mirot, SheetPage(0), kStatus, {}},
      {"MirotPhy", Generation::Mirot, SheetPage(1), mirotPhy, {}},
      {"MirotAdvanced", Generation::Mirot, SheetPage(2), mirotAdvanced, {}},
      {"NovarGeneral", Generation::Novar, SheetPage(0), kStatus, {}},
      {"NovarPhy", Generation::Novar, SheetPage(1), kStatus, novarStartup},
      {"NovarAdvanced", Generation::Novar, SheetPage(2), novarAdvanced, {}},
      {"KavelFactoryDefaults", Generation::Kavel, FactoryDefaults, factoryDefaults, {}},
      {"MirotFactoryDefaults", Generation::Mirot, FactoryDefaults, factoryDefaults, {}},
      {"NovarFactoryDefaults", Generation::Novar, FactoryDefaults, factoryDefaults, {}},
  };
}

// Every flag the pages show set, and the Novar PHY tables as a modem holds them.
void FillModem(Bench& bench) {
  if (bench.generation == 2) sim::LoadNovarPhyValues(bench.modem);
  bench.modem.WithState([](sim::SimState& s) {
    for (uint16_t block : cfg::kFlagBlocks) {
      for (uint16_t i = 0; i < cfg::kFlagBlockItems; ++i) s.tables.Set(6, static_cast<uint16_t>(block + i), 1);
    }
  });
}

bool ShowsNothing(const ui::Control& c, const std::map<std::string, std::string>& unknown) {
  switch (c.Kind()) {
    case ui::ControlKind::Edit:
      if (const auto it = unknown.find(c.Name()); it != unknown.end()) return c.Text() == it->second;
      return c.Text().empty();
    case ui::ControlKind::CheckBox:
    case ui::ControlKind::Radio:
      return !static_cast<const ui::CheckBox&>(c).Checked();
    case ui::ControlKind::ComboBox:
    case ui::ControlKind::ListBox:
      return static_cast<const ui::ListBox&>(c).CurSel() == ui::ListBox::kNone && c.Text().empty();
    default:
      return true;
  }
}

// The user changes the control as its kind allows: types into an edit or an
// editable list, ticks a box, chooses the first entry of a list, moves a
// slider. False when the control takes no input.
bool UserChanges(ui::Form& form, const ui::Control& c) {
  switch (c.Kind()) {
    case ui::ControlKind::Edit:
      return form.UserTypes(c.Name(), "1");
    case ui::ControlKind::CheckBox:
    case ui::ControlKind::Radio:
      return form.UserChecks(c.Name(), !static_cast<const ui::CheckBox&>(c).Checked());
    case ui::ControlKind::ComboBox:
      if (c.HasStyle(ui::kEditable)) return form.UserTypes(c.Name(), "1");
      return form.UserSelects(c.Name(), 0);
    case ui::ControlKind::ListBox:
      return form.UserSelects(c.Name(), 0);
    case ui::ControlKind::Slider:
    case ui::ControlKind::Spin:
      return form.UserMoves(c.Name(), 1);
    default:
      return false;
  }
}

std::string Shown(const ui::Control& c) {
  switch (c.Kind()) {
    case ui::ControlKind::CheckBox:
    case ui::ControlKind::Radio:
      return static_cast<const ui::CheckBox&>(c).Checked() ? "a tick" : "no tick";
    case ui::ControlKind::ComboBox:
    case ui::ControlKind::ListBox:
      return "entry " + std::to_string(static_cast<const ui::ListBox&>(c).CurSel()) + ", text \"" + c.Text() + "\"";
    default:
      return "\"" + c.Text() + "\"";
  }
}

class FailedReadAfterAGoodOne : public ::testing::TestWithParam<FormCase> {};

TEST_P(FailedReadAfterAGoodOne, ShowsEveryFieldEmptyAndClosedUntilAReadReturnsIt) {
  const FormCase& c = GetParam();
  Bench bench({c.generation});
  ASSERT_TRUE(bench.Ok()) << bench.Error();
  FillModem(bench);
  cfgtest::ParamRefusal refusal(bench.modem);
  c.open(bench, [&](Opened& o) {
    ASSERT_EQ(o.form.Text("status").find("Failure"), std::string::npos) << o.form.Text("status");
    // The good read chose an entry of every list, and filled edits.
    bool edits = false;
    for (const auto& control : o.form.Controls()) {
      if (c.notRead.contains(control->Name())) continue;
      if (control->Kind() == ui::ControlKind::Edit && !ShowsNothing(*control, c.unknown)) edits = true;
      if (control->Kind() == ui::ControlKind::ComboBox) {
        EXPECT_FALSE(ShowsNothing(*control, c.unknown)) << control->Name() << " after the good read";
      }
    }
    EXPECT_TRUE(edits);
    std::map<const ui::Control*, std::pair<bool, std::string>> opened;  // enabled, shown
    for (const auto& control : o.form.Controls()) opened[control.get()] = {control->Enabled(), Shown(*control)};

    refusal.Set(true);
    o.readAgain();
    ASSERT_TRUE(o.idle());
    EXPECT_NE(o.form.Text("status").find("Fail"), std::string::npos) << o.form.Text("status");
    for (const auto& control : o.form.Controls()) {
      if (c.notRead.contains(control->Name())) continue;
      EXPECT_TRUE(ShowsNothing(*control, c.unknown)) << control->Name() << " shows " << Shown(*control);
      EXPECT_FALSE(UserChanges(o.form, *control)) << control->Name() << " takes input";
    }
    if (o.form.Has("set")) {
      EXPECT_FALSE(o.form.Ctl("set").Enabled());
    }

    refusal.Set(false);
    o.readAgain();
    ASSERT_TRUE(o.idle());
    EXPECT_EQ(o.form.Text("status").find("Fail"), std::string::npos) << o.form.Text("status");
    for (const auto& control : o.form.Controls()) {
      if (c.notRead.contains(control->Name())) continue;
      const auto& [enabled, shown] = opened[control.get()];
      EXPECT_EQ(control->Enabled(), enabled) << control->Name();
      EXPECT_EQ(Shown(*control), shown) << control->Name();
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Forms, FailedReadAfterAGoodOne, ::testing::ValuesIn(Forms()),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
