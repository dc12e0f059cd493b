#include "firmware/userremotedownload.h"

#include <atomic>

UserRemoteDownload::UserRemoteDownload() : Form(ui::FormSpec{"Remote Download", ui::lay::Col({})}) {}

void UserRemoteDownload::Init(IRec* rec, HTx* tx, HCmd* cmd, HCfg* cfg, RemoteHCmd* remote, int userLevel) {
  rec_ = rec;
  tx_ = tx;
  cmd_ = cmd;
  cfg_ = cfg;
  remote_ = remote;
  user_level_ = userLevel;
}

TestRemoteDownloadDlg::TestRemoteDownloadDlg() : Form(ui::FormSpec{"Test Remote Download", ui::lay::Col({})}) {}

namespace {
std::atomic<bool> g_burner_ready{false};
}

bool BootBurnerInit() {
  g_burner_ready.store(true);
  return true;
}

void BootBurnerCleanup() { g_burner_ready.store(false); }
