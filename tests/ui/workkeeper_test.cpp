// The close of a window whose work may hold uncut parts: a work outside one
// is stopped and joined at once, a work inside one goes to the keeper and
// ends there, and nothing either posts reaches the closed window.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "platform/threadstop.h"
#include "ui/testui_gtest.h"
#include "ui/workkeeper.h"

namespace {

using namespace std::chrono_literals;

// Waits on the worker until `release` is set, or (when `stoppable`) the
// thread's stop; what a modem command's wait does.
void Hold(const std::atomic<bool>& release, bool stoppable) {
  // Asked for at the call and not passed in: inside an uncut part the thread's stop differs from
  // the work's own token, and the wait must follow the one in force there.
  const std::stop_token stop = CurrentThreadStop();
  while (!release.load() && !(stoppable && stop.stop_requested())) std::this_thread::sleep_for(1ms);
}

// Stands for the window that owns the keeper. `lines` is declared before `keeper` so that it is
// destroyed after it: the keeper's callback writes to it through `this`.
struct Opener {
  std::vector<std::string> lines;  // GUI thread
  ui::WorkKeeper keeper{[this](const std::string& line) { lines.push_back(line); }};
};

// `release` is never set, so the stop from Close is the only way out of Hold. The text given to
// Tell still reaches the keeper's log, while the function given with it is dropped.
TEST(KeptWorker, CloseStopsAWorkOutsideAnUncutPartAndDropsItsPosts) {
  ui::GTestUi ui;
  Opener opener;
  std::atomic<bool> release{false}, waiting{false};
  bool shown = false, ended = false;
  {
    ui::KeptWorker worker(ui);
    worker.SetKeeper(&opener.keeper);
    // The tie is taken here on the GUI thread and held by value, so the work has its own copy to
    // tell through. The second function is the one to run at the end of the work, and it too must
    // stay silent after a close.
    ASSERT_TRUE(worker.Start(
        [&, tie = worker.Tie()](std::stop_token) {
          waiting = true;
          Hold(release, true);
          tie.Tell([&] { shown = true; }, "told after the close");
        },
        [&] { ended = true; }));
    while (!waiting) std::this_thread::sleep_for(1ms);
    const auto start = std::chrono::steady_clock::now();
    worker.Close();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_EQ(opener.keeper.Running(), 0u) << "nothing to keep: the work was stoppable";
    // Runs whatever was posted. Without this the two flags below would be false merely because
    // nothing had been given the chance to set them.
    ui.DrainPosted();
  }
  EXPECT_FALSE(shown) << "a post reached the closed window";
  EXPECT_FALSE(ended);
  EXPECT_EQ(opener.lines, std::vector<std::string>{"told after the close"});
}

// The worker is destroyed at the end of the inner block while its work still runs in the keeper.
// What the work refers to therefore lives outside that block.
TEST(KeptWorker, CloseHandsAWorkInsideAnUncutPartToTheKeeper) {
  ui::GTestUi ui;
  Opener opener;
  std::atomic<bool> release{false}, inside{false}, finished{false};
  bool shown = false;
  {
    ui::KeptWorker worker(ui);
    worker.SetKeeper(&opener.keeper);
    ASSERT_TRUE(worker.Start([&, tie = worker.Tie()](std::stop_token) {
      {
        const ui::Uncut uncut(tie);
        ASSERT_TRUE(uncut.Entered());
        inside = true;
        Hold(release, true);  // the close's stop does not reach it
        // Tells how Hold ended: true means by `release`, false would mean that the close's stop
        // got through.
        finished = release.load();
      }
      tie.Tell([&] { shown = true; }, "written after the close");
    }));
    while (!inside) std::this_thread::sleep_for(1ms);
    const auto start = std::chrono::steady_clock::now();
    worker.Close();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "the close waited for the uncut part";
    EXPECT_FALSE(worker.Busy()) << "the window's worker is free again";
  }
  EXPECT_EQ(opener.keeper.Running(), 1u);
  release = true;
  // The work holds references to this test's locals, so the test waits for it to end before it
  // returns. The test thread plays the GUI thread and has to run the posts itself.
  while (opener.keeper.Running() != 0) {
    ui.DrainPosted();
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(finished);
  EXPECT_FALSE(shown);
  EXPECT_EQ(opener.lines, std::vector<std::string>{"written after the close"});
}

TEST(KeptWorker, AnUncutPartIsNotEnteredOnceTheWindowHasClosed) {
  ui::GTestUi ui;
  Opener opener;
  std::atomic<bool> release{false}, started{false};
  // -1 stands for a work that never got as far as the check, so it cannot be taken for a refusal,
  // which is 0.
  std::atomic<int> entered{-1};
  ui::KeptWorker worker(ui);
  worker.SetKeeper(&opener.keeper);
  ASSERT_TRUE(worker.Start([&, tie = worker.Tie()](std::stop_token) {
    started = true;
    // Still outside an uncut part, so the close's stop ends this wait and the part below is tried
    // only after the window has closed.
    Hold(release, true);  // closed meanwhile
    const ui::Uncut uncut(tie);
    entered = uncut.Entered() ? 1 : 0;
  }));
  while (!started) std::this_thread::sleep_for(1ms);
  worker.Close();
  // Can be read at once, because Close has joined the work.
  EXPECT_EQ(entered.load(), 0);
  EXPECT_EQ(opener.keeper.Running(), 0u);
}

// The close spares an uncut part, but the keeper's Join does not. `release` stays false, so the
// work can end only by the stop that Join sends.
TEST(KeptWorker, KeeperJoinAtShutDownStopsAKeptUncutPart) {
  ui::GTestUi ui;
  Opener opener;
  std::atomic<bool> release{false}, inside{false}, stopped{false};
  ui::KeptWorker worker(ui);
  worker.SetKeeper(&opener.keeper);
  ASSERT_TRUE(worker.Start([&, tie = worker.Tie()](std::stop_token) {
    const ui::Uncut uncut(tie);
    inside = true;
    Hold(release, true);
    stopped = CurrentThreadStop().stop_requested();
  }));
  while (!inside) std::this_thread::sleep_for(1ms);
  worker.Close();
  // Time for the work to end if the close's stop had wrongly reached it; without the pause the
  // check below could pass too early.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(opener.keeper.Running(), 1u) << "the close did not end it";
  const auto start = std::chrono::steady_clock::now();
  opener.keeper.Join();  // the program ends: a silent modem must not hold it
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_TRUE(stopped);
  EXPECT_EQ(opener.keeper.Running(), 0u);
}

TEST(KeptWorker, AKeptWorkSeesTheStopOnceItsUncutPartHasEnded) {
  ui::GTestUi ui;
  Opener opener;
  std::atomic<bool> release{false}, inside{false};
  // -1 means not reached, 0 no stop seen, 1 stop seen.
  std::atomic<int> stoppedInside{-1}, stoppedAfter{-1}, tokenAfter{-1};
  ui::KeptWorker worker(ui);
  worker.SetKeeper(&opener.keeper);
  ASSERT_TRUE(worker.Start([&, tie = worker.Tie()](std::stop_token stop) {
    {
      const ui::Uncut uncut(tie);
      inside = true;
      Hold(release, true);
      stoppedInside = CurrentThreadStop().stop_requested() ? 1 : 0;
    }
    // The uncut part has ended with the block above, so the same call that answered no inside it
    // must now show the stop made by the close.
    stoppedAfter = CurrentThreadStop().stop_requested() ? 1 : 0;  // what the next modem command sees
    tokenAfter = stop.stop_requested() ? 1 : 0;
  }));
  while (!inside) std::this_thread::sleep_for(1ms);
  worker.Close();
  // Set only after the close, so the uncut part is still running when the stop is asked for and
  // ends by itself.
  release = true;
  while (opener.keeper.Running() != 0) {
    ui.DrainPosted();
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(stoppedInside.load(), 0) << "the uncut part was cut";
  EXPECT_EQ(stoppedAfter.load(), 1) << "the commands after the uncut part went on after the close";
  EXPECT_EQ(tokenAfter.load(), 1);
}

TEST(KeptWorker, StartIsRefusedWhileEarlierWorkRuns) {
  ui::GTestUi ui;
  ui::KeptWorker worker(ui);
  std::atomic<bool> release{false};
  std::atomic<int> runs{0};
  ASSERT_TRUE(worker.Start([&](std::stop_token) {
    ++runs;
    Hold(release, true);
  }));
  // The refused function must be dropped, not kept for later: `runs` is still 1 after the first
  // work has ended.
  EXPECT_FALSE(worker.Start([&](std::stop_token) { ++runs; })) << "a second job was queued behind the first";
  release = true;
  while (worker.Busy()) {
    ui.DrainPosted();
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(runs.load(), 1);
  EXPECT_TRUE(worker.Start([&](std::stop_token) { ++runs; })) << "free again once the first has ended";
  while (worker.Busy()) {
    ui.DrainPosted();
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(runs.load(), 2);
}

// At shut-down the keeper's Join stops a kept work before the GUI thread
// runs what it posted: its lines, told before the close or after the stop,
// still reach the status log, each once.
TEST(KeptWorker, WhatAKeptWorkTellsReachesTheLogAtShutDown) {
  ui::GTestUi ui;
  Opener opener;
  std::atomic<bool> release{false}, inside{false};
  bool shown = false;
  {
    ui::KeptWorker worker(ui);
    worker.SetKeeper(&opener.keeper);
    ASSERT_TRUE(worker.Start([&, tie = worker.Tie()](std::stop_token) {
      tie.Tell([&] { shown = true; }, "told while open");
      // Read inside the uncut part but told after it, so it is declared outside the block.
      bool stopped;
      {
        const ui::Uncut uncut(tie);
        inside = true;
        Hold(release, true);
        stopped = CurrentThreadStop().stop_requested();
      }
      tie.Tell([&] { shown = true; }, stopped ? "stopped at shut-down" : "ended");
    }));
    while (!inside) std::this_thread::sleep_for(1ms);
    worker.Close();  // before the GUI thread ran the first line's post
  }
  // No post has been run yet, so the two lines can have reached the log only through Join. The
  // order is the order in which they were told.
  opener.keeper.Join();
  EXPECT_EQ(opener.lines, (std::vector<std::string>{"told while open", "stopped at shut-down"}));
  ui.DrainPosted();  // the dropped posts: nothing more
  EXPECT_FALSE(shown);
  // Draining must not write the lines a second time.
  EXPECT_EQ(opener.lines.size(), 2u);
}

TEST(WriteSteps, TheLineNamesWhatWasSentCutShortAndNotSent) {
  ui::WriteSteps steps({"a", "b", "c", "d"});
  EXPECT_FALSE(steps.AnySent());
  steps.Sending(0);
  steps.Done(0);
  steps.Sending(1);
  steps.Done(1);
  // Sending without a Done marks the step as cut short: c may or may not have arrived. A step with
  // neither call, here d, counts as not sent.
  steps.Sending(2);
  EXPECT_TRUE(steps.AnySent());
  EXPECT_EQ(steps.Text("Send"),
            "Send stopped by closing the window; sent: a, b; cut short (may have reached the modem): c; not sent: d");
  steps.Done(2);
  steps.Sending(3);
  steps.Done(3);
  EXPECT_TRUE(steps.AllDone());
  EXPECT_EQ(steps.Text("Send"), "Send: every step was sent before the window closed");
}

}  // namespace
