// Layouts of the test and measurement tool windows.
#pragma once

#include "ui/layout.h"

namespace resources {

// Data Logger (dialog 167): recording buttons, the state and counters, the
// payload view switch and the sniffer parser with its progress.
ui::FormSpec DataLoggerForm();

}  // namespace resources
