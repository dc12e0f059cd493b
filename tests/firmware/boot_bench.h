// BootBench: the simulated modem with its boot loader on a pseudo-terminal,
// reached through the real serial port, with the host-command layer (when
// wanted) and the boot-strap channel on it, as the main window builds them
// for the Load ROM and BSP dialogs. Also a scratch folder for image files and
// a loop that runs posted work until a condition holds.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "firmware/hbspcmd.h"
#include "link/hcmd.h"
#include "sim/sim_bootloader.h"
#include "support/sim_link.h"
#include "ui/testui.h"
#include "support/run_until.h"

namespace firmware_test {

class BootBench {
 public:
  explicit BootBench(sim::Generation generation, bool withHcmd = true, uint32_t baud = 115200)
      : BootBench(Loader(generation), withHcmd, baud) {}
  explicit BootBench(const sim::BootLoaderOptions& loader, bool withHcmd = true, uint32_t baud = 115200)
      : link_(sim::SimOptions{loader.generation}, baud),
        loader_(link_.modem(), loader),
        chip_(static_cast<uint8_t>(loader.generation)) {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/medrana-fw-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
    if (withHcmd) hcmd_ = std::make_unique<HCmd>(&link_.port(), &rx_ack_, &chip_);
    bsp_ = std::make_unique<HBSPCmd>(&link_.port());
  }
  ~BootBench() {
    bsp_.reset();
    hcmd_.reset();
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }

  // The boot loader of these tests: its hello waits two seconds for the
  // host's answer, long enough for a host on a busy machine (a test that
  // is about the wait sets its own).
  static sim::BootLoaderOptions Loader(sim::Generation generation) {
    sim::BootLoaderOptions options{generation};
    options.helloWindowMs = 2000;
    return options;
  }

  bool Ok() const { return link_.Ok() && !dir_.empty(); }
  const std::string& Error() const { return link_.Error(); }
  sim::SimBootLoader& loader() { return loader_; }
  sim::SimModem& modem() { return link_.modem(); }
  HBSPCmd& bsp() { return *bsp_; }
  HCmd* hcmd() { return hcmd_.get(); }
  jcomport_c& port() { return link_.port(); }
  // The far side of the port: Close() pulls the adapter.
  sim::SimPty& pty() { return link_.pty(); }

  // Brings the modem into its boot loader (the hello answered), as a user
  // does with the reset button while hellos are answered.
  bool EnterLoader() {
    const bool answering = bsp_->AnswersHello();
    bsp_->SetAnswerHello(true);
    loader_.PressReset();
    const bool in = loader_.WaitForMode(sim::BootMode::Loader, 20000);
    bsp_->SetAnswerHello(answering);
    return in;
  }

  // A file of `size` bytes whose content depends on `seed`.
  std::string WriteImage(const std::string& name, uint32_t size, uint32_t seed = 7) {
    std::vector<uint8_t> bytes = Image(size, seed);
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
  }
  static std::vector<uint8_t> Image(uint32_t size, uint32_t seed = 7) {
    std::vector<uint8_t> bytes(size);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : bytes) {
      x = x * 1103515245u + 12345u;
      b = static_cast<uint8_t>(x >> 16);
    }
    return bytes;
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  static std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

 private:
  SimLink link_;
  sim::SimBootLoader loader_;  // after the link's modem, before the objects on the port
  uint32_t rx_ack_ = 0;
  uint8_t chip_;
  std::string dir_;
  std::unique_ptr<HCmd> hcmd_;
  std::unique_ptr<HBSPCmd> bsp_;
};

// Runs posted work until `done` holds or `ms` pass; true when it held.
inline bool PumpUntil(ui::TestUi& ui, const std::function<bool()>& done, int ms = 20000) {
  return medrana_test::RunUntil(ui, done, ms);
}

}  // namespace firmware_test
