#include "app/simulated.h"

#include <stdlib.h>

#include <filesystem>

#include "app/hostcfg.h"
#include "platform/portmap.h"
#include "platform/settings.h"
#include "sim/simmodem.h"
#include "sim/simpty.h"

struct SimulatedModem::Parts {
  explicit Parts(const std::string& dir)
      : store(dir + "/ports.ini"), map(store), pty(modem, dir + "/modem") {}
  SettingsStore store;
  PortMap map;
  sim::SimModem modem;
  sim::SimPty pty;
};

SimulatedModem::SimulatedModem() = default;

SimulatedModem::~SimulatedModem() {
  parts_.reset();
  if (!dir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
}

bool SimulatedModem::Start(std::string& error) {
  std::string pattern = std::filesystem::temp_directory_path().string() + "/medrana-sim-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    error = "cannot create a temporary folder";
    return false;
  }
  dir_ = pattern;
  parts_ = std::make_unique<Parts>(dir_);
  if (!parts_->pty.Open(error)) return false;
  if (!parts_->map.Assign(kComNumber, parts_->pty.LinkPath())) {
    error = "cannot map COM" + std::to_string(kComNumber) + " to the simulated modem";
    return false;
  }
  host_cfg_ = dir_ + "/Host.cfg";
  std::error_code copied;
  if (!std::filesystem::copy_file("Host.cfg", host_cfg_, copied)) {
    HostCfg(host_cfg_).SaveUserLevel(1, kComNumber, HostCfg::kDefaultBaud);
  }
  return true;
}

const PortMap& SimulatedModem::Ports() const { return parts_->map; }
