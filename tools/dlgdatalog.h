// DlgDataLog: the "Data Logger" window (dialog 167). The main window holds it
// for the whole run, hidden until shown from its menu; its packet hook stays
// in the reception engine also while it is hidden, so the received count
// grows while idle.
//
// Start records every received packet into PLCDataLogger/Packets<port>.txt
// and the PL-test side file (DataLogger); Stop closes them. "Sniffer Parser"
// parses a chosen log on a worker thread into Parsed_<log> and Report_<log>
// beside it, with a progress bar and Cancel.
//
// Threads: the hook runs on the reception thread and the parse on its
// worker; both reach the controls only through posts to the GUI thread.
// The parse worker is cancelled and joined when the window goes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "link/rxrecord.h"
#include "tools/datalogger.h"
#include "ui/form.h"
#include "ui/guiposter.h"

class IRec;

class DlgDataLog : public ui::Form, private datalog::DataLogger::Observer {
 public:
  explicit DlgDataLog(ui::Ui& ui);
  ~DlgDataLog() override;

  // Stores the reception engine and the main window's values read at each
  // packet, and takes the engine's data-logger hook. The port name becomes
  // the log file's suffix. Any thread.
  // Takes the packet hook back from the reception engine; the owner calls it
  // before either of them goes.
  void DetachReceiver();
  void SetReceiver(IRec* rec, const char* portName, uint32_t* rxTailFlag, uint8_t* chipGeneration,
                   int* userLevel);
  const std::string& PortName() const { return suffix_; }
  // The folder the logs go into (PLCDataLogger in the working directory).
  void SetFolder(std::string folder) { folder_ = std::move(folder); }
  const datalog::DataLogger& Logger() const { return logger_; }
  // Where a recording that failed by itself is also said (the main window's
  // status log); called on the GUI thread.
  void SetStatusSink(std::function<void(const std::string&)> sink) { status_sink_ = std::move(sink); }
  bool Parsing() const { return parse_running_.load(); }

 protected:
  void OnInitDialog() override;
  void OnCancel() override { Hide(); }

 private:
  static void Hook(void* ctx, const RxPacketRecord* record);
  void CountersChanged(uint32_t received, uint32_t saved) override;
  void RecordingFailed(const std::string& why) override;
  void ShowCounters(uint32_t received, uint32_t saved);

  void OnStart();
  void OnStop();
  void OnClear();
  void OnHexView();
  void OnSnifferParser();
  void OnCancelParse();
  void ParseDone(int result, const std::string& error);
  void JoinParse();

  ui::Ui& ui_;
  GuiPoster poster_;
  datalog::DataLogger logger_;
  IRec* rec_ = nullptr;
  std::string suffix_;
  std::string folder_ = datalog::kFolder;
  std::function<void(const std::string&)> status_sink_;
  std::thread parse_;
  std::atomic<bool> parse_running_{false};
  std::atomic<bool> parse_cancel_{false};
};
