// WorkKeeper and KeptWorker: a window's write that closing may not cut.
//
// Closing a window stops its worker: a command waiting for the modem ends
// at the stop, so the close never waits. A few writes must not end half-way
// (a write-once value and its commit, an encryption key): the work marks
// that part with an Uncut scope. A close that finds the work inside such a
// part does not stop it: it hands the worker to the WorkKeeper of the window
// that opened it (the main window), and the part runs to its end after its
// window has gone; what follows it in the work sees the stop as usual.
//
//   KeptWorker worker_{ui};           // in the window, last member
//   worker_.SetKeeper(keeper);        // the opener's keeper
//   worker_.Start([tie = worker_.Tie()](std::stop_token) {
//     ui::Uncut uncut(tie);
//     if (!uncut.Entered()) return;   // closed before anything went out
//     ... the writes and their commit ...
//     tie.Tell([...] { ... }, "...");  // the window's status while it is open,
//                                     // else a line in the opener's status log
//   }, ended);                        // runs only while the window is open
//
// The work and the closures it posts must not reach the window but through
// its Tie: the window may be gone while the work still runs.
//
// After the close the work's stop token, and the stop its modem commands
// see, are requested as soon as no uncut part runs: at the close itself, or
// for a kept work at the end of its uncut part.
//
// The keeper keeps the workers handed to it until their work has returned
// (Running lets the ended ones go) and joins the rest in its destructor or
// Join: the owner calls Join at shut-down, while the link objects still
// exist. Joining stops a kept work, its uncut parts included: the program
// ends, and a modem that does not answer must not hold it. A line the work
// tells (Tell, Report) once its window has closed reaches the opener's
// status log, at shut-down too: Join hands on the lines whose post had not
// run yet.
//
// Threads: KeptWorker and WorkKeeper are the GUI thread's; a Tie is any
// thread's, its Post, Tell and Report may be called from the work. Without
// a keeper a close that meets an uncut part waits for it (tests of a window
// alone; every opener in the program passes one).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "platform/threadstop.h"
#include "ui/dialogworker.h"
#include "ui/form.h"
#include "ui/ui.h"

namespace ui {

class WorkKeeper;

namespace detail {
// What a window and its work share: whether the window is still open,
// whether the work is in an uncut part, and the lines told but not yet
// shown or logged. Kept by the tie, and by the keeper with the worker.
struct TieState {
  mutable std::mutex lock;
  bool open = true;
  int uncut = 0;  // uncut parts running
  WorkKeeper* keeper = nullptr;
  std::stop_source shutDown;  // the keeper's Join: ends the uncut parts too
  std::stop_source cut;       // closed and no uncut part runs: the rest of the work stops
  uint64_t tells = 0;
  std::map<uint64_t, std::string> untold;  // Tell's lines whose post has not run
  bool Open() const {
    std::lock_guard guard(lock);
    return open;
  }
  std::vector<std::string> TakeUntold() {
    std::lock_guard guard(lock);
    std::vector<std::string> lines;
    for (auto& [id, line] : untold) lines.push_back(std::move(line));
    untold.clear();
    return lines;
  }
};
}  // namespace detail

class WorkKeeper {
 public:
  // `log`: a line for the owner's status log (any thread).
  explicit WorkKeeper(std::function<void(const std::string&)> log = {}) : log_(std::move(log)) {}
  ~WorkKeeper() { Join(); }
  WorkKeeper(const WorkKeeper&) = delete;
  WorkKeeper& operator=(const WorkKeeper&) = delete;

  // GUI thread: keeps `worker`, whose window has closed, until its work
  // ends; `state` is its tie's (none: a work without a tie, that reports
  // through Report alone).
  void Keep(std::unique_ptr<DialogWorker> worker,
            std::shared_ptr<detail::TieState> state = std::make_shared<detail::TieState>()) {
    Prune();
    kept_.push_back({std::move(worker), std::move(state)});
  }
  // Any thread: a line for the owner's status log.
  void Report(const std::string& line) const {
    if (log_) log_(line);
  }
  // GUI thread: the kept works still running.
  std::size_t Running() {
    Prune();
    return kept_.size();
  }
  // GUI thread, at shut-down: stops every kept work, its uncut parts too
  // (the program ends: a modem that does not answer must not hold it), and
  // joins it; the lines it told reach the log though their posts never run.
  void Join() {
    for (Kept& k : kept_) {
      k.state->shutDown.request_stop();
      k.state->cut.request_stop();
    }
    for (Kept& k : kept_) {
      k.worker.reset();  // joined; what it posted is dropped
      Flush(*k.state);
    }
    kept_.clear();
  }

