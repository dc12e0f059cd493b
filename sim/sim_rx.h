// The simulated modem's received-packet indications (type 3 op 8, class 2):
// packets the modem "received from the powerline", sent to the host on the
// modem's own initiative in every layout, at a chosen rate and count.
//
// Payload of the indication frame (frame offsets; x = 4 when the extra
// bytes are present, else 0):
//   5   packet type (bits 0-3 kind, bit 4 Mirot format, bit 7 management)
//   6   format flags; bit 1 = 4 extra bytes before the payload
//   7   modulation   8 signal quality   9 service   10 priority   11 CW
//   12  header byte 12 (routed flag)    13 header byte 13 (routing result)
// Inter-network services 13 and 16:
//   14..29 originator serial, 30 port, payload at 31 + x
// Other services, serial-addressed (byte 20 = 1):
//   14 net id, 16 source, 18 destination (u16 each), 20 flag,
//   21..36 originator serial, 37 u16 final destination, 39 port, payload at 40 + x
// Other services, plain (byte 20 = 0):
//   14 net id, 16 source, 18 destination, 20 flag 0, 21 originator,
//   23 final destination (u16 each), 25 port, payload at 26 + x
// The tone-map word is the u16 where the payload would start without the
// extra bytes: with them it is their first two bytes, without them the
// payload's first two bytes.
//
// A Novar modem always carries the 4 extra bytes; its byte 6 says so only
// when the packet asks for it (the host knows the generation and does not
// rely on the bit). Kavel and Mirot modems carry them only with the flag.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "platform/jos.h"
#include "sim/sim_tables.h"

namespace sim {

class SimModem;
struct SimState;

inline constexpr uint8_t kRxIndicationType = 3;
inline constexpr uint8_t kRxIndicationOp = 8;

enum class RxLayout : uint8_t {
  InterNetwork,     // services 13 and 16: serial number, no node ids
  SerialAddressed,  // other services with the originator's serial number
  Plain,            // other services with node ids only
};

// One packet as the modem reports it.
struct SimRxPacket {
  uint8_t packetType = 0x02;  // kind 2: addressed to this node
  uint8_t modulation = 0;
  uint8_t signalQuality = 0;
  uint8_t service = 10;
  uint8_t priority = 0;
  uint8_t cw = 0;
  uint8_t header12 = 0;  // routed flag
  uint8_t header13 = 0;  // routing result
  uint16_t netId = 1, source = 2, destination = 3, originator = 4, finalDestination = 5;
  bool serialAddressed = false;  // other services: carry `serial` (byte 20 = 1)
  uint8_t serial[16] = {};
  uint8_t port = 0;
  bool extra = false;  // byte 6 bit 1: the 4 extra bytes
  // Sent in the extra bytes; without them the payload's first two bytes are the word.
  uint16_t toneMap = 0;
  std::vector<uint8_t> payload;

  RxLayout Layout() const;
};

// The indication's payload (frame offset 5 on) as a modem of `generation` sends it.
std::vector<uint8_t> EncodeRxIndication(const SimRxPacket& packet, Generation generation);

// Packets from the line, in the form of the modem that receives them. Each
// carries the tone map the modem reports for its band (table 13 index 29)
// and one of the modulation codes its peers send with on every band.
//   Kavel  the packet-type byte holds the kind alone; modulation codes 254
//          (SM), 252 (RM), 251 (ERM)
//   Mirot  the packet-type byte has bit 4 (0x10, the Mirot format) set;
//          modulation codes of 0..22 (none that the reduced bands lack);
//          while the modem runs with "Rx Quality Bytes" (table 6 flag 1034)
//          each payload ends in kQualityBytes bytes
//   Novar  the kind alone; modulation codes of the differential list (4, 5,
//          7, 8, 9, 10, 17), which every Novar modem sends with
inline constexpr uint8_t kMirotFormatBit = 0x10;
inline constexpr uint16_t kMirotQualityFlag = 1034;  // table 6 "Rx Quality Bytes"
inline constexpr std::size_t kQualityBytes = 17;
// The indication's payload of `packet` as the modem in `state` receives it:
// the tone map, the packet-type bit and the quality bytes of its generation
// (above), and the nth of its modulation codes (a run of packets takes them
// in turn).
std::vector<uint8_t> EncodeReceived(SimRxPacket packet, const SimState& state, uint32_t n = 0);

// Test data as a sending node builds it (payload of the packet):
// N packed-BCD bytes of `number` (taken modulo 10^(2N)), the marker ('^'
// with `ascii`, else '<'), `generated` bytes from the pseudo-random
// generator seeded with `seed` (letters A to Y with `ascii`), the check byte,
// then `trailer` bytes (17 for Mirot-format packets of chips that add them).
std::vector<uint8_t> MakePlTestData(uint32_t number, uint8_t digits, std::size_t generated,
                                    bool ascii, uint16_t seed, std::size_t trailer = 0);
// N packed-BCD bytes of `number` (modulo 10^(2N)), most significant pair first.
std::vector<uint8_t> MakeBcd(uint64_t number, uint8_t digits);

// Sends received-packet indications from the modem on a thread of its own:
// packet i (0 to count - 1) is made by `make(i)` and goes out at
// `perSecond` packets per second (0: as fast as the transport takes them).
// Every packet goes through the modem's SendFrame, so it is logged there too.
class SimRxEmitter {
 public:
  using Make = std::function<SimRxPacket(uint32_t index)>;

  explicit SimRxEmitter(SimModem& modem);
  ~SimRxEmitter();  // stops a run in progress
  SimRxEmitter(const SimRxEmitter&) = delete;
  SimRxEmitter& operator=(const SimRxEmitter&) = delete;

  // Starts a run; false while one is in progress.
  bool Start(Make make, uint32_t count, uint32_t perSecond);
  // Waits up to `ms` for the run to end; true when it has.
  bool WaitDone(uint32_t ms);
  // Ends a run early.
  void Stop();
  // Indications sent in the current or last run.
  uint32_t Sent() const { return sent_; }

 private:
  void Run(std::stop_token stop, Make make, uint32_t count, uint32_t perSecond);

  SimModem& modem_;
  std::atomic<uint32_t> sent_{0};
  std::atomic<bool> running_{false};
  jos_signal_c done_;
  jos_thread_c thread_;
};

}  // namespace sim
