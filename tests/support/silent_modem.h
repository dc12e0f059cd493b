// A window against a modem that never answers: its command waits on the
// window's worker, so the GUI thread runs what is posted to it meanwhile,
// and closing the window ends the wait instead of sitting it out.
//
//   link.modem().SetFault({sim::FaultMode::NoReply});
//   EXPECT_LT(medrana_test::GuiFreeAfter(ui, [&] { f.UserClicks("read"); }), medrana_test::kGuiTaskBound);
//   ... the request reached the modem, the window is busy ...
//   EXPECT_LT(medrana_test::PostedTaskDelay(ui), medrana_test::kGuiTaskBound);
//
// The bounds hold for the one action they are measured around; waiting for
// a condition uses RunUntil's generous bound. The GUI's bound counts only
// the time the GUI thread waited (ThreadWaits): a click handled slowly by a
// busy or sanitized machine is no GUI that waits on the modem, while one
// that waits for a silent modem's reply waits at least a try's time-out
// (the line's floor is 250 ms).
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "support/run_until.h"
#include "support/thread_waits.h"
#include "ui/testui.h"

namespace medrana_test {

using SteadyClock = std::chrono::steady_clock;

// A task posted to the GUI thread while a command waits runs after the GUI
// thread has waited less than this.
inline constexpr SteadyClock::duration kGuiTaskBound = std::chrono::milliseconds(200);
// Closing a window whose command waits returns within this.
inline constexpr SteadyClock::duration kCloseBound = std::chrono::seconds(1);

// GUI thread: runs `action` (the user's click that starts a command), posts
// a task and runs the posted work until the task ran; how long the GUI
// thread waited meanwhile (asleep or blocked, see ThreadWaits).
inline SteadyClock::duration GuiFreeAfter(ui::TestUi& ui, const std::function<void()>& action) {
  const ThreadWaits waits;
  if (action) action();
  std::optional<SteadyClock::duration> waited;
  ui.Post([&waited, &waits] { waited = waits.Waited(); });
  if (!RunUntil(ui, [&waited] { return waited.has_value(); }, 20000)) return SteadyClock::duration::max();
  return *waited;
}

// GUI thread: how long the GUI thread waits until a task posted now runs.
inline SteadyClock::duration PostedTaskDelay(ui::TestUi& ui) { return GuiFreeAfter(ui, {}); }

// How long `fn` takes.
inline SteadyClock::duration Timed(const std::function<void()>& fn) {
  const auto start = SteadyClock::now();
  fn();
  return SteadyClock::now() - start;
}

}  // namespace medrana_test
