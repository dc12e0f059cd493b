// What the network-layer console shows, as functions of its state: the
// station status with its colour, the echo counters, the connection and the
// per-level arrangement of its controls after a complete read (the fill).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "netlayer/zvlparams.h"

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

struct StationStatusView {
  std::string text;
  Rgb background;
  bool remoteStation = false;  // the Station Type edit then reads "Remote Station"
};
// `base`: table 6 word 49 is 3; `state`: a StationState value.
StationStatusView StationStatus(bool base, uint8_t state);

struct EchoTexts {
  std::string rx, tx, rate;
};
EchoTexts EchoState(uint32_t indicationMask, uint16_t rxCount, uint16_t txCount, double bitsPerSecond);

struct ConnectionTexts {
  std::string ncAddress, parentAddress, ncDistance;
};
ConnectionTexts Connection(uint16_t ncAddress, uint16_t parentAddress, uint8_t distance, bool inErm);

// One change to a control of the console; controls not named keep their state.
enum class FillOp : uint8_t { Show, Hide, Enable, Disable, Caption };
struct FillStep {
  const char* control;
  FillOp op;
  const char* caption;  // null: the caption stays
  bool operator==(const FillStep& o) const;
};
// The steps of the fill for the user level's class (expert = level 3), the
// node's role and the "Legacy Mode" flag (table 6 index 1036).
std::vector<FillStep> ConsoleFillSteps(bool expert, bool base, bool legacyMode);

// The network-improvement timer as typed: the shared check's whole decimal
// number of 32 bits (blanks around it allowed); false for anything else.
bool ParseTimerText(const std::string& text, uint32_t& value);
