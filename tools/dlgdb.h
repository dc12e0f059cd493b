// The test and measurement tool windows as far as the main window holds
// them: the debug monitor (dialog 163), data logger (167), file transfer
// (171), RF window (261) and noise pattern (285): created hidden, given the
// link objects once the modem is connected. Their own work is built with
// the test tools.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>

#include "link/msgstorage.h"
#include "tools/dlgdatalog.h"
#include "tools/dlgft.h"
#include "tools/dlgnoisepattern.h"
#include "tools/dlgrfmain.h"
#include "ui/dialogworker.h"
#include "ui/form.h"
#include "ui/guiposter.h"

class IRec;
class HTx;
class HCfg;
class HCmd;
class HDebug;
class RemoteHCmd;

// DlgDb: the "Debug Monitor" window (dialog 163). It reads the debug
// counters of the attached modem or of a remote node into a numbered log:
// the RAM counters (parameter table 11) and the non-volatile counters
// (table 10), one value at a time until a counter cannot be read six times in
// a row (locally), or as many as asked for in one read (remotely); it clears
// the modem's counters, and prints and clears the host's own counters.
//
// Log lines are "%04u %s": the numbers start at 1 when the window opens and
// after "Clear". Any thread may add a line; the log lock keeps the numbers in
// order.
//
// Threads: the scans and the clearing run on the window's worker
// (ui::DialogWorker), one at a time under the command lock (the buttons are
// disabled meanwhile, and come back when the job has ended); the host
// counters and "Clear" run on the GUI thread. The log box follows the log
// through posts. Closing the window hides it and leaves a scan running; the
// destructor stops it: a read waiting for the modem ends at the stop.
class DlgDb : public ui::Form {
 public:
  static constexpr uint8_t kRamTable = 11;          // RAM counters
  static constexpr uint8_t kNvTable = 10;           // non-volatile counters
  static constexpr uint32_t kReadMs = 500;          // one local read, per try
  static constexpr uint8_t kReadTries = 5;          // tries of one local read
  static constexpr int kSpareFailures = 5;          // failed reads a table may have before the one that ends it
  static constexpr uint32_t kMaxRemoteCount = 128;  // counters of one remote read
  static constexpr int kShownLines = 199;
  static constexpr const char* kNotConnectedLine = "error - not connected";

  explicit DlgDb(ui::Ui& ui);

  void SetHostCounters(HDebug* counters) { counters_ = counters; }
  // GUI thread: a scan still running is stopped first (it ends at once).
  void SetCommandChannels(HCmd* cmd, RemoteHCmd* remote);
  // Any thread: numbers the line "%04u %s" and adds it to the log.
  void AddLogLine(const char* text);
  // The last lines, as the log box shows them.
  std::string LogText() const { return log_.GetLastLines(kShownLines); }
  bool HasCommandChannel() const;
  // GUI thread: true while a scan or a clearing runs on the worker, until
  // the buttons are back.
  bool Busy() const { return worker_.Busy(); }

 protected:
  void OnInitDialog() override;
  void OnCancel() override { Hide(); }

 private:
  void OnReadCounters();
  void OnClearCounters();
  void OnReadHostCounters();
  void OnClear();
  // Reads the remote node id and counts; false (and the box) when one is not
  // a number or a count is above 128.
  bool GatherRemote(uint16_t& node, uint32_t& ramCount, uint32_t& nvCount);
  bool ScanLocalTable(HCmd& cmd, uint8_t table, const char* format, const char* endLine, std::stop_token stop);
  void ScanLocal(std::stop_token stop);
  bool ScanRemoteTable(uint8_t table, uint16_t node, uint32_t count, const char* format);
  void ScanRemote(uint16_t node, uint32_t ramCount, uint32_t nvCount);
  void ClearLocal();
  void ClearRemote(uint16_t node);
  void RunOnWorker(std::function<void(std::stop_token)> job);
  void ShowLog();

  ui::Ui& ui_;
  GuiPoster poster_;
  std::atomic<HDebug*> counters_{nullptr};
  mutable std::mutex command_lock_;  // one scan at a time; the channels do not change during one
  HCmd* cmd_ = nullptr;
  RemoteHCmd* remote_ = nullptr;
  std::mutex log_lock_;  // one writer of the log and its numbers at a time
  uint32_t line_number_ = 1;
  MsgStorage log_{200, 262144};
  ui::DialogWorker worker_;  // last: stopped before the fields it uses go
};
