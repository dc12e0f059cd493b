// DialogWorker: the one worker thread of a dialog, and the road of its
// results to the GUI thread.
//
// The GUI thread starts work with Start; the work runs with a stop token
// and reports through Post (closures run on the GUI thread, and never once
// the worker object is gone). When the work returns, `ended` runs on the GUI
// thread. Stop (GUI thread) requests a stop and joins: the work must pass
// the token to every wait and must never wait for the GUI thread. Modem
// commands the work makes see the token too (platform/threadstop.h): a
// command waiting for a silent modem ends at once.
//
// One job at a time: work asked for while earlier work runs waits its turn
// in a queue (first asked, first run) and is never refused. A job's turn
// comes on the GUI thread right after the end of the one before has run, so
// what that end changed is seen by the next job's `starts`. Stop drops the
// jobs still waiting and the end of the stopped run: nothing of them runs.
//
// Every worker counts in the DialogJobs of its Ui while it is busy (a job
// runs or waits, until its end has run), so that work outside the dialogs
// can wait its turn behind all of them. A standing loop (Serve: a window's
// sender that waits for jobs of its own) does not count while it waits; it
// counts each job it runs itself (DialogJobs::Running).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "platform/threadstop.h"
#include "ui/dialogjobs.h"
#include "ui/form.h"
#include "ui/guiposter.h"
#include "ui/ui.h"

namespace ui {

class DialogWorker {
 public:
  explicit DialogWorker(Ui& ui) : poster_(ui), jobs_(DialogJobs::Of(ui)) {}
  ~DialogWorker() { Stop(); }
  DialogWorker(const DialogWorker&) = delete;
  DialogWorker& operator=(const DialogWorker&) = delete;

  // A job runs or waits its turn.
  bool Busy() const { return running_.load(); }

  // One job of the queue.
  struct Job {
    std::string owner;  // who asked (a page's title), for "Waiting for <owner>"
    // GUI thread, when the job's turn comes, before its work; false drops
    // the job (neither its work nor its end runs) and the next one starts.
    std::function<bool()> starts;
    std::function<void(std::stop_token)> work;
    std::function<void()> ended;  // GUI thread, once the work has returned
    bool standing = false;        // a standing loop (Serve)
  };

  // GUI thread. The work starts now, or waits until the jobs asked for
  // before it have ended. Always true.
  bool Start(std::function<void(std::stop_token)> work, std::function<void()> ended = {}) {
    return Queue(Job{{}, {}, std::move(work), std::move(ended)});
  }
  // GUI thread: as Start, for a standing loop that runs as long as its
  // window and waits for jobs of its own: the worker does not count in
  // DialogJobs while the loop runs, and the loop counts each of its jobs
  // with a DialogJobs::Running.
  bool Serve(std::function<void(std::stop_token)> loop) {
    Job job;
    job.work = std::move(loop);
    job.standing = true;
    return Queue(std::move(job));
  }
  // GUI thread: as Start, with the job's owner and its turn.
  bool Queue(Job job) {
    waiting_.push_back(std::move(job));
    SetBusy(true);
    if (!in_flight_) StartNext();
    return true;
  }
  // GUI thread: the owner of the job that runs ("" when none runs or it
  // named none), and the count of jobs waiting behind it.
  const std::string& RunningOwner() const { return owner_; }
  std::size_t Waiting() const { return waiting_.size(); }

  // GUI thread: the road of a window's modem command. The named controls of
  // `form` become unavailable, `command` runs on the worker, the closure it
  // returns (may be empty) runs on the GUI thread, and the controls come
  // back. Asked for while earlier work runs, it waits its turn (the
  // controls unavailable meanwhile). Always true.
  using Command = std::function<std::function<void()>(std::stop_token)>;
  bool RunCommand(Form& form, std::vector<std::string> controls, Command command) {
    for (const std::string& name : controls) form.Enable(name, false);
    return Start([this, command = std::move(command)](std::stop_token stop) {
      if (auto then = command(stop)) Post(std::move(then));
    }, [&form, controls = std::move(controls)] {
      for (const std::string& name : controls) form.Enable(name, true);
    });
  }

  // GUI thread: drops the waiting jobs, asks the work to stop and waits
  // until it has returned. Neither the stopped run's end nor the dropped
  // jobs run later.
  void Stop() {
    waiting_.clear();
    ++runs_;  // the stopped run's end, posted or not, is dropped
    owner_.clear();
    in_flight_ = false;
    if (thread_.joinable()) {
      thread_.request_stop();
      thread_.join();
    }
    SetBusy(false);
  }

  // Any thread: runs `fn` on the GUI thread unless this object is gone.
  void Post(std::function<void()> fn) { poster_.Post(std::move(fn)); }
  // As Post; only the newest pending closure under `key` runs.
  void PostCoalesced(const std::string& key, std::function<void()> fn) {
    poster_.PostCoalesced(key, std::move(fn));
  }

 private:
  // GUI thread: the first waiting job whose `starts` lets it run, if any.
  void StartNext() {
    while (!waiting_.empty()) {
      Job job = std::move(waiting_.front());
      waiting_.pop_front();
      in_flight_ = true;  // a job asked for by `starts` waits
      owner_ = job.owner;
      standing_ = job.standing;
      Recount();
      if (job.starts && !job.starts()) continue;
      if (thread_.joinable()) thread_.join();  // it has returned
      const uint64_t run = ++runs_;
      thread_ = std::jthread([this, run, work = std::move(job.work), ended = std::move(job.ended)](std::stop_token stop) {
        {
          const ThreadStopScope scope(stop);  // modem commands of the work end at Stop
          if (work) work(stop);
        }
        // Busy until the GUI thread has taken the end: what the work posted
        // runs before, and the next job waits for it. The end of a stopped
        // run is dropped.
        Post([this, run, ended] {
          if (run != runs_) return;
          in_flight_ = false;
          owner_.clear();
          SetBusy(!waiting_.empty());
          if (ended) ended();
          if (!in_flight_) StartNext();  // `ended` may have started one itself
        });
      });
      return;
    }
    in_flight_ = false;
    owner_.clear();
    SetBusy(false);
  }

  // GUI thread: Busy, and the count of the Ui's busy workers.
  void SetBusy(bool busy) {
    running_.store(busy);
    Recount();
  }
  void Recount() {
    const bool count = running_.load() && !(in_flight_ && standing_);
    if (count == counted_) return;
    counted_ = count;
    if (count) {
      jobs_.Enter();
    } else {
      jobs_.Leave();
    }
  }

  GuiPoster poster_;
  DialogJobs& jobs_;
  bool counted_ = false;  // GUI thread: counted busy in jobs_
  std::atomic<bool> running_{false};  // a job runs or waits
  uint64_t runs_ = 0;  // GUI thread: runs started and stops
  std::deque<Job> waiting_;  // GUI thread
  std::string owner_;        // GUI thread: of the running job
  bool in_flight_ = false;   // GUI thread: a job's turn has come and it has not ended
  bool standing_ = false;    // GUI thread: that job is a standing loop
  std::jthread thread_;
};

}  // namespace ui
