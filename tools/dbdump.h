// Copying a range of the modem's flash data base into a file: the range is
// read in blocks of at most kDbBlockBytes (type 0 op 17 sub-command 1, one
// read per block, in address order) into memory, and only when every byte
// has come is the file written, whole and at once. A block that is refused,
// unanswered or shorter than asked ends the copy: no file is written and an
// earlier file of that name is left as it was.
#pragma once

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>

class HCmd;

namespace emb {

inline constexpr uint16_t kDbBlockBytes = 256;

// Blocks of 256 bytes (the last one may be shorter) in `size` bytes.
inline uint32_t DbBlocks(uint32_t size) {
  return size / kDbBlockBytes + (size % kDbBlockBytes != 0 ? 1 : 0);
}

// Called before each block is read, with "Reading DB - i out of n blocks"
// (worker thread).
using DbProgress = std::function<void(const std::string& line)>;

// Copies [address, address + size) into `path`. False with `error` set
// ("N of M bytes read", "cannot write <path>") or on stop (error empty).
bool DumpDbRange(HCmd& link, uint32_t address, uint32_t size, const std::string& path,
                 const DbProgress& progress, std::stop_token stop, std::string& error);

}  // namespace emb
