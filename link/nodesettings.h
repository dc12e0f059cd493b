// NodeSettings: the local node's identity and data-link settings, as the
// node-configuration cache (HCfg) holds them and the node settings dialog
// edits them.
//
//   offset  size  field        meaning
//   0       2     networkId    network id, 1..1023 (0: none yet)
//   2       2     nodeId       node id, 1..2047
//   4       1     rxMask       incoming packets taken, one bit per kind (kRxMask*)
//   5       1     retries      acknowledged-transmit retries
//   6       1     repeats      unacknowledged repeats
//   7       1     txMode       transmit mode; its codes depend on the chip generation
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Bits of NodeSettings::rxMask.
inline constexpr uint8_t kRxMaskMine = 0x01;         // M: packets for this node
inline constexpr uint8_t kRxMaskOtherDevice = 0x02;  // D: packets for other nodes
inline constexpr uint8_t kRxMaskOtherNet = 0x04;     // N: packets of other networks
inline constexpr uint8_t kRxMaskImposter = 0x08;     // I: imposter packets
inline constexpr uint8_t kRxMaskMalformed = 0x10;    // C: malformed packets
inline constexpr uint8_t kRxMaskRepeated = 0x20;     // R: repeated packets
inline constexpr int kRxMaskBits = 6;

// Transmit modes. Kavel (generation 0): AUTO, SM, RM, ERM; Mirot
// (generation 1): 0 or 1; Novar (generation 2): always 0; an unknown
// generation: kTxModeUnknown.
inline constexpr uint8_t kTxModeAuto = 0;
inline constexpr uint8_t kTxModeSm = 24;
inline constexpr uint8_t kTxModeRm = 16;
inline constexpr uint8_t kTxModeErm = 8;
inline constexpr uint8_t kTxModeUnknown = 255;

struct NodeSettings {
  uint16_t networkId = 0;
  uint16_t nodeId = 1;
  uint8_t rxMask = kRxMaskMine;
  uint8_t retries = 3;
  uint8_t repeats = 0;
  uint8_t txMode = kTxModeAuto;

  bool operator==(const NodeSettings&) const = default;
};
static_assert(sizeof(NodeSettings) == 8, "NodeSettings is an 8-byte record");

// Which of the node's settings hold the modem's own values (read from it, or
// written to it and taken); the others are unknown and are shown so, never
// as their defaults. `band`: the band code of the last status report.
struct NodeSettingsKnown {
  bool networkId = false;
  bool nodeId = false;
  bool rxMask = false;
  bool retries = false;
  bool repeats = false;
  bool txMode = false;
  bool band = false;
  bool Ids() const { return networkId && nodeId; }
  static constexpr NodeSettingsKnown All() { return {true, true, true, true, true, true, true}; }
  bool operator==(const NodeSettingsKnown&) const = default;
};

// The node's own ids as far as they are the modem's: each empty while no
// read of the modem gave it (before the first start-up, or when its read
// failed). Tool windows show only these, never a default or an earlier id.
struct NodeIds {
  std::optional<uint16_t> networkId;
  std::optional<uint16_t> nodeId;
  bool operator==(const NodeIds&) const = default;
};

// The titles of the tool windows that carry the node's identity:
// "<tool> - NetID: <net>, NodeID: <node>", or "<tool> - NodeID: <node>"
// (NodeIdTitle); an id the modem did not give reads "unknown".
inline std::string IdText(const std::optional<uint16_t>& id) {
  return id ? std::to_string(*id) : std::string("unknown");
}
inline std::string NodeTitle(std::string_view tool, const NodeIds& ids) {
  return std::string(tool) + " - NetID: " + IdText(ids.networkId) + ", NodeID: " + IdText(ids.nodeId);
}
inline std::string NodeIdTitle(std::string_view tool, const NodeIds& ids) {
  return std::string(tool) + " - NodeID: " + IdText(ids.nodeId);
}
