#include "link/rxindication.h"

namespace {

// The serial number reported when the packet carries none.
constexpr uint8_t kZeroSerial[kRxSerialSize] = {};

// Frame offsets of the fixed part (see the table in the header).
constexpr std::size_t kOffPacketType = 5;
constexpr std::size_t kOffFormatFlags = 6;
constexpr std::size_t kOffModulation = 7;
constexpr std::size_t kOffSignalQuality = 8;
constexpr std::size_t kOffService = 9;
constexpr std::size_t kOffPriority = 10;
constexpr std::size_t kOffCw = 11;
constexpr std::size_t kOffHeader12 = 12;
constexpr std::size_t kOffHeader13 = 13;
constexpr std::size_t kOffNetId = 14;
constexpr std::size_t kOffSource = 16;
constexpr std::size_t kOffDestination = 18;
constexpr std::size_t kOffSerialFlag = 20;

// Inter-network services.
constexpr std::size_t kInterSerial = 14;
constexpr std::size_t kInterPort = 30;
constexpr std::size_t kInterPayload = 31;

// Other services with a serial number.
constexpr std::size_t kSerSerial = 21;
constexpr std::size_t kSerFinal = 37;
constexpr std::size_t kSerPort = 39;
constexpr std::size_t kSerPayload = 40;

// Other services without one.
constexpr std::size_t kPlainOriginator = 21;
constexpr std::size_t kPlainFinal = 23;
constexpr std::size_t kPlainPort = 25;
constexpr std::size_t kPlainPayload = 26;

}  // namespace

RxParse ParseRxIndication(hostframe::FrameView frame, bool forceExtra, RxIndication& out) {
  if (!frame.IsFrame() || frame.Type() != hostframe::kRxIndicationType ||
      frame.Op() != hostframe::kRxIndicationOp) {
    return RxParse::NotIndication;
  }
  // The frame ends at L + 3; a block holding fewer bytes was cut short.
  const std::size_t end = static_cast<std::size_t>(frame.L()) + 3;
  if (frame.size() < end || end <= kOffSerialFlag) return RxParse::TooShort;

  RxIndication r;
  r.packetType = frame.U8(kOffPacketType);
  r.formatFlags = frame.U8(kOffFormatFlags);
  if (forceExtra) r.formatFlags = static_cast<uint8_t>(r.formatFlags | kRxFlagExtra);
  const std::size_t extra = (r.formatFlags & kRxFlagExtra) != 0 ? kRxExtraSize : 0;
  r.modulation = frame.U8(kOffModulation);
  r.signalQuality = frame.U8(kOffSignalQuality);
  r.service = frame.U8(kOffService);
  r.priority = frame.U8(kOffPriority);
  r.cw = frame.U8(kOffCw);
  const uint8_t header12 = frame.U8(kOffHeader12);
  r.header12 = r.service == kRxServiceInterNetBroadcast ? header12 : (header12 != 0 ? 1 : 0);
  r.header13 = frame.U8(kOffHeader13);
  r.managementFlag = r.packetType & kRxManagementBit;

  const uint8_t* bytes = frame.data();
  std::size_t payloadAt = 0;
  std::size_t toneMapAt = 0;
  if (r.service == kRxServiceInterNetBroadcast || r.service == kRxServiceInterNetUnicast) {
    r.netId = r.source = r.destination = r.originator = r.finalDestination = kRxNoAddress;
    r.serial = bytes + kInterSerial;
    r.serialPresent = 1;
    r.port = frame.U8(kInterPort);
    payloadAt = kInterPayload;
  } else {
    r.netId = frame.U16(kOffNetId);
    r.source = frame.U16(kOffSource);
    r.destination = frame.U16(kOffDestination);
    if (frame.U8(kOffSerialFlag) != 0) {
      r.serial = bytes + kSerSerial;
      r.serialPresent = 1;
      r.originator = 0;
      r.finalDestination = frame.U16(kSerFinal);
      r.port = frame.U8(kSerPort);
      payloadAt = kSerPayload;
    } else {
      r.serial = kZeroSerial;
      r.originator = frame.U16(kPlainOriginator);
      r.finalDestination = frame.U16(kPlainFinal);
      r.port = frame.U8(kPlainPort);
      payloadAt = kPlainPayload;
    }
  }
  toneMapAt = payloadAt;
  payloadAt += extra;
  // The header fields read above must all lie inside the frame: the payload
  // start is past every one of them.
  if (payloadAt > end) return RxParse::TooShort;
  const std::size_t payloadLength = end - payloadAt;
  if (payloadLength > kRxMaxPayload) return RxParse::TooLong;
  // Without extra bytes the tone-map word is the first two payload bytes;
  // a byte beyond the frame reads as 0.
  r.toneMap = static_cast<uint32_t>((toneMapAt < end ? bytes[toneMapAt] : 0) |
                                    ((toneMapAt + 1 < end ? bytes[toneMapAt + 1] : 0) << 8));
  r.payloadLength = static_cast<uint16_t>(payloadLength);
  r.payload = bytes + payloadAt;
  out = r;
  return RxParse::Ok;
}

const char* RxParseName(RxParse result) {
  switch (result) {
    case RxParse::Ok: return "ok";
    case RxParse::NotIndication: return "not a received-packet indication";
    case RxParse::TooShort: return "indication shorter than its layout";
    case RxParse::TooLong: return "indication payload longer than 1900 bytes";
  }
  return "unknown";
}
