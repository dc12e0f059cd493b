// Layouts of the firmware tools' dialogs.
#pragma once

#include "ui/layout.h"

namespace firmware {

// Dialog 173 "Load ROM".
ui::FormSpec LoadRomForm();
// Dialog 264 "BSP".
ui::FormSpec BspForm();
// Dialog 271 "Remote Version Download". Serial-number edits "sn0" (byte 0,
// rightmost) to "sn15"; legend boxes "legend0" to "legend4" in colour order.
ui::FormSpec RemoteDownloadForm();

}  // namespace firmware
