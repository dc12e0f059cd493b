// A 10,000-row, 13-column report list through the Qt renderer next to the
// same work on a plain Qt tree widget in the same run (offscreen platform,
// window shown, so painting counts).
//
// Fill: rows added one by one (first cell, then the other twelve), the event
// loop turning every 100 rows as a busy GUI would. Updates: a worker thread
// asks for 1,000 row updates a second (all 13 cells of one row each) for
// `--seconds`; the renderer side posts them with Ui::Post, the plain side
// with a queued call; the GUI thread waits for events between them. Figures:
// fill time, GUI-thread CPU time per second of updates, and the longest wait
// of an update in the queue (bounded posted work: it stays far below the
// run's length and every update runs).
#include <QApplication>
#include <QTreeWidget>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ui/form.h"
#include "ui/qt/qtui.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRows = 10000;
constexpr int kColumns = 13;
constexpr int kRate = 1000;  // row updates per second

double ThreadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string Cell(int row, int column, int round) {
  char text[32];
  std::snprintf(text, sizeof text, "%d.%d.%d", row, column, round);
  return text;
}

struct Figures {
  double fill_ms = 0;
  double update_cpu_ms_per_s = 0;
  double max_wait_ms = 0;
  int updates_run = 0;
};

// Calls `post(row, round)` 1,000 times a second for `seconds` from a worker
// while the GUI thread runs its event loop; measures the GUI thread's CPU time
// and the longest queue wait (`waits` is filled by the posted work itself).
// The GUI thread sleeps until an event comes, as a program's event loop does,
// so its CPU time is the work of the updates and their painting, not a loop
// that polls for them.
template <class PostFn>
void RunUpdates(int seconds, PostFn post, const std::atomic<int>& ran, Figures& f) {
  const int total = seconds * kRate;
  const double cpu_before = ThreadCpuMs();
  const auto start = Clock::now();
  std::thread worker([&] {
    for (int i = 0; i < total; ++i) {
      std::this_thread::sleep_until(start + std::chrono::microseconds(i * 1000000LL / kRate));
      post((i * 7919) % kRows, i);
    }
  });
  // The last update runs after the last post: the loop ends with it.
  while (ran.load() < total) QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  worker.join();
  f.update_cpu_ms_per_s = (ThreadCpuMs() - cpu_before) / seconds;
  f.updates_run = ran.load();
}

Figures Renderer(int seconds) {
  using namespace ui::lay;
  std::vector<ui::Column> columns;
  for (int c = 0; c < kColumns; ++c) columns.push_back({"Column " + std::to_string(c), 70});
  ui::Form form({"Receive", Col({Report("rx").Columns(columns).Grow(1)})});
  ui::qt::QtUi ui;
  ui.CreateModeless(form);
  form.Show();
  ui.WindowOf(form)->resize(1200, 700);
  auto& rx = form.Get<ui::ListView>("rx");
  Figures f;
  const auto start = Clock::now();
  for (int r = 0; r < kRows; ++r) {
    rx.InsertItem(-1, Cell(r, 0, 0));
    for (int c = 1; c < kColumns; ++c) rx.SetItemText(r, c, Cell(r, c, 0));
    if (r % 100 == 99) QApplication::processEvents();
  }
  QApplication::processEvents();
  f.fill_ms = MsSince(start);

  std::atomic<int> ran{0};
  double max_wait = 0;
  RunUpdates(
      seconds,
      [&](int row, int round) {
        const auto posted = Clock::now();
        ui.Post([&, row, round, posted] {
          max_wait = std::max(max_wait, MsSince(posted));
          for (int c = 0; c < kColumns; ++c) rx.SetItemText(row, c, Cell(row, c, round));
          ++ran;
        });
      },
      ran, f);
  f.max_wait_ms = max_wait;
  ui.DestroyModeless(form);
  return f;
}

Figures Plain(int seconds) {
  QTreeWidget view;
  view.setRootIsDecorated(false);
  view.setUniformRowHeights(true);
  view.setColumnCount(kColumns);
  QStringList titles;
  for (int c = 0; c < kColumns; ++c) titles << QString("Column %1").arg(c);
  view.setHeaderLabels(titles);
  view.resize(1200, 700);
  view.show();
  Figures f;
  const auto start = Clock::now();
  for (int r = 0; r < kRows; ++r) {
    auto* item = new QTreeWidgetItem;
    item->setText(0, QString::fromStdString(Cell(r, 0, 0)));
    view.addTopLevelItem(item);
    for (int c = 1; c < kColumns; ++c) item->setText(c, QString::fromStdString(Cell(r, c, 0)));
    if (r % 100 == 99) QApplication::processEvents();
  }
  QApplication::processEvents();
  f.fill_ms = MsSince(start);

  QObject receiver;
  std::atomic<int> ran{0};
  double max_wait = 0;
  RunUpdates(
      seconds,
      [&](int row, int round) {
        const auto posted = Clock::now();
        QMetaObject::invokeMethod(
            &receiver,
            [&, row, round, posted] {
              max_wait = std::max(max_wait, MsSince(posted));
              QTreeWidgetItem* item = view.topLevelItem(row);
              for (int c = 0; c < kColumns; ++c) item->setText(c, QString::fromStdString(Cell(row, c, round)));
              ++ran;
            },
            Qt::QueuedConnection);
      },
      ran, f);
  f.max_wait_ms = max_wait;
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 3;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::max(1, std::atoi(argv[i + 1]));
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  const Figures plain = Plain(seconds);
  const Figures renderer = Renderer(seconds);
  std::printf("report list %d rows x %d columns, updates %d rows/s for %d s\n", kRows, kColumns, kRate, seconds);
  std::printf("fill renderer: %.0f ms plain: %.0f ms ratio: %.2f\n", renderer.fill_ms, plain.fill_ms,
              renderer.fill_ms / plain.fill_ms);
  std::printf("update renderer: %.1f cpu-ms/s plain: %.1f cpu-ms/s ratio: %.2f\n", renderer.update_cpu_ms_per_s,
              plain.update_cpu_ms_per_s, renderer.update_cpu_ms_per_s / plain.update_cpu_ms_per_s);
  std::printf("longest queue wait renderer: %.1f ms plain: %.1f ms; updates run renderer: %d plain: %d of %d\n",
              renderer.max_wait_ms, plain.max_wait_ms, renderer.updates_run, plain.updates_run, seconds * kRate);
  return renderer.updates_run == seconds * kRate && plain.updates_run == seconds * kRate ? 0 : 1;
}
