/*
 * Runs the login dialog: opening it rereads the codes, and each click on "change" tests the typed
 * text and writes a matching level through the caller's pointer. SetLevel must come before the
 * modal run, as a match without a pointer changes nothing.
 */
#include "app/dlgaclv.h"

#include "app/accesscodes.h"
#include "app/userlevel.h"
#include "resources/app_dialogs.h"

DlgAcLv::DlgAcLv(const AccessCodes& codes) : Form(resources::LoginForm()), codes_(codes) {
  Bind<DlgAcLv>({{"change", ui::Event::Clicked, &DlgAcLv::OnChange}});
}

void DlgAcLv::OnInitDialog() {
  codes_.Reread();
  SetText("code", "");
  ShowLevelName();
}

void DlgAcLv::ShowLevelName() {
  std::string name = userlevel::LoginName(level_ ? *level_ : 0);
  if (!codes_.AnyConfigured()) name += kNoCodesNote;
  SetText("level", name);
}

void DlgAcLv::OnChange() {
  // The code is read and cleared at once; it is never kept or logged.
  std::string typed = Text("code").substr(0, AccessCodes::kMaxLength);
  SetText("code", "");
  if (const auto level = codes_.Match(typed); level && level_) *level_ = *level;
  typed.assign(typed.size(), '\0');
  ShowLevelName();
}
