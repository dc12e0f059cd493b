/*
 * Reads the modem's version numbers on a worker and writes them into the form's text fields, once
 * as the dialog opens and again on each "refresh" click.
 */
#include "app/dlgversions.h"

#include "link/hcmd.h"
#include "resources/dlgrx_forms.h"

DlgVersions::DlgVersions(ui::Ui& ui) : Form(resources::VersionsForm()), ui_(ui), worker_(ui) {
  Bind<DlgVersions>({{"refresh", ui::Event::Clicked, &DlgVersions::Fill}});
}

int DlgVersions::DoModal(HCmd* cmd) {
  cmd_ = cmd;
  const int result = ui_.RunModal(*this);
  // The job captures this dialog and cmd, so the worker must end before the caller regains control
  // and may destroy either.
  worker_.Stop();
  return result;
}

void DlgVersions::OnInitDialog() {
  for (const char* name : {"lintrova", "protocol", "app", "bsp", "uploaded", "stack", "phy"}) SetText(name, "");
  Fill();
}

void DlgVersions::Fill() {
  // Without a command channel even the program's own version stays blank, as it is set only after
  // a successful read.
  if (cmd_ == nullptr) return;
  HCmd* cmd = cmd_;
  worker_.RunCommand(*this, {"refresh"}, [this, cmd](std::stop_token) -> std::function<void()> {
    struct Read {
      uint8_t protocol[3]{}, app[3]{}, uploaded[3]{}, bsp[3]{}, stack[2]{}, phy[3]{};
    } r;
    if (!cmd->GetVersions(r.protocol, r.app, r.uploaded, r.bsp, r.stack, r.phy)) return {};
    // r is captured by value: the job's locals are gone when this runs.
    return [this, r] {
      SetTextF("lintrova", "%u.%02u.%02u", kProgramVersion[0], kProgramVersion[1], kProgramVersion[2]);
      SetTextF("protocol", "%d.%02d.%02d", r.protocol[0], r.protocol[1], r.protocol[2]);
      SetTextF("app", "%u.%02u.%02u", r.app[0], r.app[1], r.app[2]);
      SetTextF("bsp", "%u.%02u.%02u", r.bsp[0], r.bsp[1], r.bsp[2]);
      SetTextF("uploaded", "%u.%02u.%02u", r.uploaded[0], r.uploaded[1], r.uploaded[2]);
      SetTextF("stack", "%u.%02u", r.stack[0], r.stack[1]);
      SetTextF("phy", "%u.%02u.%02u", r.phy[0], r.phy[1], r.phy[2]);
    };
  });
}
