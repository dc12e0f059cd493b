// DlgRxStat: "Receiver Statistics", the reception counters per source node,
// kept current while the window is open.
//
// The dialog registers as the engine's statistics listener when it opens;
// the engine calls it on its own thread (and once at once with the current
// table). The listener copies the shown fields and posts them to the GUI
// thread, which alone writes the list. Closing unregisters the listener
// first: the engine takes the listener's lock for that, so a call in
// progress has ended when the close goes on, and posts still queued find
// the dialog's poster gone.
//
// File > Save As writes the filled rows of the list as tab-separated text.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/guiposter.h"
#include "link/rxstats.h"
#include "ui/form.h"
#include "ui/menu.h"
#include "ui/ui.h"

class IRec;

// What a row shows of one source.
struct RxStatRow {
  uint16_t netId = 0;
  uint16_t node = 0;
  bool bySerial = false;
  std::array<uint8_t, 16> serial{};
  // Total, Mine, Other, Bad, Routed, Okay, No Ack, Blocked, Rx Fail, No Hops.
  std::array<uint32_t, 10> counters{};
};
std::vector<RxStatRow> ExtractRxStatRows(const RxSourceTable& table);

class DlgRxStat : public ui::Form {
 public:
  static constexpr int kRows = 200;
  static constexpr const char* kCannotSave = "Cannot save";

  explicit DlgRxStat(ui::Ui& ui);
  ~DlgRxStat() override;

  // `simple`: only the basic counters (the main window passes 1).
  int DoModal(IRec& receiver, bool simple);

  // GUI thread: rewrites the rows of the sources given.
  void ShowRows(const std::vector<RxStatRow>& rows);
  // The list's filled rows as text, with a header line.
  std::string ListText();

 protected:
  void OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 private:
  static void OnStatistics(void* ctx, const RxSourceTable* table);
  void Unregister();
  void OnSaveAs();

  ui::Ui& ui_;
  ui::Menu menu_;
  IRec* receiver_ = nullptr;
  bool simple_ = true;
  int filled_ = 0;  // rows written so far
  std::unique_ptr<GuiPoster> poster_;
};
