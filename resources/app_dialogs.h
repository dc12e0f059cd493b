// Layouts of the start-up dialogs: the login "User Mode" (dialog 161) and
// the port choice "Connect" (dialog 130).
#pragma once

#include "ui/layout.h"

namespace resources {

// Controls: "level" (static 1200, the current level's name), "code" (edit
// 1202, password style, 63 characters), "change" (1201, default button),
// "ok" (hidden), "close" (IDCANCEL).
ui::FormSpec LoginForm();

// Controls: "port" (editable combo 1009), "rate" (editable combo 1010),
// "refresh" (3), check boxes "autodetect" (1621), "noreset" (1640),
// "parity" (1641, hidden), "entermode" (1642), "ok" ("Apply") and "cancel".
ui::FormSpec PortForm();

}  // namespace resources
