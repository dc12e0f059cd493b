// Records what HCmd hands to its callback slots, for tests. Every call adds
// one line of text; tests wait (bounded) for a count of lines and compare.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "link/hcmd.h"

class HookRecorder {
 public:
  void Add(std::string line) {
    {
      std::lock_guard guard(mutex_);
      lines_.push_back(std::move(line));
    }
    changed_.notify_all();
  }
  // Waits up to `ms` until at least `count` lines exist; returns all lines.
  std::vector<std::string> WaitFor(std::size_t count, uint32_t ms = 2000) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return lines_.size() >= count; });
    return lines_;
  }
  std::vector<std::string> Lines() {
    std::lock_guard guard(mutex_);
    return lines_;
  }

  // Installs every hook of `hcmd` with this recorder as the context.
  void InstallAll(HCmd& hcmd) {
    hcmd.SetResetIndicationHook(this, &Reset);
    hcmd.SetTxResultHook(this, &TxResult);
    hcmd.SetTxStatusHook(this, &TxStatus);
    hcmd.SetNetLayerHook(this, &NetLayer);
    hcmd.SetT2Op12Hook(this, &Frame<'a'>);
    hcmd.SetT2Op21Hook(this, &Frame<'b'>);
    hcmd.SetT2Op18Hook(this, &Frame<'c'>);
    hcmd.SetT0Op18Hook(this, &Frame<'d'>);
    hcmd.SetT0Op16Hook(this, &Frame<'e'>, 0);
  }

  static void Reset(void* ctx, uint8_t status, uint8_t kind) {
    static_cast<HookRecorder*>(ctx)->Add(Format("reset status=%u kind=%u", status, kind));
  }
  static void TxResult(void* ctx, uint32_t zero, uint32_t accepted, uint32_t flag, uint8_t value2,
                       uint16_t handle, uint8_t value4) {
    static_cast<HookRecorder*>(ctx)->Add(
        Format("txresult %u %u %u v2=%u handle=%u v4=%u", zero, accepted, flag, value2, handle,
               value4));
  }
  static void TxStatus(void* ctx, uint16_t handle) {
    static_cast<HookRecorder*>(ctx)->Add(Format("txstatus handle=%u", handle));
  }
  static void NetLayer(void* ctx, const uint8_t* frame, uint16_t count, uint32_t zero) {
    static_cast<HookRecorder*>(ctx)->Add(
        Format("netlayer cmd=%02X count=%u zero=%u", frame[4], count, zero));
  }
  // Hook slots are told apart by the letter: a T2Op12, b T2Op21, c T2Op18,
  // d T0Op18, e T0Op16.
  template <char Slot>
  static void Frame(void* ctx, const uint8_t* frame, uint16_t count) {
    static_cast<HookRecorder*>(ctx)->Add(
        Format("hook %c cmd=%02X count=%u", Slot, frame[4], count));
  }

 private:
  template <typename... Args>
  static std::string Format(const char* format, Args... args) {
    char text[160];
    std::snprintf(text, sizeof text, format, args...);
    return text;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};
