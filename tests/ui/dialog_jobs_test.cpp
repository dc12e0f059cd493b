// The busy dialog workers of one GUI (ui::DialogJobs): work that waits its
// turn behind every dialog's jobs starts only once none is busy (a job
// running, one waiting behind it, an end not yet taken on the GUI thread,
// a kept write of a closed window, a job of a standing loop), ends its wait
// at a stop, and does not wait for the workers of another GUI.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <stop_token>

#include "platform/jos.h"
#include "ui/dialogworker.h"
#include "ui/testui_gtest.h"
#include "ui/workkeeper.h"

namespace {

using namespace std::chrono_literals;

// A job that runs until released.
struct Held {
  std::atomic<bool> release{false};
  std::atomic<bool> running{false};
  std::function<void(std::stop_token)> Work() {
    return [this](std::stop_token stop) {
      running.store(true);
      while (!release.load() && !stop.stop_requested()) jos_sleep(1, stop);
      running.store(false);
    };
  }
};

// Lets the GUI thread's posts run until `done` holds (bounded so that a
// broken build ends).
bool DrainUntil(ui::GTestUi& ui, const std::function<bool()>& done) {
  for (int spins = 0; spins < 20000; ++spins) {
    ui.DrainPosted();
    if (done()) return true;
    jos_sleep(1);
  }
  return false;
}

TEST(DialogJobs, AWaiterStartsOnlyOnceEveryWorkerOfItsGuiIsIdle) {
  ui::GTestUi ui;
  ui::DialogJobs& jobs = ui::DialogJobs::Of(ui);
  ASSERT_EQ(jobs.Busy(), 0u);
  ui::DialogWorker page(ui), other(ui);
  Held first, second, third;
  page.Start(first.Work());
  page.Start(second.Work());  // waits behind the first
  other.Start(third.Work());
  EXPECT_EQ(jobs.Busy(), 2u);

  std::atomic<bool> waited{false};
  auto waiter = std::async(std::launch::async, [&] {
    const bool none = jobs.WaitNone({});
    waited.store(true);
    return none;
  });
  third.release.store(true);
  ASSERT_TRUE(DrainUntil(ui, [&] { return !other.Busy(); }));
  first.release.store(true);
  // The first job's end starts the second: the page stays busy throughout.
  ASSERT_TRUE(DrainUntil(ui, [&] { return second.running.load(); }));
  EXPECT_FALSE(waited.load());
  EXPECT_EQ(jobs.Busy(), 1u);
  second.release.store(true);
  ASSERT_TRUE(DrainUntil(ui, [&] { return waited.load(); }));
  EXPECT_TRUE(waiter.get());
  EXPECT_EQ(jobs.Busy(), 0u);
  EXPECT_FALSE(page.Busy());
}

TEST(DialogJobs, TheWaitEndsAtAStopAndAStoppedWorkerCountsNoMore) {
  ui::GTestUi ui;
  ui::DialogJobs& jobs = ui::DialogJobs::Of(ui);
  auto worker = std::make_unique<ui::DialogWorker>(ui);
  Held held;
  worker->Start(held.Work());
  std::stop_source stop;
  auto waiter = std::async(std::launch::async, [&] { return jobs.WaitNone(stop.get_token()); });
  EXPECT_EQ(waiter.wait_for(20ms), std::future_status::timeout);
  stop.request_stop();
  EXPECT_FALSE(waiter.get());
  worker.reset();  // the window closed: its job stopped and joined
  EXPECT_EQ(jobs.Busy(), 0u);
  EXPECT_TRUE(jobs.WaitNone({}));

  // Another GUI's workers are not waited for.
  ui::GTestUi elsewhere;
  ui::DialogWorker far(elsewhere);
  Held busy;
  far.Start(busy.Work());
  EXPECT_EQ(ui::DialogJobs::Of(elsewhere).Busy(), 1u);
  EXPECT_TRUE(jobs.WaitNone({}));
  busy.release.store(true);
  ASSERT_TRUE(DrainUntil(elsewhere, [&] { return !far.Busy(); }));
}

// A window's standing loop (its sender, waiting for jobs of its own) is no
// job by itself: a waiter goes on while it waits, and waits while one of
// its jobs runs.
TEST(DialogJobs, AStandingLoopCountsOnlyTheJobsItRuns) {
  ui::GTestUi ui;
  ui::DialogJobs& jobs = ui::DialogJobs::Of(ui);
  ui::DialogWorker sender(ui);
  std::atomic<bool> job{false}, inJob{false}, jobDone{false};
  sender.Serve([&](std::stop_token stop) {
    while (!stop.stop_requested()) {
      if (job.exchange(false)) {
        const ui::DialogJobs::Running running(jobs);
        inJob.store(true);
        while (!jobDone.load() && !stop.stop_requested()) jos_sleep(1, stop);
      }
      jos_sleep(1, stop);
    }
  });
  EXPECT_TRUE(sender.Busy());
  EXPECT_EQ(jobs.Busy(), 0u);
  EXPECT_TRUE(jobs.WaitNone({}));

  job.store(true);
  ASSERT_TRUE(DrainUntil(ui, [&] { return inJob.load(); }));
  EXPECT_EQ(jobs.Busy(), 1u);
  auto waiter = std::async(std::launch::async, [&] { return jobs.WaitNone({}); });
  EXPECT_EQ(waiter.wait_for(20ms), std::future_status::timeout);
  jobDone.store(true);
  EXPECT_TRUE(waiter.get());
  sender.Stop();
  EXPECT_EQ(jobs.Busy(), 0u);
}

// A write that a close may not cut goes on in the keeper after its window
// closed: it is still a dialog's job on the link, and it is waited for.
TEST(DialogJobs, AKeptWriteOfAClosedWindowIsWaitedFor) {
  ui::GTestUi ui;
  ui::DialogJobs& jobs = ui::DialogJobs::Of(ui);
  ui::WorkKeeper keeper;
  auto worker = std::make_unique<ui::KeptWorker>(ui);
  worker->SetKeeper(&keeper);
  std::atomic<bool> inside{false}, release{false};
  ASSERT_TRUE(worker->Start([&, tie = worker->Tie()](std::stop_token) {
    ui::Uncut uncut(tie);
    inside.store(true);
    while (!release.load()) jos_sleep(1);
  }));
  ASSERT_TRUE(DrainUntil(ui, [&] { return inside.load(); }));
  worker.reset();  // closed inside the uncut part: handed to the keeper
  EXPECT_EQ(keeper.Running(), 1u);
  EXPECT_EQ(jobs.Busy(), 1u);
  release.store(true);
  ASSERT_TRUE(DrainUntil(ui, [&] { return keeper.Running() == 0; }));
  EXPECT_EQ(jobs.Busy(), 0u);
}

}  // namespace
