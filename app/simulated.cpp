#include "app/simulated.h"

#include <stdlib.h>

#include <filesystem>

#include "app/hostcfg.h"
#include "platform/portmap.h"
#include "platform/settings.h"
#include "sim/sim_datafiles.h"
#include "sim/sim_workbench.h"
#include "sim/simpty.h"

struct SimulatedModem::Parts {
  Parts(const std::string& dir, const sim::WorkbenchOptions& options)
      : store(dir + "/ports.ini"),
        map(store),
        workbench(options),
        pty(workbench.Modem(), dir + "/modem"),
        data(dir + "/data") {}
  SettingsStore store;
  PortMap map;
  sim::SimWorkbench workbench;
  sim::SimPty pty;
  sim::SimDataFiles data;  // the files its windows load, found as data files
};

SimulatedModem::SimulatedModem() = default;

SimulatedModem::~SimulatedModem() {
  parts_.reset();
  if (!dir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
}

bool SimulatedModem::Start(const Options& options, std::string& error, const std::string& hostCfgFolder) {
  const auto generation = sim::GenerationFromName(options.generation);
  if (!generation) {
    error = "no chip generation '" + options.generation + "' (kavel, mirot or novar)";
    return false;
  }
  std::string pattern = std::filesystem::temp_directory_path().string() + "/medrana-sim-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    error = "cannot create a temporary folder";
    return false;
  }
  dir_ = pattern;
  sim::WorkbenchOptions workbench;
  workbench.generation = *generation;
  parts_ = std::make_unique<Parts>(dir_, workbench);
  if (!parts_->data.Ok()) {
    error = parts_->data.Error();
    return false;
  }
  if (!parts_->pty.Open(error)) return false;
  if (!parts_->map.Assign(kComNumber, parts_->pty.LinkPath())) {
    error = "cannot map COM" + std::to_string(kComNumber) + " to the simulated modem";
    return false;
  }
  host_cfg_ = hostCfgFolder + "/" + kHostCfgName;
  const HostCfg cfg(host_cfg_);
  std::error_code ignored;
  const bool kept = std::filesystem::exists(host_cfg_, ignored);
  // The level the command line names, else the last simulated run's (1 the
  // first time); only the level changes: the port and rate the file keeps
  // stay, but for a rate this generation's modem cannot run at (a Kavel
  // modem's UART word holds no 921600), which becomes 115200.
  int keptLevel = 0;
  if (kept) cfg.LoadUserLevel(keptLevel);
  const int level = options.level != 0 ? options.level : keptLevel != 0 ? keptLevel : 1;
  uint8_t port = kComNumber;
  uint32_t baud = HostCfg::kDefaultBaud;
  if (kept) cfg.LoadPortSettings(port, baud);
  const bool rateRuns = sim::RunsAt(*generation, baud);
  if (level == keptLevel && rateRuns) return true;
  if (!rateRuns) baud = kEveryGenerationBaud;
  std::string written;
  if (!cfg.SaveUserLevel(level, port, baud, &written)) {
    error = "cannot write " + written;
    return false;
  }
  return true;
}

const PortMap& SimulatedModem::Ports() const { return parts_->map; }
