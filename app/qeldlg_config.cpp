// The main window's Node Configuration and More Functions commands that
// open the configuration dialogs: node settings, table and source routing,
// EEPROM, encryption key and real-time clock. Each dialog is a local of its
// handler and sees the link objects only while it runs.
#include "app/qeldlg.h"
#include "config/cfglevels.h"
#include "config/dlgencryptionkey.h"
#include "config/dlgfactorydefaults.h"
#include "config/dlgfactorydefaultuser.h"
#include "config/dlgnodesettings.h"
#include "config/dlgrouting.h"
#include "config/dlgrtc.h"
#include "config/dlgupdateparambyidx.h"
#include "config/eeprompages.h"
#include "link/hcfg.h"
#include "link/storagectl.h"
#include "resources/main_window.h"

namespace cmd = resources::cmd;

void CQelDlg::BindConfigCommands() {
  OnCommand(cmd::kSettings, [this] {
    HCfg* cfg = NodeConfig();
    if (cfg == nullptr || Link() == nullptr) return;
    NodeSettings settings;
    NodeSettingsKnown known;
    cfg->GetNodeSettings(&settings, &known);
    DlgNdSet dlg(ui_);
    // The data-link flag: the repeated-packet filter is offered only with the statistics view.
    if (dlg.DoModal(&settings, UserLevel(), !statistics_view_.load(), known) != ui::IDOK) return;
    // Storing the record refreshes the node's status from the modem: off the GUI thread.
    PostLinkJob(
        [this, cfg, settings] {
          cfg->SetNodeSettings(settings);
          reset_on_start_ = 1;
        });
    RequestUpdate();
  });
  OnCommand(cmd::kTblRoute, [this] {
    if (cfglevel::IsUserVariant(UserLevel())) {
      RefCfgDlg_User(ui_).DoModal(Link());
    } else {
      RepCfgDlg(ui_).DoModal(Link());
    }
  });
  OnCommand(cmd::kSrcRoute, [this] {
    if (cfglevel::IsUserVariant(UserLevel())) {
      DlgSrcRout_User(ui_).DoModal(Link());
    } else {
      DlgSrcRout(ui_).DoModal(Link());
    }
  });
  OnCommand(cmd::kEeprom, [this] {
    StorageCtl* storage = nullptr;
    {
      std::lock_guard guard(link_mutex_);
      storage = storage_.get();
    }
    if (storage == nullptr) return;
    CPropSheetEEPROM(ui_, *storage, UserLevel()).DoModal();
  });
  OnCommand(cmd::kEncryption, [this] {
    if (HCmd* link = Link()) {
      DlgEnc dlg(ui_);
      dlg.SetKeeper(&keeper_);
      dlg.DoModal(link);
    }
  });
  OnCommand(cmd::kRtc, [this] {
    CDlg_RTC dlg(ui_);
    dlg.SetKeeper(&keeper_);
    dlg.DoModal(Link());
  });
  OnCommand(cmd::kFactoryDefaultsUser, [this] {
    DlfFactoryDefaultUser dlg(ui_);
    dlg.SetKeeper(&keeper_);
    dlg.SetChipGeneration(LoadShared(chip_generation_));
    dlg.DoModal(Link());
  });
  OnCommand(cmd::kFactoryDefaults, [this] {
    DlgFactoryDefaults dlg(ui_);
    dlg.SetKeeper(&keeper_);
    dlg.DoModal(Link());
  });
  OnCommand(cmd::kUpdateParamByIndex, [this] {
    RemoteHCmd* remote = nullptr;
    {
      std::lock_guard guard(link_mutex_);
      remote = remote_.get();
    }
    CDlgUpdateParamByIdx dlg(ui_);
    dlg.SetKeeper(&keeper_);
    dlg.DoModal(Link(), remote);
  });
}
