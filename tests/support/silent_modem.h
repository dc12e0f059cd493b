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
// a condition uses RunUntil's generous bound.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "support/run_until.h"
#include "ui/testui.h"

namespace medrana_test {

using SteadyClock = std::chrono::steady_clock;

// A task posted to the GUI thread while a command waits runs within this.
inline constexpr SteadyClock::duration kGuiTaskBound = std::chrono::milliseconds(200);
// Closing a window whose command waits returns within this.
inline constexpr SteadyClock::duration kCloseBound = std::chrono::seconds(1);

// GUI thread: runs `action` (the user's click that starts a command), posts
// a task and runs the posted work until the task ran; how long that took.
inline SteadyClock::duration GuiFreeAfter(ui::TestUi& ui, const std::function<void()>& action) {
  const auto start = SteadyClock::now();
  if (action) action();
  std::optional<SteadyClock::time_point> ran;
  ui.Post([&ran] { ran = SteadyClock::now(); });
  if (!RunUntil(ui, [&ran] { return ran.has_value(); }, 20000)) return SteadyClock::duration::max();
  return *ran - start;
}

// GUI thread: how long a task posted now takes to run.
inline SteadyClock::duration PostedTaskDelay(ui::TestUi& ui) { return GuiFreeAfter(ui, {}); }

// How long `fn` takes.
inline SteadyClock::duration Timed(const std::function<void()>& fn) {
  const auto start = SteadyClock::now();
  fn();
  return SteadyClock::now() - start;
}

}  // namespace medrana_test