 private:
  struct Kept {
    std::unique_ptr<DialogWorker> worker;
    std::shared_ptr<detail::TieState> state;
  };
  void Prune() {
    std::erase_if(kept_, [this](Kept& k) {
      if (k.worker->Busy()) return false;
      Flush(*k.state);
      return true;
    });
  }
  void Flush(detail::TieState& state) const {
    for (const std::string& line : state.TakeUntold()) Report(line);
  }

  std::function<void(const std::string&)> log_;
  std::vector<Kept> kept_;
};

// The handle a window's work uses instead of the window.
class WorkTie {
 public:
  // Any thread: `fn` runs on the GUI thread while the window is open.
  void Post(std::function<void()> fn) const {
    worker_->Post([state = state_, fn = std::move(fn)] {
      if (state->Open()) fn();
    });
  }
  // Any thread: a line for the opener's status log (nothing without a keeper).
  void Report(const std::string& line) const {
    if (state_->keeper != nullptr) state_->keeper->Report(line);
  }
  // Any thread: the end of a write told where the user sees it: `fn` runs
  // on the GUI thread while the window is open; once it has closed, `line`
  // goes to the opener's status log instead, also when the close or the
  // keeper's Join drops the post.
  void Tell(std::function<void()> fn, std::string line) const {
    uint64_t id;
    {
      std::lock_guard guard(state_->lock);
      id = ++state_->tells;
      state_->untold.emplace(id, std::move(line));
    }
    worker_->Post([state = state_, id, fn = std::move(fn)] {
      std::string told;
      bool open;
      {
        std::lock_guard guard(state->lock);
        const auto it = state->untold.find(id);
        if (it == state->untold.end()) return;  // logged at the close or the Join
        told = std::move(it->second);
        state->untold.erase(it);
        open = state->open;
      }
      if (open) {
        fn();
      } else if (state->keeper != nullptr) {
        state->keeper->Report(told);
      }
    });
  }
  // Any thread: false once the window has closed.
  bool Open() const { return state_->Open(); }

 private:
  friend class KeptWorker;
  friend class Uncut;
  using State = detail::TieState;
  WorkTie(std::shared_ptr<State> state, DialogWorker* worker) : state_(std::move(state)), worker_(worker) {}
  std::shared_ptr<State> state_;
  DialogWorker* worker_;  // lives as long as the work: in the window, then in the keeper
};

// Worker: a part of the work that a close does not cut. Its modem commands
// do not see the worker's stop, only the keeper's at shut-down. Not entered
// (nothing of it may start) once the window has closed. The last uncut part
// to end after the close stops the rest of the work.
class Uncut {
 public:
  explicit Uncut(const WorkTie& tie) : state_(tie.state_), unstoppable_(state_->shutDown.get_token()) {
    std::lock_guard guard(state_->lock);
    entered_ = state_->open;
    if (entered_) ++state_->uncut;
  }
  ~Uncut() {
    if (!entered_) return;
    bool closed;
    {
      std::lock_guard guard(state_->lock);
      closed = --state_->uncut == 0 && !state_->open;
    }
    if (closed) state_->cut.request_stop();
  }
  Uncut(const Uncut&) = delete;
  Uncut& operator=(const Uncut&) = delete;
  bool Entered() const { return entered_; }

 private:
  std::shared_ptr<WorkTie::State> state_;
  bool entered_ = false;
  ThreadStopScope unstoppable_;
};

// A window's worker (the one ui::DialogWorker) whose work may hold uncut
// parts. Declare it last in the window: closed before the fields go.
class KeptWorker {
 public:
  explicit KeptWorker(Ui& ui) : ui_(ui), worker_(std::make_unique<DialogWorker>(ui)) {}
  ~KeptWorker() { Close(); }
  KeptWorker(const KeptWorker&) = delete;
  KeptWorker& operator=(const KeptWorker&) = delete;

  // GUI thread, before the first Start.
  void SetKeeper(WorkKeeper* keeper) {
    std::lock_guard guard(state_->lock);
    state_->keeper = keeper;
  }
  // GUI thread: true while a work of the open window runs.
  bool Busy() const { return worker_->Busy(); }
  // The handle the work and its posts use instead of the window.
  WorkTie Tie() const { return WorkTie(state_, worker_.get()); }

