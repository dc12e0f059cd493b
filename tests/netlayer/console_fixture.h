// The network-layer console on the headless GUI backend, initialised against
// the simulated modem on a pty: the link objects it takes, and a wait that
// runs posted GUI work until a condition holds.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "link/hcfg.h"
#include "link/hcmd.h"
#include "link/remotehcmd.h"
#include "netlayer/dlgzvlmain.h"
#include "sim/sim_netlayer.h"
#include "support/sim_link.h"
#include "ui/testui_gtest.h"
#include "support/run_until.h"

namespace netlayer_test {

class ConsoleFixture {
 public:
  // `baud`: the port's rate (921600, the workbench's usual one, divides the
  // parameter reads' time-outs by 6).
  explicit ConsoleFixture(int userLevel = 3, uint16_t table6Length = 188, uint32_t baud = 115200)
      : link_(sim::SimOptions{sim::Generation::Mirot, 0, 6, table6Length}, baud),
        hcmd_(&link_.port(), &send_rx_ack_, &chip_),
        cfg_(&hcmd_, &chip_, &dll_, &rvd_),
        remote_(&hcmd_, &cfg_, nullptr, nullptr),
        layer_(sim::AttachNetLayer(link_.modem())),
        user_level_(userLevel),
        console_(ui_) {
    ui_.CreateModeless(console_);
  }
  ~ConsoleFixture() {
    console_.Stop();
    ui_.DestroyModeless(console_);
  }

  bool Ok() const { return link_.Ok(); }
  HCmd& hcmd() { return hcmd_; }
  // The user's Disconnect: the port closes, the link objects stay.
  void Disconnect() { link_.port().Close(); }
  bool PortOpen() { return link_.port().IsOpen(); }
  // As the program's start-up does: on a thread of its own, the GUI thread
  // running what Init posts.
  void Init() {
    ui_.RunOnWorker([this](std::stop_token) {
      console_.Init(nullptr, nullptr, &cfg_, &hcmd_, &user_level_, &remote_);
    });
  }

  // Runs posted GUI work until `done` holds; false after `ms`.
  bool RunUntil(const std::function<bool()>& done, int ms = 10000) { return medrana_test::RunUntil(ui_, done, ms); }
  // Frames the host sent, from the start byte, without the sum.
  std::vector<std::vector<uint8_t>> HostFrames(uint8_t command) {
    std::vector<std::vector<uint8_t>> out;
    for (const sim::LoggedFrame& f : link_.modem().Log()) {
      if (f.direction == sim::Direction::HostToModem && f.bytes.size() > 5 && f.bytes[4] == command) {
        out.emplace_back(f.bytes.begin(), f.bytes.end() - 1);
      }
    }
    return out;
  }
  void SetWord(uint8_t table, uint16_t index, uint16_t value) {
    link_.modem().WithState([&](sim::SimState& s) { return s.tables.Set(table, index, value); });
  }
  // Shows the console and waits for the fill of its first read.
  bool ShowAndFill() {
    link_.modem().ClearLog();
    console_.Show();
    return RunUntil([&] { return console_.StationStatusShown().text != ""; });
  }

  ui::GTestUi& ui() { return ui_; }
  sim::SimModem& modem() { return link_.modem(); }
  sim::SimNetLayer& layer() { return *layer_; }
  RemoteHCmd& remote() { return remote_; }
  DlgZVLMain& console() { return console_; }
  std::string Text(const char* name) { return console_.Text(name); }
  bool Visible(const char* name) { return console_.Ctl(name).Visible(); }
  bool Enabled(const char* name) { return console_.Ctl(name).Enabled(); }

 private:
  ui::GTestUi ui_;
  SimLink link_;
  uint32_t send_rx_ack_ = 0;
  uint8_t chip_ = 1, dll_ = 2;
  uint32_t rvd_ = 0;
  HCmd hcmd_;
  HCfg cfg_;
  RemoteHCmd remote_;
  std::shared_ptr<sim::SimNetLayer> layer_;
  int user_level_;
  DlgZVLMain console_;  // stopped before the link objects go
};

}  // namespace netlayer_test
