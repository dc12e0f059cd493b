// A serial port on the kernel's tty driver: opened exclusively, raw 8-bit
// line, and a reader thread that hands every received byte to a sink and
// re-opens the port after an unplug. When the device stays away for
// kLostAfterMs the reader gives up: it tells the lost callback once and
// ends; the link is then closed for good (writes fail) until its owner
// opens a new one.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <string>

#include "platform/byteport.h"
#include "platform/jos.h"

struct SerialLineSettings {
  std::string name;    // logical name for messages, "COM3"
  std::string device;  // device path, "/dev/ttyUSB0"
  uint32_t baud = 0;   // bits per second, any rate the driver accepts
  bool odd_parity = false;
};

// The message for a failed open of `settings.device` with the error number
// `err`: names the port and device and says what to do.
std::string SerialOpenError(const SerialLineSettings& settings, int err);

// Sets any rate, also ones outside the classic table (307200, 921600), on an
// open tty. 0 or the error number of the driver's refusal. Lives apart from
// the code that uses <termios.h>: the kernel's own termios definitions clash
// with it.
int SetSerialBaud(int fd, uint32_t baud);
// The output rate set on the tty, 0 when it cannot be read.
uint32_t GetSerialBaud(int fd);

class SerialLink {
 public:
  static constexpr uint32_t kDefaultWriteTimeoutMs = 10000;
  static constexpr uint32_t kReopenIntervalMs = 100;
  // A device that cannot be opened again for this long is lost (ms).
  static constexpr uint32_t kLostAfterMs = 1000;

  // The device went away for good; called once, on the reader thread, with
  // the line's logical name and device path. Never while Close runs.
  using LostCallback = void (*)(void* ctx, const std::string& name, const std::string& device);

  // `sink` gets each received byte, one call per byte, on the reader thread;
  // `lost` (may be null) the loss of the device, with the same context.
  SerialLink(SerialLineSettings settings, void* sink_ctx, ByteCallback sink, LostCallback lost = nullptr);
  ~SerialLink();
  SerialLink(const SerialLink&) = delete;
  SerialLink& operator=(const SerialLink&) = delete;

  // Opens and configures the device and starts the reader (time critical).
  // False with `error` set when it fails; nothing stays open then.
  bool Open(std::string& error);
  // Fails a write in progress, stops and joins the reader, closes the device.
  void Close();
  // Writes all `count` bytes within the write time-out. False when the port
  // is closed, the write failed or the time ran out. Writes do not overlap:
  // the caller serialises them.
  bool Write(const uint8_t* data, uint16_t count);
  // RTS set for 200 ms, then cleared.
  void ResetModem();
  // Waits until every byte that reached the device before the call (read by
  // the reader or still in the driver's input queue) has been handed to the
  // sink: true then, also when the device was re-opened meanwhile (its
  // pending bytes are gone). False when `ms` ran out, `stop` was requested
  // or the link closed. True at once on the reader thread.
  bool CatchUpReceived(uint32_t ms, std::stop_token stop);
  // True on the reader thread, which delivers the bytes.
  bool OnLinkThread() const { return reader_.IsCurrent(); }
  // The whole write's time limit, ms (10000 unless set).
  void SetWriteTimeout(uint32_t ms) { write_timeout_ms_ = ms; }

 private:
  int OpenDevice(std::string& error) const;
  void ReaderLoop(std::stop_token stop);
  // Closes the failed device and opens it again every kReopenIntervalMs
  // until it opens (true), the link is closing or kLostAfterMs have passed
  // (false; the latter is told to the lost callback).
  bool ReopenFromReader(std::stop_token stop);
  bool WaitForWake(int timeout_ms) const;

  const SerialLineSettings settings_;
  void* const sink_ctx_;
  const ByteCallback sink_;
  const LostCallback lost_;
  std::atomic<uint32_t> write_timeout_ms_{kDefaultWriteTimeoutMs};

  // Held while the device handle is used by a writer or replaced by the
  // reader, so that a handle is never closed under a write.
  std::mutex fd_mutex_;
  int fd_ = -1;
  // Bytes read from the device and bytes handed to the sink so far, and the
  // re-opens of the device; under rx_mutex_, which the reader holds around
  // each read, so that the count read and the driver's queue add up.
  std::mutex rx_mutex_;
  std::condition_variable_any rx_changed_;
  uint64_t read_ = 0;
  uint64_t delivered_ = 0;
  uint64_t reopens_ = 0;
  bool closing_ = false;
  // Readable once Close has begun: wakes the reader and any writer.
  int wake_fd_ = -1;
  jos_thread_c reader_;
};
