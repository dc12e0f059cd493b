// Band images: a raw file of bytes written into the PHY RAM image (table 12)
// of a Novar modem. Byte k of the file is byte k of the image. The image's
// index counts bytes and travels as 16 bits, so a file holds at most 65536
// bytes; a longer one (or one that cannot be read) is refused before
// anything is sent.
//
// Write: 1024-byte chunks, each one table-12 write of 512 items at index
// i x 1024; the rest (size mod 1024) as (rest / 2) items at the next
// multiple of 1024, an odd last byte left out, and no write at all when
// nothing of the rest is even. Items go out little-endian, so the file's
// bytes reach the modem in file order. The first refused write ends it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

class HCmd;

namespace cfg {

inline constexpr std::size_t kBandImageMax = 65536;  // bytes
inline constexpr uint16_t kBandChunkBytes = 1024;

struct BandImageWrite {
  uint16_t offset = 0;  // byte offset: the table-12 index
  uint16_t items = 0;   // 16-bit items
  bool operator==(const BandImageWrite&) const = default;
};
std::vector<BandImageWrite> PlanBandImage(std::size_t size);

// The file's bytes, or nullopt with `error` saying why it was refused
// ("<path>: it is larger than 65536 bytes", "<path>: the file is empty").
std::optional<std::vector<uint8_t>> ReadBandImageFile(const std::string& path, std::string& error);

// True when every write was accepted (an image with nothing to write: true).
bool WriteBandImage(HCmd& link, std::span<const uint8_t> image, std::stop_token stop = {});

}  // namespace cfg
