// The user waiting in a headless test: runs the posted GUI work until
// `done` holds. The bound only keeps a broken build from hanging; a passing
// run ends as soon as `done` holds.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "ui/testui.h"

namespace medrana_test {

inline bool RunUntil(ui::TestUi& ui, const std::function<bool()>& done, int boundMs) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
  for (;;) {
    ui.DrainPosted();
    if (done()) return true;
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// As RunUntil, then once more, so that what a worker posted before `done`
// became true has run too.
inline bool RunUntilSettled(ui::TestUi& ui, const std::function<bool()>& done, int boundMs) {
  if (!RunUntil(ui, done, boundMs)) return false;
  ui.DrainPosted();
  return true;
}

}  // namespace medrana_test
