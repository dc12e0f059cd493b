/*
 * Turns a PHY parameter text into a byte image, cuts the image into even-sized writes and sends
 * them to a parameter table. LoadSymbolFile drives the path: it reads, parses and checks the size
 * before the first write, then sends the planned chunks in order and stops at the first that
 * fails. The end offset recorded for each value ties the parser to the planner, which adds whole
 * values to a chunk and derives the progress from their number. SendBand stands apart: it switches
 * the band and commits that on its own.
 */
#include "config/symbolfile.h"

#include <cctype>
#include <filesystem>

#include "config/catalogue.h"
#include "link/hcmd.h"
#include "platform/filereader.h"
#include "ui/workkeeper.h"

namespace cfg {

namespace {

constexpr std::size_t kMaxToken = 19;       // characters of one token
constexpr std::size_t kFlushBytes = 512;    // a chunk is written from this size on
// A chunk's index is its byte offset, 16 bits wide: a larger image cannot be
// addressed (kSymbolImageMax). A file holds some 12 characters per byte of values.
constexpr std::size_t kMaxFileBytes = 4 * 1024 * 1024;
constexpr int kTable12Tries = 5;
constexpr uint32_t kTable12RetryPauseMs = 2000;

enum class Directive : uint8_t { None, Word, Byte, LWord };

// Only the front of the token is compared, and case matters: ".WORD:" is a word directive, ".word"
// is none. A token shorter than the directive does not match.
Directive DirectiveOf(const std::string& token) {
  if (token.compare(0, 5, ".WORD") == 0) return Directive::Word;
  if (token.compare(0, 5, ".BYTE") == 0) return Directive::Byte;
  if (token.compare(0, 6, ".LWORD") == 0) return Directive::LWord;
  return Directive::None;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The value of hexadecimal digits, refused when one is no digit or the
// value needs more than `bits`.
std::optional<uint32_t> HexValue(const std::string& digits, unsigned bits, std::string& reason) {
  if (digits.empty()) {
    reason = "no hexadecimal digits";
    return std::nullopt;
  }
  uint64_t v = 0;
  for (char c : digits) {
    const int d = HexDigit(c);
    if (d < 0) {
      reason = std::string("'") + c + "' is no hexadecimal digit";
      return std::nullopt;
    }
    v = v << 4 | static_cast<uint64_t>(d);
    // Tested after each digit, so v never grows past 36 bits and the 64-bit shift cannot overflow.
    // Leading zeros cost nothing: 0ABCD passes as 16 bits, while 1ABCD leaves 1 after the shift
    // and is refused.
    if (v >> bits != 0) {
      reason = "value wider than " + std::to_string(bits) + " bits";
      return std::nullopt;
    }
  }
  return static_cast<uint32_t>(v);
}

// Base 2, first character the highest of `bits` bits; shorter tokens leave
// the low positions zero.
std::optional<uint32_t> BinaryValue(const std::string& token, unsigned bits, std::string& reason) {
  if (token.size() > bits) {
    reason = "value wider than " + std::to_string(bits) + " bits";
    return std::nullopt;
  }
  uint32_t v = 0;
  for (std::size_t i = 0; i < token.size(); ++i) {
    if (token[i] != '0' && token[i] != '1') {
      reason = std::string("'") + token[i] + "' is no binary digit";
      return std::nullopt;
    }
    // The token is aligned to the top bit, not the bottom: "101" read as 8 bits gives A0 (hex),
    // not 05.
    if (token[i] == '1') v |= 1u << (bits - 1 - i);
  }
  return v;
}

std::optional<uint32_t> ConvertValue(Directive d, const std::string& token, std::string& reason) {
  switch (d) {
    case Directive::Word:
      // The length test guards the access to the sixth character. The H has to stand exactly
      // there: 0ABCDH gives ABCD, but 1234H falls through to base 2 and is refused at its '2'.
      if (token.size() > 5 && token[5] == 'H') return HexValue(token.substr(0, 5), 16, reason);
      return BinaryValue(token, 16, reason);
    case Directive::Byte:
      return BinaryValue(token, 8, reason);
    case Directive::LWord: {
      std::string digits = token;
      if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits = digits.substr(2);
      }
      // The prefix goes first and the suffix second, so 0x12H and 12 give the same value. A lone
      // "H" leaves no digits, which HexValue refuses.
      if (!digits.empty() && (digits.back() == 'H' || digits.back() == 'h')) digits.pop_back();
      return HexValue(digits, 32, reason);
    }
    case Directive::None:
      break;
  }
  return std::nullopt;
}

// None would yield 4, but ParseSymbolText leaves its loop before it asks for the width of None.
unsigned WidthOf(Directive d) { return d == Directive::Byte ? 1 : d == Directive::Word ? 2 : 4; }

}  // namespace

std::optional<SymbolImage> ParseSymbolText(const std::string& text, SymbolError& error) {
  SymbolImage image;
  uint32_t line = 1;
  std::size_t at = 0;
  // The next token and the line it starts on; false at the end of the text.
  auto next = [&](std::string& token, uint32_t& tokenLine) {
    // The cast matters: isspace is undefined for a negative char, which a byte above 7F can be.
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) {
      if (text[at] == '\n') ++line;
      ++at;
    }
    if (at >= text.size()) return false;
    const std::size_t start = at;
    while (at < text.size() && !std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    token = text.substr(start, at - start);
    tokenLine = line;
    return true;
  };
  std::string token;
  uint32_t tokenLine = 0;
  while (next(token, tokenLine)) {
    if (token.size() > kMaxToken) {
      error = {tokenLine, "token longer than 19 characters"};
      return std::nullopt;
    }
    const Directive d = DirectiveOf(token);
    if (d == Directive::None) break;  // the data ends here
    if (!next(token, tokenLine)) break;  // a directive without its value
    if (token.size() > kMaxToken) {
      error = {tokenLine, "token longer than 19 characters"};
      return std::nullopt;
    }
    std::string reason;
    const auto value = ConvertValue(d, token, reason);
    if (!value) {
      error = {tokenLine, reason};
      return std::nullopt;
    }
    // Lowest byte first: a word of ABCD (hex) is stored as CD, AB.
    for (unsigned b = 0; b < WidthOf(d); ++b) image.bytes.push_back(static_cast<uint8_t>(*value >> (8 * b)));
    image.valueEnds.push_back(static_cast<uint32_t>(image.bytes.size()));
  }
  // Lines of the whole file, as the progress counts them.
  image.lines = 0;
  for (char c : text) image.lines += c == '\n' ? 1 : 0;
  // A last line without a newline counts too, so "a\nb" has two lines.
  if (!text.empty() && text.back() != '\n') ++image.lines;
  return image;
}

// Values are collected until the chunk reaches the flush size, then its even part is cut off as
// one write. With .LWORD values alone the first flush comes after 128 values, at exactly 512
// bytes.
std::vector<SymbolChunk> PlanSymbolChunks(const SymbolImage& image) {
  std::vector<SymbolChunk> out;
  std::vector<uint8_t> chunk;
  uint32_t offset = 0;
  uint32_t begin = 0;
  for (std::size_t v = 0; v < image.valueEnds.size(); ++v) {
    chunk.insert(chunk.end(), image.bytes.begin() + begin, image.bytes.begin() + image.valueEnds[v]);
    begin = image.valueEnds[v];
    if (chunk.size() < kFlushBytes) continue;
    // Items are 16 bits wide, so an odd byte has to wait. With 511 bytes held, a .WORD makes 513:
    // 512 go out and the last byte opens the next chunk, whose offset grows by 512 only.
    const std::size_t sent = chunk.size() & ~std::size_t{1};
    SymbolChunk c;
    // The cast loses nothing as long as the image is within kSymbolImageMax, which LoadSymbolFile
    // checks before it plans. Another caller has to check this itself.
    c.offset = static_cast<uint16_t>(offset);
    c.bytes.assign(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(sent));
    // Values are measured against lines: in a file of 600 lines with one .WORD each, the first
    // flush after 256 values shows 42.
    c.percent = image.lines == 0 ? 0 : static_cast<int>((v + 1) * 100 / image.lines);
    out.push_back(std::move(c));
    offset += static_cast<uint32_t>(sent);
    chunk.erase(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(sent));
  }
  if (!chunk.empty()) {
    if (chunk.size() % 2 != 0) chunk.push_back(0xFF);
    out.push_back({static_cast<uint16_t>(offset), chunk, -1});
  }
  return out;
}

std::string NoSymbolPathText(const std::string& path) {
  std::error_code ignored;
  // The error_code overload does not throw for a path that cannot be resolved; it returns an empty
  // path, and the text then shows the path as given.
  const std::filesystem::path whole = std::filesystem::absolute(path, ignored);
  return std::string("Path not found - can not load symbol: ") + (whole.empty() ? path : whole.string());
}

bool ReadSymbolFile(const std::string& path, std::string& text, std::string& error) {
  const FileReadResult read = ReadFileCapped(path, kMaxFileBytes, text);
  if (read.ok()) return true;
  error = read.status == FileRead::kMissing ? NoSymbolPathText(path) : FileReadError(path, read, kMaxFileBytes);
  return false;
}

bool LoadSymbolFile(const std::string& path, HCmd& link, SymbolTarget target,
                    const SymbolLoadHooks& hooks) {
  const auto say = [&](const std::string& text) {
    if (hooks.status) hooks.status(text);
  };
  const auto enable = [&](bool enabled) {
    if (hooks.enableControls) hooks.enableControls(enabled);
  };
  const bool table16 = target == SymbolTarget::Table16;
  const auto refuse = [&](const std::string& text) {
    say(text);
    // Only a Table16 load gives the controls back here; for Table12 they stay disabled after a
    // refusal as well.
    if (table16) enable(true);
    return false;
  };
  enable(false);
  std::string text;
  std::string readError;
  if (!ReadSymbolFile(path, text, readError)) return refuse(readError);
  SymbolError error;
  const auto image = ParseSymbolText(text, error);
  if (!image) return refuse(path + ":" + std::to_string(error.line) + ": " + error.reason);
  // Nothing to write is no load: "Success" would still commit the table.
  if (image->bytes.empty()) return refuse(path + ": no .WORD, .BYTE or .LWORD value");
  // Offsets travel as 16 bits: a longer image would wrap onto the table's start.
  if (image->bytes.size() > kSymbolImageMax) {
    return refuse(path + ": the image is " + std::to_string(image->bytes.size()) + " bytes, more than " +
                  std::to_string(kSymbolImageMax));
  }
  const uint8_t table = table16 ? kTableSymbol : kTablePhyRam;
  bool ok = true;
  for (const SymbolChunk& c : PlanSymbolChunks(*image)) {
    // A stop is noticed before a chunk is sent. Chunks already written stay in the table, and the
    // load reports "Failure".
    if (hooks.stop.stop_requested()) {
      ok = false;
      break;
    }
    // The offset counts bytes but the length counts 16-bit items. The planner makes each chunk
    // even, so the halving drops no byte.
    const auto items = static_cast<uint16_t>(c.bytes.size() / 2);
    bool written = false;
    const int tries = table16 ? 1 : kTable12Tries;
    for (int t = 0; t < tries && !written; ++t) {
      written = link.SetParam(table, c.offset, c.bytes.data(), items, 0, 5);
      if (!written && !table16 && hooks.pause) hooks.pause(kTable12RetryPauseMs);
    }
    if (!written) {
      ok = false;
      break;
    }
    if (c.percent >= 0) say("Loading symbol - " + std::to_string(c.percent) + " percent complete");
  }
  if (table16) {
    enable(true);
    // The flag is cleared and the tables committed only when each chunk was accepted, so this
    // function does not commit a partly written image. A refused flag write also skips the commit.
    // A Table12 load commits nothing here.
    if (ok) {
      const uint16_t fromFlash = 0;
      ok = link.SetParam(kTableMain, flag::kSymbolFromFlash, &fromFlash, 1, 0, 5) &&
           link.ParamsCommit(commit::kAll);
    }
  }
  say(ok ? "Success" : "Failure");
  return ok;
}

bool SendBand(HCmd& link, uint8_t code, const uint16_t* symbolAddress,
              const std::function<void(const std::string&)>& status, ui::WriteSteps* steps) {
  // Marks a step as begun before it is sent and as done only once it is accepted. A step begun but
  // not done was therefore refused or cut off, which is what the status log relies on.
  const auto step = [steps](std::size_t i, const auto& send) {
    if (steps != nullptr) steps->Sending(i);
    const bool ok = send();
    if (ok && steps != nullptr) steps->Done(i);
    return ok;
  };
  if (!step(0, [&] { return link.ParamControl(control::kSetBand, code) == CmdStatus::Done; })) return false;
  // Without an address this step is skipped, but the commit keeps its number 2. The pointer must
  // refer to two words.
  if (symbolAddress != nullptr &&
      !step(1, [&] { return link.SetParam(kTableMain, word::kSymbolAddr, symbolAddress, 2, 0, 5); })) {
    return false;
  }
  if (status) status("Saving to NVM");
  return step(2, [&] { return link.ParamsCommit(commit::kBand); });
}

}  // namespace cfg
