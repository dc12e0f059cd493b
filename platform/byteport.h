// The byte stream to the modem, as the layers above see it.
//
// A port writes bytes and hands every received byte to one installed
// consumer. Consumers can be pushed and popped so that the host-command
// layer, the boot-strap channel and the ROM burner take the stream in turn.
// The real port (jcomport_c: serial or SPI) and the test ports implement this
// one interface; engines take a BytePort and never open one themselves.
// Owners that must hear when the device goes away, or comes back, join the
// port's lists of lost-port and found-port listeners and leave them again,
// each with its own entry.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

// Called for every received byte, on the port's reader thread, under the
// port's callback lock: keep it short and never push or pop from inside it.
using ByteCallback = void (*)(void* ctx, uint8_t byte);
// Called once when the device behind an open port went away and could not be
// opened again (the port then counts as closed): `port` is the logical name
// ("COM3"), `device` the device path. Runs on the port's reader thread or on
// the thread whose re-open failed, possibly under the port's own locks: keep
// it short (hand the news on), and never close or open the port from it.
using PortLostHook = void (*)(void* ctx, const std::string& port, const std::string& device);
// Called once when a port that was lost opened again by itself (a write or
// a Reopen found the device back): the port counts as open again. Runs on
// the thread whose write or Reopen opened it, under the port's own locks:
// keep it short (hand the news on), and never close or open the port from
// it. `port` and `device` as for PortLostHook.
using PortFoundHook = PortLostHook;

class BytePort {
 public:
  virtual ~BytePort() = default;

  // Writes `count` bytes. False when no port is open or the write failed.
  virtual bool Write(uint16_t count, const uint8_t* data) = 0;
  // Closes and opens again with the saved port, baud rate and parity.
  virtual bool Reopen() = 0;
  // Installs (fn, ctx); the installed consumer becomes the saved one. False
  // (and nothing changes) when fn is null.
  virtual bool PushCallback(void* ctx, ByteCallback fn) = 0;
  // Installs the saved consumer again (true), or the do-nothing consumer when
  // none is saved (false).
  virtual bool PopCallback() = 0;
  // The logical name: "COM%u" or "SPI1" to "SPI3"; false when there is none.
  virtual bool GetPortName(std::string& name) const = 0;
  virtual uint32_t GetBaud() const = 0;
  // True while the port is open: false after Close, a failed open, or the
  // loss of its device.
  virtual bool IsOpen() const { return true; }
  // Returns true once every byte that reached the port before the call has
  // been handed to the consumer (the reader thread may lag behind the
  // device), false when `ms` ran out, `stop` was requested or the port
  // closed first. Bytes that arrive meanwhile are not waited for. A port that
  // delivers as bytes arrive, or cannot tell what is pending, returns true at
  // once. Never call it from a consumer.
  virtual bool CatchUpReceived(uint32_t /*ms*/, std::stop_token /*stop*/) { return true; }

  // Lost-port listeners. Every owner that wants to hear of the loss adds its
  // own (ctx, fn) and removes that same entry before it goes, so owners may
  // come and go in any order. A loss tells each listener once, in the order
  // they were added. One added while a loss is being told hears only the
  // next: an owner that joins asks IsOpen afterwards, which is false by then.
  // False, and nothing added, when fn is null or (ctx, fn) is listening
  // already.
  bool AddLostListener(void* ctx, PortLostHook fn);
  // Once this returns, (ctx, fn) is not running and is never called again.
  // It waits for that listener's own call only, and not at all when called
  // from inside it; no lock is held while a listener runs, so listeners may
  // be added and removed while a loss is told on another thread.
  void RemoveLostListener(void* ctx, PortLostHook fn);
  // Found-port listeners, kept and told as the lost-port ones are.
  bool AddFoundListener(void* ctx, PortFoundHook fn);
  void RemoveFoundListener(void* ctx, PortFoundHook fn);

  // Runs `fn` while holding the callback lock, so that it never interleaves
  // with a byte delivery (the frame watchdog resets its state this way).
  template <typename Fn>
  void WithCallbackLock(Fn&& fn) {
    std::lock_guard guard(callback_mutex_);
    fn();
  }

 protected:
  // Delivers one received byte to the installed consumer.
  void Deliver(uint8_t byte) {
    std::lock_guard guard(callback_mutex_);
    installed_.fn(installed_.ctx, byte);
  }
  bool PushConsumer(void* ctx, ByteCallback fn) {
    if (fn == nullptr) return false;
    std::lock_guard guard(callback_mutex_);
    saved_ = installed_;
    installed_ = {ctx, fn};
    return true;
  }
  bool PopConsumer() {
    std::lock_guard guard(callback_mutex_);
    if (saved_.fn != nullptr) {
      installed_ = saved_;
      saved_ = {};
      return true;
    }
    installed_ = {this, &IgnoreByte};
    return false;
  }
  // Tells every lost-port listener that the device went away. Called once
  // the port counts as closed.
  void ReportLost(const std::string& port, const std::string& device);
  // Tells every found-port listener that a lost port is open again. Called
  // once the port counts as open.
  void ReportFound(const std::string& port, const std::string& device);

 private:
  struct Consumer {
    void* ctx = nullptr;
    ByteCallback fn = nullptr;
  };
  static void IgnoreByte(void*, uint8_t) {}

  std::mutex callback_mutex_;
  Consumer installed_{this, &IgnoreByte};
  Consumer saved_{};
  // The two lists in one: `found` tells them apart.
  struct LostListener {
    void* ctx = nullptr;
    PortLostHook fn = nullptr;
    uint64_t id = 0;  // tells a listener added again from the one removed
    bool found = false;
  };
  bool AddListener(void* ctx, PortLostHook fn, bool found);
  void RemoveListener(void* ctx, PortLostHook fn, bool found);
  void Report(const std::string& port, const std::string& device, bool found);
  // A listener running now, and the thread it runs on.
  struct LostCall {
    uint64_t id = 0;
    std::thread::id thread;
  };

  std::mutex lost_mutex_;
  std::condition_variable lost_call_ended_;
  std::vector<LostListener> lost_listeners_;  // in the order they were added
  std::vector<LostCall> lost_calls_;
  uint64_t next_lost_id_ = 0;
};
