/*
 * Lays out data requests byte by byte for four kinds of packet (session, length sweep, table row,
 * single) and checks received PL-test data. A request is a fixed header, the destination, the
 * optional fields and then the data. The builders run all their checks before the first write, so
 * a refusal leaves the buffer, the profile and the counters as they were. The session and sweep
 * builders share the prefix helpers and the packet counter in SessionPacketState. Row requests are
 * built once with a placeholder number that StampRowPacketNumber then overwrites per packet.
 * CheckPlTestPayload repeats the check arithmetic of the session pattern, so the two must change
 * together.
 */
#include "link/payload.h"

#include <algorithm>
#include <cstring>

#include "link/lcgrandom.h"

namespace {

constexpr uint64_t kCheckMultiplier = 1103515245;  // also the sweep generator's
constexpr uint64_t kSweepIncrement = 12345;
constexpr uint64_t kMod31 = 1ull << 31;
// Rounded down from 85899345.92, so x / divisor gives 0 to 24 (A to Y) except for the top 23
// values of x: from 2147483625 on it gives 25, the letter Z.
constexpr uint64_t kSweepAsciiDivisor = 85899345;   // 2^31 / 25
constexpr uint64_t kSweepBinaryDivisor = 8388608;   // 2^31 / 256
// The largest size_t serves as the error value, as no real length can reach it. Test for it before
// adding to a length, because a sum would wrap round to a small number.
constexpr std::size_t kNoLength = static_cast<std::size_t>(-1);

// Option fields after the header and destination.
struct OptionFields {
  // The three flags decide which fields are sent; the values of an absent field are ignored.
  // Fields go out in the order TTL, modulation, end-to-end, without gaps.
  bool ttl = false;
  uint32_t ttlMs = 0;
  bool modulation = false;
  uint8_t code = 0;
  uint16_t fragmentSize = 0;
  uint32_t toneMask = 0;
  bool endToEnd = false;
  uint8_t retries = 0;
  uint32_t timeoutSlots = 0;

