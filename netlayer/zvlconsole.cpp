/*
 * Turns a few numbers of the node's state into the texts, colours and control changes that the
 * console shows. The functions keep no state between calls and touch no window; the caller gets
 * plain values and applies them. ConsoleFillSteps names controls by string, so its names have to
 * match those in the console's form. ParseTimerText goes the other way, from typed text to a
 * number.
 */
#include "netlayer/zvlconsole.h"

#include <cstdio>
#include <cstring>

#include "ui/valuex.h"

namespace {

std::string Unsigned(unsigned v) { return std::to_string(v); }

}  // namespace

bool FillStep::operator==(const FillStep& o) const {
  // strcmp must not be given a null, so the null cases are settled first. Two null captions are
  // equal, while null and "" differ: the first keeps the caption, the second would blank it.
  const bool sameCaption = (caption == nullptr) == (o.caption == nullptr) &&
                           (caption == nullptr || std::strcmp(caption, o.caption) == 0);
  return std::strcmp(control, o.control) == 0 && op == o.op && sameCaption;
}

StationStatusView StationStatus(bool base, uint8_t state) {
  const Rgb cyan{0, 255, 255}, yellow{255, 255, 0}, red{255, 0, 0}, green{0, 255, 0}, grey{128, 128, 128};
  // The role is tested before the state, so a base in state 2 still reads "Base Station". State 0
  // gives the same view even when base is false.
  if (base || state == 0) return {"Base Station", cyan, false};
  switch (state) {
    case 1:
    case 5:
      return {"Connected to Parent", yellow, false};
    case 2:
    case 4:
    case 6:
      return {"Disconnected", red, true};
    case 3:
      return {"Connected to Base", green, false};
    default:
      return {"Unknown", grey, false};
  }
}

EchoTexts EchoState(uint32_t mask, uint16_t rxCount, uint16_t txCount, double bitsPerSecond) {
  const bool rx = (mask & kEchoRxBit) != 0, tx = (mask & kEchoTxBit) != 0;
  EchoTexts t;
  t.rx = rx ? Unsigned(rxCount) : "RX Echo Disabled";
  t.tx = tx ? Unsigned(txCount) : "TX Echo Disabled";
  // A rate needs both directions. With the rx bit alone, rx shows its count while tx and rate show
  // their disabled texts.
  if (rx && tx) {
    char rate[64];
    std::snprintf(rate, sizeof rate, "%2.2f bits/sec", bitsPerSecond);
    t.rate = rate;
  } else {
    t.rate = "Echo Disabled";
  }
  return t;
}

ConnectionTexts Connection(uint16_t ncAddress, uint16_t parentAddress, uint8_t distance, bool inErm) {
  // The blank is added in both cases: distance 3 gives "3 (in ERM)" inside and "3 " with a
  // trailing blank outside.
  return {Unsigned(ncAddress), Unsigned(parentAddress), Unsigned(distance) + " " + (inErm ? "(in ERM)" : "")};
}

std::vector<FillStep> ConsoleFillSteps(bool expert, bool base, bool legacyMode) {
  using enum FillOp;
  std::vector<FillStep> s = {
      {"ncgroup", Show, nullptr},       {"nclabel", Show, nullptr},       {"ncaddress", Show, nullptr},
      {"distlabel", Show, nullptr},     {"ncdistance", Show, nullptr},    {"parentlabel", Show, nullptr},
      {"parentaddress", Show, nullptr}, {"neighbors", Caption, "Neighbor Net."}, {"nodekey", Enable, "Node Key"},
  };
  if (base) {
    s.push_back({"nodeinfo", Show, "Node Info"});
  } else {
    s.push_back({"nodeinfo", Hide, nullptr});
  }
  const FillOp timer = expert && !base ? Show : Hide;
  s.push_back({"timerlabel", timer, nullptr});
  s.push_back({"timer", timer, nullptr});
  // All three branches set the caption, so "Virtual Dist." from an earlier fill cannot stay on the
  // button after the role or level changes.
  if (base) {
    s.push_back({"admission", Enable, "Admission Table"});
  } else if (expert) {
    s.push_back({"admission", Enable, "Virtual Dist."});
  } else {
    s.push_back({"admission", Disable, "Admission Table"});
  }
  s.push_back({"topology", base ? Enable : Disable, nullptr});
  if (expert) {
    s.push_back({"sntable", base ? Enable : Disable, nullptr});
    s.push_back({"v3params", legacyMode ? Hide : Show, nullptr});
    for (const char* c : {"debugcounters", "parsed"}) s.push_back({c, Enable, nullptr});
  } else {
    s.push_back({"sntable", Hide, nullptr});
    s.push_back({"v3params", Disable, nullptr});
    for (const char* c : {"debugcounters", "parsed"}) s.push_back({c, Hide, nullptr});
  }
  s.push_back({"mngtraffic", expert ? Show : Hide, nullptr});
  s.push_back({"clear", expert ? Show : Hide, nullptr});
  return s;
}

bool ParseTimerText(const std::string& text, uint32_t& value) {
  // value is written after the check has passed, so the caller's number survives a refused text.
  const auto v = ui::ReadNumber(text, {0, 0xFFFFFFFFu});
  if (!v) return false;
  value = static_cast<uint32_t>(*v);
  return true;
}
