// The test and measurement tool windows as far as the main window holds
// them: the debug monitor (dialog 163), data logger (167), file transfer
// (171), RF window (261) and noise pattern (285): created hidden, given the
// link objects once the modem is connected. Their own work is built with
// the test tools.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "link/msgstorage.h"
#include "tools/dlgdatalog.h"
#include "tools/dlgft.h"
#include "tools/dlgnoisepattern.h"
#include "ui/form.h"

class IRec;
class HTx;
class HCfg;
class HCmd;
class HDebug;
class RemoteHCmd;

class DlgDb : public ui::Form {
 public:
  DlgDb();

  void SetHostCounters(HDebug* counters) { counters_ = counters; }
  // Any thread.
  void SetCommandChannels(HCmd* cmd, RemoteHCmd* remote);
  // Any thread: numbers the line "%04u %s" and keeps it.
  void AddLogLine(const char* text);
  std::string LastLines() const { return log_.GetLastLines(199); }
  bool HasCommandChannel() const;

 private:
  HDebug* counters_ = nullptr;
  mutable std::mutex command_lock_;
  HCmd* cmd_ = nullptr;
  RemoteHCmd* remote_ = nullptr;
  std::mutex log_lock_;
  uint32_t counter_ = 0;
  MsgStorage log_{200, 262144};
};

class DlgRFMain : public ui::Form {
 public:
  DlgRFMain();
  void Initialize(IRec* rec, HTx* tx, HCfg* cfg, HCmd* cmd);

 private:
  IRec* rec_ = nullptr;
  HTx* tx_ = nullptr;
  HCfg* cfg_ = nullptr;
  HCmd* cmd_ = nullptr;
};
