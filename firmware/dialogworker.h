// The firmware dialogs' worker: the GUI layer's DialogWorker.
#pragma once

#include "ui/dialogworker.h"

namespace firmware {
using DialogWorker = ui::DialogWorker;
}  // namespace firmware
