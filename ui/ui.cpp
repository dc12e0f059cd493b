/*
 * Provides the file-filter helpers and the part of Ui that lets a worker thread run code on the
 * GUI thread. A worker's function is wrapped in a posted closure, and the worker waits on a shared
 * WorkerCall until the closure has finished or the call is cancelled before it began. The mutex in
 * that record decides which of the two happens.
 */
#include "ui/ui.h"

#include <memory>
#include <mutex>

#include "platform/guimark.h"
#include "platform/jos.h"
#include "ui/guithread.h"

namespace ui {

// Cuts at each bar up to the first empty part, then pairs the parts: "Text files(*.txt) |*.txt||"
// gives one entry with the pattern "*.txt".
std::vector<FilterEntry> ParseFilter(const std::string& filter) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start < filter.size()) {
    const std::size_t bar = filter.find('|', start);
    const std::string part = filter.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    if (part.empty()) break;  // "||" ends the filter
    parts.push_back(part);
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  std::vector<FilterEntry> entries;
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) entries.push_back({parts[i], parts[i + 1]});
  return entries;
}

std::string FilterLabel(const FilterEntry& entry) {
  std::string patterns = entry.pattern;
  for (char& c : patterns) {
    if (c == ';') c = ' ';
  }
  const std::string shown = "(" + patterns + ")";
  const std::size_t first = entry.text.find_first_not_of(' ');
  const std::string text =
      first == std::string::npos ? std::string() : entry.text.substr(first, entry.text.find_last_not_of(' ') - first + 1);
  // Compared without blanks and separators: "Text files(*.txt)" ends with "(*.txt)".
  const auto squeeze = [](const std::string& s) {
    std::string out;
    for (char c : s) {
      if (c != ' ' && c != ';') out += c;
    }
    return out;
  };
  const std::string have = squeeze(text), want = squeeze(shown);
  if (have.size() >= want.size() && have.compare(have.size() - want.size(), want.size(), want) == 0) return text;
  return text.empty() ? shown : text + " " + shown;
}

std::string WithDefaultExt(const std::string& path, const std::string& defaultExt) {
  if (defaultExt.empty() || defaultExt.find('*') != std::string::npos) return path;
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  // Only a dot after the last slash counts as an extension: "/a.b/payload" with ".txt" becomes
  // "/a.b/payload.txt".
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) return path;
  return defaultExt[0] == '.' ? path + defaultExt : path + "." + defaultExt;
}

Ui::Ui() : gui_thread_(std::this_thread::get_id()) {
  GuiThread::Claim();
  guimark::SetCommandPolicy(guimark::CommandPolicy::Report);
}

Ui::~Ui() { GuiThread::Release(gui_thread_); }

DialogJobs& DialogJobs::Of(const Ui& ui) { return ui.Jobs(); }

namespace {
// Shared between a waiting worker and the closure it posted; the closure may
// outlive the worker's call when the worker gave up.
struct WorkerCall {
  std::mutex mutex;
  bool started = false;
  bool cancelled = false;
  bool done = false;
  int result = 0;
  jos_signal_c finished;
};
}  // namespace

std::optional<int> Ui::CallFromWorker(std::function<int()> fn, std::stop_token stop) {
  auto call = std::make_shared<WorkerCall>();
  Post([call, fn = std::move(fn)] {
    {
      // Checking cancelled and setting started under one lock means the worker cannot give up
      // between the two.
      std::lock_guard<std::mutex> lock(call->mutex);
      if (call->cancelled) return;
      call->started = true;
    }
    const int result = fn();
    {
      std::lock_guard<std::mutex> lock(call->mutex);
      call->result = result;
      call->done = true;
    }
    call->finished.Set();
  });
  for (;;) {
    // The wait can end through the signal or through a stop request, so the state is read again
    // under the lock.
    call->finished.Wait(kJosForever, stop);
    std::lock_guard<std::mutex> lock(call->mutex);
    if (call->done) return call->result;
    if (stop.stop_requested() && !call->started) {
      // The closure is still queued; it finds this flag when it runs and returns without touching
      // fn.
      call->cancelled = true;
      return std::nullopt;
    }
    // Dropping the token keeps the next wait from ending at once on the stop already requested.
    if (stop.stop_requested()) stop = {};  // fn is running: wait for its end
  }
}

std::optional<int> Ui::RunOnGui(const std::function<int()>& fn, std::stop_token stop) {
  // Waiting here would block the very thread that has to run the closure.
  if (IsGuiThread()) return fn();
  return CallFromWorker(fn, std::move(stop));
}

std::optional<int> Ui::RunModalFromWorker(Form& form, std::stop_token stop) {
  // Capturing the form by reference works because the call returns only after RunModal has ended
  // or can no longer start.
  return CallFromWorker([this, &form] { return RunModal(form); }, std::move(stop));
}

}  // namespace ui
