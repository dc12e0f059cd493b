// The remote download's rules that need no modem: the firmware image and its
// geometry, the chunk map, the band factor and the chunk pause, the node
// records and their texts (labels, tooltips, status report), and the node
// list files.
//
// Image geometry: a chunk is 64 bytes, a sector 128 chunks (8192 bytes).
// Chunk k covers image bytes k x 64 .. k x 64 + 63. An image of S bytes has
// S div 8192 + 1 sectors; every sector but the last holds 128 chunks, the
// last (S div 64) mod 128, plus one when S mod 64 is not 0 (so an image of
// exactly 8192 bytes ends with an empty sector). The buffer is
// S + 256 - S mod 256 bytes, zero beyond the file. The version is image
// bytes 5, 6, 7 (major, minor, build); the sum is the 8-bit sum of the S
// bytes.
//
// Chunk map: 16 bytes a node returns for one sector; chunk j of the sector
// has arrived when bit j mod 8 of byte j div 8 is set.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace firmware {

inline constexpr uint16_t kRdlChunkBytes = 64;
inline constexpr uint16_t kRdlChunksPerSector = 128;
inline constexpr uint32_t kRdlSectorBytes = 8192;
inline constexpr uint32_t kRdlMaxImage = 229375;  // bytes; the buffer then stays below 229377
inline constexpr uint32_t kRdlMinImage = 8;       // bytes; the version needs bytes 5 to 7
inline constexpr std::size_t kRdlMapBytes = 16;
inline constexpr uint16_t kRdlMaxNodes = 2048;    // records, list entries
inline constexpr uint16_t kRdlMaxNodeId = 2047;

using Version3 = std::array<uint8_t, 3>;
using Serial16 = std::array<uint8_t, 16>;

struct RdlImage {
  std::vector<uint8_t> buffer;  // empty: no image
  uint32_t length = 0;          // S, file bytes
  Version3 version{};
  uint8_t sum = 0;

  bool Loaded() const { return !buffer.empty(); }
  uint16_t Sectors() const { return static_cast<uint16_t>(length / kRdlSectorBytes + 1); }
  uint16_t ChunksInSector(uint16_t sector) const;
  const uint8_t* Chunk(uint32_t k) const { return buffer.data() + k * kRdlChunkBytes; }
};

enum class ImageError : uint8_t {
  None,
  TooSmall,  // "File is too small": empty or under 8 bytes (no version)
  TooBig,    // "File is too big"
  CannotOpen,
  ReadFailed,
};
const char* ImageErrorText(ImageError error);

// Builds the image from the file's bytes.
ImageError MakeImage(std::span<const uint8_t> bytes, RdlImage& out);
// Reads the file whole and builds the image; `out` is untouched on failure.
// A file that cannot be read (no regular file, no right, an I/O error, more
// than kRdlMaxImage bytes) gives CannotOpen, ReadFailed or TooBig, with the
// message naming the file in `reason` (when given).
ImageError LoadImageFile(const std::string& path, RdlImage& out, std::string* reason = nullptr);

bool IsChunkDone(std::span<const uint8_t, kRdlMapBytes> map, uint16_t chunk);

// Band delay factor from table 6 word 95: a failed read gives 2.0; bit 7 set
// with bit 6 clear counts as 1; then 0 -> 1.0, 1 -> 1.5, other -> 2.0.
double BandDelayFactor(bool readOk, uint16_t value);

// Network Load choices and their chunk pause bases (ms).
enum class NetworkLoad : int { Low = 0, Medium = 1, High = 2, VeryHigh = 3, None = -1 };
uint32_t NetworkLoadMs(NetworkLoad load);  // None: 300
// The pause after a chunk (ms): factor x base, truncated, times the hop count
// unless the node is addressed by serial number (then not multiplied); a
// node with 0 hops gets none. 16-bit results.
uint16_t ChunkPauseMs(double factor, NetworkLoad load, uint8_t hops, bool bySerial);

// ----- Node records -----

struct RemoteNodeRecord {
  Version3 software{}, application{}, update{}, bsp{};
  uint8_t status = 0;  // bit 0 "F ", 1 "S ", 2 "E ", 3 "ER "
  std::vector<uint16_t> sons;
  uint16_t parent = 0;
  uint8_t hops = 0;
};

struct NodeTableEntry {
  uint16_t nodeId = 0, parentId = 0;
  uint8_t age = 0;
  Serial16 serial{};
  uint8_t linkQuality = 0;
};

// The L bytes of `serial`, most significant first, "%02X" each.
std::string SerialText(const Serial16& serial, uint16_t length);
std::string FormatNodeLabel(const NodeTableEntry& entry, uint16_t serialLength);
// "ID: %u Software: ... Status: ..." (a blank after every part).
std::string FormatNodeTip(uint16_t node, const RemoteNodeRecord& record);
// The node id a label starts with (0 when none).
uint16_t NodeIdOfLabel(const std::string& label);
// One line of the status report (see the status-report format of the
// remote download); `serial` null: "Error %u not in source route table".
std::string FormatStatusLine(uint16_t node, const Serial16* serial, uint16_t serialLength,
                             const RemoteNodeRecord& record);

// ----- Node lists (.lst) -----

// Reads decimal ids separated by white space, in order, until text that is
// not a number. An id outside 1..2047 ends the reading with an error text
// naming it.
struct NodeListRead {
  std::vector<uint16_t> ids;
  std::string error;   // empty: read to the end
  uint32_t badValue = 0;
};
NodeListRead ParseNodeList(const std::string& text);
// Every node id (1..2047) on a line of its own takes under 12 KB: a longer
// file is no node list.
inline constexpr std::size_t kLstFileMax = 256 * 1024;  // bytes
// Reads and parses a .lst file. One that cannot be read (no regular file,
// no right, longer than kLstFileMax) or holds no node number gives no id and
// an error naming the file.
NodeListRead ReadNodeListFile(const std::string& path);
// Every id followed by two blanks, no line break.
std::string FormatNodeList(std::span<const uint16_t> ids);

}  // namespace firmware
