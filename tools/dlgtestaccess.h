// CDlg_TestAccessNovar: the modal "Novar Test Access Dialog" of the newest
// chip generation. It starts and stops a PN-sequence transmission on a sub
// band, loads constant test data into the modem (scripts, the sub-band
// configuration, sub-band baseline configurations), aborts every running
// script, clears the flash data base and downloads it into a .bin dump
// converted into four CSV tables (tools/testaccess_db.h), and converts test
// scripts into schedule files (tools/scriptconv.h). The dump is written only
// when every byte came (tools/dbdump.h): a short or failed read ends in
// "Download DB status: Failure - N of M bytes read" with no file written.
//
// Data files looked up in the working directory, then beside the program:
//   SubBandTbl.bin    text, up to 20 lines "number,name" (name without blanks,
//                     at most kMaxSubBandName characters)
//   Clear_Script.bin  script-interpreter data that stops every script; its
//                     first 2048 bytes are sent
//
// Limits: a sub-band configuration is sent whole in one host frame (at most
// kMaxConfigBytes); other constant test data goes in 256-byte blocks with a
// 16-bit offset, so a file holds at most kMaxBlockFile bytes. Larger files
// are refused before anything is sent.
//
// Threads: modem operations run one at a time on the dialog's worker, the
// script converter on a second worker; both report through posts. The
// operation buttons are disabled while either runs. File dialogs are shown
// on the GUI thread. OK stops and joins the workers (a worker stops between
// two blocks) before the dialog ends.
#pragma once

#include <array>
#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "ui/dialogworker.h"
#include "ui/form.h"
#include "ui/ui.h"

class HCmd;

class CDlg_TestAccessNovar : public ui::Form {
 public:
  static constexpr const char* kSubBandTable = "SubBandTbl.bin";
  static constexpr std::size_t kMaxSubBands = 20;
  static constexpr std::size_t kMaxSubBandName = 63;      // characters
  static constexpr uint16_t kBlock = 256;                 // bytes per data block
  static constexpr uint32_t kMaxBlockFile = 65536;        // bytes: 16-bit block offsets
  static constexpr uint16_t kMaxConfigBytes = 2109;       // one host frame less the sub-command
  static constexpr uint32_t kAbortBytes = 2048;           // of Clear_Script.bin
  static constexpr uint32_t kSectorBytes = 65536;
  static constexpr uint32_t kPnTries = 5;
  static constexpr uint32_t kPnWaitMs = 1000;
  static constexpr uint32_t kPnToneMapItem = 61;          // table 13
  static constexpr uint32_t kPnToneMapValue = 65535;
  // "Data to set" entries.
  enum DataKind : int { kAgent = 0, kInterpreter = 1, kSubBandConfig = 2, kBaselineFcc = 3,
                        kBaselineCenelec = 4 };

  explicit CDlg_TestAccessNovar(ui::Ui& ui);
  ~CDlg_TestAccessNovar() override;

  // Stores the command layer (it must outlive the run) and runs the dialog.
  int DoModal(HCmd* cmd);
  // True while a modem operation or the converter runs.
  bool Busy() const { return worker_.Busy() || generator_.Busy(); }
  // The sub-band numbers read from SubBandTbl.bin.
  const std::vector<uint8_t>& SubBands() const { return sub_bands_; }

  // The sub-band table from the text of SubBandTbl.bin: numbers and names.
  struct SubBandEntry {
    uint8_t number;
    std::string name;
  };
  static std::vector<SubBandEntry> ParseSubBandTable(const std::string& text);
  // The PN-sequence transmit request (type 3 op 0 payload).
  static const std::array<uint8_t, 23> kPnRequest;

 protected:
  void OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override { OnOK(); }

 private:
  void OnStart();
  void OnStop();
  void OnSet();
  void OnAbort();
  void OnClearDb();
  void OnDownloadDb();
  void OnAddScript();
  void OnCurrentTime();
  void OnClearScriptsList();
  void OnGenerateScript();

  // Sends `data` in 256-byte blocks as `kind`; false at the first refused block.
  bool SendBlocks(DataKind kind, const std::vector<uint8_t>& data, std::stop_token stop);
  bool DownloadDb(std::stop_token stop, std::string& detail);
  // Runs `work` on the worker with the button set disabled; the text it
  // returns becomes the status.
  void Run(std::function<std::string(std::stop_token)> work);
  void BeginOperation();
  void EndOperation();
  void EnableButtonSet(bool enabled);
  void SetStatus(const std::string& text);
  void PostStatus(const std::string& text);
  // Fills the sub-band list from SubBandTbl.bin; why it holds no sub band
  // (the file missing, with the folders looked in, unreadable or without an
  // entry), or empty.
  std::string LoadSubBandTable();

  ui::Ui& ui_;
  HCmd* cmd_ = nullptr;
  std::vector<uint8_t> sub_bands_;
  std::string table_problem_;  // LoadSubBandTable's answer, for Start
  bool pn_running_ = false;  // GUI thread
  int operations_ = 0;       // GUI thread: workers running
  ui::DialogWorker worker_;     // modem operations
  ui::DialogWorker generator_;  // the script converter
};
