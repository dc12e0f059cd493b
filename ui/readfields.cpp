/*
 * Empties a control in the way its kind needs, and the two forms that take names look up each name
 * in the form and do the same for its control.
 */
#include "ui/readfields.h"

#include "ui/form.h"

namespace ui {

void ShowUnread(Control& control) {
  switch (control.Kind()) {
    case ControlKind::Edit:
    case ControlKind::Label:
      control.SetText("");
      break;
    case ControlKind::CheckBox:
    case ControlKind::Radio:
      if (auto* box = dynamic_cast<CheckBox*>(&control)) box->SetCheck(false);
      break;
    case ControlKind::ComboBox:
    case ControlKind::ListBox:
      // Combo boxes are handled as a ListBox too; a failed cast leaves the control as it is.
      if (auto* list = dynamic_cast<ListBox*>(&control)) {
        // A multi-select list keeps its selected rows apart from its current row, so both are
        // cleared.
        if (list->HasStyle(kMultiSelect)) list->SetSel(-1, false);
        list->SetCurSel(ListBox::kNone);
        if (list->HasStyle(kEditable)) list->SetText("");
      }
      break;
    case ControlKind::ListView:
      if (auto* view = dynamic_cast<ListView*>(&control)) view->DeleteAllItems();
      break;
    default:
      break;
  }
}

void ShowUnread(Form& form, std::initializer_list<const char*> names) {
  for (const char* name : names) ShowUnread(form.Ctl(name));
}

void ShowUnread(Form& form, const std::vector<std::string>& names) {
  for (const std::string& name : names) ShowUnread(form.Ctl(name));
}

}  // namespace ui
