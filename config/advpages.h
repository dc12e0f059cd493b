// The Advanced pages of the Kavel and Mirot generations.
//
// CDlg_AdvCfg_Kavel ("Advanced Configutaion"): seven "Load Default" buttons,
// each putting the modem's parameters to the defaults of a band: "Setting
// Band..." and the restart-needed flag (the band's action goes out at once);
// table-wide action (FF, band); the link's time-out factor set to the
// button's for the reset that follows; the reset; the configured factor
// back; "Done Setting Band...". The commands run on the page's worker (the
// buttons unavailable meanwhile); the results are not looked at (the restart
// shows them). Closing the sheet stops them between two commands; the
// opener's status log (the context's keeper) names what was sent, and the
// restart the opener runs for the raised flag takes the place of a reset
// that was cut.
//
// CDlg_AdvCfg_Mirot ("Advanced Configuration"): table 6 words 135..187 and
// the four flag words, read and written as one chain (commit 6), and the
// band panel: "Set Band" sends (2, band), writes words 143..144 as last
// read, commits 2 and then loads the band's PHY parameter file into table 16,
// all on a worker ("Set Band" unavailable meanwhile, "Set" and "Get" during
// the load); a load that ends with "Success" raises the restart-needed flag.
// Set Band is refused (nothing sent) unless the page's read returned
// everything and is current; after it the page reads again before its "Set"
// is available.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "config/parampage.h"
#include "ui/workkeeper.h"

namespace cfg {

// Set Band without a whole, current read of the page (words 143..144 unknown).
inline constexpr const char* kSetBandUnread = "Parameters not read - Get them first: failure";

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
  bool Busy() const { return worker_.Busy(); }

 private:
  PageContext context_;
  std::shared_ptr<ui::WriteSteps> steps_;  // of the band change running
  std::string steps_what_;
  ui::KeptWorker worker_;  // last: closed before the fields it uses go
};

PageSpec MirotAdvancedPageSpec();

class CDlg_AdvCfg_Mirot : public ParamPage {
 public:
  CDlg_AdvCfg_Mirot(ui::Ui& ui, const PageContext& context);
  ~CDlg_AdvCfg_Mirot() override;
  bool Loading() const { return loading_.load(); }

 protected:
  void AfterShow() override;

 private:
  void OnSetBand();

  bool bands_filled_ = false;
  std::atomic<bool> loading_{false};
  std::jthread loader_;
};

}  // namespace cfg
