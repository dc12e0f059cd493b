// Image, pause, texts and node lists of the remote download; see rdlimage.h.
#include "firmware/rdlimage.h"

#include <cctype>
#include <cstdio>
#include <iterator>

#include "platform/filereader.h"

namespace firmware {

// Cuts a firmware file into sectors and chunks, works out the pause after each chunk, and turns
// node data into text and back. LoadImageFile reads the file under a size cap and passes the bytes
// to MakeImage, which fills the RdlImage whose length decides every sector and chunk count. Node
// lists take the same path, from ReadNodeListFile to ParseNodeList. The functions share no mutable
// state, so results depend on the arguments and, for the two loaders, on the file.
uint16_t RdlImage::ChunksInSector(uint16_t sector) const {
  if (sector + 1 < Sectors()) return kRdlChunksPerSector;
  if (sector + 1 > Sectors()) return 0;
  // Only the last sector gets here. For 8200 bytes, sector 1 has 128 mod 128 = 0 full chunks, plus
  // one for the 8 bytes left over.
  uint16_t n = static_cast<uint16_t>((length / kRdlChunkBytes) % kRdlChunksPerSector);
  if (length % kRdlChunkBytes != 0) ++n;
  return n;
}

const char* ImageErrorText(ImageError error) {
  switch (error) {
    case ImageError::None: return "";
    case ImageError::TooSmall: return "File is too small";
    case ImageError::TooBig: return "File is too big";
    case ImageError::CannotOpen: return "Cannot open the file";
    case ImageError::ReadFailed: return "Cannot read the file";
  }
  return "";
}

ImageError MakeImage(std::span<const uint8_t> bytes, RdlImage& out) {
  // Must come before the version is taken, since bytes 5 to 7 are indexed unchecked.
  if (bytes.size() < kRdlMinImage) return ImageError::TooSmall;
  if (bytes.size() > kRdlMaxImage) return ImageError::TooBig;
  const auto s = static_cast<uint32_t>(bytes.size());
  RdlImage image;
  // Rounds up to the next multiple of 256, adding a whole block when already on one: 300 gives
  // 512, 512 gives 768. A partial last chunk can therefore be read as 64 full bytes.
  image.buffer.assign(s + 256 - s % 256, 0);
  std::copy(bytes.begin(), bytes.end(), image.buffer.begin());
  image.length = s;
  image.version = {bytes[5], bytes[6], bytes[7]};
  for (uint8_t b : bytes) image.sum = static_cast<uint8_t>(image.sum + b);
  // Assigned only once complete, so a refused file leaves the caller's earlier image in place.
  out = std::move(image);
  return ImageError::None;
}

ImageError LoadImageFile(const std::string& path, RdlImage& out, std::string* reason) {
  std::string bytes;
  const FileReadResult read = ReadFileCapped(path, kRdlMaxImage, bytes);
  if (!read.ok()) {
    // Set for read failures only; a size refusal from MakeImage below leaves it unchanged.
    if (reason != nullptr) *reason = FileReadError(path, read, kRdlMaxImage);
    switch (read.status) {
      case FileRead::kTooLarge: return ImageError::TooBig;
      case FileRead::kMissing:
      case FileRead::kNotRegular: return ImageError::CannotOpen;
      default: return ImageError::ReadFailed;
    }
  }
  return MakeImage(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), out);
}

NodeListRead ReadNodeListFile(const std::string& path) {
  std::string text;
  const FileReadResult read = ReadFileCapped(path, kLstFileMax, text);
  if (!read.ok()) return {{}, FileReadError(path, read, kLstFileMax), 0};
  NodeListRead list = ParseNodeList(text);
  if (list.ids.empty() && list.error.empty()) list.error = path + ": no node number in the file";
  // Parser errors don't know the path, so it is added here unless already in front. Ids read
  // before a bad number stay in the list, so callers must look at the error too.
  if (!list.error.empty() && list.error.rfind(path + ": ", 0) != 0) list.error = FileRefusal(path, list.error);
  return list;
}

bool IsChunkDone(std::span<const uint8_t, kRdlMapBytes> map, uint16_t chunk) {
  // The range test comes first and keeps the index inside the 16 bytes. Chunk 10 is bit 2 of byte
  // 1.
  return chunk < kRdlChunksPerSector && (map[chunk / 8] & (1u << (chunk % 8))) != 0;
}

double BandDelayFactor(bool readOk, uint16_t value) {
  if (!readOk) return 2.0;
  // 0x80 becomes 1 and gives 1.5, while 0xC0 stays as it is and gives 2.0.
  if ((value & 0x80) != 0 && (value & 0x40) == 0) value = 1;
  if (value == 0) return 1.0;
  if (value == 1) return 1.5;
  return 2.0;
}

