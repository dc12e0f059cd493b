// The user waiting at a dialog in a headless test: runs posted work until
// `done` holds, then once more, so that what a worker posted before `done`
// became true has run. The bound only keeps a broken build from hanging.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "ui/testui.h"

namespace toolstest {

inline bool RunUntil(ui::TestUi& ui, const std::function<bool()>& done, int boundMs = 30000) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
  while (std::chrono::steady_clock::now() < limit) {
    ui.DrainPosted();
    if (done()) {
      ui.DrainPosted();
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

}  // namespace toolstest
