// The firmware tools as far as the main window holds them: the remote
// download window (dialog 271), the test remote download window (269), the
// remote firmware update object (228), and the boot burner's start-up and
// shut-down. Their own work is built with the firmware tools.
#pragma once

#include "ui/form.h"

class IRec;
class HTx;
class HCmd;
class HCfg;
class RemoteHCmd;

class UserRemoteDownload : public ui::Form {
 public:
  UserRemoteDownload();

  // Stores the link objects and a copy of the user level.
  void Init(IRec* rec, HTx* tx, HCmd* cmd, HCfg* cfg, RemoteHCmd* remote, int userLevel);
  // Adds "Embedded Manager" to the mode list.
  void AddEmbeddedManagerMode() { embedded_manager_ = true; }
  void ShowAndLoadTopology() { Show(); }

  bool Initialized() const { return cmd_ != nullptr; }
  bool HasEmbeddedManagerMode() const { return embedded_manager_; }

 private:
  IRec* rec_ = nullptr;
  HTx* tx_ = nullptr;
  HCmd* cmd_ = nullptr;
  HCfg* cfg_ = nullptr;
  RemoteHCmd* remote_ = nullptr;
  int user_level_ = 0;
  bool embedded_manager_ = false;
};

class TestRemoteDownloadDlg : public ui::Form {
 public:
  TestRemoteDownloadDlg();
};

// Constructed with the main window and never created as a window.
class DlgRemoteFirmwareUpdate {};

// Clears the boot burner's state; true when it is ready.
bool BootBurnerInit();
// Frees what the boot burner holds.
void BootBurnerCleanup();