  // Must add up to exactly what Write() advances by: the builders check the buffer's capacity with
  // this sum before Write() runs, and Write() has no bounds check of its own.
  std::size_t Size() const {
    return (ttl ? kTxTtlFieldSize : 0) + (modulation ? kTxModulationFieldSize : 0) +
           (endToEnd ? kTxEndToEndFieldSize : 0);
  }
  // Writes the present fields at `at`; returns the bytes written.
  std::size_t Write(uint8_t* at) const {
    uint8_t* p = at;
    if (ttl) {
      le::Put32(p, ttlMs);
      p += kTxTtlFieldSize;
    }
    if (modulation) {
      p[0] = code;
      le::Put16(p + 1, fragmentSize);
      le::Put32(p + 3, toneMask);
      p += kTxModulationFieldSize;
    }
    if (endToEnd) {
      p[0] = retries;
      le::Put32(p + 1, timeoutSlots);
      p += kTxEndToEndFieldSize;
    }
    return static_cast<std::size_t>(p - at);
  }
};

// Destination bytes after the header for a profile addressing; kNoLength for
// a value that names no addressing.
std::size_t DestinationLength(uint8_t addressing) {
  // Short unicast sends the 16-bit node id; the two long forms send the whole serial instead.
  // WriteDestination must write as many bytes as are returned here, since the option fields start
  // right after them.
  switch (addressing) {
    case kAddrIntraBroadcast:
    case kAddrInterBroadcast:
      return 0;
    case kAddrIntraUnicast:
      return 2;
    case kAddrIntraUnicastLong:
    case kAddrInterUnicast:
      return TxSettings::kSerialSize;
    default:
      return kNoLength;
  }
}

void WriteDestination(uint8_t* at, uint8_t addressing, const TxSettings& profile) {
  if (addressing == kAddrIntraUnicast) {
    le::Put16(at, profile.destinationId());
  } else if (addressing == kAddrIntraUnicastLong || addressing == kAddrInterUnicast) {
    std::copy(profile.serial().begin(), profile.serial().end(), at);
  }
}

// The option fields of a session or sweep packet: TTL when set; the
// modulation field when the profile names a generation (the tone mask only
// for Novar, unless `alwaysToneMask`); end-to-end when its flag is set.
OptionFields ProfileOptions(const TxSettings& p, uint8_t code, bool alwaysToneMask) {
  OptionFields o;
  o.ttl = p.ttlMs() != 0;
  o.ttlMs = p.ttlMs();
  o.modulation = p.chipGeneration() != 0;
  o.code = code;
  o.fragmentSize = p.fragmentSize();
  // For other generations the field keeps its full size and the mask is sent as zero, so the data
  // index does not depend on this choice.
  o.toneMask = (alwaysToneMask || p.chipGeneration() == kChipNovar) ? p.toneMask() : 0;
  o.endToEnd = p.endToEnd();
  o.retries = p.endToEndRetries();
  o.timeoutSlots = p.endToEndTimeoutSlots();
  return o;
}

// Header, destination and options of a session or sweep packet. Returns D,
// or kNoLength for a bad addressing.
std::size_t WritePrefix(const TxSettings& p, const OptionFields& o, uint16_t sessionId,
                        DataRequest& out) {
  // Does not check the capacity: the caller must have passed PrefixLength() plus its data through
  // that check. Given the same options, the D returned equals PrefixLength().
  const std::size_t dest = DestinationLength(p.addressing());
  if (dest == kNoLength) return kNoLength;
  // The TTL bit in the header comes from the same flag that makes Write() put the field in, so the
  // two cannot disagree.
  BuildHeader(std::span<uint8_t, kTxHeaderSize>(out.bytes.data(), kTxHeaderSize), p, o.ttl,
              p.chipGeneration(), sessionId);
  WriteDestination(out.bytes.data() + kTxHeaderSize, p.addressing(), p);
  const std::size_t at = kTxHeaderSize + dest;
  return at + o.Write(out.bytes.data() + at);
}

std::size_t PrefixLength(const TxSettings& p, const OptionFields& o) {
  const std::size_t dest = DestinationLength(p.addressing());
  return dest == kNoLength ? kNoLength : kTxHeaderSize + dest + o.Size();
}

// The number and the marker at `at`; returns the index after the marker.
std::size_t WriteNumberAndMarker(uint8_t* base, std::size_t at, uint32_t number, uint8_t digits,
                                 bool ascii) {
  // Takes digits + 1 bytes. `digits` counts bytes, each holding two decimal digits.
  EncodeBcdNumber(number, std::span<uint8_t>(base + at, digits));
  base[at + digits] = ascii ? kPlMarkerAsciiData : kPlMarkerBinaryData;
  return at + digits + 1;
}

// Moves the data at D up by 13 bytes and writes the stamp in front of it.
void InsertStamp(DataRequest& out, std::size_t dataIndex, const TimeOfDay& now) {
  // out.size must already be the length without the stamp, as it sets how much is moved, and the
  // caller must have counted the stamp in its capacity check. The areas overlap when the data is
  // longer than the stamp, hence memmove. The data index then points at the '$' and the number
  // follows 13 bytes later.
  uint8_t* d = out.bytes.data() + dataIndex;
  std::memmove(d + kTxStampLength, d, out.size - dataIndex);
  FormatTimeStamp(now, std::span<uint8_t, kTxStampLength>(d, kTxStampLength));
  out.size += kTxStampLength;
}

bool ValidCounterBytes(uint8_t n) {
  return n >= TxSettings::kMinCounterBytes && n <= TxSettings::kMaxCounterBytes;
}

PayloadResult Refused(PayloadStatus status) {
  PayloadResult r;
  r.status = status;
  return r;
}

}  // namespace

const char* PayloadStatusText(PayloadStatus status) {
  switch (status) {
    case PayloadStatus::kOk:
      return "OK";
    case PayloadStatus::kBadAddressing:
      return "Addressing has no header layout";
    case PayloadStatus::kBadCounterBytes:
      return "Packet-number bytes must be 1 to 10";
    case PayloadStatus::kPayloadTooLong:
      return "Payload length exceeds the payload area";
    case PayloadStatus::kBadGeneratorLength:
      return "PL-test pattern length must be 9 to 1960";
    case PayloadStatus::kLengthTooShort:
      return "Data length too short for the packet number and marker";
    case PayloadStatus::kDoesNotFit:
      return "Data request exceeds 2110 bytes";
  }
  return "Unknown payload status";
}

uint8_t ValueToBcd(uint8_t value) {
  // Tens go to the high half and units to the low half: 42 gives 2 + 16 * 4 = 66, which is 0x42.
  // Values must be below 100 for both halves to be decimal digits.
  return static_cast<uint8_t>((value % 10) + 16 * (value / 10));
}

