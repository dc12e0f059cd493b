// DlgVersions: "Versions", the program's own version and the version
// numbers the modem reports for its firmware parts (the versions command of
// the command channel). "Refresh" asks again. Without a reply every field
// keeps its text and nothing is reported.
//
// The command runs on the dialog's worker ("Refresh" unavailable meanwhile)
// and its result is posted back; closing the dialog stops the worker.
#pragma once

#include <cstdint>

#include "ui/dialogworker.h"
#include "ui/form.h"
#include "ui/ui.h"

class HCmd;

// The program's own version, shown as "4.01.18".
inline constexpr uint8_t kProgramVersion[3] = {4, 1, 18};

class DlgVersions : public ui::Form {
 public:
  explicit DlgVersions(ui::Ui& ui);
  int DoModal(HCmd* cmd);
  bool Busy() const { return worker_.Busy(); }

 protected:
  void OnInitDialog() override;

 private:
  void Fill();

  ui::Ui& ui_;
  HCmd* cmd_ = nullptr;
  ui::DialogWorker worker_;
};
