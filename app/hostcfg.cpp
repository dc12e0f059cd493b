#include "app/hostcfg.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

#include "link/lebytes.h"
#include "platform/filereader.h"
#include "platform/filereplace.h"

namespace {

constexpr std::size_t kMarkerOffset = 54;
constexpr uint32_t kScrambleSeed = 0x4D45u;

struct LevelMarker {
  int level;
  std::array<uint8_t, 4> bytes;
};

constexpr LevelMarker kMarkers[] = {
    {1, {0x3A, 0x91, 0x5C, 0x07}}, {2, {0xB4, 0x2E, 0x68, 0xD1}},  {3, {0x0F, 0xC7, 0x93, 0x4A}},
    {5, {0x61, 0x1D, 0xE2, 0xB8}}, {6, {0xD9, 0x74, 0x0B, 0x35}},  {7, {0x27, 0xAF, 0xC0, 0x6E}},
    {8, {0x8C, 0x53, 0x39, 0xF2}}, {9, {0x45, 0xE8, 0x17, 0x9B}}, {10, {0xF3, 0x06, 0xA5, 0x2C}},
};

// XOR with a fixed-seed stream: scrambling and unscrambling are the same.
void Scramble(uint8_t* block) {
  std::minstd_rand generator(kScrambleSeed);
  for (std::size_t i = 0; i < HostCfg::kBlockSize; ++i) block[i] ^= static_cast<uint8_t>(generator());
}

// The file's bytes; false when there is none (`exists` false) or it cannot
// be taken (`error`, when given, then names the file and why): no regular
// file, unreadable, longer than 133 bytes, or without a whole level block.
bool ReadHostCfg(const std::string& path, std::string& bytes, bool& exists, std::string* error) {
  const FileReadResult read = ReadFileCapped(path, HostCfg::kFileSize, bytes);
  exists = read.status != FileRead::kMissing;
  if (!exists) return false;
  std::string why;
  if (!read.ok()) {
    why = FileReadError(path, read, HostCfg::kFileSize);
  } else if (bytes.size() < HostCfg::kBlockSize) {
    why = path + ": " + std::to_string(bytes.size()) + " bytes, too short for the level block of " +
          std::to_string(HostCfg::kBlockSize);
  } else {
    return true;
  }
  if (error != nullptr) *error = why;
  return false;
}

// Whether a save may replace the file: a missing one or one that reads as a
// regular file. A folder, pipe, device or link loop in its place stays;
// `error` then says why.
bool Replaceable(const std::string& path, std::string* error) {
  std::string bytes;
  const FileReadResult read = ReadFileCapped(path, HostCfg::kFileSize, bytes);
  if (read.status != FileRead::kNotRegular && read.status != FileRead::kFailed) return true;
  if (error != nullptr) *error = FileReadError(path, read, HostCfg::kFileSize);
  return false;
}

void PutPort(uint8_t (&bytes)[HostCfg::kFileSize], uint8_t port, uint32_t baud) {
  bytes[128] = port;
  le::Put32(bytes + 129, baud);
}

}  // namespace

void HostCfg::LoadUserLevel(int& level, std::string* error) const {
  std::string bytes;
  bool exists = false;
  if (!ReadHostCfg(path_, bytes, exists, error)) {
    if (!exists) level = 0;
    return;
  }
  uint8_t block[kBlockSize];
  std::memcpy(block, bytes.data(), kBlockSize);
  Scramble(block);
  for (const LevelMarker& marker : kMarkers) {
    if (std::memcmp(block + kMarkerOffset, marker.bytes.data(), marker.bytes.size()) == 0) {
      level = marker.level;
      return;
    }
  }
}

bool HostCfg::SaveUserLevel(int level, uint8_t port, uint32_t baud, std::string* error) const {
  uint8_t bytes[kFileSize];
  std::minstd_rand filler(static_cast<uint32_t>(std::chrono::system_clock::now().time_since_epoch().count()));
  for (std::size_t i = 0; i < kBlockSize; ++i) bytes[i] = static_cast<uint8_t>(filler());
  // Filler must never spell a marker by chance: a level without a marker
  // (0 and 4) would then read back as another level.
  for (const LevelMarker& marker : kMarkers) {
    if (marker.level == level) std::memcpy(bytes + kMarkerOffset, marker.bytes.data(), marker.bytes.size());
    else if (std::memcmp(bytes + kMarkerOffset, marker.bytes.data(), 4) == 0) bytes[kMarkerOffset] ^= 0xFF;
  }
  Scramble(bytes);
  PutPort(bytes, port, baud);
  return WriteWhole(bytes, error);
}

void HostCfg::LoadPortSettings(uint8_t& port, uint32_t& baud, std::string* error) const {
  std::string text;
  bool exists = false;
  if (!ReadHostCfg(path_, text, exists, error)) {
    if (!exists) {
      port = kDefaultPort;
      baud = kDefaultBaud;
    }
    return;
  }
  if (text.size() == kBlockSize) return;  // a level-only file, as an older writer left it
  if (text.size() != kFileSize) {
    if (error != nullptr) {
      *error = path_ + ": " + std::to_string(text.size()) + " bytes, expected " + std::to_string(kFileSize);
    }
    return;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const uint8_t filePort = bytes[128];
  const uint32_t fileBaud = le::Get32(bytes + 129);
  const bool portOk = (filePort >= 1 && filePort <= 99) || (filePort >= 102 && filePort <= 104);
  if (!portOk || fileBaud < kMinBaud || fileBaud > kMaxBaud) {
    if (error != nullptr) {
      *error = path_ + ": " +
               (!portOk ? "port number " + std::to_string(filePort) + " is no link (1..99, 102..104)"
                        : "baud rate " + std::to_string(fileBaud) + " outside " +
                              std::to_string(kMinBaud) + ".." + std::to_string(kMaxBaud));
    }
    return;
  }
  port = filePort;
  baud = fileBaud;
}

bool HostCfg::SavePortSettings(uint8_t port, uint32_t baud, std::string* error) const {
  std::string text;
  bool exists = false;
  if (!ReadHostCfg(path_, text, exists, error)) return false;
  uint8_t bytes[kFileSize];
  std::memcpy(bytes, text.data(), kBlockSize);
  PutPort(bytes, port, baud);
  return WriteWhole(bytes, error);
}

bool HostCfg::WriteWhole(const uint8_t (&bytes)[kFileSize], std::string* error) const {
  // A folder, FIFO or device by that name is refused by name; a file that
  // is there but cannot be read is never written over.
  if (const FileReplaceResult target = CheckWriteTarget(path_); !target.ok()) {
    if (error != nullptr) *error = FileWriteError(path_, target);
    return false;
  }
  if (!Replaceable(path_, error)) return false;
  const FileReplaceResult written = ReplaceFile(path_, {reinterpret_cast<const char*>(bytes), kFileSize});
  if (!written.ok() && error != nullptr) *error = FileWriteError(path_, written);
  return written.ok();
}