uint64_t WrapToBcdDigits(uint64_t number, uint8_t digits) {
  // 10^20 is beyond 64 bits; from 10 digit pairs on every value fits.
  if (digits >= 10) return number;
  // Each byte holds two digits, so the modulus is 100 to the power of `digits`: with 2 bytes it is
  // 10000, and 12345 becomes 2345. The largest case here, 9 bytes, gives 10^18, which fits in 64
  // bits.
  uint64_t modulus = 1;
  for (uint8_t i = 0; i < digits; ++i) modulus *= 100;
  return number % modulus;
}

void EncodeBcdNumber(uint64_t number, std::span<uint8_t> out) {
  // Fills from the last byte backwards, so the most significant pair comes first: 1234 in three
  // bytes is 00 12 34. Digits that do not fit are dropped, which agrees with WrapToBcdDigits().
  for (std::size_t i = out.size(); i-- > 0;) {
    out[i] = ValueToBcd(static_cast<uint8_t>(number % 100));
    number /= 100;
  }
}

void FormatTimeStamp(const TimeOfDay& now, std::span<uint8_t, kTxStampLength> out) {
  const auto two = [&](std::size_t at, unsigned v) {
    // The remainder keeps an out-of-range value from spilling past its two characters, so the
    // stamp keeps its 13-byte form, such as "$09:05:07.042".
    v %= 100;
    out[at] = static_cast<uint8_t>('0' + v / 10);
    out[at + 1] = static_cast<uint8_t>('0' + v % 10);
  };
  out[0] = '$';
  two(1, now.hour);
  out[3] = ':';
  two(4, now.minute);
  out[6] = ':';
  two(7, now.second);
  out[9] = '.';
  const unsigned ms = now.milliseconds % 1000u;
  out[10] = static_cast<uint8_t>('0' + ms / 100);
  out[11] = static_cast<uint8_t>('0' + ms / 10 % 10);
  out[12] = static_cast<uint8_t>('0' + ms % 10);
}

void BuildHeader(std::span<uint8_t, kTxHeaderSize> header, const TxSettings& profile,
                 bool ttlPresent, uint8_t generation, uint16_t sessionId) {
  header[0] = static_cast<uint8_t>(profile.addressing() |
                                   (profile.endToEnd() ? kTxHeaderEndToEnd : 0));
  // On Kavel the low three bits of the modulation code go to bits 4 to 6, so code 5 gives 0x50.
  // Other generations set the not-Kavel mark instead and carry their code in the modulation field.
  const uint8_t rate = generation == kChipKavel
                           ? static_cast<uint8_t>((profile.kavelModulation() & 7) << 4)
                           : kTxHeaderNotKavel;
  header[1] = static_cast<uint8_t>((profile.priority() & 3) | (ttlPresent ? kTxHeaderTtl : 0) | rate);
  header[2] = profile.service();
  header[3] = profile.hops();
  header[4] = profile.gain();
  le::Put16(header.data() + 5, sessionId);
  // The former-NSK bit is sent only together with the encryption bit; on its own the profile's
  // flag has no effect.
  header[7] = static_cast<uint8_t>((profile.encrypted() ? 1 : 0) |
                                   (profile.encrypted() && profile.formerNsk() ? 2 : 0));
  header[8] = profile.port();
}

