// DlgTxBnryFile: "Binary File Transmission", a hidden window of the main
// window. No menu, key or button shows it, so no file transmission is ever
// started; the main window still attaches the engine, gives it the start and
// end notifications and calls OnBreak from its "Break" command.
//
// Threads: OnTxResult runs on the engine's result thread; it only reads the
// stop request and notes the result count (atomics).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "ui/form.h"

class HTx;

class DlgTxBnryFile : public ui::Form {
 public:
  DlgTxBnryFile();
  ~DlgTxBnryFile() override;

  // Registers OnTxResult as the engine's file-transmission hook; the hook is
  // removed again by DetachEngine or the destructor.
  void AttachEngine(HTx& engine);
  void DetachEngine();
  void SetStartCallback(std::function<void()> fn) { on_start_ = std::move(fn); }
  void SetEndCallback(std::function<void()> fn) { on_end_ = std::move(fn); }

  // "Break": asks a running transmission to stop.
  void OnBreak() { stop_requested_.store(true); }
  bool Running() const { return running_.load(); }
  bool StopRequested() const { return stop_requested_.load(); }
  // Result count of the last engine call (the engine's "results" counter).
  uint32_t LastResultCount() const { return result_count_.load(); }

 private:
  static void OnTxResult(void* ctx, const uint32_t* counters);

  HTx* engine_ = nullptr;
  std::function<void()> on_start_;
  std::function<void()> on_end_;
  std::atomic<bool> running_{false};
  std::atomic<bool> stop_requested_{true};  // nothing runs: the stop stands
  std::atomic<uint32_t> result_count_{0};
};
