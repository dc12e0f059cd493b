// Layouts of the RF window and the debug monitor.
#pragma once

#include "ui/layout.h"

namespace resources {

// RF (dialog 261): the list of RF remotes and the four commands that go to
// the selected ones.
ui::FormSpec RfMainForm();

// Debug Monitor (dialog 163): the numbered log, the counter commands, the
// remote node and its counter counts.
ui::FormSpec DebugMonitorForm();

}  // namespace resources
