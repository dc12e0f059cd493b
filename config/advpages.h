// The Advanced pages of the Kavel and Mirot generations.
//
// CDlg_AdvCfg_Kavel ("Advanced Configutaion"): seven "Load Default" buttons,
// each putting the modem's parameters to the defaults of a band: "Setting
// Band..." and the restart-needed flag (the band's action goes out at once);
// table-wide action (FF, band); the link's time-out factor set to the
// button's for the reset that follows; the reset; the configured factor
// back; "Done Setting Band...". The commands run as one job of the page on
// the sheet's worker (pagejobs.h; the buttons unavailable meanwhile); the
// results are not looked at (the restart shows them). Closing the sheet
// stops them between two commands; the opener's status log names what was
// sent, and the restart the opener runs for the raised flag takes the place
// of a reset that was cut.
//
// CDlg_AdvCfg_Mirot ("Advanced Configuration"): table 6 words 135..187 and
// the four flag words, read and written as one chain (commit 6), and the
// band panel: "Set Band" sends (2, band), writes words 143..144 as last
// read, commits 2 and then loads the band's PHY parameter file into table 16,
// all as one job of the page ("Set Band", "Set" and "Get" unavailable
// meanwhile); the band command going out raises the restart-needed flag.
// Set Band is refused (nothing sent, the status line says why) unless the
// page's read returned everything and is current; after it the page reads
// again, once, before its "Set" is available. The band's outcome, named for
// the band ("Setting CENELEC A: failure" for the band command, the 6/143
// write or commit 2; "Setting CENELEC A: " and the loader's last text for the
// PHY file, "Success" among them), stays first on the status line and the
// re-read's result follows it (outcomeline.h).
#pragma once

#include <memory>
#include <string>

#include "config/parampage.h"
#include "ui/workkeeper.h"

namespace cfg {

// Set Band without a whole, current read of the page (words 143..144 unknown).
inline constexpr const char* kSetBandUnread = kSetUnread;

struct KavelBandButton {
  const char* name;
  const char* caption;
  uint8_t band;
  uint32_t timeoutFactor;
};
extern const KavelBandButton kKavelBandButtons[7];

class CDlg_AdvCfg_Kavel : public ui::PropertyPage {
 public:
  CDlg_AdvCfg_Kavel(ui::Ui& ui, const PageContext& context);
  ~CDlg_AdvCfg_Kavel() override;
  void SetBand(uint8_t band, uint32_t timeoutFactor);
  bool Busy() const { return jobs_.Busy(); }

 private:
  PageContext context_;
  std::shared_ptr<ui::WriteSteps> steps_;  // of the band change running
  std::string steps_what_;
  PageJobs jobs_;  // last: stopped before the fields its jobs use go
};

PageSpec MirotAdvancedPageSpec();

class CDlg_AdvCfg_Mirot : public ParamPage {
 public:
  CDlg_AdvCfg_Mirot(ui::Ui& ui, const PageContext& context);
  ~CDlg_AdvCfg_Mirot() override;
  // A band change waits or runs (a job of the page).
  bool Loading() const { return Busy(); }

 protected:
  void AfterShow() override;
  void EnableOwnButtons(bool enabled) override;

 private:
  void OnSetBand();

  bool bands_filled_ = false;
};

}  // namespace cfg
