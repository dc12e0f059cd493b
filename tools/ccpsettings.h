// CcpSettings: the CCP test's settings, kept by the main window for the
// whole run of the program (never saved) and edited in place by the CCP
// dialog, so that they survive from one opening to the next.
#pragma once

#include <cstdint>
#include <string>

struct CcpSettings {
  uint16_t testedNode = 1;    // node that transmits in the last CCP started
  uint8_t powerMask = 0x70;   // bit i: power level i + 1 (levels 1..7)
  uint32_t rateMask = 0xF0;   // bit r: rate r (28 bits used)
  uint32_t delayMs = 500;     // sent with the start command
  uint16_t packets = 10;      // per power level and rate
  uint16_t payloadSize = 10;  // bytes per packet
  uint16_t nodeId = 1;        // node addressed by the single commands
  std::string statsPath;      // CSV file of the network run
};
