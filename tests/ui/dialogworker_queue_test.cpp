// The dialog worker's queue: work asked for while a job runs waits its turn
// (never refused, never beside the running one), in the order asked; a job
// whose turn is declined is skipped; Stop drops what waits.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/jos.h"
#include "ui/dialogworker.h"
#include "ui/testui_gtest.h"

namespace {

// Jobs that record their order and how many ran at once; each waits until
// released.
struct Recorder {
  // Guards events, which the job appends to on the worker's thread while the test's own thread
  // reads it.
  std::mutex m;
  std::vector<std::string> events;
  std::atomic<int> running{0};
  std::atomic<int> mostAtOnce{0};
  std::atomic<bool> release{false};

  void Add(const std::string& e) {
    std::lock_guard lock(m);
    events.push_back(e);
  }
  std::vector<std::string> Events() {
    std::lock_guard lock(m);
    return events;
  }
  std::function<void(std::stop_token)> Work(const std::string& name) {
    return [this, name](std::stop_token stop) {
      // The count includes this job. A failed exchange reloads seen, so the loop stops once
      // mostAtOnce is at least now. With jobs strictly in turn, the first raises 0 to 1 and later
      // ones find 1 > 1 false.
      const int now = ++running;
      int seen = mostAtOnce.load();
      while (now > seen && !mostAtOnce.compare_exchange_weak(seen, now)) {
      }
      Add(name + " runs");
      while (!release.load() && !stop.stop_requested()) jos_sleep(1, stop);
      --running;
    };
  }
  std::function<void()> End(const std::string& name) {
    return [this, name] { Add(name + " ended"); };
  }
};

bool DrainUntilIdle(ui::GTestUi& ui, ui::DialogWorker& worker) {
  // Draining is part of the wait: a job's end is taken from the GUI's posts, and the next job
  // starts only after it. The bound turns a stuck worker into a failed assertion instead of a
  // hang.
  for (int spins = 0; spins < 5000 && worker.Busy(); ++spins) {
    ui.DrainPosted();
    jos_sleep(1);
  }
  return !worker.Busy();
}

TEST(DialogWorkerQueue, WorkAskedWhileBusyWaitsItsTurnInOrder) {
  ui::GTestUi ui;
  ui::DialogWorker worker(ui);
  Recorder r;
  // The recorder is not released yet, so "a" holds the worker and the two requests below have to
  // wait.
  ASSERT_TRUE(worker.Queue({"First Page", {}, r.Work("a"), r.End("a")}));
  EXPECT_EQ(worker.RunningOwner(), "First Page");
  EXPECT_TRUE(worker.Start(r.Work("b"), r.End("b")));
  EXPECT_TRUE(worker.Queue({"Second Page", {}, r.Work("c"), r.End("c")}));
  EXPECT_EQ(worker.Waiting(), 2u);
  EXPECT_EQ(worker.RunningOwner(), "First Page");
  // Waits without draining until "a" has really begun. The log must then still hold one entry, as
  // neither waiting job may run beside it.
  for (int spins = 0; spins < 5000 && r.Events().empty(); ++spins) jos_sleep(1);
  ui.DrainPosted();
  EXPECT_EQ(r.Events(), std::vector<std::string>{"a runs"});
  r.release.store(true);
  ASSERT_TRUE(DrainUntilIdle(ui, worker));
  // Each end comes before the next run, so a job starts only after its predecessor's end was
  // handled.
  EXPECT_EQ(r.Events(), (std::vector<std::string>{"a runs", "a ended", "b runs", "b ended", "c runs", "c ended"}));
  EXPECT_EQ(r.mostAtOnce.load(), 1);
  EXPECT_EQ(worker.RunningOwner(), "");
}

TEST(DialogWorkerQueue, DeclinedTurnSkipsTheJobAndAJobAskedAtAnEndRunsLast) {
  ui::GTestUi ui;
  ui::DialogWorker worker(ui);
  Recorder r;
  // Released from the start, yet "a" cannot end early: its end runs only when this thread drains.
  // By then "b" and "c" are queued, which puts "d" behind them.
  r.release.store(true);
  int declined = 0;
  worker.Queue({"", {}, r.Work("a"), [&] {
                  r.Add("a ended");
                  worker.Start(r.Work("d"), r.End("d"));  // asked at an end: behind those waiting
                }});
  // Returning false declines the turn: neither the work nor the end of "b" runs, and "c" follows.
  // The count shows that the question is put once.
  worker.Queue({"", [&] {
                  ++declined;
                  return false;
                },
                r.Work("b"), r.End("b")});
  worker.Start(r.Work("c"), r.End("c"));
  ASSERT_TRUE(DrainUntilIdle(ui, worker));
  EXPECT_EQ(declined, 1);
  EXPECT_EQ(r.Events(), (std::vector<std::string>{"a runs", "a ended", "c runs", "c ended", "d runs", "d ended"}));
}

TEST(DialogWorkerQueue, StopDropsTheWaitingJobsAndTheStoppedEnd) {
  ui::GTestUi ui;
  ui::DialogWorker worker(ui);
  Recorder r;
  worker.Start(r.Work("a"), r.End("a"));
  worker.Start(r.Work("b"), r.End("b"));
  // Without this wait the stop could come before "a" began, and "a runs" might be missing from the
  // log.
  for (int spins = 0; spins < 5000 && r.Events().empty(); ++spins) jos_sleep(1);
  // release is still false, so "a" can leave its loop only through the stop token.
  worker.Stop();
  EXPECT_FALSE(worker.Busy());
  EXPECT_EQ(worker.Waiting(), 0u);
  ui.DrainPosted();
  EXPECT_EQ(r.Events(), std::vector<std::string>{"a runs"});
  // The worker takes new work after a stop.
  r.release.store(true);
  worker.Start(r.Work("c"), r.End("c"));
  ASSERT_TRUE(DrainUntilIdle(ui, worker));
  EXPECT_EQ(r.Events(), (std::vector<std::string>{"a runs", "c runs", "c ended"}));
}

}  // namespace
