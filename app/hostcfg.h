// Host.cfg: the user level, last port number and baud rate, remembered
// between runs in the working directory.
//
//   offset  size  content
//   0       128   scrambled level block: filler with the level marker at 54..57
//   128     1     port number (1..99 COM port, 102..104 SPI link)
//   129     4     baud rate, u32 little-endian
//
// Levels 0 and 4 have no marker. Every write goes to a temporary file that
// then replaces Host.cfg, so a failed write never leaves a damaged file; a
// folder, pipe, device or link loop in Host.cfg's place is never replaced.
#pragma once

#include <cstdint>
#include <string>

class HostCfg {
 public:
  static constexpr std::size_t kFileSize = 133;
  static constexpr std::size_t kBlockSize = 128;
  static constexpr uint8_t kDefaultPort = 1;
  static constexpr uint32_t kDefaultBaud = 921600;

  explicit HostCfg(std::string path = "Host.cfg") : path_(std::move(path)) {}

  // Sets `level` from the file: 0 when there is no file; unchanged when the
  // level block is short or carries no known marker, or the file cannot be
  // read (no regular file, no right, longer than 133 bytes); `error` (may be
  // null) then names the file and why, except for an unknown marker.
  void LoadUserLevel(int& level, std::string* error = nullptr) const;
  // Writes a new level block for `level` with the port and baud rate; false
  // with `error` (may be null) "<path>: <reason>" when it cannot be written.
  bool SaveUserLevel(int level, uint8_t port, uint32_t baud, std::string* error = nullptr) const;
  // Sets port and baud from the file: the defaults when there is no file;
  // unchanged when the file holds the level block only (128 bytes), and
  // when it cannot be read, is not 133 bytes long or holds a port or baud
  // rate no link has (port 1..99 or 102..104, baud kMinBaud..kMaxBaud):
  // `error` (may be null) then says which and why.
  static constexpr uint32_t kMinBaud = 300;
  static constexpr uint32_t kMaxBaud = 4000000;
  void LoadPortSettings(uint8_t& port, uint32_t& baud, std::string* error = nullptr) const;
  // Rewrites the port and baud rate, keeping the level block. Writes nothing
  // when there is no file or it holds no whole level block (false; `error`
  // is set only for a file that is there but cannot be read or written).
  bool SavePortSettings(uint8_t port, uint32_t baud, std::string* error = nullptr) const;

  const std::string& path() const { return path_; }

 private:
  bool WriteWhole(const uint8_t (&bytes)[kFileSize], std::string* error) const;

  std::string path_;
};
