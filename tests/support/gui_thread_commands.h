// Windows that still wait for the modem on the GUI thread. The headless
// backend makes a modem command entered on the GUI thread end the test; a
// test of such a window names it with this scope, which reports the command
// on the debug output instead. Every use is a window still to be moved onto
// a worker.
#pragma once

#include "platform/guimark.h"

namespace medrana_test {

class GuiThreadCommandsStillAllowed {
 public:
  GuiThreadCommandsStillAllowed() { guimark::SetCommandPolicy(guimark::CommandPolicy::Report); }
  ~GuiThreadCommandsStillAllowed() { guimark::SetCommandPolicy(guimark::CommandPolicy::Abort); }
  GuiThreadCommandsStillAllowed(const GuiThreadCommandsStillAllowed&) = delete;
  GuiThreadCommandsStillAllowed& operator=(const GuiThreadCommandsStillAllowed&) = delete;
};

}  // namespace medrana_test
