/*
 * Carries text from other threads into a form on the GUI thread. The state both sides touch sits
 * in Shared behind its mutex; posted closures hold it only weakly, so one that runs after the
 * window's end finds nothing to do.
 */
#include "ui/console_window.h"

#include <cstdio>

namespace ui {

namespace {
FormSpec ConsoleSpec() {
  return {"Debug Console", lay::Col({lay::MultiEdit("text").ReadOnly().Width(100)})};
}
}  // namespace

ConsoleWindow::ConsoleWindow(Ui& ui) : Form(ConsoleSpec()), ui_(ui), shared_(std::make_shared<Shared>()) {
  // The object's address keeps the coalescing keys of live windows apart.
  char key[48];
  std::snprintf(key, sizeof key, "console:%p", static_cast<void*>(this));
  key_ = key;
  shared_->window = this;
}

ConsoleWindow::~ConsoleWindow() {
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->window = nullptr;
    shared_->open = false;
  }
  if (created_) ui_.DestroyModeless(*this);
}

void ConsoleWindow::Open() {
  // The underlying window is made at the first opening and reused afterwards, as Close only hides
  // it.
  if (!created_) {
    ui_.CreateModeless(*this);
    created_ = true;
  }
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->open = true;
  }
  Show();
}

void ConsoleWindow::Close() {
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->open = false;
    shared_->pending.clear();
  }
  Hide();
}

void ConsoleWindow::AppendText(const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    if (!shared_->open) return;
    shared_->pending += text;
    // Bounds the backlog while the GUI thread is busy; the oldest characters go first.
    if (shared_->pending.size() > kMaxChars) {
      shared_->pending.erase(0, shared_->pending.size() - kMaxChars);
    }
  }
  std::weak_ptr<Shared> weak = shared_;
  ui_.PostCoalesced(key_, [weak] {
    auto shared = weak.lock();
    if (!shared) return;
    ConsoleWindow* window;
    {
      std::lock_guard<std::mutex> lock(shared->mutex);
      window = shared->window;
    }
    if (window != nullptr) window->Flush();  // the window dies only on this thread
  });
}

void ConsoleWindow::Flush() {
  std::string add;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    // Swapping keeps the lock short: the slow text update below runs without holding up appending
    // threads.
    add.swap(shared_->pending);
  }
  if (add.empty()) return;
  std::string text = Text("text") + add;
  if (text.size() > kMaxChars) text.erase(0, text.size() - kMaxChars);
  SetText("text", text);
}

}  // namespace ui
