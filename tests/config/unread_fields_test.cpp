// Every configuration form that reads the modem, against the simulated modem:
// a good read, then one the modem refuses from its first request on, then a
// good one again. The failed read shows no value it did not read, an earlier
// read's neither: every edit empty, every box clear, every list without a
// choice and without the text of one; and none of them takes input, so that
// nothing typed there waits for a send that would not carry it. The read
// that succeeds again opens them as the first one did.
//
// And the other side of the rule, on every page of the configuration sheet:
// after a good read, each field that takes input holds a value, and a
// change of it alone reaches the modem with the page's "Set": "Success"
// never stands over a typed value that was not written.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "cfg_bench.h"
#include "config/dlgfactorydefaultuser.h"
#include "config/dlgv2dparuser.h"
#include "config/novaradvpage.h"
#include "config/novarphypage.h"
#include "config/propsheetconfig.h"
#include "sim/sim_novar.h"
#include "ui/valuex.h"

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
  // The modem's values before the first read, beyond FillModem's.
  std::function<void(sim::SimState&)> prepare = nullptr;
  const char* send = "set";     // the button that writes the fields
  const char* sent = "Success";  // how the status line starts after it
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

// The users' system parameters at level 5, where every field is open; it
// reads as it opens.
void UsersParameters(Bench& bench, const Check& check) {
  DlgV2DPar_User dlg(bench.ui, [&](uint32_t ms) { bench.pauses.push_back(ms); });
  dlg.SetInputs(bench.hcmd.get(), &bench.restartNeeded, 5, bench.generation);
  bench.ui.ScriptModal("Configurable  Parameters", [&](ui::Form& f) {
    const auto idle = [&] { return bench.DrainUntil([&] { return !dlg.Busy(); }); };
    ASSERT_TRUE(idle());
    Opened opened{f, idle, nullptr};
    check(opened);
    f.UserCloses();
  });
  bench.ui.RunModal(dlg);
}

const std::set<std::string> kStatus = {"status"};

std::vector<FormCase> Forms() {
  using sim::Generation;
  const std::set<std::string> mirotPhy = {"status", "regAddr", "regData", "regResult"};
  const std::set<std::string> mirotAdvanced = {"status", "band", "hz60"};
  const std::set<std::string> novarAdvanced = {"status", "rate"};
  const std::set<std::string> factoryDefaults = {"status", "exportkey"};
  const std::map<std::string, std::string> novarStartup = {{"region", "N/A"}, {"band", "N/A"}};
  // No noise period: "TX ZC Delay [Deg]" shows "N/A", no number of degrees.
  const auto noNoisePeriod = [](sim::SimState& s) { s.tables.Set(cfg::kTableNovarInt, 19, 0); };
  return {
      {"KavelGeneral", Generation::Kavel, SheetPage(0), kStatus, {}},
      {"KavelPhy", Generation::Kavel, SheetPage(1), kStatus, {}},
      {"MirotGeneral", Generation::Mirot, SheetPage(0), kStatus, {}},
      {"MirotPhy", Generation::Mirot, SheetPage(1), mirotPhy, {}},
      {"MirotAdvanced", Generation::Mirot, SheetPage(2), mirotAdvanced, {}},
      {"NovarGeneral", Generation::Novar, SheetPage(0), kStatus, {}},
      {"NovarPhy", Generation::Novar, SheetPage(1), kStatus, novarStartup},
      {"NovarPhyWithoutNoisePeriod", Generation::Novar, SheetPage(1), kStatus, novarStartup, noNoisePeriod},
      {"NovarAdvanced", Generation::Novar, SheetPage(2), novarAdvanced, {}},
      {"KavelFactoryDefaults", Generation::Kavel, FactoryDefaults, factoryDefaults, {}},
      {"MirotFactoryDefaults", Generation::Mirot, FactoryDefaults, factoryDefaults, {}},
      {"NovarFactoryDefaults", Generation::Novar, FactoryDefaults, factoryDefaults, {}},
  };
}

