// Fuzz entry for the Host.cfg reader: any bytes as the file; the port and
// baud rate read are ones a link has, or stay as they were; the level read is
// 0 to 10 or stays as it was.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/hostcfg.h"
#include "fuzz/file_fuzz_entries.h"

namespace file_fuzz {

inline int FuzzHostCfgInput(const uint8_t* data, std::size_t size) {
  const HostCfg cfg(WriteInput("Host.cfg", data, size));
  constexpr uint8_t kPortBefore = 77;
  constexpr uint32_t kBaudBefore = 12345;
  uint8_t port = kPortBefore;
  uint32_t baud = kBaudBefore;
  cfg.LoadPortSettings(port, baud);
  const bool portOk = (port >= 1 && port <= 99) || (port >= 102 && port <= 104);
  const bool baudOk = baud >= HostCfg::kMinBaud && baud <= HostCfg::kMaxBaud;
  Require((port == kPortBefore && baud == kBaudBefore) || (portOk && baudOk));
  int level = -1;
  cfg.LoadUserLevel(level);
  Require(level >= -1 && level <= 10);
  return 0;
}

}  // namespace file_fuzz
