// The byte stream to the modem, as the layers above see it.
//
// A port writes bytes and hands every received byte to one installed
// consumer. Consumers can be pushed and popped so that the host-command
// layer, the boot-strap channel and the ROM burner take the stream in turn.
// The real port (jcomport_c: serial or SPI) and the test ports implement this
// one interface; engines take a BytePort and never open one themselves.
#pragma once

#include <cstdint>
#include <mutex>
#include <stop_token>
#include <string>

// Called for every received byte, on the port's reader thread, under the
// port's callback lock: keep it short and never push or pop from inside it.
using ByteCallback = void (*)(void* ctx, uint8_t byte);
// Called once when the device behind an open port went away and could not be
// opened again (the port then counts as closed): `port` is the logical name
// ("COM3"), `device` the device path. Runs on the port's reader thread or on
// the thread whose re-open failed, under the port's lost-hook lock: keep it
// short (hand the news on), and never close, open or set the hook from it.
using PortLostHook = void (*)(void* ctx, const std::string& port, const std::string& device);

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

  // Installs (fn, ctx) as the one lost-port hook (null fn: none) and returns
  // the one it replaces, so that an owner that leaves can put it back
  // (owners come and go in last-in first-out order, as the consumers do).
  // Once it returns, the replaced hook is no longer running.
  struct LostHook {
    void* ctx = nullptr;
    PortLostHook fn = nullptr;
  };
  LostHook SetLostHook(LostHook hook) {
    std::lock_guard guard(lost_mutex_);
    const LostHook previous = lost_hook_;
    lost_hook_ = hook;
    return previous;
  }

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
  // Tells the installed lost-port hook (if any) that the device went away.
  void ReportLost(const std::string& port, const std::string& device) {
    std::lock_guard guard(lost_mutex_);
    if (lost_hook_.fn != nullptr) lost_hook_.fn(lost_hook_.ctx, port, device);
  }

 private:
  struct Consumer {
    void* ctx = nullptr;
    ByteCallback fn = nullptr;
  };
  static void IgnoreByte(void*, uint8_t) {}

  std::mutex callback_mutex_;
  Consumer installed_{this, &IgnoreByte};
  Consumer saved_{};
  std::mutex lost_mutex_;
  LostHook lost_hook_{};
};
