// What the lists and boxes of a configuration page show of the values a read
// returned.
//
// A list shows the entry its value chose, or no choice at all: a value the
// last read did not return, or one the list has no entry for. A list left
// without a choice keeps no text either; its text would otherwise still name
// the entry an earlier read chose, beside fields that show nothing.
// GUI thread only.
#pragma once

namespace ui {
class Control;
class ListBox;
}  // namespace ui

namespace cfg {

// Selects `entry`; ui::ListBox::kNone, or an entry the list does not have,
// leaves it without a choice and without text.
void ShowChoice(ui::ListBox& list, int entry);

// A control whose value the last read did not return shows none
// (ui/readfields.h): an edit empty, a box clear, a list without a choice and
// without text.
void ShowNotRead(ui::Control& control);

}  // namespace cfg
