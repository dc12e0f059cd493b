// Readers of the received-packet indication (type 3, op 8, class 2): the
// modem reports a packet that it received from the powerline.
//
// Offsets are frame offsets (the frame as stored, start byte at 0). "extra"
// is 4 when bit 1 of byte 6 is set (4 bytes stand between the header and the
// payload), else 0. The newest chip generation always carries them.
//
//   offset  size  field
//   5       1     packet type; bit 7 = management packet
//   6       1     format flags; bit 1 = 4 extra bytes before the payload
//   7       1     modulation
//   8       1     signal quality
//   9       1     service (13 and 16 are the inter-network services)
//   10      1     priority
//   11      1     CW
//   12      1     header byte 12: as is for service 13, else 0 or 1
//   13      1     header byte 13
//
// Services 13 and 16 (inter-network):
//   14      16    originator serial number (always present)
//   30      1     port
//   31+x    n     payload, n = L - 28 - extra; tone map = u16 at 31
//   net id, source, destination, originator and final destination read 0xFFFF.
//
// Other services, byte 20 non-zero (serial number present):
//   14 u16 net id, 16 u16 source, 18 u16 destination, 20 u8 flag,
//   21 16-byte originator serial, 37 u16 final destination, 39 u8 port,
//   40+x payload, n = L - 37 - extra; tone map = u16 at 40; originator 0.
//
// Other services, byte 20 zero:
//   14 u16 net id, 16 u16 source, 18 u16 destination, 20 u8 flag (0),
//   21 u16 originator, 23 u16 final destination, 25 u8 port,
//   26+x payload, n = L - 23 - extra; tone map = u16 at 26; no serial.
//
// An indication whose payload is longer than 1900 bytes is not passed on.
// Every read is checked against the frame's length: a frame that ends before
// its layout does is refused, never read past.
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/hostframe.h"

namespace hostframe {
inline constexpr uint8_t kRxIndicationType = 3;
inline constexpr uint8_t kRxIndicationOp = 8;
}  // namespace hostframe

inline constexpr uint16_t kRxMaxPayload = 1900;     // bytes; longer indications are dropped
inline constexpr uint8_t kRxFlagExtra = 0x02;       // format flags bit 1: 4 extra bytes
inline constexpr uint8_t kRxExtraSize = 4;          // bytes
inline constexpr uint8_t kRxManagementBit = 0x80;   // packet type bit 7
inline constexpr uint8_t kRxServiceInterNetBroadcast = 13;
inline constexpr uint8_t kRxServiceInterNetUnicast = 16;
inline constexpr uint16_t kRxNoAddress = 0xFFFF;    // addresses of inter-network packets
inline constexpr std::size_t kRxSerialSize = 16;    // bytes

// The fields a DataListener receives, in this order.
struct RxIndication {
  uint8_t packetType = 0, modulation = 0, signalQuality = 0, service = 0, priority = 0, cw = 0;
  uint16_t netId = 0, source = 0, destination = 0, originator = 0, finalDestination = 0;
  uint8_t header12 = 0, header13 = 0;
  uint16_t port = 0, payloadLength = 0;   // payloadLength in bytes
  const uint8_t* payload = nullptr;       // points into the frame
  const uint8_t* serial = nullptr;        // 16 bytes: into the frame, or a zero block
  uint8_t serialPresent = 0;
  uint32_t managementFlag = 0;            // packetType & 0x80
  uint32_t toneMap = 0;                   // the u16 tone-map word
  uint8_t formatFlags = 0;                // byte 6, with bit 1 set when forced
};

enum class RxParse {
  Ok,
  NotIndication,  // not a type 3 op 8 frame (or a short frame)
  TooShort,       // the frame ends before its layout does
  TooLong,        // payload above 1900 bytes: not passed on
};

// Reads a received-packet indication. forceExtra: the newest chip
// generation always carries the 4 extra bytes, whatever byte 6 says (the
// frame itself is never written). On anything but Ok, `out` is left
// unchanged.
RxParse ParseRxIndication(hostframe::FrameView frame, bool forceExtra, RxIndication& out);

const char* RxParseName(RxParse result);

// Counts of indications that were refused, for the debug counters.
struct RxDropCounts {
  uint32_t tooShort = 0;
  uint32_t tooLong = 0;

  void Note(RxParse result) {
    if (result == RxParse::TooShort) ++tooShort;
    if (result == RxParse::TooLong) ++tooLong;
  }
  uint32_t Total() const { return tooShort + tooLong; }
};
