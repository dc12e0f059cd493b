// MsTxRes: "Multisession Transmission Results", the result counters of the
// eight sessions and their totals while the engine sends.
//
// At opening the dialog registers its result hook with the engine. The
// engine calls the hook on its own thread under its hook lock; the hook only
// copies the counters and posts them to the GUI thread, so it never waits
// for that thread. OK, Esc and the close box remove the hook first; posts
// still queued then find the dialog's poster gone and do nothing.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "ui/guiposter.h"
#include "link/mstable.h"
#include "ui/form.h"
#include "ui/ui.h"

class HTx;

// The counters of one line of the list.
struct MsResultLine {
  uint32_t destination = 0;
  uint32_t packets = 0;
  std::array<uint32_t, 7> counters{};  // Accepted, Routed, Success, No Ack, Blocked, Rx Failed, Error
};
// Rows "1".."8" and then "total" (its destination and packets not shown).
struct MsResults {
  std::array<MsResultLine, MsTable::kRows + 1> lines;
};
MsResults ExtractMsResults(const MsTable& table);

class MsTxRes : public ui::Form {
 public:
  explicit MsTxRes(ui::Ui& ui);
  ~MsTxRes() override;

  // Runs the dialog on `engine`; the hook is removed again when it returns.
  int DoModal(HTx& engine);

  // GUI thread: writes the list.
  void ShowResults(const MsResults& results);
  uint32_t Calls() const { return calls_; }

 protected:
  void OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 private:
  static void OnResults(void* ctx, const MsTable& table);
  void Unhook();

  ui::Ui& ui_;
  HTx* engine_ = nullptr;
  std::unique_ptr<GuiPoster> poster_;
  uint32_t calls_ = 0;
};
