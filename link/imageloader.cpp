/*
 * Turns a raw binary file or Intel HEX text into a byte image held in a LoadResult. LoadBinary
 * copies a fixed number of bytes. LoadHex reads the text and hands it to ParseHex, which goes line
 * by line, decodes and checks a record, then either writes its data into a zeroed buffer or moves
 * the base address for the records after it. The first refusal ends the load through Fail or
 * FailAt, and the buffer filled so far is dropped. No state outlives a call.
 */
#include "link/imageloader.h"

#include <filesystem>
#include <system_error>

#include "platform/filereader.h"

namespace imageloader {

namespace {

constexpr uint8_t kTypeData = 0;
constexpr uint8_t kTypeEnd = 1;
constexpr uint8_t kTypeSegment = 2;
constexpr uint8_t kTypeLinear = 4;
constexpr std::size_t kRecordOverhead = 5;  // count, address (2), type, checksum
// A HEX file that fills the whole image with 255-byte records is about
// 2.9 MB; anything far larger is not an image for this buffer.
constexpr std::size_t kMaxHexFileSize = 64 * 1024 * 1024;  // bytes

LoadResult Fail(const std::string& error) {
  LoadResult result;
  result.error = error;
  return result;
}

LoadResult FailAt(const std::string& name, std::size_t line, const std::string& reason) {
  return Fail(name + ":" + std::to_string(line) + ": " + reason);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Decodes the digit pairs after the ':' into bytes; false on a
// non-hexadecimal digit or an odd count of digits.
bool DecodePairs(const std::string& line, std::vector<uint8_t>& out) {
  // The line must not be empty, or size() - 1 would wrap. An even digit count keeps line[i + 1] in
  // range: 10 digits make 11 characters, and the last pair sits at 9 and 10.
  const std::size_t digits = line.size() - 1;
  if (digits % 2 != 0) return false;
  out.clear();
  out.reserve(digits / 2);
  for (std::size_t i = 1; i < line.size(); i += 2) {
    const int hi = HexDigit(line[i]);
    const int lo = HexDigit(line[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<uint8_t>((hi << 4) | lo));
  }
  return true;
}

}  // namespace

LoadResult LoadBinary(const std::string& path, uint32_t size) {
  if (path.size() > kMaxPathLength) return Fail(path.substr(0, 40) + "...: path too long");
  if (size == 0) return Fail(path + ": size 0");
  std::string bytes;
  // The cap is the requested size and the tail is ignored, so a longer file is accepted and cut. A
  // shorter one is caught by the size test below.
  const FileReadResult read = ReadFileCapped(path, size, bytes, FileTail::kIgnored);
  if (!read.ok()) return Fail(FileReadError(path, read, size));
  if (bytes.size() < size) {
    return Fail(path + ": the file holds " + std::to_string(bytes.size()) + " bytes, " + std::to_string(size) +
                " requested");
  }
  LoadResult result;
  result.image.assign(bytes.begin(), bytes.end());
  result.ok = true;
  return result;
}

LoadResult LoadHex(const std::string& path) {
  if (path.size() > kMaxPathLength) return Fail(path.substr(0, 40) + "...: path too long");
  std::string text;
  const FileReadResult read = ReadFileCapped(path, kMaxHexFileSize, text);
  if (read.status == FileRead::kMissing) return Fail(path + ": cannot open the file");
  if (read.status == FileRead::kTooLarge) return Fail(path + ": file too large for a HEX image");
  if (!read.ok()) return Fail(path + ": " + FileReadReason(read, kMaxHexFileSize));
  return ParseHex(text, path);
}

LoadResult ParseHex(const std::string& text, const std::string& name) {
  std::vector<uint8_t> buffer(kHexImageSize, 0);
  std::size_t highest = 0;
  uint32_t base = 0;
  std::vector<uint8_t> record;

  std::size_t lineNumber = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    ++lineNumber;
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    // Without a final line feed, end is text.size() and pos lands one past it, which ends the
    // loop.
    pos = end + 1;
    while (!line.empty() && IsBlank(line.back())) line.pop_back();
    // Trailing blanks and a CR are already gone and do not count. The limit leaves (511 - 1) / 2 =
    // 255 record bytes, hence at most 250 data bytes.
    if (line.size() > kMaxHexLine) return FailAt(name, lineNumber, "line longer than 511 characters");
    if (line.empty()) continue;

    if (line[0] != ':') return FailAt(name, lineNumber, "record does not start with ':'");
    if (!DecodePairs(line, record)) return FailAt(name, lineNumber, "not hexadecimal digit pairs");
    // Has to come before the fixed fields record[0] to record[3] are used.
    if (record.size() < kRecordOverhead) return FailAt(name, lineNumber, "record too short");
    const std::size_t count = record[0];
    if (record.size() != count + kRecordOverhead) {
      return FailAt(name, lineNumber, "byte count " + std::to_string(count) +
                                          " does not match the record's length");
    }
    // The 8-bit sum drops carries: the record 00 00 00 01 FF adds up to 256, which is 0 here.
    uint8_t sum = 0;
    for (uint8_t b : record) sum = static_cast<uint8_t>(sum + b);
    if (sum != 0) return FailAt(name, lineNumber, "wrong record checksum");

    const uint32_t address = static_cast<uint32_t>((record[1] << 8) | record[2]);
    const uint8_t type = record[3];
    const uint8_t* data = record.data() + 4;
    switch (type) {
      case kTypeData: {
        // 64 bits keep the limit check from wrapping: base 0xFFFF0000 plus address 0xFFFF is
        // already 0xFFFFFFFF, and adding count in 32 bits would give a small number.
        const uint64_t first = static_cast<uint64_t>(base) + address;
        if (first + count > kHexImageSize) {
          return FailAt(name, lineNumber, "data beyond the 1048576-byte image");
        }
        for (std::size_t i = 0; i < count; ++i) buffer[first + i] = data[i];
        // A data record with count 0 leaves highest alone; 16 bytes at 0x100 raise it to 272.
        if (count > 0 && first + count > highest) highest = static_cast<std::size_t>(first + count);
        break;
      }
      case kTypeEnd:
        break;
      case kTypeSegment:
      case kTypeLinear: {
        if (address != 0) return FailAt(name, lineNumber, "address record with a non-zero address");
        if (count != 2) return FailAt(name, lineNumber, "address record without 2 data bytes");
        const uint32_t value = static_cast<uint32_t>((data[0] << 8) | data[1]);
        // The new base replaces the old one. Value 0x1000 gives 0x10000 for type 2 and 0x10000000
        // for type 4; the latter lies beyond the image, but is refused only when a data record
        // follows.
        base = type == kTypeSegment ? value * 16u : value * 65536u;
        break;
      }
      default:
        return FailAt(name, lineNumber, "unsupported record type " + std::to_string(type));
    }
  }

  // A file without one data byte is no image, whatever else it holds.
  if (highest == 0) return Fail(name + ": no data records, so no image");
  LoadResult result;
  result.ok = true;
  // Cuts off the unwritten end. With highest at 272 and nothing written below 0x100, the image is
  // 256 zeros and 16 data bytes.
  buffer.resize(highest);
  result.image = std::move(buffer);
  return result;
}

}  // namespace imageloader
