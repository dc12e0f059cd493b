// FakePort: an in-memory byte port for tests that need no device and no
// threads. Received bytes are injected by the test (or by a peer such as the
// simulated modem) and delivered to the installed consumer on the injecting
// thread; written bytes are captured. Writes can be made to fail or to
// stall, and the port can be unplugged.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/byteport.h"

namespace sim {

class SimModem;

class FakePort : public BytePort {
 public:
  explicit FakePort(uint32_t baud = 115200, std::string name = "COM1");
  ~FakePort() override;

  bool Write(uint16_t count, const uint8_t* data) override;
  // Counts the call; plugs the port back in unless SetReopenFails is on.
  bool Reopen() override;
  bool PushCallback(void* ctx, ByteCallback fn) override { return PushConsumer(ctx, fn); }
  bool PopCallback() override { return PopConsumer(); }
  bool GetPortName(std::string& name) const override;
  uint32_t GetBaud() const override { return baud_; }

  // Delivers bytes to the installed consumer, one call per byte; whole
  // injections from several threads never interleave.
  void Inject(std::span<const uint8_t> bytes);
  // Called with every successful write, after it was captured (a responder).
  void SetPeer(std::function<void(std::span<const uint8_t>)> peer);

  // The next `count` writes fail.
  void FailWrites(uint32_t count);
  // While stalled, writes block until Release (or the port is destroyed).
  void StallWrites();
  void Release();
  // Writes fail and Reopen fails until Plug (or Reopen without SetReopenFails).
  void Unplug();
  // Unplugs the port and tells its lost-port listeners, as a pulled adapter does.
  void Lose(const std::string& device);
  void Plug();
  void SetReopenFails(bool fails);

  // Every successful write, in order.
  std::vector<std::vector<uint8_t>> Writes() const;
  uint32_t FailedWrites() const;
  uint32_t Reopens() const;
  // Waits up to `ms` for a writer to block in a stalled write.
  bool WaitForStalledWriter(uint32_t ms);

 private:
  const uint32_t baud_;
  const std::string name_;
  mutable std::mutex mutex_;
  std::mutex inject_mutex_;
  std::condition_variable changed_;
  std::vector<std::vector<uint8_t>> writes_;
  std::function<void(std::span<const uint8_t>)> peer_;
  uint32_t fail_next_ = 0;
  uint32_t failed_ = 0;
  uint32_t reopens_ = 0;
  bool stalled_ = false;
  int stalled_writers_ = 0;
  bool unplugged_ = false;
  bool reopen_fails_ = false;
  bool closing_ = false;
};

// Connects a simulated modem to a fake port: what the host writes reaches
// the modem, the modem's replies are injected. The port-closing fault
// unplugs the port and plugs it back after the fault's delay.
void ConnectModem(SimModem& modem, FakePort& port);

}  // namespace sim
