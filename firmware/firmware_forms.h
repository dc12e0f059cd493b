// Layouts of the firmware tools' dialogs.
#pragma once

#include "ui/layout.h"

namespace firmware {

// Dialog 173 "Load ROM".
ui::FormSpec LoadRomForm();
// Dialog 264 "BSP".
ui::FormSpec BspForm();

}  // namespace firmware
