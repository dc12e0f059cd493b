// DlgRxLst: "Received Packets", up to the 100 newest stored packets of the
// reception engine, one list row per packet with the whole payload (long
// payloads go on in extra rows). Filled once when it opens, through the
// engine's reader 1 (the main window's view walks reader 0).
#pragma once

#include "app/rxlist_format.h"
#include "ui/form.h"
#include "ui/ui.h"

class IRec;

class DlgRxLst : public ui::Form {
 public:
  static constexpr uint32_t kMaxRecords = 100;
  static constexpr uint32_t kReader = 1;

  struct Options {
    RxListContext format;
    bool rfVisible = true;  // false hides RF packets (port 2, first byte 0)
  };

  explicit DlgRxLst(ui::Ui& ui);
  int DoModal(IRec& receiver, const Options& options);

 protected:
  void OnInitDialog() override;

 private:
  void FillList();

  ui::Ui& ui_;
  IRec* receiver_ = nullptr;
  Options options_;
};
