#include "netlayer/dlgzvlmain.h"

DlgZVLMain::DlgZVLMain() : Form(ui::FormSpec{"ZVL Manager", ui::lay::Col({})}) {}

void DlgZVLMain::Init(IRec* rec, HTx* tx, HCfg* cfg, HCmd* cmd, int* userLevel, DlgRFMain* rf,
                      RemoteHCmd* remote) {
  rec_ = rec;
  tx_ = tx;
  cfg_ = cfg;
  cmd_ = cmd;
  user_level_ = userLevel;
  rf_ = rf;
  remote_ = remote;
}

DlgZVLPackets::DlgZVLPackets() : Form(ui::FormSpec{"ZVL Packets", ui::lay::Col({})}) {}
