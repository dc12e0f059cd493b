#include "app/hostcfg.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

#include "link/lebytes.h"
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

std::size_t ReadUpTo(const std::string& path, uint8_t* out, std::size_t count, bool& exists) {
  std::error_code ec;
  exists = std::filesystem::exists(path, ec);
  if (!exists || !std::filesystem::is_regular_file(path, ec)) return 0;  // never a device or pipe
  std::ifstream in(path, std::ios::binary);
  exists = static_cast<bool>(in);
  if (!exists) return 0;
  in.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(count));
  return static_cast<std::size_t>(in.gcount());
}

void PutPort(uint8_t (&bytes)[HostCfg::kFileSize], uint8_t port, uint32_t baud) {
  bytes[128] = port;
  le::Put32(bytes + 129, baud);
}

}  // namespace

void HostCfg::LoadUserLevel(int& level) const {
  uint8_t block[kBlockSize];
  bool exists = false;
  const std::size_t got = ReadUpTo(path_, block, sizeof block, exists);
  if (!exists) {
    level = 0;
    return;
  }
  if (got < kBlockSize) return;
  Scramble(block);
  for (const LevelMarker& marker : kMarkers) {
    if (std::memcmp(block + kMarkerOffset, marker.bytes.data(), marker.bytes.size()) == 0) {
      level = marker.level;
      return;
    }
  }
}

bool HostCfg::SaveUserLevel(int level, uint8_t port, uint32_t baud) const {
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
  return WriteWhole(bytes);
}

void HostCfg::LoadPortSettings(uint8_t& port, uint32_t& baud, std::string* error) const {
  uint8_t bytes[kFileSize];
  bool exists = false;
  const std::size_t got = ReadUpTo(path_, bytes, sizeof bytes, exists);
  if (!exists) {
    port = kDefaultPort;
    baud = kDefaultBaud;
    return;
  }
  if (got != kFileSize) return;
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

bool HostCfg::SavePortSettings(uint8_t port, uint32_t baud) const {
  uint8_t bytes[kFileSize];
  bool exists = false;
  if (ReadUpTo(path_, bytes, kBlockSize, exists) != kBlockSize) return false;
  PutPort(bytes, port, baud);
  return WriteWhole(bytes);
}

bool HostCfg::WriteWhole(const uint8_t (&bytes)[kFileSize]) const {
  return ReplaceFile(path_, {reinterpret_cast<const char*>(bytes), kFileSize}).ok();
}
