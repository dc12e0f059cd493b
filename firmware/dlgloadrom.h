// DlgLoadRom: the modal "Load ROM" dialog (173), which burns a .bin image
// into the flash of the attached modem through its boot-strap program.
//
// Road: Browse reads the image; Start resets the modem (through the
// host-command layer, else the boot-strap reset, else the user's reset
// button) and waits for the boot-strap program's hello; the hello starts the
// upload (firmware/localupload.h). The Novar boot-strap part is written at
// once after a Yes to the question; "Restart" repeats a failed upload.
//
// One worker runs the reset and the upload; a hello while it runs starts
// nothing. Quit while it runs asks, then stops and joins it before the
// dialog ends, so the main window may delete the channel afterwards. The
// hello hook is removed when the dialog ends.
//
// Lost port: while the dialog runs it listens for the loss of the port, as
// the host-command layer does. The loss stops every wait of the reset and
// the upload at once, and the status names the port ("Error - port COM3
// (/dev/ttyUSB0) lost"); Start and Restart stay unavailable, as nothing more
// can reach the modem. A port lost before the dialog listened has no name any
// more: the dialog finds it closed ("Error - the port is closed") at Browse
// and Start.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "firmware/dialogworker.h"
#include "firmware/localupload.h"
#include "platform/byteport.h"
#include "ui/form.h"
#include "ui/ui.h"

class HBSPCmd;
class HCmd;

class DlgLoadRom : public ui::Form, private firmware::UploadObserver {
 public:
  explicit DlgLoadRom(ui::Ui& ui, firmware::UploadTimes times = {});
  ~DlgLoadRom() override;

  // The main window's ChipGeneration, set before the dialog runs.
  void SetChipGeneration(uint8_t generation) { chip_generation_ = generation; }
  // The port the channel runs on, set before the dialog runs (unset: the
  // loss of the port is not watched).
  void SetPort(BytePort* port) { port_ = port; }
  // `bsp` must stay until this returns; `cmd` may be null. `done` (may be
  // null) gets 1 only when an upload ended with the modem's restart seen.
  int DoModal(HBSPCmd* bsp, HCmd* cmd, uint32_t bspResetUsable, uint32_t resetVariant, uint32_t* done);
  // True while the reset or upload worker runs.
  bool Busy() const { return worker_.Busy(); }

  // The 8-byte EEPROM configuration block written before a Novar reset.
  static constexpr uint8_t kEepromConfig[8] = {0x10, 0x27, 0x00, 0x00, 0x10, 0x00, 0x00, 0x47};
  static constexpr uint32_t kEepromConfigAddress = 50;
  static constexpr const char* kRewriteBspQuestion =
      "This rewrites the boot-strap program of the modem. If the write fails the modem cannot start "
      "until it is programmed by other means.\nRewrite the boot-strap program?";
  static constexpr const char* kStopQuestion = "An upload is running. Stop it and close the dialog?";
  static constexpr const char* kNoHello = "No hello from the boot-strap program - press Start again";

 protected:
  void OnInitDialog() override;
  void OnCancel() override;

 private:
  void OnBrowse();
  void OnPartChanged();
  void OnStart();
  void OnRestart();
  void UpdateControls();
  void FillLists();
  // Starts the worker: with `reset` the modem is reset and its hello awaited first.
  void StartWorker(bool reset);
  void ResetModem(bool novar, std::stop_token stop);
  std::string Key(const char* what) const;
  void Ended(firmware::UploadOutcome outcome);
  void Close(int result);
  static void OnBootLoaderMessage(void* ctx);
  // The port's lost-port listener (reader thread): hands the news on.
  static void OnPortLost(void* ctx, const std::string& port, const std::string& device);
  void WatchPort(bool on);
  // "Error - port ... lost" (or "... closed"), or empty while the port is
  // there (any thread).
  std::string LostText() const;
  // GUI thread: the loss in the status line; the modem controls go.
  void ShowLost();

  void UploadStatus(const std::string& text) override;
  void UploadProgress(int percent) override;

  ui::Ui& ui_;
  const firmware::UploadTimes times_;
  HBSPCmd* bsp_ = nullptr;
  HCmd* cmd_ = nullptr;
  bool bsp_reset_usable_ = false;
  uint32_t reset_variant_ = 0;
  uint32_t* done_ = nullptr;
  uint8_t chip_generation_ = 3;
  bool lists_filled_ = false;
  std::vector<uint8_t> image_;
  bool image_read_ = false;
  firmware::HelloWatch hellos_;
  BytePort* port_ = nullptr;
  bool watching_ = false;
  mutable std::mutex lost_mutex_;
  std::string lost_text_;  // under lost_mutex_
  std::stop_source lost_;  // requested at the loss: the worker's waits end
  firmware::DialogWorker worker_;  // last: stopped before the rest goes away
};
