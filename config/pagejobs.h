// Page jobs: the modem jobs of the pages of one sheet, one at a time.
//
// The pages of the "System Configuration" sheet share one link and words of
// the modem's tables. Their reads, sends, band changes and register
// accesses go through one queue and one worker (SheetJobs): a job a page
// asks for while another page's job runs waits for it and never runs beside
// it. A page has at most one job waiting or running (PageJobs); while it
// waits, the page's status says "Waiting for <title of the running page>"
// and the page's buttons are gray until its own job has ended. A page that
// stands alone (no sheet) runs its jobs on a worker of its own.
//
// The sheet counts its writes (SheetWrites), so that a page knows whether
// its image is still what the modem holds (ReadStamp, parampage.h), and
// tells its pages when a write ended: the shown page that the write
// outdated reads itself again.
//
// Lifetime: the sheet's SheetJobs outlives the PageJobs of its pages and is
// stopped before they go; a PageJobs removes its own listener. GUI thread
// only, but for Busy.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "ui/dialogworker.h"
#include "ui/form.h"
#include "ui/ui.h"

namespace cfg {

// The writes of one sheet, as its pages' read stamps see them.
struct SheetWrites {
  uint32_t count = 0;    // a write counts once when it starts and once when it ends
  uint32_t running = 0;  // writes started and not yet ended
};

class SheetJobs {
 public:
  explicit SheetJobs(ui::Ui& ui) : worker_(ui) {}
  SheetJobs(const SheetJobs&) = delete;
  SheetJobs& operator=(const SheetJobs&) = delete;

  ui::DialogWorker& Worker() { return worker_; }
  SheetWrites& Writes() { return writes_; }
  // Drops the waiting jobs and stops the running one (the sheet closes).
  void Stop() { worker_.Stop(); }

  // A page hears of the ends of the other pages' writes until it leaves.
  void Listen(const void* page, std::function<void()> writeEnded);
  void Leave(const void* page);
  // A write of `writer` ended: every other listening page hears of it.
  void WriteEnded(const void* writer);

 private:
  ui::DialogWorker worker_;
  SheetWrites writes_;
  std::vector<std::pair<const void*, std::function<void()>>> listeners_;
};

class PageJobs {
 public:
  struct Job {
    // When the job's turn comes; false: the job does not run (the page
    // has said why) and `dropped` runs instead of the work and its end.
    std::function<bool()> starts;
    std::function<void(std::stop_token)> work;  // on the worker
    std::function<void()> ended;                // once the work returned
    std::function<void()> dropped;
  };

  // `status` shows a text on the page's status line; `buttons` makes the
  // page's job buttons available or not (not while a job of the page waits
  // or runs; the page turns them on again when its job has ended).
  PageJobs(ui::Ui& ui, ui::Form& page, SheetJobs* sheet, std::function<void(const std::string&)> status,
           std::function<void(bool)> buttons);
  ~PageJobs();
  PageJobs(const PageJobs&) = delete;
  PageJobs& operator=(const PageJobs&) = delete;

  // A job of the page waits or runs (any thread).
  bool Busy() const { return busy_.load(); }
  // False (nothing asked) while a job of the page waits or runs.
  bool Ask(Job job);
  // The page's own worker: drops its job and stops it. The sheet's worker
  // is the sheet's to stop.
  void Stop();

  SheetJobs* Sheet() const { return sheet_; }
  SheetWrites* Writes() const { return sheet_ != nullptr ? &sheet_->Writes() : nullptr; }
  // Hears of the ends of the other pages' writes (a page alone hears none).
  void OnOtherWriteEnded(std::function<void()> fn);
  // A write of this page ended: the other pages hear of it.
  void WriteEnded();

 private:
  ui::DialogWorker& Worker() { return sheet_ != nullptr ? sheet_->Worker() : *own_; }

  ui::Form& page_;
  SheetJobs* sheet_;
  std::function<void(const std::string&)> status_;
  std::function<void(bool)> buttons_;
  std::atomic<bool> busy_{false};
  std::unique_ptr<ui::DialogWorker> own_;  // a page alone: last, stopped first
};

}  // namespace cfg
