// One received packet as the reception engine keeps it (`RxPacketRecord`),
// filled from a received-packet indication: the packet number decoded from
// the payload's leading packed-BCD digits, the optional reception time stamp
// at the payload's start, and the check of the PL-test pattern.
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/rxindication.h"

// Local calendar time, eight u16 fields (the ._rx file stores it as such).
struct RxTime {
  uint16_t year = 0, month = 0, dayOfWeek = 0, day = 0;
  uint16_t hour = 0, minute = 0, second = 0, milliseconds = 0;

  // Milliseconds since midnight, 0 to 86399999.
  uint32_t MsOfDay() const {
    return hour * 3600000u + minute * 60000u + second * 1000u + milliseconds;
  }
};

inline constexpr uint32_t kMsPerDay = 86400000;

// Milliseconds from `earlier` to `later`, both times of day; a `later` below
// `earlier` lies on the next day.
inline uint32_t MsOfDayDiff(uint32_t later, uint32_t earlier) {
  return later >= earlier ? later - earlier : later + kMsPerDay - earlier;
}

// Result of the PL-test check (wire/record values).
enum RxPlCheck : uint8_t { kPlNotApplicable = 0, kPlOk = 1, kPlBad = 2 };

inline constexpr std::size_t kRxRecordPayloadSize = 2048;  // bytes, payload + its zero byte
inline constexpr std::size_t kRxStampLength = 13;          // "$hh:mm:ss.mmm"
inline constexpr uint8_t kPlMarkerAscii = '^';
inline constexpr uint8_t kPlMarkerBinary = '<';
inline constexpr std::size_t kPlChipTrailer = 17;          // bytes after the check byte
inline constexpr uint8_t kPacketKindMirotFormat = 0x10;    // packet-type bit 4

struct RxPacketRecord {
  uint32_t firstWord = 0;           // 0 for every packet taken from the link
  uint32_t serialNumber = 0;        // record number: 1 after construction or clearing, +1 per record
  RxTime receptionTime;             // local time when the record was filled
  uint8_t modulation = 0;           // modulation code
  uint8_t packetType = 0;           // bits 0-3 kind, bit 4 Mirot format, bit 7 management
  uint16_t netId = 0;
  uint16_t source = 0;
  uint16_t destination = 0;
  uint16_t originator = 0;
  uint16_t finalDestination = 0;    // 0 = broadcast
  uint8_t signalQuality = 0;
  uint8_t service = 0;
  uint8_t priority = 0;
  uint16_t routedFlag = 0;          // header byte 12
  uint16_t routingResult = 0;       // header byte 13: 0 okay, 1 no ack, 2 blocked, 3 failed, 4 no hops
  uint16_t port = 0;                // 1 remote host frames, 2 RF remote protocol
  uint16_t payloadSize = 0;         // bytes, at most 1900
  uint16_t cw = 0;
  uint32_t packetNumber = 0;        // decoded from the payload, or 0
  uint8_t plCheck = kPlNotApplicable;
  uint8_t payload[kRxRecordPayloadSize] = {};  // the payload followed by a zero byte
  uint8_t originSerial[kRxSerialSize] = {};
  uint8_t serialPresent = 0;
  uint32_t toneMap = 0;
  uint32_t management = 0;          // packet type & 0x80: 0 or 128
};

// One entry of the reception time-stamp table and of the ._rx file:
//   offset  size  field
//   0       4     packet number (u32, little-endian)
//   4       16    reception time, eight u16 little-endian (RxTime order)
struct RxTimestampRecord {
  uint32_t packetNumber = 0;
  RxTime receptionTime;
};
inline constexpr std::size_t kRxTimestampRecordSize = 20;
void EncodeRxTimestampRecord(const RxTimestampRecord& record, uint8_t (&out)[kRxTimestampRecordSize]);

// A reception time stamp "$hh:mm:ss.mmm" read from the payload's start.
struct RxStamp {
  bool parsed = false;
  uint16_t hour = 0, minute = 0, second = 0, milliseconds = 0;

  uint32_t MsOfDay() const {
    return hour * 3600000u + minute * 60000u + second * 1000u + milliseconds;
  }
};

// Reads "$%2u:%2u:%2u.%3u" (each field up to 2, 2, 2 and 3 decimal digits,
// leading white space allowed) from the first `size` bytes. A stamp whose
// values are no time of day (hour above 23 and so on) is not parsed.
RxStamp ParseRxStamp(const uint8_t* bytes, std::size_t size);

// Packet number from `digits` packed-BCD bytes, most significant pair first:
// each byte counts (high nibble) * 10 + (low nibble), modulo 2^32.
uint32_t DecodeBcdNumber(const uint8_t* bytes, std::size_t digits);

struct RxFillOptions {
  bool parseStamps = false;     // read a time stamp at the payload's start
  bool packetNumbers = true;    // decode the packet number
  uint8_t numberDigits = 1;     // N, BCD bytes of the packet number
};

// Fills `record` from an indication: the listener's values, the payload with
// its zero byte, the serial number, the reception time `now`, the record
// number `serialNumber`, the time stamp (into `stamp`) and the packet number.
// Leaves the PL check at 0 (see CheckPlTest). Returns true when a packet
// number was decoded: the time-stamp table then gets {number, now}.
bool FillRxPacketRecord(const RxIndication& indication, const RxTime& now, uint32_t serialNumber,
                        const RxFillOptions& options, RxPacketRecord& record, RxStamp& stamp);

// Checks a PL-test pattern: `data` (`size` bytes) starts at the N BCD bytes
// of the packet number; then stand a marker '^' or '<', the generated bytes,
// a check byte and `trailer` bytes. The check value starts at the number
// those BCD bytes carry (mod 2^32); each generated byte b makes it
// (x * 1103515245 + b) mod 2^31; the check byte is its low byte. A marker
// without room for the check byte and trailer counts as damaged.
RxPlCheck CheckPlPattern(const uint8_t* data, std::size_t size, uint8_t numberDigits, std::size_t trailer);

// Checks the PL-test pattern of a filled record: the pattern follows the
// time stamp (13 bytes when parsed); Mirot-format packets of a chip with the
// trailer (any generation but 0) end in a 17-byte trailer. The check value
// starts at the number the pattern carries, also when packet numbers are not
// shown (the record's number is then 0).
RxPlCheck CheckPlTest(const RxPacketRecord& record, const RxStamp& stamp, uint8_t numberDigits,
                      bool chipTrailer, uint8_t chipGeneration);
