// Loading of EEPROM images from files: raw binary files and Intel HEX files.
//
// Both are outside input: every refusal says which file (and for HEX, which
// line) and why, and a refused file yields no image at all.
//
// Intel HEX record (one per line, all fields hexadecimal digit pairs):
//   chars  field
//   1      ':'
//   2      byte count n
//   4      address (16 bits, big-endian)
//   2      record type: 0 data, 1 end of file, 2 extended segment address,
//          4 extended linear address (every other type is refused)
//   2n     data
//   2      checksum: the two's complement of the sum of all bytes before it,
//          so that all record bytes add up to 0 (mod 256)
// Lines end in LF or CR LF; the last line may have no line end; blank lines
// are skipped. Data land at base + address, where base is set by the last
// type 2 record (value x 16) or type 4 record (value x 65536); both carry
// exactly two data bytes and address 0. The end-of-file record ends nothing:
// the rest of the file is read as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace imageloader {

inline constexpr std::size_t kMaxPathLength = 511;    // characters
inline constexpr std::size_t kMaxHexLine = 511;       // characters without the line end
inline constexpr std::size_t kHexImageSize = 1048576;  // bytes of the HEX image buffer

struct LoadResult {
  bool ok = false;
  // The image: for HEX the buffer up to the highest byte written (gaps are
  // 0), for binary files the bytes read. Empty on failure.
  std::vector<uint8_t> image;
  // On failure: "<path>:<line>: <reason>" (HEX) or "<path>: <reason>".
  std::string error;
};

// Reads the first `size` bytes of a binary file. Refused: a path of 512 or
// more characters, a size of 0, a file that is not a regular file, cannot be
// opened or holds fewer than `size` bytes.
LoadResult LoadBinary(const std::string& path, uint32_t size);

// Reads an Intel HEX file into a zeroed buffer of 1048576 bytes. Refused: a
// path of 512 or more characters, a file that cannot be opened, is not a
// regular file or is larger than 64 MiB, a file without one data byte (no
// image), a line longer than 511 characters, and any record that is
// malformed (no ':', odd or non-hexadecimal digits, a count that does not
// match the line's length), has a wrong checksum, an unknown type, a base
// record with a non-zero address or a data length other than 2, or data that
// would land beyond the buffer.
LoadResult LoadHex(const std::string& path);

// Parses HEX text as LoadHex does; `name` is used in the error texts.
LoadResult ParseHex(const std::string& text, const std::string& name);

}  // namespace imageloader