PayloadResult BuildSessionPayload(TxSettings& profile, SessionPacketState& state,
                                  const TimeOfDay& now, DataRequest& out) {
  const OptionFields options = ProfileOptions(profile, profile.modulation(), false);
  const std::size_t d = PrefixLength(profile, options);
  if (d == kNoLength) return Refused(PayloadStatus::kBadAddressing);

  const bool pattern = profile.generatorFlag();
  // The PL-test pattern wins when both flags are set; it carries a packet number of its own.
  const bool numbered = !pattern && profile.packetNumberFlag();
  const uint8_t n = state.counterBytes;
  if ((pattern || numbered) && !ValidCounterBytes(n)) {
    return Refused(PayloadStatus::kBadCounterBytes);
  }
  std::size_t dataLength = 0;
  if (pattern) {
    const uint16_t g = profile.generatorLength();
    if (g < TxSettings::kMinGeneratorLength || g > TxSettings::kMaxGeneratorLength) {
      return Refused(PayloadStatus::kBadGeneratorLength);
    }
    // The pattern length includes the number, the marker and the check byte. With g = 9 and n = 7
    // exactly these fit and nothing is generated; with n = 8 the packet is refused.
    if (g < n + 2u) return Refused(PayloadStatus::kLengthTooShort);
    dataLength = g;
  } else {
    if (profile.payloadLength() > TxSettings::kPayloadCapacity) {
      return Refused(PayloadStatus::kPayloadTooLong);
    }
    // Here the number comes on top of the payload length and has no marker, unlike in the pattern.
    dataLength = (numbered ? n : 0u) + profile.payloadLength();
  }
  const std::size_t stamp = profile.timeStamp() ? kTxStampLength : 0;
  if (d + dataLength + stamp > kDataRequestCapacity) return Refused(PayloadStatus::kDoesNotFit);

  // Checked: from here on the request is built and the state may change.
  PayloadResult result;
  result.dataIndex = WritePrefix(profile, options, state.sessionId, out);
  uint8_t* base = out.bytes.data();
  if (pattern) {
    // The reset request works once: it is cleared in the profile as it is carried out. plCounter
    // is not advanced in this function, so until the caller changes it the same number is sent
    // again.
    if (profile.resetCounterRequest()) {
      profile.SetResetCounterRequest(false);
      state.plCounter = 0;
    }
    const auto number = static_cast<uint32_t>(WrapToBcdDigits(state.plCounter, n));
    const bool ascii = profile.asciiData();
    std::size_t at = WriteNumberAndMarker(base, d, number, n, ascii);
    // The generator starts anew from the session id for each packet, so the generated bytes do not
    // depend on the packet number; the number enters through the check value x.
    LcgRandom random(state.sessionId);
    uint64_t x = number;
    const std::size_t generated = dataLength - n - 2;
    for (std::size_t k = 0; k < generated; ++k) {
      const int r = random.Next();
      const auto byte = static_cast<uint8_t>(ascii ? 'A' + r % 25 : r % 256);
      base[at++] = byte;
      // x starts as the number and takes in each byte as sent. With number 1 and the single byte
      // 'A', x = 1103515245 + 65 = 0x41C64EAE, so the check byte is 0xAE. Even a starting x of
      // 2^32 - 1 keeps the product below 2^63, so nothing overflows.
      x = (x * kCheckMultiplier + byte) % kMod31;
    }
    // A raw binary byte, in ASCII mode too. It closes the pattern and is not itself taken into x.
    base[at] = static_cast<uint8_t>(x & 0xFF);
    result.hasNumber = true;
    result.number = number;
  } else {
    std::size_t at = d;
    if (numbered) {
      // The number is that of the next packet to be accepted, so building again before an
      // acceptance repeats it. The sum is made in 64 bits so that it cannot overflow before the
      // wrap: with one byte, 99 accepted packets give 100, sent as 00.
      const auto number = static_cast<uint32_t>(WrapToBcdDigits(uint64_t{state.acceptedSoFar} + 1, n));
      EncodeBcdNumber(number, std::span<uint8_t>(base + at, n));
      at += n;
      result.hasNumber = true;
      result.number = number;
    }
    std::copy(profile.payload().begin(), profile.payload().end(), base + at);
  }
  out.size = d + dataLength;
  if (stamp != 0) InsertStamp(out, d, now);
  return result;
}

PayloadResult BuildLengthPayload(const TxSettings& profile, SessionPacketState& state,
                                 uint16_t length, uint8_t modulation, const TimeOfDay& now,
                                 DataRequest& out) {
  const OptionFields options = ProfileOptions(profile, modulation, true);
  const std::size_t d = PrefixLength(profile, options);
  if (d == kNoLength) return Refused(PayloadStatus::kBadAddressing);
  const uint8_t n = state.counterBytes;
  if (!ValidCounterBytes(n)) return Refused(PayloadStatus::kBadCounterBytes);
  // `length` covers the number, the marker and the filler, and there is no check byte. This test
  // also keeps the unsigned `length - n - 1` of the loop below from wrapping; at n + 1 there is
  // simply no filler.
  if (length < n + 1u) return Refused(PayloadStatus::kLengthTooShort);
  const std::size_t stamp = profile.timeStamp() ? kTxStampLength : 0;
  if (d + length + stamp > kDataRequestCapacity) return Refused(PayloadStatus::kDoesNotFit);

  PayloadResult result;
  result.dataIndex = WritePrefix(profile, options, state.sessionId, out);
  // Advanced before use and only after the checks, so a counter at 0 sends number 1 first and a
  // refused length uses up no number.
  state.plCounter += 1;
  const auto number = static_cast<uint32_t>(WrapToBcdDigits(state.plCounter, n));
  const bool ascii = profile.asciiData();
  uint8_t* base = out.bytes.data();
  std::size_t at = WriteNumberAndMarker(base, d, number, n, ascii);
  uint64_t x = number;
  for (std::size_t k = 0; k < length - n - 1u; ++k) {
    // The filler follows from the packet number alone. Number 1 gives x = 1103527590 as its first
    // step: divided by 8388608 that is byte 131 (the top 8 of 31 bits), and in ASCII 12, the
    // letter M.
    x = (x * kCheckMultiplier + kSweepIncrement) % kMod31;
    base[at++] = ascii ? static_cast<uint8_t>('A' + x / kSweepAsciiDivisor)
                       : static_cast<uint8_t>(x / kSweepBinaryDivisor);
  }
  out.size = d + length;
  if (stamp != 0) InsertStamp(out, d, now);
  result.hasNumber = true;
  result.number = number;
  return result;
}