  // GUI thread: as DialogWorker::Start; `ended` runs only while the window
  // is open. False (nothing starts) while earlier work runs: no job waits
  // in the queue of a worker that a close may hand to the keeper.
  bool Start(std::function<void(std::stop_token)> work, std::function<void()> ended = {}) {
    if (Busy()) return false;
    return worker_->Start(
        [state = state_, work = std::move(work)](std::stop_token) {
          // The worker's stop (installed for the thread) or the close's cut.
          const CallStop stop(state->cut.get_token());
          const ThreadStopScope scope(stop.Token());
          if (work) work(stop.Token());
        },
        [state = state_, ended = std::move(ended)] {
          if (state->Open() && ended) ended();
        });
  }

  // GUI thread: as DialogWorker::RunCommand; the closure the command
  // returns and the controls' return happen only while the window is open.
  bool RunCommand(Form& form, std::vector<std::string> controls, DialogWorker::Command command) {
    if (Busy()) return false;
    for (const std::string& name : controls) form.Enable(name, false);
    return Start([tie = Tie(), command = std::move(command)](std::stop_token stop) {
      if (auto then = command(stop)) tie.Post(std::move(then));
    }, [&form, controls = std::move(controls)] {
      for (const std::string& name : controls) form.Enable(name, true);
    });
  }

  // GUI thread: the window closes. A work inside an uncut part goes to the
  // keeper and ends there; any other is stopped and joined (its commands end
  // at the stop). Nothing the work posts runs afterwards (its Tell lines go
  // to the opener's status log); a window shown again starts afresh.
  void Close() {
    bool keep;
    WorkKeeper* keeper;
    {
      std::lock_guard guard(state_->lock);
      state_->open = false;
      keeper = state_->keeper;
      keep = state_->uncut > 0 && keeper != nullptr;
    }
    if (keep) {
      keeper->Keep(std::exchange(worker_, std::make_unique<DialogWorker>(ui_)), state_);
    } else {
      worker_->Stop();
      // The lines the work told just before: their posts may never run.
      if (keeper != nullptr) {
        for (const std::string& line : state_->TakeUntold()) keeper->Report(line);
      }
    }
    state_ = std::make_shared<detail::TieState>();
    state_->keeper = keeper;
  }

 private:
  Ui& ui_;
  std::shared_ptr<detail::TieState> state_ = std::make_shared<detail::TieState>();
  std::unique_ptr<DialogWorker> worker_;
};

// WriteSteps: what a write that a close stopped between two commands had
// sent, for the opener's status log. The steps are named in order; each is
// not sent, sent (its command went out, its answer may not have come) or
// done. Any thread.
//
//   "Send/Save to NVM stopped by closing the window; sent: flag words;
//    cut short (may have reached the modem): serial number; not sent:
//    commit 2, commit 0xFF"
class WriteSteps {
 public:
  explicit WriteSteps(std::vector<std::string> names) : names_(std::move(names)), states_(names_.size(), kNotSent) {}

  // Worker: the step's command goes out / was answered.
  void Sending(std::size_t step) { Mark(step, kSent); }
  void Done(std::size_t step) { Mark(step, kDone); }

  bool AnySent() const {
    std::lock_guard guard(lock_);
    return std::any_of(states_.begin(), states_.end(), [](int s) { return s != kNotSent; });
  }
  bool AllDone() const {
    std::lock_guard guard(lock_);
    return std::all_of(states_.begin(), states_.end(), [](int s) { return s == kDone; });
  }

  // The line for the status log; `what` names the write.
  std::string Text(const std::string& what) const {
    std::lock_guard guard(lock_);
    if (std::all_of(states_.begin(), states_.end(), [](int s) { return s == kDone; })) {
      return what + ": every step was sent before the window closed";
    }
    std::string text = what + " stopped by closing the window";
    const char* heads[] = {"; not sent: ", "; cut short (may have reached the modem): ", "; sent: "};
    for (int state : {kDone, kSent, kNotSent}) {
      std::string list;
      for (std::size_t i = 0; i < names_.size(); ++i) {
        if (states_[i] == state) list += (list.empty() ? "" : ", ") + names_[i];
      }
      if (!list.empty()) text += heads[state] + list;
    }
    return text;
  }

 private:
  enum : int { kNotSent = 0, kSent = 1, kDone = 2 };
  void Mark(std::size_t step, int state) {
    std::lock_guard guard(lock_);
    if (step < states_.size()) states_[step] = state;
  }

  mutable std::mutex lock_;
  const std::vector<std::string> names_;
  std::vector<int> states_;
};

}  // namespace ui
