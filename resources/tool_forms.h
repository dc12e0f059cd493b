// Layouts of the test and measurement tool windows.
#pragma once

#include "ui/layout.h"

namespace resources {

// Data Logger (dialog 167): recording buttons, the state and counters, the
// payload view switch and the sniffer parser with its progress.
ui::FormSpec DataLoggerForm();

// File Transfer (dialog 171): the engine's log, the file to send, the
// segment size and the transfer buttons, with the progress of a send.
ui::FormSpec FileTransferForm();

}  // namespace resources
