// The simulated modem for `medrana --simulated`: a modem on a pseudo-
// terminal, a port-number table of its own that maps COM9 to it, and a
// Host.cfg of its own in the same temporary folder, so that a simulated
// session never rewrites the working directory's file. That Host.cfg starts
// as a copy of the working directory's one, or at level 1 ("User - DLL")
// when there is none. Everything goes away with the object.
#pragma once

#include <memory>
#include <string>

class PortMap;

class SimulatedModem {
 public:
  static constexpr uint8_t kComNumber = 9;

  SimulatedModem();
  ~SimulatedModem();
  SimulatedModem(const SimulatedModem&) = delete;
  SimulatedModem& operator=(const SimulatedModem&) = delete;

  bool Start(std::string& error);
  const PortMap& Ports() const;
  const std::string& HostCfgPath() const { return host_cfg_; }

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
  std::string dir_;
  std::string host_cfg_;
};
