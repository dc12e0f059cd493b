/*
 * Keeps a transmit profile as one fixed-size byte block, and moves such blocks to and from files.
 * Loading runs in stages: the file is read into a scratch image, wrapped as a second profile,
 * validated, and only then assigned over the current one. Validation stops at the first problem
 * and returns it as text, an empty string meaning none. The setters do no range checks apart from
 * the payload size, so a block built in memory can hold values that loading would refuse.
 */
#include "link/txsettings.h"

#include <algorithm>
#include <cstdio>

#include "platform/filereader.h"
#include "platform/filereplace.h"

std::string FirstOutOfRange(std::span<const FieldRange> ranges) {
  for (const FieldRange& r : ranges) {
    // Both bounds are inclusive, and the order of the table decides which of several bad fields is
    // reported.
    if (r.value < r.low || r.value > r.high) {
      char text[96];
      std::snprintf(text, sizeof text, "%s %u outside %u to %u", r.what, r.value, r.low, r.high);
      return text;
    }
  }
  return {};
}

ImageFileResult ReadImageFile(const std::string& path, std::span<uint8_t> image, const char* what,
                              TrailingBytes trailing) {
  // A block that must be the whole file is read one byte past it at most;
  // one that may be followed by more bytes is read up to a bound of its own.
  const std::size_t cap = trailing == TrailingBytes::kRefused ? image.size() : kMaxTrailingFile;
  std::string bytes;
  const FileReadResult read = ReadFileCapped(path, cap, bytes);
  // With kRefused the cap is the block size itself, so a 2185-byte file for a 2184-byte block ends
  // here, and the message can speak of the block instead of the reader's cap.
  if (read.status == FileRead::kTooLarge && trailing == TrailingBytes::kRefused) {
    char text[96];
    std::snprintf(text, sizeof text, ": not a %s file (more than the %zu bytes of one)", what,
                  image.size());
    return {ImageFileError::kTooLong, path + text};
  }
  if (read.status == FileRead::kTooLarge) return {ImageFileError::kTooLong, FileReadError(path, read, cap)};
  if (!read.ok()) return {ImageFileError::kCannotOpen, FileReadError(path, read, cap)};
  // This check must stay ahead of the copy below, which takes image.size() bytes from `bytes`
  // without looking at its length.
  if (bytes.size() < image.size()) {
    char text[96];
    std::snprintf(text, sizeof text, ": not a %s file (%zu bytes, expected %zu)", what, bytes.size(),
                  image.size());
    return {ImageFileError::kTooShort, path + text};
  }
  // The only write to `image`, placed after every failure return so that a refused file leaves it
  // unchanged.
  std::copy_n(bytes.begin(), image.size(), image.begin());
  return {};
}

ImageFileResult WriteImageFileAtomic(const std::string& path, std::span<const uint8_t> image) {
  const FileReplaceResult written =
      ReplaceFile(path, {reinterpret_cast<const char*>(image.data()), image.size()});
  switch (written.status) {
    case FileWrite::kOk: return {};
    case FileWrite::kNotRegular:
    case FileWrite::kCannotCreate: return {ImageFileError::kCannotOpen, FileWriteError(path, written)};
    // Leaves the switch for the shared return below, which reports kIoFailed: the target could be
    // created but not completely written.
    case FileWrite::kWriteFailed: break;
  }
  return {ImageFileError::kIoFailed, FileWriteError(path, written)};
}

TxSettings TxSettings::BuiltIn() {
  // Starts from an all-zero block, so any field not set below, such as the port or the TTL, stays
  // 0.
  TxSettings s;
  s.SetDestinationId(2);
  s.SetPacketCount(100);
  s.SetService(1);
  s.SetPriority(0);
  s.SetGain(7);
  // Written by offset because this reserved field has no setter.
  s.Put32(kOffReserved20, 50);
  s.SetHops(8);
  static constexpr uint8_t kText[] = {'A', 'B', 'C', 'D', 'E'};
  s.SetPayload(kText);
  s.SetToneMask(0x0000FFFF);
  s.SetGeneratorLength(16);
  s.SetIncrementCounter(true);
  s.SetAsciiData(true);
  s.SetChipGeneration(kChipMirot);
  s.SetModulation(31);
  s.SetSweepStartLength(1);
  s.SetSweepStopLength(1760);
  s.SetSweepStartModulation(0);
  s.SetSweepStopModulation(22);
  s.SetCounterBytes(1);
  // Index 0 is the least significant byte, so the serial number is 1.
  s.serialArea()[0] = 0x01;
  s.SetAddressing(kAddrIntraUnicast);
  s.SetEndToEndRetries(4);
  return s;
}

