/*
 * Passes each page's job to one queue, the sheet's or the page's own, and keeps a busy flag per
 * page that admits a second job only after the first has ended or been dropped. The flag rises in
 * Ask and falls in the queued callbacks before the page's own ended or dropped runs, so either may
 * ask for the next job. Ends of writes travel through the sheet's listener list to the other
 * pages.
 */
#include "config/pagejobs.h"

#include <algorithm>

namespace cfg {

void SheetJobs::Listen(const void* page, std::function<void()> writeEnded) {
  listeners_.emplace_back(page, std::move(writeEnded));
}

void SheetJobs::Leave(const void* page) {
  std::erase_if(listeners_, [page](const auto& l) { return l.first == page; });
}

void SheetJobs::WriteEnded(const void* writer) {
  // A listener may ask for a job (which only queues it): the list stays.
  const auto listeners = listeners_;
  for (const auto& [page, fn] : listeners) {
    if (page != writer) fn();
  }
}

PageJobs::PageJobs(ui::Ui& ui, ui::Form& page, SheetJobs* sheet, std::function<void(const std::string&)> status,
                   std::function<void(bool)> buttons)
    : page_(page), sheet_(sheet), status_(std::move(status)), buttons_(std::move(buttons)) {
  if (sheet_ == nullptr) own_ = std::make_unique<ui::DialogWorker>(ui);
}

PageJobs::~PageJobs() {
  // Listen registered this same address; left in the list, the callback would outlive its page.
  if (sheet_ != nullptr) sheet_->Leave(this);
  Stop();
}

bool PageJobs::Ask(Job job) {
  if (busy_.load()) return false;
  busy_.store(true);
  buttons_(false);
  ui::DialogWorker& worker = Worker();
  // Tested before Queue adds this job, which could otherwise count itself as the one being waited
  // for.
  if (worker.Busy()) {
    const std::string& owner = worker.RunningOwner();
    status_(owner.empty() ? "Waiting ..." : "Waiting for " + owner);
  }
  worker.Queue({page_.Title(),
                [this, starts = std::move(job.starts), dropped = std::move(job.dropped)] {
                  if (!starts || starts()) return true;
                  busy_.store(false);
                  if (dropped) dropped();
                  return false;
                },
                std::move(job.work),
                [this, ended = std::move(job.ended)] {
                  busy_.store(false);
                  if (ended) ended();
                }});
  return true;
}

void PageJobs::Stop() {
  if (own_) own_->Stop();
  if (!Worker().Busy()) busy_.store(false);  // a stopped job never ends
}

void PageJobs::OnOtherWriteEnded(std::function<void()> fn) {
  if (sheet_ != nullptr) sheet_->Listen(this, std::move(fn));
}

void PageJobs::WriteEnded() {
  if (sheet_ != nullptr) sheet_->WriteEnded(this);
}

}  // namespace cfg
