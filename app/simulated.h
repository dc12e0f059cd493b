// The simulated modem for `medrana --simulated`: a modem of the chosen chip
// generation with peers on the line (sim/sim_workbench.h) on a pseudo-
// terminal, a port-number table of its own that maps COM9 to it, and the
// data files its windows load (sim/sim_datafiles.h), in a temporary folder.
// Everything in that folder goes away with the object.
//
// The simulated run keeps its own Host.cfg, kHostCfgName in the working
// folder, so that it never rewrites the one of the real modem: created at
// level 1 ("User - DLL") when missing, given the level the command line
// names (its port and rate stay), and changed by the login (User Mode) like
// any Host.cfg.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class PortMap;

class SimulatedModem {
 public:
  static constexpr uint8_t kComNumber = 9;
  static constexpr const char* kHostCfgName = "Host.simulated.cfg";
  // The rate every generation's modem runs at: the one offered where the
  // kept rate is beyond the simulated modem.
  static constexpr uint32_t kEveryGenerationBaud = 115200;

  struct Options {
    std::string generation = "mirot";  // "kavel", "mirot" or "novar"
    int level = 0;                     // 0: the level the simulated Host.cfg holds
  };

  SimulatedModem();
  ~SimulatedModem();
  SimulatedModem(const SimulatedModem&) = delete;
  SimulatedModem& operator=(const SimulatedModem&) = delete;

  // `hostCfgFolder`: where the simulated Host.cfg is kept.
  bool Start(const Options& options, std::string& error, const std::string& hostCfgFolder = ".");
  const PortMap& Ports() const;
  const std::string& HostCfgPath() const { return host_cfg_; }

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
  std::string dir_;
  std::string host_cfg_;
};
