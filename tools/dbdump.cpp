/*
 * Reads a flash range block by block over the link into one buffer, then hands that buffer to
 * ReplaceFile in a single call; a size of 0 reads nothing and passes empty content.
 */
#include "tools/dbdump.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

#include "link/hcmd.h"
#include "platform/filereplace.h"

namespace emb {

namespace {

// Memory reserved ahead of the reads (bytes); a larger range grows as its
// bytes come.
constexpr uint32_t kReserveBytes = 1u << 20;

}  // namespace

bool DumpDbRange(HCmd& link, uint32_t address, uint32_t size, const std::string& path,
                 const DbProgress& progress, std::stop_token stop, std::string& error) {
  error.clear();
  std::vector<uint8_t> bytes;
  bytes.reserve(std::min(size, kReserveBytes));
  const uint32_t blocks = DbBlocks(size);
  for (uint32_t i = 1; i <= blocks; ++i) {
    if (stop.stop_requested()) return false;
    if (progress) {
      char line[64];
      std::snprintf(line, sizeof line, "Reading DB - %u out of %u blocks", i, blocks);
      progress(line);
    }
    // Bytes read so far, the offset into both the flash range and the buffer. A size of 600 gives
    // lengths of 256, 256 and 88.
    const uint32_t done = static_cast<uint32_t>(bytes.size());
    const auto length = static_cast<uint16_t>(std::min<uint32_t>(size - done, kDbBlockBytes));
    bytes.resize(done + length);
    uint16_t got = 0;
    if (!link.ReadSubBandDb(address + done, length, bytes.data() + done, &got)) {
      // If the second block of those 600 bytes stops after 100, this says "356 of 600 bytes read".
      error = std::to_string(done + got) + " of " + std::to_string(size) + " bytes read";
      return false;
    }
  }
  const std::string_view content(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (const FileReplaceResult written = ReplaceFile(path, content); !written.ok()) {
    error = FileWriteError(path, written);
    return false;
  }
  return true;
}

}  // namespace emb