uint32_t AllLengthsPacketCount(const TxSettings& profile) {
  const uint16_t start = profile.sweepStartLength();
  const uint16_t stop = profile.sweepStopLength();
  // Both ends count, so 10 to 12 is 3 packets. The sum is made in 32 bits because the full range 0
  // to 65535 gives 65536, which 16 bits cannot hold.
  return stop < start ? 0u : uint32_t{stop} - start + 1u;
}

PayloadResult BuildRowHeader(MsRowConst row, uint8_t generation, DataRequest& out) {
  const uint8_t addressing = row.addressing();
  // A row has a 16-bit destination and no serial, so the addressings that need a serial are
  // refused.
  if (addressing != kAddrIntraBroadcast && addressing != kAddrIntraUnicast &&
      addressing != kAddrInterBroadcast) {
    return Refused(PayloadStatus::kBadAddressing);
  }
  if (row.payloadLength() > MsRow::kPayloadCapacity) return Refused(PayloadStatus::kPayloadTooLong);

  OptionFields o;
  o.ttl = row.ttlMs() != 0;
  o.ttlMs = row.ttlMs();
  // Decided by the generation the caller passes, as a row stores none. The tone mask goes out as
  // stored whenever the field is present, not just for Novar.
  o.modulation = generation != kChipKavel;
  o.code = row.modulation();
  o.fragmentSize = row.fragmentSize();
  o.toneMask = row.toneMask();
  // A row has no separate end-to-end flag: a retry count of zero leaves the field out, even if a
  // time-out is set.
  o.endToEnd = row.endToEndRetries() != 0;
  o.retries = row.endToEndRetries();
  o.timeoutSlots = row.endToEndTimeoutSlots();

  const std::size_t dest = addressing == kAddrIntraUnicast ? 2 : 0;
  const std::size_t d = kTxHeaderSize + dest + o.Size();
  const std::size_t number = row.packetNumberFlag() ? kRowNumberLength : 0;
  if (d + number + row.payloadLength() > kDataRequestCapacity) {
    return Refused(PayloadStatus::kDoesNotFit);
  }

  uint8_t* b = out.bytes.data();
  b[0] = static_cast<uint8_t>(addressing | (o.endToEnd ? kTxHeaderEndToEnd : 0));
  b[1] = static_cast<uint8_t>((row.priority() & 3) | (o.ttl ? kTxHeaderTtl : 0) |
                              (generation != kChipKavel ? kTxHeaderNotKavel : 0));
  b[2] = row.service();
  b[3] = row.hops();
  b[4] = row.gain();
  le::Put16(b + 5, row.sessionId());
  b[7] = static_cast<uint8_t>((row.encrypted() ? 1 : 0) | (row.encrypted() && row.formerNsk() ? 2 : 0));
  b[8] = row.port();
  if (dest != 0) le::Put16(b + kTxHeaderSize, row.destination());
  o.Write(b + kTxHeaderSize + dest);
  // Reserves the place of the packet number without the text's terminating zero.
  // StampRowPacketNumber() later fills it in place, so the request's size stays the same for all
  // packets of the row.
  if (number != 0) std::memcpy(b + d, "#00000000", kRowNumberLength);
  std::copy(row.payload().begin(), row.payload().end(), b + d + number);
  out.size = d + number + row.payloadLength();

  PayloadResult result;
  result.dataIndex = d;
  return result;
}

