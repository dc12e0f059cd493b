/*
 * Tests how worker threads hand work to the GUI thread: the post queue, forms and calls run on a
 * worker's behalf, the console window, the check for the right thread, and DialogWorker. A posted
 * closure waits until the GUI thread drains the queue, so each test decides with its drain calls
 * when it runs. Results written by a worker are read only after Stop or join has waited for it,
 * unless they are atomic.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/jos.h"
#include "ui/console_window.h"
#include "ui/dialogworker.h"
#include "ui/guithread.h"
#include "ui/testui_gtest.h"

namespace {

using namespace ui;

TEST(Posting, ClosuresFromWorkersRunInOrderOnTheGuiThread) {
  GTestUi ui;
  constexpr int kWorkers = 4, kEach = 500;
  std::vector<std::vector<int>> seen(kWorkers);  // touched only on the GUI thread
  std::atomic<int> off_thread{0};
  const auto gui = std::this_thread::get_id();
  {
    std::vector<jos_thread_c> workers(kWorkers);
    for (int w = 0; w < kWorkers; ++w) {
      // w is captured by value, because the loop variable moves on while the thread runs.
      workers[w].Start([&, w](std::stop_token) {
        for (int i = 0; i < kEach; ++i) {
          ui.Post([&, w, i] {
            if (std::this_thread::get_id() != gui) ++off_thread;
            seen[w].push_back(i);
          });
        }
      });
    }
    // Drain while the workers post, as the GUI loop does.
    for (int spins = 0; spins < 50; ++spins) ui.DrainPosted();
    // Stop waits for the worker's loop to finish, so all 2000 closures (4 workers, 500 each) are
    // posted before the last drain.
    for (auto& w : workers) w.Stop();
  }
  ui.DrainPosted();
  EXPECT_EQ(off_thread.load(), 0);
  for (int w = 0; w < kWorkers; ++w) {
    ASSERT_EQ(seen[w].size(), static_cast<std::size_t>(kEach));
    // The order is fixed within each worker only; closures of different workers may mix.
    for (int i = 0; i < kEach; ++i) ASSERT_EQ(seen[w][i], i) << "worker " << w;
  }
}

TEST(Posting, NothingRunsUntilTheGuiDrains) {
  GTestUi ui;
  int ran = 0;
  ui.Post([&] { ++ran; });
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(ui.PendingPosted(), 1u);
  // The drain returns how many closures it ran.
  EXPECT_EQ(ui.DrainPosted(), 1u);
  EXPECT_EQ(ran, 1);
}

TEST(Posting, AFloodUnderOneKeyCollapsesToTheNewestInItsPlace) {
  GTestUi ui;
  std::vector<std::string> runs;
  ui.Post([&] { runs.push_back("first"); });
  // The 10000 posts leave one closure, the newest with i = 9999. It keeps the place of the first,
  // between "first" and "status".
  for (int i = 0; i < 10000; ++i) {
    ui.PostCoalesced("rx-count", [&runs, i] { runs.push_back("count " + std::to_string(i)); });
  }
  ui.PostCoalesced("status", [&] { runs.push_back("status"); });
  ui.Post([&] { runs.push_back("last"); });
  ui.DrainPosted();
  EXPECT_EQ(runs, (std::vector<std::string>{"first", "count 9999", "status", "last"}));
  // Once run, the key is free again.
  ui.PostCoalesced("rx-count", [&] { runs.push_back("again"); });
  ui.DrainPosted();
  EXPECT_EQ(runs.back(), "again");
}

TEST(PostQueueDrain, WorkPostedDuringADrainWaitsForTheNextOne) {
  PostQueue queue;
  int wakes = 0;
  queue.SetWake([&] { ++wakes; });
  std::vector<int> order;
  queue.Post([&] {
    order.push_back(1);
    // Posted from inside a running closure. If the same drain also took such work, a closure that
    // keeps posting itself would never let the drain end.
    queue.Post([&] { order.push_back(3); });
  });
  queue.Post([&] { order.push_back(2); });
  EXPECT_EQ(wakes, 1);  // one wake for the burst
  EXPECT_EQ(queue.Drain(), 2u);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(wakes, 2);  // the drain left work and scheduled another
  EXPECT_EQ(queue.Drain(), 1u);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(PostQueueDrain, ANestedDrainKeepsTheOrder) {
  PostQueue queue;
  std::vector<int> order;
  queue.Post([&] {
    order.push_back(1);
    // Whether 2 and 3 run here or in the outer drain, they must not overtake each other or run
    // twice.
    queue.Drain();  // a modal loop inside a posted closure
  });
  queue.Post([&] { order.push_back(2); });
  queue.Post([&] { order.push_back(3); });
  queue.Drain();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

class DlgLogin : public Form {
 public:
  DlgLogin() : Form(FormSpec{"Login", lay::Col({lay::Edit("level"), lay::OkCancel()})}) {}
};

TEST(WorkerModal, AWorkerGetsTheResultOfAModalRunOnTheGuiThread) {
  GTestUi ui;
  DlgLogin login;
  ui.ScriptModal("Login", [](Form& f) {
    f.UserTypes("level", "3");
    f.UserClicks("ok");
  });
  // Three outcomes stay apart: -1 if the worker never got an answer, -2 if it gave up, otherwise
  // the form's result.
  std::atomic<int> result{-1};
  jos_thread_c init;
  init.Start([&](std::stop_token stop) { result = ui.RunModalFromWorker(login, stop).value_or(-2); });
  while (ui.PendingPosted() == 0) jos_sleep(1);
  // The form runs inside this drain, on the GUI thread. It has to come before Stop, since a
  // stopped worker gives up waiting.
  ui.DrainPosted();
  init.Stop();
  EXPECT_EQ(result.load(), IDOK);
  EXPECT_EQ(login.Text("level"), "3");
}

TEST(WorkerModal, AStoppedWorkerGivesUpAndTheFormNeverRuns) {
  GTestUi ui;
  std::atomic<int> calls{0};
  // Starts with a value, so nullopt at the end shows that the worker really replaced it.
  std::optional<int> result = 0;
  jos_thread_c init;
  init.Start([&](std::stop_token stop) {
    result = ui.CallFromWorker([&] { return ++calls; }, stop);
  });
  while (ui.PendingPosted() == 0) jos_sleep(1);
  init.Stop();  // the GUI never drained: the worker must not hang
  EXPECT_EQ(result, std::nullopt);
  // The closure is still in the queue; running it now must not make the call, since its worker no
  // longer waits.
  ui.DrainPosted();
  EXPECT_EQ(calls.load(), 0);
}

TEST(ConsoleWindowText, LinesFromAnyThreadArriveWholeAndInOrder) {
  GTestUi ui;
  ConsoleWindow console(ui);
  // Text is taken only while the console is open, so this line must not turn up later.
  console.AppendText("dropped while closed\n");
  console.Open();
  {
    jos_thread_c tracer;
    tracer.Start([&](std::stop_token) {
      for (int i = 0; i < 1000; ++i) console.AppendText("line " + std::to_string(i) + "\n");
    });
    tracer.Stop();
  }
  EXPECT_LE(ui.PendingPosted(), 1u);  // a burst costs one update
  ui.DrainPosted();
  const std::string text = console.Text("text");
  EXPECT_EQ(text.find("dropped"), std::string::npos);
  EXPECT_EQ(text.rfind("line 0\n", 0), 0u);
  EXPECT_NE(text.find("line 998\nline 999\n"), std::string::npos);

  console.Close();
  console.AppendText("after close\n");
  ui.DrainPosted();
  EXPECT_EQ(console.Text("text").find("after close"), std::string::npos);
}

TEST(ConsoleWindowText, KeepsOnlyTheNewestText) {
  GTestUi ui;
  ConsoleWindow console(ui);
  console.Open();
  // Two blocks just exceed the limit. If kMaxChars were 100, each would be 51 characters; with
  // "tail" that makes 106, and the oldest 6 are dropped.
  const std::string block(ConsoleWindow::kMaxChars / 2 + 1, 'a');
  console.AppendText(block);
  ui.DrainPosted();
  console.AppendText(block);
  console.AppendText("tail");
  ui.DrainPosted();
  const std::string& text = console.Text("text");
  EXPECT_EQ(text.size(), ConsoleWindow::kMaxChars);
  EXPECT_EQ(text.substr(text.size() - 4), "tail");
}

TEST(ConsoleWindowText, TextPostedForAWindowThatIsGoneIsDropped) {
  GTestUi ui;
  {
    ConsoleWindow console(ui);
    console.Open();
    console.AppendText("late\n");
  }
  EXPECT_EQ(ui.DrainPosted(), 1u);  // runs, finds no window, touches nothing
}

}  // namespace

namespace {

TEST(GuiThreadRule, OnlyTheThreadThatMadeTheUiCountsAsGuiThread) {
  auto onWorker = [] {
    // Starts as true, so a false result can only come from the thread, which is joined before the
    // value is read.
    bool current = true;
    std::thread t([&] { current = ui::GuiThread::IsCurrent(); });
    t.join();
    return current;
  };
  {
    ui::GTestUi ui;
    EXPECT_TRUE(ui::GuiThread::IsCurrent());
    EXPECT_TRUE(ui.IsGuiThread());
    EXPECT_FALSE(onWorker());
  }
  EXPECT_TRUE(onWorker());  // no Ui: no GUI thread to hold to
}

}  // namespace

namespace {

// A worker that changes a control or a form directly, or builds a form (its
// controls take their initial items), breaks the rule: the check stops the
// program with a message naming the call, in every build.
TEST(GuiThreadRuleDeathTest, ChangesFromAWorkerStopTheProgram) {
  // In this style the child process starts the test program afresh rather than only forking, which
  // suits a statement that starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const ui::FormSpec spec{"Port", ui::lay::Col({ui::lay::Edit("name"), ui::lay::Combo("port").Items({"COM1"})})};
  struct Case {
    const char* what;
    std::function<void(ui::Form&)> change;
    // A regular expression looked for in what the stopped program wrote to its error output.
    const char* message;
  };
  const Case cases[] = {
      {"control text", [](ui::Form& f) { f.SetText("name", "x"); }, "only on the GUI thread"},
      {"form title", [](ui::Form& f) { f.SetTitle("other"); }, "SetTitle.*only on the GUI thread"},
      {"form built", [&spec](ui::Form&) { ui::Form built(spec); }, "only on the GUI thread"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The statement makes a Ui first, because without one there is no GUI thread and the check
    // would let the worker's change pass.
    EXPECT_DEATH(
        {
          ui::GTestUi ui;
          ui::Form form(spec);
          std::thread t([&] { c.change(form); });
          t.join();
        },
        c.message);
  }
}

}  // namespace

namespace {

// A run stopped and followed by a new one: the stopped run's late end
// neither marks the new run ended nor runs its own end closure.
TEST(DialogWorkerRuns, AStoppedRunsLateEndLeavesTheNextRunBusy) {
  ui::GTestUi ui;
  ui::DialogWorker worker(ui);
  int ends = 0;
  // Sleeps for up to a minute unless stopped, so this run cannot end by itself before Stop.
  ASSERT_TRUE(worker.Start([](std::stop_token stop) { jos_sleep(60000, stop); }, [&] { ++ends; }));
  worker.Stop();  // its end is posted, not yet run
  std::atomic<bool> release{false};
  // This run holds until release is set, which keeps it busy during the next drain. It also
  // watches stop, so a failed test does not leave it waiting.
  ASSERT_TRUE(worker.Start([&](std::stop_token stop) {
    while (!release.load() && !stop.stop_requested()) jos_sleep(1, stop);
  }, [&] { ++ends; }));
  // Delivers the first run's late end while the second run is still working.
  ui.DrainPosted();
  EXPECT_TRUE(worker.Busy());
  EXPECT_EQ(ends, 0);
  release.store(true);
  // Bounded at 5000 rounds of about a millisecond, so an end that never arrives fails the test
  // instead of hanging it.
  for (int spins = 0; spins < 5000 && worker.Busy(); ++spins) {
    ui.DrainPosted();
    jos_sleep(1);
  }
  EXPECT_FALSE(worker.Busy());
  // The one end counted is the second run's.
  EXPECT_EQ(ends, 1);
}

}  // namespace
