// DlgZVLAdmission: the modal editor of the console's admission list. Every
// edit acts on the console's table at once, under the lock that the
// admission look-up of the network-layer thread takes too.
#pragma once

#include <mutex>

#include "netlayer/admission.h"
#include "ui/form.h"
#include "ui/ui.h"

class HCfg;

class DlgZVLAdmission : public ui::Form {
 public:
  explicit DlgZVLAdmission(ui::Ui& ui);

  // Runs the dialog over `table` (guarded by `lock`); the title carries the
  // node identity that `cfg` holds (may be null).
  int DoModal(AdmissionTable& table, std::mutex& lock, HCfg* cfg);
  // Gives the dialog its table without running it (a modeless view).
  void Attach(AdmissionTable& table, std::mutex& lock, HCfg* cfg);

 private:
  void OnInitDialog() override;
  void FillList();
  std::optional<SerialNumber> ParseEdits();
  void OnAdd();
  void OnRemove();
  void OnListClick();
  void OnSave();
  void OnLoad();
  void Error(const std::string& text);

  ui::Ui& ui_;
  AdmissionTable* table_ = nullptr;
  std::mutex* lock_ = nullptr;
  HCfg* cfg_ = nullptr;
};
