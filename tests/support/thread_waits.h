// How long a thread waited: the time it spent neither running nor ready to
// run (asleep, blocked on a lock, a condition, a join, a file), as the
// kernel's scheduler statistics of the thread tell it: the time on the wall
// clock less the time on a CPU and the time in the run queue waiting for
// one. A busy machine makes a thread wait longer for a CPU, and a sanitizer
// makes it run longer; neither adds to this. So a bound on it measures what
// the program waits for (a modem's time-out, a sleep, a blocking open), not
// the machine's speed.
//
//   const medrana_test::ThreadWaits waits;
//   window.UserClicks("save");
//   EXPECT_LT(waits.Waited(), std::chrono::seconds(1));
//
// Where the kernel keeps no such statistics the time on the wall clock is
// told (the strict reading).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>

namespace medrana_test {

class ThreadWaits {
 public:
  using Clock = std::chrono::steady_clock;

  // Starts counting for the calling thread; Waited is asked on it too.
  ThreadWaits() : start_(Clock::now()), sched_(Read()) {}

  Clock::duration Waited() const {
    const Sched now = Read();
    const Clock::duration wall = Clock::now() - start_;
    if (!now.known || !sched_.known) return wall;
    const auto busy = std::chrono::nanoseconds((now.onCpu - sched_.onCpu) + (now.queued - sched_.queued));
    return std::max(wall - std::chrono::duration_cast<Clock::duration>(busy), Clock::duration::zero());
  }

 private:
  // /proc/thread-self/schedstat: ns on a CPU, ns waiting in the run queue,
  // time slices.
  struct Sched {
    bool known = false;
    int64_t onCpu = 0;
    int64_t queued = 0;
  };
  static Sched Read() {
    Sched s;
    std::ifstream in("/proc/thread-self/schedstat");
    s.known = static_cast<bool>(in >> s.onCpu >> s.queued);
    return s;
  }

  Clock::time_point start_;
  Sched sched_;
};

}  // namespace medrana_test
