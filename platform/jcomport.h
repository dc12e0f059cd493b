// The one physical link to the modem: a serial port (COM1 to COM99) or an
// SPI link over a parallel port (SPI1 to SPI3, port numbers 102 to 104).
//
// Both look the same to the layers above (BytePort): Write sends bytes, and
// every received byte goes, one call per byte, to the installed consumer on
// the link's own thread. Port numbers become device paths through the
// PortMap; the names the program shows and puts into file names stay the
// logical "COM<n>" and "SPI1" to "SPI3".
//
// Port numbers (u8): 0 none; 1..99 serial; 100, 101 and 105 up: not
// openable; 102/103/104: SPI1/2/3 on the parallel ports whose classic base
// addresses are 0x378/0x278/0x3BC.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/byteport.h"
#include "platform/jos.h"
#include "platform/parport.h"
#include "platform/portmap.h"
#include "platform/serialport.h"
#include "platform/spilink.h"

class jcomport_c : public BytePort {
 public:
  // Opens the registers of the parallel port `device`; null with `error`
  // set (the cause) when it cannot.
  using RegistersFactory = std::function<std::unique_ptr<ParallelPortRegisters>(
      const std::string& device, std::string& error)>;

  // SPI links run on the kernel's parallel-port driver.
  explicit jcomport_c(const PortMap& map);
  // SPI links run on the registers that `factory` gives.
  jcomport_c(const PortMap& map, RegistersFactory factory, SpiLink::Timing spi_timing = {});
  ~jcomport_c() override;
  jcomport_c(const jcomport_c&) = delete;
  jcomport_c& operator=(const jcomport_c&) = delete;

  // Opens port `port` (see above) at `baud` bit/s, odd parity when
  // `oddParity` is non-zero, else none; 8 data bits, 1 stop bit, no flow
  // control. Refused while a port is open. On failure LastError() names the
  // port, the device and the cause, and port and baud read 0.
  bool Open(uint8_t port, uint32_t baud, uint32_t oddParity);
  // Stops the link's threads and closes the device. Not from a consumer.
  void Close();
  // Closes and opens again with the port, rate and parity of the last
  // Open asked for (whether it succeeded or not). Not from a consumer, and not
  // once the port was closed (false: it stays closed until Open). An open
  // port whose device cannot be opened again is tried again every
  // SerialLink::kReopenIntervalMs, and is lost (see below) when it stays
  // away SerialLink::kLostAfterMs: a device back sooner is the same device.
  bool Reopen() override;
  // Lost device: when the device behind the open serial port goes away and
  // stays away (SerialLink::kLostAfterMs), found by the reader or by Reopen,
  // the port counts as closed (IsOpen false, no name, no rate) and the
  // lost-port listeners hear of it once, with the name and the device path.
  // From then on the port watches for its device: every kWatchIntervalMs it
  // looks whether the device path is there again (one stat(); no thread and
  // no look while the port is open or closed by the user), and opens the port
  // once it is. A Reopen (the next command) may open it first. Either way the
  // found-port listeners hear of it once, before any byte is sent; the
  // user's Close or an Open ends the watch.
  // Serial: writes all bytes within the write time-out (10000 ms). SPI: hands
  // them to the link and waits until the modem has taken all of them. False
  // when no port is open or the write failed.
  bool Write(uint16_t count, const uint8_t* data) override;
  // Serial: see SerialLink::CatchUpReceived; a Close ends the wait (false).
  // SPI: true at once (the link delivers each byte as it clocks it in).
  bool CatchUpReceived(uint32_t ms, std::stop_token stop) override;
  bool PushCallback(void* ctx, ByteCallback fn) override { return PushConsumer(ctx, fn); }
  bool PopCallback() override { return PopConsumer(); }
  // "COM<n>" for ports 1..101, "SPI1".."SPI3" for 102..104; false otherwise
  // (also when no port is open).
  bool GetPortName(std::string& name) const override;
  uint32_t GetBaud() const override { return baud_.load(); }
  uint8_t GetPort() const { return port_.load(); }
  bool IsOpen() const override { return open_.load(); }
  std::string LastError() const;
  // Serial: RTS set for 200 ms, then cleared. SPI: reset line low for 200 ms,
  // then high.
  void ResetModem();

  // The classic parallel-port base address of SPI port `port`; 0 for others.
  static uint16_t SpiBaseAddress(uint8_t port);
  // The base address of the open SPI link; 0 when none is open.
  uint16_t GetSpiBase() const { return SpiBaseAddress(port_.load()); }
  // Receives the SPI link's debug-console lines from the next open on.
  void SetTraceHook(void* ctx, SpiTraceHook fn);
  // The serial write time-out in ms (10000 unless set).
  void SetWriteTimeout(uint32_t ms);

  // How often a lost port looks for its device (ms): its return is seen
  // within this, with nobody sending.
  static constexpr uint32_t kWatchIntervalMs = 500;

 private:
  static void Sink(void* ctx, uint8_t byte);
  // The serial reader gave up on its device (on that reader's thread).
  static void SerialLost(void* ctx, const std::string& name, const std::string& device);
  bool OpenLocked(uint8_t port, uint32_t baud, uint32_t oddParity);
  void CloseLocked();
  bool OnLinkThread() const;
  // The port counts as lost: starts the watch for its device (any thread
  // but the watch's own; no lifecycle lock needed).
  void StartWatch(const std::string& name, const std::string& device);
  // Ends the watch and joins it. Under the lifecycle lock too: the watch
  // never waits for that lock.
  void StopWatch();
  void WatchLoop(std::stop_token stop, const std::string& name, const std::string& device);
  // Under the lifecycle lock: a lost port opened again tells its owners.
  void TellFoundLocked(const std::string& name, const std::string& device);

  const PortMap& map_;
  const RegistersFactory factory_;
  const SpiLink::Timing spi_timing_;

  mutable std::mutex lifecycle_mutex_;  // Open, Close, Reopen, ResetModem
  bool closed_ = false;                 // by Close, until Open; under lifecycle_mutex_
  std::atomic<bool> lost_{false};       // its device went away; until it opens again, Open or Close
  std::mutex write_mutex_;              // one write at a time
  std::mutex catch_up_mutex_;           // keeps the serial link while a caller waits on it
  std::unique_ptr<SerialLink> serial_;
  std::unique_ptr<SpiLink> spi_;
  std::atomic<uint8_t> port_{0};
  std::atomic<uint32_t> baud_{0};
  std::atomic<bool> open_{false};
  uint32_t odd_parity_ = 0;
  uint8_t saved_port_ = 0;
  uint32_t saved_baud_ = 0;
  std::string last_error_;
  void* trace_ctx_ = nullptr;
  SpiTraceHook trace_ = nullptr;
  uint32_t write_timeout_ms_ = SerialLink::kDefaultWriteTimeoutMs;
  std::mutex watch_mutex_;  // watch_ (started and joined under it)
  jos_thread_c watch_;      // the lost port's look for its device
};
