/*
 * Selects a list entry, then reads the selection back, so an entry the list lacks also clears its
 * text.
 */
#include "config/choices.h"

#include "ui/control.h"
#include "ui/readfields.h"

namespace cfg {

void ShowChoice(ui::ListBox& list, int entry) {
  list.SetCurSel(entry);
  if (list.CurSel() == ui::ListBox::kNone) list.SetText("");
}

void ShowNotRead(ui::Control& control) {
  ui::ShowUnread(control);
  if (auto* list = dynamic_cast<ui::ListBox*>(&control)) ShowChoice(*list, ui::ListBox::kNone);
}

}  // namespace cfg
