// The main window's commands that open the boot-strap tools: Local Firmware
// Update ("Load ROM") and BSP. Each creates a boot-strap channel on the open
// port for the dialog's run; the host-command layer hears nothing meanwhile
// and gets the byte stream back when the channel is deleted.
#include <cstdint>

#include "app/qeldlg.h"
#include "firmware/dlgbsp.h"
#include "firmware/dlgloadrom.h"
#include "firmware/hbspcmd.h"
#include "link/chipgeneration.h"
#include "link/hcmd.h"
#include "platform/jcomport.h"

namespace {

constexpr const char* kNoPort = "No comport selected";
constexpr uint16_t kResetTypeIndex = 517;  // table 6: non-zero resets with the reset command
constexpr uint32_t kParamReadMs = 7000;

}  // namespace

void CQelDlg::OnLocalFirmwareUpdate() {
  HCmd* link = nullptr;
  {
    std::lock_guard guard(link_mutex_);
    if (!port_) {
      ui_.MessageBox(kNoPort, "");
      return;
    }
    link = hcmd_.get();
  }
  if (link == nullptr) {
    RunLoadRom(0, 1);
    return;
  }
  // The version and reset-type reads may wait seconds on a silent modem:
  // they run on the link worker, and the dialog opens on the GUI thread.
  const uint8_t chip = chip_view_.load();
  PostLinkJob(
      [this, link, chip] {
        uint8_t protocol[3], application[3], uploaded[3], bsp[3], phy[3];
        uint32_t newLoader = 0;
        if (link->GetVersions(protocol, application, uploaded, bsp, nullptr, phy)) {
          newLoader = (bsp[0] >= 3 || (chip == kChipNovar && bsp[0] == 1)) ? 1 : 0;
        }
        uint16_t resetType = 1;
        uint32_t resetFlag = 1;
        if (link->GetParam(6, kResetTypeIndex, &resetType, 1, kParamReadMs, 0, 1) >= 1) {
          resetFlag = resetType != 0 ? 1 : 0;
        }
        poster_.Post([this, newLoader, resetFlag] { RunLoadRom(newLoader, resetFlag); });
      });
}

void CQelDlg::RunLoadRom(uint32_t newLoader, uint32_t resetType) {
  uint32_t swapped = 0;
  {
    HCmd* link = Link();
    jcomport_c* port = nullptr;
    {
      std::lock_guard guard(link_mutex_);
      port = port_.get();
    }
    if (port == nullptr) return;
    HBSPCmd bsp(port);
    if (link != nullptr) bsp.SetTimeoutFactor(link->GetTimeoutFactor());
    DlgLoadRom dlg(ui_);
    dlg.SetChipGeneration(chip_view_.load());
    dlg.SetPort(port);  // a pulled adapter ends the reset or upload at once
    dlg.DoModal(&bsp, link, newLoader, resetType, &swapped);
  }  // the dialog has joined its worker; the channel gives the stream back
  if (swapped != 0) {
    reset_on_start_ = 1;
    RequestUpdate();
  }
}

void CQelDlg::OnBsp() {
  jcomport_c* port = nullptr;
  {
    std::lock_guard guard(link_mutex_);
    port = port_.get();
  }
  if (port == nullptr) {
    ui_.MessageBox(kNoPort, "");
    return;
  }
  HBSPCmd bsp(port);
  DlgBSP dlg(ui_);
  dlg.DoModal(&bsp);
}
