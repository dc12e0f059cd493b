// SimLink: the simulated modem on a pseudo-terminal, reached through the
// real serial code: a temporary settings file maps COM<n> to the terminal's
// link path, and a jcomport_c opens it. Tests of every layer above the frame
// build their link objects on port().
//
//   SimLink link({sim::Generation::Novar});
//   ASSERT_TRUE(link.Ok()) << link.Error();
//   HCmd hcmd(&link.port(), &sendRxAck, &generation);
//
// SimLink(modem) puts a modem the caller owns (such as sim::SimWorkbench's)
// on the terminal instead; it must outlive the link.
//
// Destroy the link objects built on port() before the SimLink.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/jcomport.h"
#include "platform/portmap.h"
#include "platform/settings.h"
#include "sim/simmodem.h"
#include "sim/simpty.h"

class SimLink {
 public:
  static constexpr uint8_t kComNumber = 7;

  explicit SimLink(const sim::SimOptions& options = {}, uint32_t baud = 115200)
      : SimLink(std::make_unique<sim::SimModem>(options), nullptr, baud) {}
  explicit SimLink(sim::SimModem& modem, uint32_t baud = 115200) : SimLink(nullptr, &modem, baud) {}
  ~SimLink() {
    port_.Close();
    if (!dir_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(dir_, ignored);
    }
  }
  SimLink(const SimLink&) = delete;
  SimLink& operator=(const SimLink&) = delete;

  bool Ok() const { return ok_; }
  const std::string& Error() const { return error_; }
  sim::SimModem& modem() { return modem_; }
  const sim::SimModem& modem() const { return modem_; }
  sim::SimPty& pty() { return pty_; }
  jcomport_c& port() { return port_; }

 private:
  SimLink(std::unique_ptr<sim::SimModem> own, sim::SimModem* modem, uint32_t baud)
      : dir_(MakeDir()),
        store_(dir_ + "/settings.ini"),
        map_(store_),
        own_modem_(std::move(own)),
        modem_(modem != nullptr ? *modem : *own_modem_),
        pty_(modem_, dir_ + "/modem"),
        port_(map_) {
    if (dir_.empty()) {
      error_ = "cannot create a temporary folder";
      return;
    }
    if (!pty_.Open(error_)) return;
    if (!map_.Assign(kComNumber, pty_.LinkPath())) {
      error_ = "cannot map COM" + std::to_string(kComNumber);
      return;
    }
    if (!port_.Open(kComNumber, baud, 0)) {
      error_ = port_.LastError();
      return;
    }
    ok_ = true;
  }
  static std::string MakeDir() {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/medrana-sim-XXXXXX";
    return ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
  }

  std::string dir_;
  SettingsStore store_;
  PortMap map_;
  std::unique_ptr<sim::SimModem> own_modem_;  // or the caller's
  sim::SimModem& modem_;
  sim::SimPty pty_;
  jcomport_c port_;
  bool ok_ = false;
  std::string error_;
};