// Every flag the pages show set, and the Novar PHY tables as a modem holds
// them; then the form's own values.
void FillModem(Bench& bench, const FormCase& c) {
  if (bench.generation == 2) sim::LoadNovarPhyValues(bench.modem);
  bench.modem.WithState([&](sim::SimState& s) {
    for (uint16_t block : cfg::kFlagBlocks) {
      for (uint16_t i = 0; i < cfg::kFlagBlockItems; ++i) s.tables.Set(6, static_cast<uint16_t>(block + i), 1);
    }
    if (c.prepare) c.prepare(s);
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
  FillModem(bench, c);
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

// Every item the configuration pages write, as the modem holds it.
std::vector<uint32_t> ModemValues(sim::SimState& s) {
  std::vector<uint32_t> out;
  const auto items = [&](uint8_t table, uint16_t first, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) out.push_back(s.tables.Get(table, static_cast<uint16_t>(first + i)));
  };
  items(cfg::kTableMain, 0, sim::ParamTables::kMainTableMax);
  for (uint16_t block : cfg::kFlagBlocks) items(cfg::kTableMain, block, cfg::kFlagBlockItems);
  items(cfg::kTableNovarInt, 0, v2user::kNovarItems);  // the Novar PHY page's ints 0..57
  items(cfg::kTableNovarFloat, 0, 15);                 // and its floats 0..14
  items(cfg::kTableToneMask, cfg::kToneMaskFirst, cfg::kToneMaskRecords * cfg::kToneMaskWords);
  for (uint8_t b : s.tables.Serial()) out.push_back(b);
  return out;
}

// The control shows a value that "Set" can write: a number in an edit, an
// entry chosen in a list.
bool ShowsAValue(const ui::Control& c) {
  switch (c.Kind()) {
    case ui::ControlKind::ComboBox:
    case ui::ControlKind::ListBox:
      if (!c.HasStyle(ui::kEditable)) return static_cast<const ui::ListBox&>(c).CurSel() >= 0;
      [[fallthrough]];
    case ui::ControlKind::Edit:
      return ui::ParseUnsigned(c.Text(), 16) || ui::ParseDecimal(c.Text());
    default:
      return true;
  }
}

// Another value for what the control shows, of the kind it shows: a whole
// number one lower (one higher from 0), read as decimal and as hexadecimal
// alike; a hexadecimal number one lower; a fraction one higher; the next
// entry of a list; the other state of a box; a slider or spin one step on.
// Nothing when the control shows no value to change.
std::optional<std::string> ChangeOf(ui::Form& form, const ui::Control& c) {
  const std::string& text = c.Text();
  switch (c.Kind()) {
    case ui::ControlKind::Edit:
    case ui::ControlKind::ComboBox:
      if (c.Kind() == ui::ControlKind::Edit || c.HasStyle(ui::kEditable)) {
        char buffer[64];
        if (const auto v = ui::ParseUnsigned(text, 10)) {
          std::snprintf(buffer, sizeof buffer, "%llu", static_cast<unsigned long long>(*v == 0 ? 1 : *v - 1));
        } else if (const auto h = ui::ParseUnsigned(text, 16); h && *h != 0) {
          std::snprintf(buffer, sizeof buffer, "%llX", static_cast<unsigned long long>(*h - 1));
        } else if (const auto d = ui::ParseDecimal(text)) {
          std::snprintf(buffer, sizeof buffer, "%g", *d + 1);
        } else {
          return std::nullopt;
        }
        if (!form.UserTypes(c.Name(), buffer)) return std::nullopt;
        return "typed " + std::string(buffer);
      }
      [[fallthrough]];
    case ui::ControlKind::ListBox: {
      const auto& list = static_cast<const ui::ListBox&>(c);
      if (list.CurSel() < 0 || list.Count() < 2) return std::nullopt;
      const int next = (list.CurSel() + 1) % list.Count();
      if (!form.UserSelects(c.Name(), next)) return std::nullopt;
      return "chose entry " + std::to_string(next);
    }
    case ui::ControlKind::CheckBox:
    case ui::ControlKind::Radio: {
      const bool tick = !static_cast<const ui::CheckBox&>(c).Checked();
      if (!form.UserChecks(c.Name(), tick)) return std::nullopt;
      return tick ? "ticked" : "cleared";
    }
    case ui::ControlKind::Slider:
    case ui::ControlKind::Spin: {
      const auto& range = static_cast<const ui::RangeControl&>(c);
      const int to = range.Pos() < range.Max() ? range.Pos() + 1 : range.Pos() - 1;
      if (!form.UserMoves(c.Name(), to)) return std::nullopt;
      return "moved to " + std::to_string(to);
    }
    default:
      return std::nullopt;
  }
}

// A control the user can change: shown, enabled, not read-only, and of a
// kind that holds a value (a list with more than one entry to choose).
bool TakesInput(const ui::Control& c) {
  switch (c.Kind()) {
    case ui::ControlKind::ComboBox:
    case ui::ControlKind::ListBox:
      if (!c.HasStyle(ui::kEditable) && static_cast<const ui::ListBox&>(c).Count() < 2) return false;
      [[fallthrough]];
    case ui::ControlKind::Edit:
    case ui::ControlKind::CheckBox:
    case ui::ControlKind::Radio:
    case ui::ControlKind::Slider:
    case ui::ControlKind::Spin:
      return c.Visible() && c.Enabled() && !c.ReadOnly();
    default:
      return false;
  }
}

class OpenFieldsAfterAGoodRead : public ::testing::TestWithParam<FormCase> {};

TEST_P(OpenFieldsAfterAGoodRead, EachShowsAValueAndSetWritesItsChange) {
  const FormCase& c = GetParam();
  Bench bench({c.generation});
  ASSERT_TRUE(bench.Ok()) << bench.Error();
  FillModem(bench, c);
  c.open(bench, [&](Opened& o) {
    ASSERT_EQ(o.form.Text("status").find("Fail"), std::string::npos) << o.form.Text("status");
    // As the read left them: no field takes input without a value to write.
    for (const auto& control : o.form.Controls()) {
      if (c.notRead.contains(control->Name()) || !TakesInput(*control)) continue;
      EXPECT_TRUE(ShowsAValue(*control)) << control->Name() << " takes input and shows " << Shown(*control);
    }
    int changed = 0;
    for (const auto& control : o.form.Controls()) {
      if (c.notRead.contains(control->Name()) || !TakesInput(*control)) continue;
      SCOPED_TRACE(control->Name());
      const std::vector<uint32_t> before = bench.modem.WithState(ModemValues);
      const std::optional<std::string> change = ChangeOf(o.form, *control);
      ASSERT_TRUE(change) << control->Name() << " takes input and shows no value to change: " << Shown(*control);
      ASSERT_TRUE(o.form.UserClicks(c.send));
      ASSERT_TRUE(o.idle());
      ASSERT_EQ(o.form.Text("status").rfind(c.sent, 0), 0u) << control->Name() << " " << *change << ": "
                                                            << o.form.Text("status");
      EXPECT_NE(bench.modem.WithState(ModemValues), before)
          << control->Name() << " " << *change << ": \"Success\", and the modem holds what it held";
      ++changed;
    }
    EXPECT_GT(changed, 0);
  });
}

// The forms whose fields hold the modem's values for writing: the sheet's
// pages and the users' system parameters (the factory-defaults form's open
// fields are input boxes for values not set yet).
std::vector<FormCase> WritingForms() {
  std::vector<FormCase> out;
  for (const FormCase& c : Forms()) {
    if (std::string(c.name).find("FactoryDefaults") == std::string::npos) out.push_back(c);
  }
  const std::set<std::string> bandPanel = {"status", "band", "hz60"};
  for (const auto& [name, generation] : {std::pair{"KavelUsersParameters", sim::Generation::Kavel},
                                         std::pair{"NovarUsersParameters", sim::Generation::Novar}}) {
    out.push_back({name, generation, UsersParameters, bandPanel, {}, nullptr, "sendsave", "Success: "});
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(Pages, OpenFieldsAfterAGoodRead, ::testing::ValuesIn(WritingForms()),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
