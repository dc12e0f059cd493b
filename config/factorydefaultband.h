// DlgFactoryDefaultBand: "Error - Band not set", the band question of the
// start-up when the modem has no valid operation band.
//
// The user picks a band (the list of the chip generation; on Mirot also
// "60 Hz") and presses "Set": the band command (2, code), then "Saving to
// NVM" and commit 2; on Mirot the band's PHY parameter file is looked for
// before anything is sent ("PHY Params directory not found" and a second's
// pause when it is missing) and, once the band is set and saved, loaded on a
// worker: into table 12 when the modem reported no band (or missing
// parameters; "Set" stays unavailable afterwards), else into table 16.
// A failed step shows its message with ": failure" appended.
//
// The out byte starts at 0xFF and takes the code of each Set that succeeded;
// the dialog ends only when the user closes it (not while Set's commands or
// a file load run). The commands and the load run on the dialog's worker;
// the dialog is built, run and destroyed on the GUI thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>

#include "config/catalogue.h"
#include "link/hcfg.h"
#include "ui/guiposter.h"
#include "ui/form.h"
#include "ui/ui.h"

class HCmd;

namespace cfg {

class DlgFactoryDefaultBand : public ui::Form {
 public:
  // `pause`: how the dialog waits (null: sleeps).
  explicit DlgFactoryDefaultBand(ui::Ui& ui, std::function<void(uint32_t ms)> pause = {});
  ~DlgFactoryDefaultBand() override;

  void SetChipGeneration(uint8_t generation) { generation_ = generation; }
  // Sets *bandOut to 0xFF, runs the dialog modally (through `runModal` when
  // given) and returns its result.
  int DoModal(uint8_t* bandOut, HCmd* link, bool bandNotSet,
              const std::function<int(ui::Form&)>& runModal = {});
  // True while Set's commands or the file load run on the worker.
  bool Loading() const { return loading_.load(); }

 protected:
  void OnInitDialog() override;
  void OnOK() override { OnCancel(); }
  void OnCancel() override;

 private:
  void OnSet();
  void StartSet(const BandEntry& entry, const std::string& path, bool pathFound);

  ui::Ui& ui_;
  std::function<void(uint32_t ms)> pause_;
  uint8_t generation_ = 0;
  uint8_t* band_out_ = nullptr;
  HCmd* link_ = nullptr;
  bool band_not_set_ = true;
  std::atomic<bool> loading_{false};
  GuiPoster poster_;
  std::jthread loader_;
};

// The start-up's band question through the dialog: the dialog is built, run
// and destroyed on the GUI thread; a worker that asks waits for it (nothing
// is chosen when `stop` is requested first). `runModal` (GUI thread; null:
// Ui::RunModal) runs the dialog, so that its owner can end it.
class DialogBandChooser : public BandChooser {
 public:
  using RunModalFn = std::function<int(ui::Form& form)>;
  DialogBandChooser(ui::Ui& ui, std::stop_token stop, RunModalFn runModal = {})
      : ui_(ui), stop_(std::move(stop)), run_modal_(std::move(runModal)) {}
  uint8_t ChooseBand(uint8_t chipGeneration, HCmd& link, bool bandNotSet) override;

 private:
  ui::Ui& ui_;
  std::stop_token stop_;
  RunModalFn run_modal_;
};

}  // namespace cfg
