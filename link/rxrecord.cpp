/*
 * Turns a parsed packet indication into a self-contained record and judges the test pattern in its
 * payload. Filling comes first: it copies the payload, tries to read a time stamp from the copy,
 * then decodes the packet number behind that stamp. The pattern check runs on the filled record
 * and needs the same stamp, because both steps use it to find where the number starts. A separate
 * encoder lays out time-stamp table entries as bytes.
 */
#include "link/rxrecord.h"

#include "link/payload.h"

#include <algorithm>
#include <cstring>

namespace {

// Reads up to `width` decimal digits after optional white space, as the
// unsigned conversions of a scan format do (signs are not taken).
bool ReadField(const uint8_t* bytes, std::size_t size, std::size_t& at, std::size_t width,
               uint16_t& value) {
  while (at < size && (bytes[at] == ' ' || (bytes[at] >= '\t' && bytes[at] <= '\r'))) ++at;
  // At most `width` digits are taken, so in "123:" a width of 2 yields 12 and the leftover 3 makes
  // the caller's match of ':' fail.
  std::size_t taken = 0;
  unsigned v = 0;
  while (taken < width && at < size && bytes[at] >= '0' && bytes[at] <= '9') {
    v = v * 10 + (bytes[at] - '0');
    ++at;
    ++taken;
  }
  value = static_cast<uint16_t>(v);
  return taken > 0;
}

bool ReadLiteral(const uint8_t* bytes, std::size_t size, std::size_t& at, uint8_t literal) {
  if (at >= size || bytes[at] != literal) return false;
  ++at;
  return true;
}

}  // namespace

void EncodeRxTimestampRecord(const RxTimestampRecord& record, uint8_t (&out)[kRxTimestampRecordSize]) {
  // Shifting out single bytes keeps the layout little-endian on any host: year 2024 (0x07E8) is
  // stored as E8 07 at offsets 4 and 5.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(record.packetNumber >> (8 * i));
  const RxTime& t = record.receptionTime;
  const uint16_t fields[8] = {t.year, t.month, t.dayOfWeek, t.day, t.hour, t.minute, t.second, t.milliseconds};
  for (int i = 0; i < 8; ++i) {
    out[4 + 2 * i] = static_cast<uint8_t>(fields[i] & 0xFF);
    out[5 + 2 * i] = static_cast<uint8_t>(fields[i] >> 8);
  }
}

RxStamp ParseRxStamp(const uint8_t* bytes, std::size_t size) {
  RxStamp s;
  if (bytes == nullptr) return s;
  // The payload is read as a zero-terminated text.
  size = static_cast<std::size_t>(std::find(bytes, bytes + size, 0) - bytes);
  std::size_t at = 0;
  const bool read = ReadLiteral(bytes, size, at, '$') && ReadField(bytes, size, at, 2, s.hour) &&
                    ReadLiteral(bytes, size, at, ':') && ReadField(bytes, size, at, 2, s.minute) &&
                    ReadLiteral(bytes, size, at, ':') && ReadField(bytes, size, at, 2, s.second) &&
                    ReadLiteral(bytes, size, at, '.') && ReadField(bytes, size, at, 3, s.milliseconds);
  // Milliseconds need no range test, since three digits cannot exceed 999.
  s.parsed = read && s.hour < 24 && s.minute < 60 && s.second < 60;
  // A failed read may already have set some fields; the reset keeps a partial time from reaching
  // the caller.
  if (!s.parsed) s = RxStamp{};
  return s;
}

// The bytes 0x12 0x34 give 12, then 12 * 100 + 34 = 1234. Nibbles above 9 are not rejected, so
// 0x1F counts as 25. The caller must make sure that `digits` bytes are readable.
uint32_t DecodeBcdNumber(const uint8_t* bytes, std::size_t digits) {
  // sum of bcd(i) * 100^(N-1-i) mod 2^32, computed by Horner's rule in
  // unsigned arithmetic (which wraps modulo 2^32 as required).
  uint32_t number = 0;
  for (std::size_t i = 0; i < digits; ++i) number = number * 100u + (bytes[i] >> 4) * 10u + (bytes[i] & 0x0F);
  return number;
}

bool FillRxPacketRecord(const RxIndication& in, const RxTime& now, uint32_t serialNumber,
                        const RxFillOptions& options, RxPacketRecord& record, RxStamp& stamp) {
  record.firstWord = 0;
  record.receptionTime = now;
  record.modulation = in.modulation;
  record.packetType = in.packetType;
  record.netId = in.netId;
  record.source = in.source;
  record.destination = in.destination;
  record.originator = in.originator;
  record.finalDestination = in.finalDestination;
  record.signalQuality = in.signalQuality;
  record.service = in.service;
  record.priority = in.priority;
  record.routedFlag = in.header12;
  record.routingResult = in.header13;
  record.port = in.port;
  record.cw = in.cw;
  record.serialPresent = in.serialPresent;
  record.toneMap = in.toneMap;
  record.management = in.managementFlag;
  record.plCheck = kPlNotApplicable;

  // The reader refuses longer indications; a hand-made one is cut to the limit.
  const std::size_t size = in.payload != nullptr ? std::min<std::size_t>(in.payloadLength, kRxMaxPayload) : 0;
  if (size > 0) std::memcpy(record.payload, in.payload, size);
  // The limit of 1900 leaves room for this zero in the 2048-byte buffer. Bytes behind it keep
  // their old content when a record is reused, so readers must go by payloadSize.
  record.payload[size] = 0;
  record.payloadSize = static_cast<uint16_t>(size);
  if (in.serial != nullptr) {
    std::memcpy(record.originSerial, in.serial, kRxSerialSize);
  } else {
    std::memset(record.originSerial, 0, kRxSerialSize);
  }

  stamp = options.parseStamps ? ParseRxStamp(record.payload, size) : RxStamp{};

  bool numbered = false;
  record.packetNumber = 0;
  const std::size_t skip = stamp.parsed ? kRxStampLength : 0;
  // With a parsed stamp and 4 number bytes the payload needs at least 13 + 4 = 17 bytes. A shorter
  // one keeps number 0 and returns false, which tells it apart from a decoded 0.
  if (options.packetNumbers && size >= skip + options.numberDigits) {
    record.packetNumber = DecodeBcdNumber(record.payload + skip, options.numberDigits);
    numbered = true;
  }
  record.serialNumber = serialNumber;
  return numbered;
}

RxPlCheck CheckPlPattern(const uint8_t* data, std::size_t size, uint8_t numberDigits, std::size_t trailer) {
  if (data == nullptr) return kPlNotApplicable;
  // The transmit side owns the pattern; its check is the one reference.
  return static_cast<RxPlCheck>(CheckPlTestPayload({data, size}, numberDigits, trailer));
}

RxPlCheck CheckPlTest(const RxPacketRecord& record, const RxStamp& stamp, uint8_t numberDigits,
                      bool chipTrailer, uint8_t chipGeneration) {
  const std::size_t size = std::min<std::size_t>(record.payloadSize, kRxMaxPayload);
  const std::size_t skip = stamp.parsed ? kRxStampLength : 0;
  // A payload that is empty or holds only the stamp has no pattern; returning here also keeps size
  // - skip from wrapping below zero.
  if (skip >= size) return kPlNotApplicable;
  const bool trailer = (record.packetType & kPacketKindMirotFormat) != 0 && chipTrailer && chipGeneration != 0;
  return CheckPlPattern(record.payload + skip, size - skip, numberDigits, trailer ? kPlMirotTrailer : 0);
}
