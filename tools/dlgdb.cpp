#include "tools/dlgdb.h"

#include <cstdio>

DlgDb::DlgDb() : Form(ui::FormSpec{"Debug", ui::lay::Col({})}) {}

void DlgDb::SetCommandChannels(HCmd* cmd, RemoteHCmd* remote) {
  std::lock_guard guard(command_lock_);
  cmd_ = cmd;
  remote_ = remote;
}

bool DlgDb::HasCommandChannel() const {
  std::lock_guard guard(command_lock_);
  return cmd_ != nullptr;
}

void DlgDb::AddLogLine(const char* text) {
  std::lock_guard guard(log_lock_);
  char line[MsgStorage::kLineSize];
  std::snprintf(line, sizeof line, "%04u %s", counter_++, text ? text : "");
  log_.AddLine(line);
}

DlgRFMain::DlgRFMain() : Form(ui::FormSpec{"RF", ui::lay::Col({})}) {}

void DlgRFMain::Initialize(IRec* rec, HTx* tx, HCfg* cfg, HCmd* cmd) {
  rec_ = rec;
  tx_ = tx;
  cfg_ = cfg;
  cmd_ = cmd;
}