uint32_t NetworkLoadMs(NetworkLoad load) {
  switch (load) {
    case NetworkLoad::Low: return 1000;
    case NetworkLoad::Medium: return 600;
    case NetworkLoad::High: return 300;
    case NetworkLoad::VeryHigh: return 150;
    case NetworkLoad::None: return 300;
  }
  return 300;
}

uint16_t ChunkPauseMs(double factor, NetworkLoad load, uint8_t hops, bool bySerial) {
  // With factor 1.5 and Medium load this is 900 ms; three hops make it 2700.
  auto pause = static_cast<uint16_t>(factor * NetworkLoadMs(load));
  if (!bySerial) pause = static_cast<uint16_t>(pause * hops);
  return pause;
}

std::string SerialText(const Serial16& serial, uint16_t length) {
  std::string text;
  const uint16_t n = length > serial.size() ? static_cast<uint16_t>(serial.size()) : length;
  char hex[3];
  for (uint16_t i = 0; i < n; ++i) {
    // Walks down from the last used byte, so a length of 4 prints bytes 3, 2, 1, 0.
    std::snprintf(hex, sizeof hex, "%02X", serial[n - 1 - i]);
    text += hex;
  }
  return text;
}

std::string FormatNodeLabel(const NodeTableEntry& entry, uint16_t serialLength) {
  return std::to_string(entry.nodeId) + " " + SerialText(entry.serial, serialLength);
}

namespace {

std::string VersionField(const Version3& v) {
  // A major number of 0 alone decides this, whatever minor and build hold.
  if (v[0] == 0) return "N/A ";
  return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + " ";
}

// Flags add up in bit order: 5 gives "F E ". A status with only higher bits set gives an empty
// text, not "N/A".
std::string StatusFlags(uint8_t status) {
  if (status == 0) return "N/A";
  std::string text;
  if (status & 1) text += "F ";
  if (status & 2) text += "S ";
  if (status & 4) text += "E ";
  if (status & 8) text += "ER ";
  return text;
}

}  // namespace

std::string FormatNodeTip(uint16_t node, const RemoteNodeRecord& r) {
  return "ID: " + std::to_string(node) + " Software: " + VersionField(r.software) +
         "Application: " + VersionField(r.application) + "Update: " + VersionField(r.update) +
         "BSP: " + VersionField(r.bsp) + "Status: " + StatusFlags(r.status);
}

uint16_t NodeIdOfLabel(const std::string& label) {
  uint32_t id = 0;
  for (char c : label) {
    if (!std::isdigit(static_cast<unsigned char>(c))) break;
    id = id * 10 + static_cast<uint32_t>(c - '0');
    // Tested after each digit, so a long run of digits cannot overflow the 32-bit value.
    if (id > 0xFFFF) return 0;
  }
  return static_cast<uint16_t>(id);
}

std::string FormatStatusLine(uint16_t node, const Serial16* serial, uint16_t serialLength,
                             const RemoteNodeRecord& r) {
  // Unlike the normal line, this text has no line break at its end.
  if (serial == nullptr) return "Error " + std::to_string(node) + " not in source route table";
  return std::to_string(node) + "\t" + SerialText(*serial, serialLength) + "\t" + VersionField(r.software) +
         "\t" + VersionField(r.application) + "\t" + VersionField(r.update) + "\t" + VersionField(r.bsp) +
         "\t" + StatusFlags(r.status) + "\n";
}

NodeListRead ParseNodeList(const std::string& text) {
  NodeListRead read;
  std::size_t i = 0;
  while (true) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    // Any other character, a minus sign included, ends the list without an error: "5 7 x 9" gives
    // 5 and 7.
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) break;
    uint64_t value = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
      // Stops growing once past 32 bits, so the value cannot wrap back into range, while the loop
      // still consumes the remaining digits.
      if (value <= 0xFFFFFFFFull) value = value * 10 + static_cast<uint64_t>(text[i] - '0');
      ++i;
    }
    if (value < 1 || value > kRdlMaxNodeId) {
      read.badValue = value > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
      read.error = "Node Number " + std::to_string(read.badValue) + " is not between 1 and 2047";
      break;
    }
    read.ids.push_back(static_cast<uint16_t>(value));
  }
  return read;
}

std::string FormatNodeList(std::span<const uint16_t> ids) {
  std::string text;
  // The blanks let ParseNodeList read the text back.
  for (uint16_t id : ids) text += std::to_string(id) + "  ";
  return text;
}

}  // namespace firmware
