// The configuration windows against a modem that falls silent: the command
// a click starts waits on the window's worker, a task posted to the GUI
// thread meanwhile runs at once, and closing the window (or the sheet's
// Done) ends the wait instead of sitting out the command's tries.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <utility>

#include "cfg_bench.h"
#include "config/advpages.h"
#include "config/dlgencryptionkey.h"
#include "config/dlgfactorydefaults.h"
#include "config/dlgfactorydefaultuser.h"
#include "config/dlgrtc.h"
#include "config/dlgupdateparambyidx.h"
#include "config/dlgv2dparuser.h"
#include "config/eeprompages.h"
#include "config/phypages.h"
#include "config/propsheetconfig.h"
#include "link/storagectl.h"
#include "support/silent_modem.h"
#include "ui/workkeeper.h"

namespace {

using cfgtest::Bench;
using medrana_test::GuiFreeAfter;
using medrana_test::kCloseBound;
using medrana_test::kGuiTaskBound;
using medrana_test::PostedTaskDelay;
using medrana_test::SteadyClock;

// What the check needs of the window a case opened.
struct Shown {
  ui::Form& form;                 // the dialog, or the sheet's page, with the controls
  std::function<bool()> busy;     // a command of the window runs
  std::function<void()> close;    // the user's close: close box, OK, or the sheet's Done
};
using Check = std::function<void(const Shown&)>;
// Opens the window modally with `check` as its script; returns once the
// window has closed and is gone.
using Run = std::function<void(Bench&, const Check&)>;

struct SilentCase {
  const char* name;
  sim::Generation generation;
  Run run;
  // What the user types or chooses before the click (may be empty).
  std::function<void(Bench&, ui::Form&)> input;
  // The click whose command meets the silent modem; null: the modem is
  // silent from the start and the window's opening read waits.
  const char* click;
};
void PrintTo(const SilentCase& c, std::ostream* os) { *os << c.name; }

bool ParamBusy(ui::PropertyPage& page) { return dynamic_cast<cfg::ParamPage&>(page).Busy(); }

// A page of the "System Configuration" sheet, closed with "Done". Another
// page first ends the read it started when the sheet opened: the link runs
// one exchange at a time, and the check is about the page's own command.
Run SheetPage(int index, std::function<bool(ui::PropertyPage&)> busy) {
  return [index, busy](Bench& b, const Check& check) {
    cfg::SystemConfiguration config(b.ui, b.Context());
    b.ui.ScriptModal("System Configuration", [&](ui::Form&) {
      ui::PropertySheet& sheet = config.Sheet();
      if (index != 0) {
        ASSERT_TRUE(b.DrainUntil([&] { return !ParamBusy(sheet.Page(0)); }));
      }
      ASSERT_TRUE(sheet.UserSelectsPage(index));
      ui::PropertyPage& page = sheet.Page(index);
      check({page, [&] { return busy(page); }, [&] { sheet.UserClicks("cancel"); }});
    });
    config.Run();
  };
}

// A dialog that runs through DoModal(...) and closes with `closeControl`
// (null: the close box).
template <class Dialog>
Run DialogRun(const char* title, std::function<void(Bench&, Dialog&)> doModal, const char* closeControl = nullptr) {
  return [title, doModal, closeControl](Bench& b, const Check& check) {
    // The opener's keeper: a write that is never cut goes on there after the
    // close, and ends when the opener shuts down (as here, at once).
    ui::WorkKeeper keeper;
    Dialog dlg(b.ui);
    dlg.SetKeeper(&keeper);
    b.ui.ScriptModal(title, [&](ui::Form& f) {
      check({f, [&] { return dlg.Busy(); }, [&] {
               if (closeControl != nullptr) {
                 f.UserClicks(closeControl);
               } else {
                 f.UserCloses();
               }
             }});
    });
    doModal(b, dlg);
  };
}

const SilentCase kCases[] = {
    {"SheetDoneWhileTheGeneralPageReads", sim::Generation::Novar, SheetPage(0, ParamBusy), {}, nullptr},
    {"KavelBandButton", sim::Generation::Kavel,
     SheetPage(2, [](ui::PropertyPage& p) { return dynamic_cast<cfg::CDlg_AdvCfg_Kavel&>(p).Busy(); }), {}, "fcc"},
    {"KavelBandButtonWithItsLongerTimeOut", sim::Generation::Kavel,
     SheetPage(2, [](ui::PropertyPage& p) { return dynamic_cast<cfg::CDlg_AdvCfg_Kavel&>(p).Busy(); }), {}, "fc5"},
    {"MirotSetBand", sim::Generation::Mirot,
     SheetPage(2,
               [](ui::PropertyPage& p) {
                 auto& page = dynamic_cast<cfg::CDlg_AdvCfg_Mirot&>(p);
                 return page.Busy() || page.Loading();
               }),
     [](Bench&, ui::Form& f) { f.UserSelects("band", 0); }, "setBand"},
    {"MirotRegisterPanel", sim::Generation::Mirot,
     SheetPage(1,
               [](ui::PropertyPage& p) {
                 auto& page = dynamic_cast<cfg::CDlg_PHYCfg_Mirot&>(p);
                 return page.Busy() || page.RegisterBusy();
               }),
     [](Bench&, ui::Form& f) { f.UserTypes("regAddr", "1A0"); }, "regRead"},
    {"UsersDialogSetBand", sim::Generation::Mirot,
     [](Bench& b, const Check& check) {
       DlgV2DPar_User dlg(b.ui, [](uint32_t) {});
       b.ui.ScriptModal("Configurable  Parameters", [&](ui::Form& f) {
         check({f, [&] { return dlg.Busy(); }, [&] { f.UserCloses(); }});
       });
       dlg.DoModal(b.hcmd.get(), &b.restartNeeded, 1, b.generation);
     },
     [](Bench&, ui::Form& f) { f.UserSelects("band", 0); }, "setband"},
    {"RealTimeClock", sim::Generation::Novar,
     DialogRun<CDlg_RTC>("Real Time Clock", [](Bench& b, CDlg_RTC& d) { d.DoModal(b.hcmd.get()); }, "ok"), {},
     "getrtc"},
    {"UsersFactoryDefaultsReload", sim::Generation::Novar,
     DialogRun<DlfFactoryDefaultUser>("Factory Defaults",
                                      [](Bench& b, DlfFactoryDefaultUser& d) {
                                        d.SetChipGeneration(b.generation);
                                        d.DoModal(b.hcmd.get());
                                      }),
     {}, "reload"},
    {"UsersFactoryDefaultsOpening", sim::Generation::Novar,
     DialogRun<DlfFactoryDefaultUser>("Factory Defaults",
                                      [](Bench& b, DlfFactoryDefaultUser& d) {
                                        d.SetChipGeneration(b.generation);
                                        d.DoModal(b.hcmd.get());
                                      }),
     {}, nullptr},
    {"SingleFactoryDefaultRead", sim::Generation::Novar,
     DialogRun<DlgFactoryDefaults>("Factory Default Settings",
                                   [](Bench& b, DlgFactoryDefaults& d) { d.DoModal(b.hcmd.get()); }),
     [](Bench&, ui::Form& f) { f.UserTypes("index", "24"); }, "preadcur"},
    {"UpdateParameterByIndexRead", sim::Generation::Novar,
     DialogRun<CDlgUpdateParamByIdx>("Update Parameter By Index",
                                     [](Bench& b, CDlgUpdateParamByIdx& d) { d.DoModal(b.hcmd.get(), nullptr); }),
     [](Bench&, ui::Form& f) {
       f.UserTypes("table", "6");
       f.UserTypes("index", "24");
     },
     "read"},
    {"EncryptionKeySet", sim::Generation::Novar,
     DialogRun<DlgEnc>("Encryption", [](Bench& b, DlgEnc& d) { d.DoModal(b.hcmd.get()); }, "close"),
     [](Bench& b, ui::Form& f) {
       for (std::size_t i = 0; i < enckey::kKeyBytes; ++i) f.UserTypes(DlgEnc::KeyBoxName(i), "5A");
       f.UserTypes("counter", "1");
       b.ui.ExpectMessageBox({enckey::kConfirm, ui::IDYES, enckey::kConfirmCaption});
     },
     "set"},
    {"EepromDescriptorRead", sim::Generation::Novar,
     [](Bench& b, const Check& check) {
       StorageCtl storage(b.hcmd.get(), nullptr, nullptr);
       CPropSheetEEPROM sheet(b.ui, storage, 1);
       b.ui.ScriptModal("EEPROM Module", [&](ui::Form&) {
         DlgEEPROMApl& apl = sheet.Application();
         check({apl, [&] { return apl.DescriptorBusy(); }, [&] { sheet.UserClicks("cancel"); }});
       });
       sheet.DoModal();
     },
     {}, "descread"},
};

class SilentModem : public ::testing::TestWithParam<SilentCase> {};

TEST_P(SilentModem, TheGuiRunsWhileTheCommandWaitsAndClosingEndsTheWait) {
  const SilentCase& c = GetParam();
  Bench bench({c.generation});
  ASSERT_TRUE(bench.Ok()) << bench.Error();
  const sim::Fault silent{sim::FaultMode::NoReply};
  if (c.click == nullptr) bench.modem.SetFault(silent);
  uint32_t before = bench.modem.RequestCount();
  SteadyClock::time_point closing{};
  c.run(bench, [&](const Shown& w) {
    if (c.click != nullptr) {
      // The window opens against an answering modem, which then falls silent.
      ASSERT_TRUE(bench.DrainUntil([&] { return !w.busy() && w.form.Ctl(c.click).Enabled(); }));
      if (c.input) c.input(bench, w.form);
      before = bench.modem.RequestCount();
      bench.modem.SetFault(silent);
      EXPECT_LT(GuiFreeAfter(bench.ui, [&] { w.form.UserClicks(c.click); }), kGuiTaskBound) << "the click";
    }
    ASSERT_TRUE(bench.DrainUntil([&] { return bench.modem.RequestCount() > before; }));
    EXPECT_TRUE(w.busy()) << "the command waits for its reply (seconds per try)";
    EXPECT_LT(PostedTaskDelay(bench.ui), kGuiTaskBound) << "while the command waits";
    closing = SteadyClock::now();
    w.close();
  });
  ASSERT_NE(closing, SteadyClock::time_point{}) << "the window never got to its close";
  EXPECT_LT(SteadyClock::now() - closing, kCloseBound) << "the close waited for the modem";
}

INSTANTIATE_TEST_SUITE_P(Windows, SilentModem, ::testing::ValuesIn(kCases),
                         [](const auto& tested) { return std::string(tested.param.name); });

}  // namespace
