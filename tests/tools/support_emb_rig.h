// The embedded-applications sheet against the simulated modem on a
// pseudo-terminal: the command layer on the real serial code, the modem's
// embedded applications, a headless Ui that fails the test on anything
// unexpected, and pauses that are recorded instead of slept.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/hcmd.h"
#include "sim/sim_catalogue.h"
#include "sim/sim_embedded.h"
#include "support/sim_link.h"
#include "tools/embpage.h"
#include "ui/testui_gtest.h"
#include "support/run_until.h"

namespace embtest {

inline constexpr uint8_t kSubBandCommand = 0x10;  // type 0 op 16
inline constexpr uint8_t kDataBaseCommand = 0x11;  // type 0 op 17

class EmbRig {
 public:
  // Mirot: its table 6 is long enough to carry table 18 (words 161..182).
  // At 921600 bit/s the command layer divides the time-outs so marked by 6.
  explicit EmbRig(uint32_t baud = 115200) : link_(sim::SimOptions{sim::Generation::Mirot}, baud) {
    if (!link_.Ok()) return;
    apps = sim::AttachEmbeddedApps(link_.modem());
    hcmd = std::make_unique<HCmd>(&link_.port(), &send_rx_ack_, &generation_);
  }
  ~EmbRig() { hcmd.reset(); }
  EmbRig(const EmbRig&) = delete;
  EmbRig& operator=(const EmbRig&) = delete;

  bool Ok() const { return link_.Ok(); }
  const std::string& Error() const { return link_.Error(); }
  sim::SimModem& modem() { return link_.modem(); }

  emb::EmbContext Context() {
    emb::EmbContext c;
    c.link = hcmd.get();
    c.paramsWritten = &paramsWritten;
    c.pause = [this](uint32_t ms, std::stop_token stop) {
      std::lock_guard guard(pause_mutex_);
      pauses_.push_back(ms);
      return !stop.stop_requested();
    };
    return c;
  }
  std::vector<uint32_t> Pauses() {
    std::lock_guard guard(pause_mutex_);
    return pauses_;
  }

  // Runs posted work until `done` holds, then once more.
  bool RunUntil(const std::function<bool()>& done) { return medrana_test::RunUntilSettled(ui, done, 30000); }

  // The payloads of the host's frames with this command byte, in order.
  std::vector<std::vector<uint8_t>> Sent(uint8_t command) {
    std::vector<std::vector<uint8_t>> out;
    for (const sim::LoggedFrame& f : modem().Log()) {
      if (f.direction != sim::Direction::HostToModem || f.bytes.size() < 6 || f.bytes[4] != command) {
        continue;
      }
      out.emplace_back(f.bytes.begin() + 5, f.bytes.end() - 1);
    }
    return out;
  }

  // A table-18 word as the host reaches it (table 6, 160 + index).
  uint16_t AppWord(uint16_t index) {
    return modem().WithState([index](sim::SimState& s) {
      return static_cast<uint16_t>(s.tables.Get(6, static_cast<uint16_t>(160 + index)));
    });
  }
  void SetAppWord(uint16_t index, uint16_t value) {
    modem().WithState([index, value](sim::SimState& s) {
      return s.tables.Set(6, static_cast<uint16_t>(160 + index), value);
    });
  }

  ui::GTestUi ui;
  std::shared_ptr<sim::EmbeddedState> apps;
  std::unique_ptr<HCmd> hcmd;
  uint32_t paramsWritten = 0;

 private:
  uint32_t send_rx_ack_ = 0;
  uint8_t generation_ = 1;
  SimLink link_;
  std::mutex pause_mutex_;
  std::vector<uint32_t> pauses_;
};

// A scratch file path, removed with the object.
class ScratchFile {
 public:
  explicit ScratchFile(const std::string& stem)
      : path_((std::filesystem::temp_directory_path() /
               (stem + "_" + std::to_string(::getpid()) + "_" + std::to_string(Counter()++)))
                  .string()) {}
  ~ScratchFile() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  static int& Counter() {
    static int n = 0;
    return n;
  }
  std::string path_;
};

}  // namespace embtest