std::span<const uint8_t> TxSettings::payload() const {
  // The stored length is not trusted, since FromImage() takes any image: a length of 3000 still
  // yields a span of 2048 bytes, inside the block.
  const std::size_t n = std::min<std::size_t>(payloadLength(), kPayloadCapacity);
  return {bytes_.data() + kOffPayload, n};
}

bool TxSettings::SetPayload(std::span<const uint8_t> data) {
  if (data.size() > kPayloadCapacity) return false;
  auto area = payloadArea();
  // Clears what a longer earlier payload left behind; those bytes would otherwise be saved with
  // the block and make equal profiles compare unequal. `data` must lie outside this area, as the
  // fill comes before the copy.
  std::fill(area.begin(), area.end(), uint8_t{0});
  std::copy(data.begin(), data.end(), area.begin());
  Put16(kOffPayloadLength, static_cast<uint16_t>(data.size()));
  return true;
}

std::string TxSettings::Validate() const {
  char text[96];
  if (payloadLength() > kPayloadCapacity) {
    std::snprintf(text, sizeof text, "payload length %u exceeds %zu bytes", payloadLength(),
                  kPayloadCapacity);
    return text;
  }
  // An all-zero block fails here, because its count of 0 is below the minimum of 1.
  if (counterBytes() < kMinCounterBytes || counterBytes() > kMaxCounterBytes) {
    std::snprintf(text, sizeof text, "packet-number bytes %u outside %u to %u", counterBytes(),
                  kMinCounterBytes, kMaxCounterBytes);
    return text;
  }
  // The value is unsigned, so the upper bound alone covers 0 to 4.
  if (addressing() > kAddrInterUnicast) {
    std::snprintf(text, sizeof text, "addressing %u outside 0 to 4", addressing());
    return text;
  }
  // A session with a modem of unknown generation saves 255 (kChipUnknown).
  if (chipGeneration() > kChipNoPlatform && chipGeneration() != kChipUnknown) {
    std::snprintf(text, sizeof text, "chip generation %u outside 0 to 3 and 255", chipGeneration());
    return text;
  }
  // Only fields with one contiguous range fit this table; those with an extra code or scattered
  // values are checked separately.
  const FieldRange ranges[] = {
      {destinationId(), 0, kMaxNodeId, "destination node id"},
      {service(), 0, 1, "service"},
      {priority(), 0, 2, "priority"},
      {gain(), 0, 7, "gain"},
      {hops(), 0, 127, "hops"},
      {port(), 0, 15, "destination port"},
      {toneMask(), 0, 0xFFFF, "tone mask"},
      {sweepStartLength(), 0, kPayloadCapacity, "sweep start length"},
      {sweepStopLength(), 0, kPayloadCapacity, "sweep stop length"},
  };
  if (std::string out = FirstOutOfRange(ranges); !out.empty()) return out;
  // Codes 28 to 30 are refused although 31 passes, which a single low-to-high range could not
  // express.
  if (modulation() > kMaxModulation && modulation() != kModulationAuto) {
    std::snprintf(text, sizeof text, "modulation code %u outside 0 to %u and %u", modulation(),
                  kMaxModulation, kModulationAuto);
    return text;
  }
  // The accepted codes have gaps, so they are looked up in a list: 5 is refused although 4 and 6
  // pass.
  static constexpr uint8_t kKavelCodes[] = {0, 3, 4, 6};
  if (std::find(std::begin(kKavelCodes), std::end(kKavelCodes), kavelModulation()) ==
      std::end(kKavelCodes)) {
    std::snprintf(text, sizeof text, "Kavel modulation code %u not 0, 3, 4 or 6", kavelModulation());
    return text;
  }
  // The pattern length only matters while the generator is on; the dialog
  // keeps whatever was typed while it is off.
  if (generatorFlag() &&
      (generatorLength() < kMinGeneratorLength || generatorLength() > kMaxGeneratorLength)) {
    // Reached with the flag on and a length of, say, 8; the same length with the flag off passes.
    std::snprintf(text, sizeof text, "PL-test pattern length %u outside %u to %u",
                  generatorLength(), kMinGeneratorLength, kMaxGeneratorLength);
    return text;
  }
  return {};
}

ImageFileResult TxSettings::Load(const std::string& path) {
  Image scratch{};
  ImageFileResult result = ReadImageFile(path, scratch, "transmit settings", TrailingBytes::kRefused);
  if (!result.ok()) return result;
  // Validation runs on a separate object, so a block with bad content never reaches `*this`.
  const TxSettings loaded = FromImage(scratch);
  if (std::string problem = loaded.Validate(); !problem.empty()) {
    return {ImageFileError::kBadContent, path + ": bad transmit settings: " + problem};
  }
  *this = loaded;
  return {};
}
