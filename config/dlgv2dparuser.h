// DlgV2DPar_User ("Configurable  Parameters"): the system parameters most
// users see (every level but those that get the configuration sheet).
//
// Read (on opening and after a band change), on the dialog's worker: the
// main table's length N (probe), words 0..N-1 in pieces of 100 and the rest,
// the three flag words (16 items at 256, 512, 768), the serial number
// (table 5), and on Novar table 13 items 0..57 one at a time; each step only
// while the ones before succeeded. Success enables the controls ("Parameters
// read"); a failure leaves them disabled ("Failure"). A field whose word the
// read did not return (beyond the probed length, or after a failure) shows
// empty and takes no input.
//
// "Send/Save to NVM", on the worker: words 0-55, 57-94 and 111..N-1 (56 and
// 95-110 are never written), the flag words, the serial number, on Novar
// table 13 items 0..57; then commit 2 ("Saving to NVM") and commit 0xFF
// ("Saving to NVM - Network Layer"); "Success: N parameters saved" or
// "Failure". Every typed box is checked before anything is sent: a decimal
// box must hold 0..65535, a serial box two hexadecimal digits; otherwise an
// "Error" box names the boxes and nothing is sent.
//
// "Set Band" (on the dialog's worker; the file dialog and its error box on
// the GUI thread while the worker waits): the band command (2, code), words
// 143-144 written back as read, commit 2; then on Mirot the band's PHY
// parameter file into table 16, on Novar a band image the user picks into
// table 12; the status ends ": success" or ": failure"; a success reads the
// parameters again, the read's texts after the band's ("Setting FCC:
// success | parameters read again: Failure"). Both it and Send raise the caller's restart-needed flag
// as they start: their first write goes out at once.
//
// "UART Rate" (display only) shows word 5 in the unit of the chip generation,
// as the configuration sheet does: times 10 on Kavel, times 100 on the others.
//
// Level groups: 1 = levels 3, 6, 7; 3 = levels 5, 10; 2 = the others. Groups
// 2 and 3 may change " TTL [mS]" and "Send V1 Packets" (while "NL Manager
// Enabled" is off); only group 3 may change "NL Manager Enabled", which
// excludes "Send V1 Packets".
//
// Threads: the read and the send run on the dialog's worker, which never
// touches a control (it posts to the GUI thread). While it runs (busy) Send
// and Set Band are refused. Closing stops it between two commands (a command
// waiting for the modem ends at the stop) and ends the dialog; a Send or Set
// Band that it stopped is told in the opener's status log (the keeper's):
// which of its steps were sent, which was cut short and which were not sent.
// The restart the opener then runs drops what was written but not saved.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include <span>
#include <stop_token>
#include <string>

#include "config/catalogue.h"
#include "config/outcomeline.h"
#include "config/paramchain.h"
#include "ui/form.h"
#include "ui/ui.h"
#include "ui/workkeeper.h"

class HCmd;

namespace v2user {

inline constexpr const char* kNoChannel = "Error: No command channel";
inline constexpr const char* kReceiving = "Receiving parameters ...";
inline constexpr const char* kBaseError = "Error reading base part of the table";
inline constexpr const char* kRead = "Parameters read";
inline constexpr const char* kFailure = "Failure";
inline constexpr const char* kSending = "Sending parameters ...";
inline constexpr const char* kSaving = "Saving to NVM";
inline constexpr const char* kSavingNl = "Saving to NVM - Network Layer";
inline constexpr const char* kPleaseSelect = "Please Select Settings";
inline constexpr const char* kNoSymbolPath = "Path not found - can not load symbol";
inline constexpr const char* kNlQuestion = "Cannot Enable NLMng While V1 Packets Enabled.\nDisable V1 Packets?";
inline constexpr uint32_t kNoChannelPauseMs = 2000;
inline constexpr uint16_t kNovarItems = 58;  // table 13 items read and written

// The read and write chains for a chip generation.
std::vector<cfg::ParamRange> ReadChain(uint8_t chipGeneration);
std::vector<cfg::ParamRange> WriteChain(uint8_t chipGeneration);

// The band list of "Set Band" for a chip generation.
std::span<const cfg::BandEntry> Bands(uint8_t chipGeneration);

// 1, 2 or 3.
int LevelGroup(int userLevel);


}  // namespace v2user

class DlgV2DPar_User : public ui::Form {
 public:
  // `pause`: how the dialog waits (null: sleeps).
  explicit DlgV2DPar_User(ui::Ui& ui, std::function<void(uint32_t ms)> pause = {});

  // Clears the fields, stores the inputs and runs the dialog.
  virtual int DoModal(HCmd* link, uint32_t* restartNeeded, int userLevel, uint8_t chipGeneration);
  // The inputs of a dialog shown without DoModal; set before it opens.
  void SetInputs(HCmd* link, uint32_t* restartNeeded, int userLevel, uint8_t chipGeneration);
  // The opener's status log for a write that closing stopped (may be null).
  void SetKeeper(ui::WorkKeeper* keeper) {
    keeper_ = keeper;
    worker_.SetKeeper(keeper);
  }

  // GUI thread: true while a read, a write or a band change runs.
  bool Busy() const { return worker_.Busy(); }

 protected:
  void OnInitDialog() override;
  void OnOK() override { OnCancel(); }
  void OnCancel() override;

 private:
  void OnSendSave();
  void OnSetBand();
  void OnNlMngCheck();
  void OnSendV1Check();
  void AskNlOrV1();

  // GUI thread.
  void StartReceive();
  void SetStatus(const std::string& text) { SetText("status", line_.Line(text)); }
  void ShowParams();
  bool GatherParams(cfg::ParamImage& image);
  void EnableControls();
  void DisableControls();
  // Each field open as the level group allows when `open` (no job runs),
  // never one the last read did not return: that one shows empty and takes
  // no input (config/fieldgate.h).
  void GateFields(bool open);

  // Worker.
  bool SetBandSteps(const cfg::BandEntry& entry, bool sixtyHz, const uint16_t* address, ui::WriteSteps& steps,
                    const ui::WorkTie& tie, std::stop_token stop);
  void PostStatus(const ui::WorkTie& tie, std::string text);
  void Pause(uint32_t ms);
  // GUI thread: the write that now starts, its steps named for the status log.
  std::shared_ptr<ui::WriteSteps> StartWrite(std::string what, std::vector<std::string> steps);

  ui::Ui& ui_;
  std::function<void(uint32_t ms)> pause_;
  HCmd* link_ = nullptr;
  uint32_t* restart_needed_ = nullptr;
  int user_level_ = 0;
  uint8_t generation_ = 0;
  cfg::ParamImage image_;
  cfg::OutcomeLine line_;  // a band change's outcome, first through the read after it
  bool bands_filled_ = false;
  ui::WorkKeeper* keeper_ = nullptr;
  std::string write_what_;                 // the write running, for the status log
  std::shared_ptr<ui::WriteSteps> write_;  // its steps (null: a read runs)
  ui::KeptWorker worker_;  // last: closed before the fields it uses go
};
