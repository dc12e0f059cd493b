/*
 * Turns a raw band file into PHY RAM writes: the reader refuses an unusable file before the link
 * is involved, the planner cuts the size into chunks, and the writer packs and sends them in plan
 * order.
 */
#include "config/bandimage.h"

#include "config/catalogue.h"
#include "link/hcmd.h"
#include "platform/filereader.h"

namespace cfg {

namespace {

constexpr uint8_t kTries = 5;

}  // namespace

std::vector<BandImageWrite> PlanBandImage(std::size_t size) {
  std::vector<BandImageWrite> out;
  if (size > kBandImageMax) return out;
  // For 2500 bytes: chunks at 0 and 1024, then the remaining 452 bytes as 226 items at 2048. The
  // largest image's last offset is 64512, which still fits 16 bits.
  const std::size_t chunks = size / kBandChunkBytes;
  for (std::size_t i = 0; i < chunks; ++i) {
    out.push_back({static_cast<uint16_t>(i * kBandChunkBytes), kBandChunkBytes / 2});
  }
  const std::size_t rest = size % kBandChunkBytes;
  if (rest / 2 > 0) {
    out.push_back({static_cast<uint16_t>(chunks * kBandChunkBytes), static_cast<uint16_t>(rest / 2)});
  }
  return out;
}

std::optional<std::vector<uint8_t>> ReadBandImageFile(const std::string& path, std::string& error) {
  std::string bytes;
  const FileReadResult r = ReadFileCapped(path, kBandImageMax, bytes);
  if (!r.ok()) {
    error = FileReadError(path, r, kBandImageMax);
    return std::nullopt;
  }
  if (bytes.empty()) {  // nothing to write is no band image
    error = path + ": the file is empty";
    return std::nullopt;
  }
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

bool WriteBandImage(HCmd& link, std::span<const uint8_t> image, std::stop_token stop) {
  // An oversized image gets an empty plan, which the loop below would report as success.
  if (image.size() > kBandImageMax) return false;
  for (const BandImageWrite& w : PlanBandImage(image.size())) {
    if (stop.stop_requested()) return false;
    std::vector<uint16_t> items(w.items);
    for (uint16_t i = 0; i < w.items; ++i) {
      const std::size_t at = w.offset + 2u * i;
      // Bytes 34 12 become 0x1234. The plan counts whole pairs, so at + 1 stays inside the image.
      items[i] = static_cast<uint16_t>(image[at] | image[at + 1] << 8);
    }
    if (!link.SetParam(kTablePhyRam, w.offset, items.data(), w.items, 0, kTries)) return false;
  }
  return true;
}

}  // namespace cfg
