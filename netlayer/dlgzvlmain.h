// The network-layer console (dialog 188) and its packet list (dialog 177),
// as far as the main window holds them: created hidden, given the link
// objects once the modem is connected, refreshed after configuration
// updates. Their own work is built with the network-layer tools.
#pragma once

#include "ui/form.h"

class IRec;
class HTx;
class HCfg;
class HCmd;
class RemoteHCmd;
class DlgRFMain;

class DlgZVLMain : public ui::Form {
 public:
  using InitCallback = void (*)(void* ctx);

  DlgZVLMain();

  // Stores the link objects, the main window's user level and the RF window.
  void Init(IRec* rec, HTx* tx, HCfg* cfg, HCmd* cmd, int* userLevel, DlgRFMain* rf, RemoteHCmd* remote);
  // The main window's Init command, for the console to ask for.
  void SetInitCallback(void* ctx, InitCallback fn) {
    init_ctx_ = ctx;
    init_fn_ = fn;
  }
  // Forgets the stored station state after a configuration update.
  void RefreshAfterUpdate() { ++refreshes_; }

  bool Initialized() const { return cmd_ != nullptr; }
  int Refreshes() const { return refreshes_; }

 private:
  IRec* rec_ = nullptr;
  HTx* tx_ = nullptr;
  HCfg* cfg_ = nullptr;
  HCmd* cmd_ = nullptr;
  int* user_level_ = nullptr;
  DlgRFMain* rf_ = nullptr;
  RemoteHCmd* remote_ = nullptr;
  void* init_ctx_ = nullptr;
  InitCallback init_fn_ = nullptr;
  int refreshes_ = 0;
};

class DlgZVLPackets : public ui::Form {
 public:
  DlgZVLPackets();
};
