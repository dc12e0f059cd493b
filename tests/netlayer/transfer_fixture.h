// The console's parameter transfer against the simulated modem on a pty:
// a sink that records what the transfer reports, and the requests read back
// from the modem's frame log.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "link/hcmd.h"
#include "netlayer/zvltransfer.h"
#include "sim/sim_netlayer.h"
#include "support/sim_link.h"

namespace netlayer_test {

class RecordingSink final : public ZvlTransferSink {
 public:
  void OnStatusLine(const std::string& text) override { Note([&] { lines.push_back(text); }); }
  void RefreshTitle() override { Note([&] { ++titles; }); }
  void OnReadDone(bool complete) override {
    Note([&] { reads.push_back(complete); });
    if (onReadDone) onReadDone();
  }
  void OnWriteDone(bool ok) override { Note([&] { writes.push_back(ok); }); }
  void OnSnTableDone(bool complete) override { Note([&] { snTables.push_back(complete); }); }
  void OnNndDone() override { Note([&] { ++nnds; }); }

  // Waits until `done` holds (checked under the sink's lock).
  template <typename Pred>
  bool WaitFor(Pred done, int ms = 10000) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(ms), done);
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> lines;
  std::vector<bool> reads, writes, snTables;
  std::function<void()> onReadDone;  // called after each read's end is noted, unlocked
  int titles = 0, nnds = 0;

 private:
  template <typename Fn>
  void Note(Fn fn) {
    {
      std::lock_guard guard(mutex);
      fn();
    }
    changed.notify_all();
  }
};

// A parameter request as the modem logged it.
struct ParamRequest {
  uint8_t op;  // 1 write, 2 read
  uint8_t table;
  uint16_t index;
  uint16_t count;  // words (reads: the count asked; writes: the words sent)
  bool operator==(const ParamRequest&) const = default;
};

inline void PrintTo(const ParamRequest& r, std::ostream* os) {
  *os << (r.op == 1 ? "write " : "read ") << int(r.table) << ":" << r.index << "x" << r.count;
}

inline std::vector<ParamRequest> ParamRequests(sim::SimModem& modem) {
  std::vector<ParamRequest> out;
  for (const sim::LoggedFrame& f : modem.Log()) {
    const auto& b = f.bytes;
    if (f.direction != sim::Direction::HostToModem || b.size() < 9 || b[0] != 0xCA) continue;
    const uint8_t command = b[4];
    if (command != 0x41 && command != 0x42) continue;
    const uint16_t index = static_cast<uint16_t>(b[6] | (b[7] << 8));
    const std::size_t payload = b.size() - 6;  // start, length, flags, command, sum
    const uint16_t count = command == 0x42 ? static_cast<uint16_t>(b[8] | (b[9] << 8))
                                           : static_cast<uint16_t>((payload - 3) / 2);
    out.push_back({static_cast<uint8_t>(command & 31), b[5], index, count});
  }
  return out;
}

class TransferFixture {
 public:
  // `baud`: at 921600 a read's try waits 7000 / 6 ms.
  explicit TransferFixture(uint16_t table6Length, uint32_t baud = 115200)
      : link_(sim::SimOptions{sim::Generation::Mirot, 0, 6, table6Length}, baud),
        hcmd_(&link_.port(), &send_rx_ack_, &chip_),
        layer_(sim::AttachNetLayer(link_.modem())),
        transfer_(hcmd_, sink_) {}

  bool Ok() const { return link_.Ok(); }
  sim::SimModem& modem() { return link_.modem(); }
  sim::SimNetLayer& layer() { return *layer_; }
  HCmd& hcmd() { return hcmd_; }
  RecordingSink& sink() { return sink_; }
  ZvlParamTransfer& transfer() { return transfer_; }

 private:
  SimLink link_;
  uint32_t send_rx_ack_ = 0;
  uint8_t chip_ = 1;
  HCmd hcmd_;
  std::shared_ptr<sim::SimNetLayer> layer_;
  RecordingSink sink_;
  ZvlParamTransfer transfer_;  // stopped before the command layer goes
};

}  // namespace netlayer_test
