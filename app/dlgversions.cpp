#include "app/dlgversions.h"

#include "link/hcmd.h"
#include "resources/dlgrx_forms.h"

DlgVersions::DlgVersions(ui::Ui& ui) : Form(resources::VersionsForm()), ui_(ui) {
  Bind<DlgVersions>({{"refresh", ui::Event::Clicked, &DlgVersions::Fill}});
}

int DlgVersions::DoModal(HCmd* cmd) {
  cmd_ = cmd;
  return ui_.RunModal(*this);
}

void DlgVersions::OnInitDialog() {
  for (const char* name : {"lintrova", "protocol", "app", "bsp", "uploaded", "stack", "phy"}) SetText(name, "");
  Fill();
}

void DlgVersions::Fill() {
  uint8_t protocol[3]{}, app[3]{}, uploaded[3]{}, bsp[3]{}, stack[2]{}, phy[3]{};
  if (cmd_ == nullptr || !cmd_->GetVersions(protocol, app, uploaded, bsp, stack, phy)) return;
  SetTextF("lintrova", "%u.%02u.%02u", kProgramVersion[0], kProgramVersion[1], kProgramVersion[2]);
  SetTextF("protocol", "%d.%02d.%02d", protocol[0], protocol[1], protocol[2]);
  SetTextF("app", "%u.%02u.%02u", app[0], app[1], app[2]);
  SetTextF("bsp", "%u.%02u.%02u", bsp[0], bsp[1], bsp[2]);
  SetTextF("uploaded", "%u.%02u.%02u", uploaded[0], uploaded[1], uploaded[2]);
  SetTextF("stack", "%u.%02u", stack[0], stack[1]);
  SetTextF("phy", "%u.%02u.%02u", phy[0], phy[1], phy[2]);
}
