// What a window shows of values a read did not return.
//
// A read that failed shows no value it did not read: never 0, never what an
// earlier read or the user left there. Every window that reads values from
// the modem empties the controls a failed read did not fill through this one
// rule, beside its failure text:
//   Edit, Label        empty text
//   CheckBox, Radio    clear
//   ComboBox, ListBox  no choice (an editable combo: empty text too)
//   ListView           no rows
// Other kinds are left as they are. GUI thread only.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

namespace ui {

class Control;
class Form;

void ShowUnread(Control& control);
void ShowUnread(Form& form, std::initializer_list<const char*> names);
void ShowUnread(Form& form, const std::vector<std::string>& names);

}  // namespace ui
