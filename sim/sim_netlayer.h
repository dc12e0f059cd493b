// The simulated modem's network layer as the management console sees it:
// the base station's S/N table, the neighbour-network record, the admission
// answers the host sends, and management indications sent on request or by
// script.
//
//   command  request              reply status, data
//   0xA0     none                 1 (neighbour networks forgotten)
//   0xA1     none                 1; the 60-byte neighbour-network record:
//                                 0 u16 own net id (table 2 word 81), 2 base
//                                 serial (16, LSB first: the modem is the
//                                 base station, its serial number is table
//                                 5's), 18 two zero bytes,
//                                 20 ten entries of u16 net id, u8 distance,
//                                 u8 age (the neighbours, then zeros); every
//                                 u16 least significant byte first
//   0xA2     none                 1 (S/N table emptied, table 6 word 91 = 0)
//   0xA3     u16 index (1..n)     1; L serial bytes (LSB first), age; 0 past the table
//                                 (L = low byte of table 6 word 58, at most 16)
//   0xA4     answer bytes         1 (recorded: 0x00, verdict, the request's payload)
//   0xA6     none                 1 (leave request counted)
//   0xA7     u32 timer            1 (network improvement started)
// Table 6 word 91 holds the S/N table's size; SetSnTable keeps them in step.
// AttachNetLayer replaces the plainer answers of these commands that every
// simulated modem has (sim_cmd_net.cpp); the others stay.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace sim {

class SimModem;

struct SimNetLayer {
  struct SnEntry {
    std::array<uint8_t, 16> serial{};  // least significant byte first
    uint8_t age = 0;
  };

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<SnEntry> snTable;
  struct Neighbour {
    uint16_t netId = 0;
    uint8_t distance = 0;
    uint8_t age = 0;
  };
  std::vector<Neighbour> neighbours;      // the first ten are sent
  std::vector<std::vector<uint8_t>> admissionAnswers;  // type 5 op 4 payloads, in order
  uint32_t nndClears = 0, snClears = 0, leaves = 0;
  std::optional<uint32_t> improvementTimer;

  // Waits up to `ms` until `n` admission answers have come.
  bool WaitForAnswers(std::size_t n, uint32_t ms);
};

std::shared_ptr<SimNetLayer> AttachNetLayer(SimModem& modem);
// Replaces the S/N table and sets table 6 word 91 to its size.
void SetSnTable(SimModem& modem, SimNetLayer& layer, std::vector<SimNetLayer::SnEntry> entries);

// A management indication (flags class 2) of the given type and op.
void SendManagementIndication(SimModem& modem, uint8_t type, uint8_t op, std::span<const uint8_t> payload,
                              uint32_t delayMs = 0);
struct ScriptedIndication {
  uint32_t delayMs;  // from the start of the script
  uint8_t type;
  uint8_t op;
  std::vector<uint8_t> payload;
};
void PlayIndications(SimModem& modem, const std::vector<ScriptedIndication>& script);

// Payloads of the indications the console acts on.
std::vector<uint8_t> ConnectedPayload(uint16_t parent, uint16_t base, uint8_t distance);  // ops 26, 28
// An admission request (type 5 op 24): the serial LSB first, then `extra` bytes.
std::vector<uint8_t> AdmissionRequestPayload(const std::array<uint8_t, 16>& serialLsbFirst,
                                             std::span<const uint8_t> extra = {});

}  // namespace sim
