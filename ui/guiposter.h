// GuiPoster: hands control updates from any thread to the GUI thread without
// waiting, and drops the ones still queued once their window is gone. Every
// window whose workers or link hooks update its controls holds one.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "ui/ui.h"

class GuiPoster {
 public:
  explicit GuiPoster(ui::Ui& ui) : ui_(ui), alive_(std::make_shared<std::atomic<bool>>(true)) {}
  // GUI thread: closures still queued will not run.
  ~GuiPoster() { alive_->store(false); }
  GuiPoster(const GuiPoster&) = delete;
  GuiPoster& operator=(const GuiPoster&) = delete;

  // Any thread. Runs `fn` on the GUI thread unless the poster is gone.
  void Post(std::function<void()> fn) {
    ui_.Post([alive = alive_, fn = std::move(fn)] {
      if (alive->load()) fn();
    });
  }
  // As Post; only the newest pending closure under `key` runs.
  void PostCoalesced(const std::string& key, std::function<void()> fn) {
    ui_.PostCoalesced(key, [alive = alive_, fn = std::move(fn)] {
      if (alive->load()) fn();
    });
  }
  ui::Ui& Ui() { return ui_; }

 private:
  ui::Ui& ui_;
  std::shared_ptr<std::atomic<bool>> alive_;
};
