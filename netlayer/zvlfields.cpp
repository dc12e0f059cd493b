/*
 * Carries parameter values from typed text to edits, from edits into a block, and from a block
 * into the frames for a remote node. A block holds its flags twice, as array entries and as bits
 * of three table-6 words. A change to one form is not seen in the other until FlagsToWords or
 * WordsToFlags runs, and the last one run decides which form wins.
 */
#include "netlayer/zvlfields.h"

#include "link/hostframe.h"
#include "link/lebytes.h"
#include "ui/valuex.h"

namespace {

// Gives null for an index past the end of its part, which makes ApplyEdits skip that edit and go
// on with the next.
uint16_t* PartWord(ZvlParamBlock& b, BlockPart part, uint16_t index) {
  switch (part) {
    case BlockPart::T6: return index < b.t6.size() ? &b.t6[index] : nullptr;
    case BlockPart::F256: return index < b.f256.size() ? &b.f256[index] : nullptr;
    case BlockPart::F512: return index < b.f512.size() ? &b.f512[index] : nullptr;
    case BlockPart::F1024: return index < b.f1024.size() ? &b.f1024[index] : nullptr;
  }
  return nullptr;
}

uint16_t Pack(const std::array<uint16_t, 16>& flags) {
  uint16_t w = 0;
  for (std::size_t i = 0; i < flags.size(); ++i) {
    // Any nonzero entry sets its bit: entries 0 and 3 give 0x0009. The word starts at 0, so bits
    // it held before do not survive.
    if (flags[i] != 0) w = static_cast<uint16_t>(w | (1u << i));
  }
  return w;
}

void Unpack(uint16_t w, std::array<uint16_t, 16>& flags) {
  for (std::size_t i = 0; i < flags.size(); ++i) flags[i] = (w >> i) & 1u;
}

std::vector<uint8_t> Frame(uint8_t command, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> out(hostframe::kMaxHostWire);
  const std::size_t n = hostframe::Encode(hostframe::kStart, 0, command, payload, out.data(), out.size(),
                                          hostframe::kMaxHostL);
  out.resize(n);
  return out;
}

}  // namespace

void ApplyEdits(const ZvlEdits& edits, ZvlParamBlock& block) {
  // Edits are laid in order, so the later of two edits to one word wins.
  for (const ZvlEdit& e : edits) {
    if (uint16_t* w = PartWord(block, e.part, e.index)) *w = e.value;
  }
}

uint32_t FieldMax(FieldForm form) {
  switch (form) {
    case FieldForm::Byte: return 0xFF;
    case FieldForm::Word: return 0xFFFF;
    case FieldForm::Dword: return 0xFFFFFFFFu;
  }
  return 0;
}

std::variant<ZvlEdits, FieldRefusal> ParseField(const ZvlField& field, const std::string& text) {
  const uint32_t max = FieldMax(field.form);
  // Two checks keep two messages apart: in a Byte field "abc" gets the field's own message, while
  // "300" passes here and gets the range message from ReadNumber.
  if (!ui::ParseUnsigned(text)) return FieldRefusal{field.message};
  std::string refusal;
  const auto v = ui::ReadNumber(text, {0, max}, &refusal);
  if (!v) return FieldRefusal{refusal};
  // For Word and Byte the range check has already bounded the value, so the mask cuts nothing. A
  // Dword of 70000 (0x11170) becomes 4464 at the index and 1 at the next.
  ZvlEdits edits{{BlockPart::T6, field.index, static_cast<uint16_t>(*v & 0xFFFF)}};
  if (field.form == FieldForm::Dword) {
    edits.push_back({BlockPart::T6, static_cast<uint16_t>(field.index + 1), static_cast<uint16_t>(*v >> 16)});
  }
  return edits;
}

void FlagsToWords(ZvlParamBlock& b) {
  b.t6[kFlagWord256] = Pack(b.f256);
  b.t6[kFlagWord512] = Pack(b.f512);
  b.t6[kFlagWord1024] = Pack(b.f1024);
}

void WordsToFlags(ZvlParamBlock& b) {
  Unpack(b.t6[kFlagWord256], b.f256);
  Unpack(b.t6[kFlagWord512], b.f512);
  Unpack(b.t6[kFlagWord1024], b.f1024);
}

namespace zvlframe {

std::vector<uint8_t> Write(uint16_t index, const uint16_t* words, uint16_t count) {
  // Index and words go low byte first: word 0x0102 at index 56 gives the payload 06 38 00 02 01.
  // The caller's array must hold count words.
  std::vector<uint8_t> p = {kTable, static_cast<uint8_t>(index & 0xFF), static_cast<uint8_t>(index >> 8)};
  for (uint16_t i = 0; i < count; ++i) {
    p.push_back(static_cast<uint8_t>(words[i] & 0xFF));
    p.push_back(static_cast<uint8_t>(words[i] >> 8));
  }
  return Frame(kWrite, p);
}

std::vector<uint8_t> Read(uint16_t index, uint16_t count) {
  return Frame(kRead, {kTable, static_cast<uint8_t>(index & 0xFF), static_cast<uint8_t>(index >> 8),
                       static_cast<uint8_t>(count & 0xFF), static_cast<uint8_t>(count >> 8)});
}

std::vector<uint8_t> Commit(uint8_t selector) { return Frame(kCommit, {selector}); }

}  // namespace zvlframe

std::vector<ChainStep> RemoteWriteSteps(const ZvlParamBlock& image, bool readBack) {
  // Works on a copy, so packing the flags leaves the caller's image unchanged.
  ZvlParamBlock b = image;
  FlagsToWords(b);
  std::vector<ChainStep> steps;
  steps.push_back({zvlframe::Write(56, &b.t6[56], 1), zvlframe::kWrite});
  if (readBack) steps.push_back({zvlframe::Read(0, 188), zvlframe::kRead});
  // With word 56 already sent, these three writes cover 0 to 55, 57 to 94 and 104 to 109. An edit
  // to a word outside these ranges does not travel in this chain. The frames are built from the
  // image here, so the read-back's answer cannot alter them.
  steps.push_back({zvlframe::Write(0, &b.t6[0], 56), zvlframe::kWrite});
  steps.push_back({zvlframe::Write(57, &b.t6[57], 38), zvlframe::kWrite});
  steps.push_back({zvlframe::Write(104, &b.t6[104], 6), zvlframe::kWrite});
  steps.push_back({zvlframe::Commit(zvlframe::kCommitSelector), zvlframe::kCommit});
  return steps;
}
