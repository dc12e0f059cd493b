// PHY parameter text files (.a30) and their load into a parameter table.
//
// The text is a run of pairs, a directive token then a value token,
// separated by white space:
//   directive  value                                            bytes
//   .WORD      hexadecimal when the token's sixth character is  2, little-endian
//              'H' (0ABCDH: the digits before it); otherwise
//              base 2, first character bit 15
//   .BYTE      base 2, first character bit 7                    1
//   .LWORD     hexadecimal, optional 0x in front, optional H    4, little-endian
// A directive is recognised by its first five (".WORD", ".BYTE") or six
// (".LWORD") characters. The first token that is no directive ends the data
// (a comment line, say); so does the end of the file, also right after a
// directive whose value is missing. Values are packed back to back in file
// order. In base 2 a position past the token's end is a zero bit.
//
// The whole file is parsed before anything is sent. A malformed file is
// refused with its file name, line and reason: a token longer than 19
// characters, a digit that is not one of its base, a value wider than its
// directive. An image of more than 65536 bytes is refused with its size
// (the write offset counts bytes in 16 bits).
//
// Load: chunks of the image are written as the file would be read: a chunk
// is flushed once it holds 512 bytes or more (at most 515): its even part
// goes out as 16-bit items at its byte offset (the index), an odd last byte
// opens the next chunk. The rest is written at the end, an odd byte padded
// with 0xFF. After each flush "Loading symbol - N percent complete" (values
// so far x 100 / lines of the file).
//   Table16: each chunk written once; then table 6 index 1035 = 0 and
//            commit 0xFF; the caller's controls are enabled again.
//   Table12: each chunk tried up to 5 times, 2000 ms after each failed try;
//            the caller's controls stay disabled.
// A chunk (or the final write or commit) that fails ends the load with
// "Failure"; "Success" only when everything was accepted.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

class HCmd;

namespace ui {
class WriteSteps;
}

namespace cfg {

inline constexpr std::size_t kSymbolImageMax = 65536;  // bytes

struct SymbolImage {
  std::vector<uint8_t> bytes;
  // Bytes of the image after each value, in file order.
  std::vector<uint32_t> valueEnds;
  uint32_t lines = 0;
};

struct SymbolError {
  uint32_t line = 0;
  std::string reason;
};

// Parses `text`; nullopt with `error` filled when it is malformed.
std::optional<SymbolImage> ParseSymbolText(const std::string& text, SymbolError& error);

enum class SymbolTarget : uint8_t { Table16, Table12 };

struct SymbolLoadHooks {
  std::function<void(const std::string&)> status;
  std::function<void(bool enabled)> enableControls;
  std::function<void(uint32_t ms)> pause;
  std::stop_token stop;
};

// One write of the load: byte offset and the 16-bit items (as bytes).
struct SymbolChunk {
  uint16_t offset = 0;
  std::vector<uint8_t> bytes;  // even length
  int percent = -1;            // shown after it; -1: none (the final write)
};
std::vector<SymbolChunk> PlanSymbolChunks(const SymbolImage& image);

// What a missing .a30 file shows: "Path not found - can not load symbol: "
// and the file's whole path, so that the user sees the folder looked in.
std::string NoSymbolPathText(const std::string& path);
// Reads an .a30 file whole through the bounded reader: false with the text
// to show in `error` (NoSymbolPathText for a missing file; otherwise the
// file's name and why it cannot be read).
bool ReadSymbolFile(const std::string& path, std::string& text, std::string& error);

// Reads, parses and writes the file; true on "Success". A file that cannot
// be read, is malformed, holds no value or more than 65536 bytes of them
// writes nothing and shows why.
bool LoadSymbolFile(const std::string& path, HCmd& link, SymbolTarget target,
                    const SymbolLoadHooks& hooks);

// The band steps of every "Set Band", before its file is loaded: the band
// command (2, code); with `symbolAddress` its two words written back to
// words 143..144 (as last read); "Saving to NVM" and commit 2. Stops at the
// first refusal; true when every step was accepted. Runs on a worker.
// `steps` (may be null) follows them as its steps 0 (band command), 1 (the
// two words) and 2 (the commit), for the status log of a close that stops
// them.
bool SendBand(HCmd& link, uint8_t code, const uint16_t* symbolAddress,
              const std::function<void(const std::string&)>& status, ui::WriteSteps* steps = nullptr);

}  // namespace cfg