void StampRowPacketNumber(DataRequest& request, MsRowConst row, std::size_t dataIndex,
                          uint32_t cycleIndex, uint32_t packetIndex) {
  // `dataIndex` must be the one BuildRowHeader() returned for this row. Without the flag no place
  // was reserved, and writing here would overwrite payload text.
  if (!row.packetNumberFlag() || dataIndex + kRowNumberLength > request.size) return;
  uint8_t* p = request.bytes.data() + dataIndex;
  const auto four = [](uint8_t* at, uint64_t v) {
    // Four digits for each part: cycle index 0 and packet index 41 give "&00010042", and index
    // 9999 counts as 10000 and shows as 0000.
    v %= 10000;
    for (int i = 3; i >= 0; --i) {
      at[i] = static_cast<uint8_t>('0' + v % 10);
      v /= 10;
    }
  };
  p[0] = '&';
  four(p + 1, uint64_t{cycleIndex} + 1);
  four(p + 5, uint64_t{packetIndex} + 1);
}

PayloadResult BuildSinglePacketPayload(TxSettings& profile, uint16_t sessionId,
                                       uint8_t generation, DataRequest& out) {
  if (profile.payloadLength() > TxSettings::kPayloadCapacity) {
    return Refused(PayloadStatus::kPayloadTooLong);
  }
  // Settle addressing and service as the request is sent.
  if (profile.destinationId() != 0) {
    profile.SetAddressing(kAddrIntraUnicast);
    profile.SetService(1);
  } else {
    // Inter unicast stays because its destination is the serial, so a node id of 0 does not mean
    // that it has none. Other addressings without an id become a broadcast.
    if (profile.addressing() != kAddrInterUnicast) profile.SetAddressing(kAddrIntraBroadcast);
    profile.SetService(0);
  }
  OptionFields o;
  o.modulation = generation != kChipKavel;
  o.code = profile.modulation();
  o.fragmentSize = profile.fragmentSize();
  o.toneMask = profile.toneMask();
  // At most 25 + 7 + 2048 bytes: always within the request buffer.
  BuildHeader(std::span<uint8_t, kTxHeaderSize>(out.bytes.data(), kTxHeaderSize), profile, false,
              generation, sessionId);
  WriteDestination(out.bytes.data() + kTxHeaderSize, profile.addressing(), profile);
  // The addressing is now one of three known values, so DestinationLength() cannot return
  // kNoLength here.
  const std::size_t d = kTxHeaderSize + DestinationLength(profile.addressing());
  const std::size_t data = d + o.Write(out.bytes.data() + d);
  std::copy(profile.payload().begin(), profile.payload().end(), out.bytes.data() + data);
  out.size = data + profile.payloadLength();

  PayloadResult result;
  result.dataIndex = data;
  return result;
}

PlTestResult CheckPlTestPayload(std::span<const uint8_t> data, uint8_t counterBytes,
                                std::size_t trailer) {
  const std::size_t n = counterBytes;
  // `data` must begin at the packet number, past any time stamp. Data with no marker after the
  // number is not a PL-test packet, which is a different result from a failed check.
  if (data.size() <= n) return PlTestResult::kNotApplicable;
  const uint8_t marker = data[n];
  if (marker != kPlMarkerAsciiData && marker != kPlMarkerBinaryData) {
    return PlTestResult::kNotApplicable;
  }
  // After the marker: K - 1 generated bytes, the check byte, the trailer.
  if (data.size() < n + 1 + 1 + trailer) return PlTestResult::kBad;
  // At least 1 after the test above. For 20 bytes with n = 4 and a trailer of 2, k is 13: 12
  // generated bytes at 5 to 16 and the check byte at 17.
  const std::size_t k = data.size() - n - 1 - trailer;
  uint64_t x = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // Turns the BCD pairs back into the number: 0x12 0x34 gives 12 * 100 + 34 = 1234. The mask
    // keeps 32 bits, the width of the number that the builder starts its check from.
    x = (x * 100 + (data[i] >> 4) * 10u + (data[i] & 0x0F)) & 0xFFFFFFFFu;
  }
  for (std::size_t i = 0; i + 1 < k; ++i) x = (x * kCheckMultiplier + data[n + 1 + i]) % kMod31;
  return data[n + k] == static_cast<uint8_t>(x & 0xFF) ? PlTestResult::kOk : PlTestResult::kBad;
}
