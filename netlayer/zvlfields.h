// The network-layer parameter block's fields as the configuration windows
// edit them, and the host frames that carry the block to a remote node.
//
// A field is one or two table-6 words behind an edit: "word" fields take
// 0..65535, "byte" fields 0..255 (stored as a whole word), "32-bit" fields
// 0..4294967295 with the low word at the index and the high word at the next.
// A text that is not a decimal number (read by the shared check, ui/valuex.h)
// is refused with the field's own message; a number out of the field's range with "Please Enter
// Number between 0 and N" (nothing is cut to its low bits).
//
// Gathering records every change as an edit (part, index, value), so that
// the same changes can be laid on any image: the console's block, or the
// words a remote node just sent back.
//
// Remote host frame (the payload of a port-1 data packet):
//   offset  size  field
//   0       1     0xCA
//   1       2     L = n + 2, little-endian (n = payload bytes)
//   3       1     flags: 0 from the host, 1 in a node's answer
//   4       1     command: 0x41 write, 0x42 read, 0x43 commit (type 2 ops 1..3)
//   5       n     write {6, u16 index, words}; read {6, u16 index, u16 count};
//                 commit {selector}; in an answer byte 5 is the status
//   5+n     1     8-bit sum of bytes 1 .. 4+n
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "netlayer/zvlparams.h"

enum class FieldForm : uint8_t { Word, Byte, Dword };

struct ZvlField {
  const char* control;  // the edit's name in the dialog
  uint16_t index;       // table-6 word (Dword: the low word)
  FieldForm form;
  const char* message;  // shown when the text is not a number
};

// One change made by a gather. Flag parts address bit `index` of their word.
enum class BlockPart : uint8_t { T6, F256, F512, F1024 };
struct ZvlEdit {
  BlockPart part;
  uint16_t index;
  uint16_t value;
  bool operator==(const ZvlEdit&) const = default;
};
using ZvlEdits = std::vector<ZvlEdit>;

void ApplyEdits(const ZvlEdits& edits, ZvlParamBlock& block);

// The words a text gives a field, or the message that refuses it.
struct FieldRefusal {
  std::string message;
};
std::variant<ZvlEdits, FieldRefusal> ParseField(const ZvlField& field, const std::string& text);
// The upper bound of a field's form.
uint32_t FieldMax(FieldForm form);

// Network ID of a base station: at most this.
inline constexpr uint32_t kMaxBaseNetId = 1023;
inline constexpr const char* kMaxBaseNetIdMessage = "Maximal NetID is 1023";

// The flag words of table 6 and the flag arrays that mirror their bits.
inline constexpr uint16_t kFlagWord256 = 1;
inline constexpr uint16_t kFlagWord512 = 2;
inline constexpr uint16_t kFlagWord1024 = 4;
// Word 1, 2 and 4 rebuilt from the flag arrays (the form a remote node takes).
void FlagsToWords(ZvlParamBlock& block);
// The flag arrays taken from the bits of words 1, 2 and 4 (a remote read).
void WordsToFlags(ZvlParamBlock& block);

namespace zvlframe {
inline constexpr uint8_t kWrite = 0x41;
inline constexpr uint8_t kRead = 0x42;
inline constexpr uint8_t kCommit = 0x43;
inline constexpr uint8_t kTable = 6;
inline constexpr uint8_t kCommitSelector = 6;
std::vector<uint8_t> Write(uint16_t index, const uint16_t* words, uint16_t count);
std::vector<uint8_t> Read(uint16_t index, uint16_t count);
std::vector<uint8_t> Commit(uint8_t selector);
}  // namespace zvlframe

// The remote write of a configuration window, frame by frame, from the
// node's image (words 1, 2 and 4 rebuilt from the flags first):
//   SetParam 56 x 1; [GetParam 0 x 188: the read-back]; SetParam 0 x 56;
//   SetParam 57 x 38; SetParam 104 x 6; commit 6.
struct ChainStep {
  std::vector<uint8_t> frame;
  uint8_t answer;  // the command byte the node answers with
};
std::vector<ChainStep> RemoteWriteSteps(const ZvlParamBlock& image, bool readBack);
