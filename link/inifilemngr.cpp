/*
 * Reads and writes single keys of an INI file, going back to the file on each key call instead of
 * caching it. SetFile must have succeeded first, or the key calls return kNoFile. Reads go through
 * Lookup, which splits the bytes into lines, classifies them and yields the first match as text
 * for the typed getters to convert. Writes go through WriteString, which splits and classifies in
 * the same way, changes or adds one line and writes the whole text back. Since both sides share
 * Classify, a change to its rules alters what is found and what is replaced together.
 */
#include "link/inifilemngr.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <memory>
#include <system_error>
#include <vector>

#include "link/textutil.h"
#include "platform/filereader.h"

namespace {

// Missing and failed are kept apart for WriteString: a missing file is started from nothing, while
// one that exists but cannot be read must not be overwritten.
enum class ReadResult { kRead, kMissing, kFailed };

// Reads the whole file, refusing one larger than the INI size limit or not
// a regular file.
ReadResult ReadWholeFile(const std::string& path, std::string& bytes) {
  const FileReadResult read = ReadFileCapped(path, CIniFileMngr::kMaxFileSize, bytes);
  if (read.ok()) return ReadResult::kRead;
  return read.status == FileRead::kMissing ? ReadResult::kMissing : ReadResult::kFailed;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Folds ASCII letters only and ignores the locale, so bytes outside A to Z, UTF-8 sequences
// included, must match exactly.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

bool IsQuote(char c) { return c == '"' || c == '\''; }

// Removes one pair at most, and only if both ends are the same quote character: "a' stays as it
// is. The length test keeps a lone quote from counting as both ends.
std::string_view Unquote(std::string_view value) {
  if (value.size() >= 2 && IsQuote(value.front()) && value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

// One line of the file, classified.
struct IniLine {
  enum Kind { kOther, kSection, kBrokenSection, kKey } kind = kOther;
  std::string_view name;   // section or key name, trimmed
  std::string_view value;  // key value, trimmed, quotes kept
};

// The order of the tests decides: a line starting with '[' is a section even if it holds '='.
// Comment marks count only at the start, so k=1 ; x has the value "1 ; x". The returned views
// point into the caller's text and live no longer than it does.
IniLine Classify(std::string_view line) {
  IniLine out;
  line = Trim(line);
  if (line.empty() || line.front() == ';' || line.front() == '#') return out;
  if (line.front() == '[') {
    const std::size_t close = line.find(']');
    if (close == std::string_view::npos) {
      out.kind = IniLine::kBrokenSection;
    } else {
      out.kind = IniLine::kSection;
      // For "[ Main ] x", close is 7, so the six characters from index 1 are taken and trimmed to
      // "Main".
      out.name = Trim(line.substr(1, close - 1));
    }
    return out;
  }
  // The first '=' splits the line, so a value may contain more of them: k=a=b gives "a=b".
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return out;
  out.name = Trim(line.substr(0, equals));
  if (out.name.empty()) return out;
  out.kind = IniLine::kKey;
  out.value = Trim(line.substr(equals + 1));
  return out;
}

// The file's lines, without their line feeds (a CR before the line feed is
// kept), the byte-order mark removed.
std::vector<std::string_view> SplitLines(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  std::vector<std::string_view> lines;
  // A line feed at the very end opens no further empty line: "a\n" is one line and "a\n\nb" is
  // three. WriteString relies on this when it puts a line feed after each line.
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    if (end == std::string_view::npos) {
      lines.push_back(bytes);
      break;
    }
    lines.push_back(bytes.substr(0, end));
    bytes.remove_prefix(end + 1);
  }
  return lines;
}

bool HasAny(std::string_view text, std::string_view characters) {
  return text.find_first_of(characters) != std::string_view::npos;
}

}  // namespace

// Examples: "-1" gives 4294967295, "12abc" gives 12, "4294967296" wraps to 0, and "0x" without
// digits gives 0.
uint32_t ParseIniInteger(std::string_view value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
  uint32_t base = 10;
  if (i + 1 < value.size() && value[i] == '0' && (value[i + 1] == 'x' || value[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  uint32_t result = 0;
  for (; i < value.size(); ++i) {
    const char c = Lower(value[i]);
    uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else {
      break;
    }
    result = result * base + digit;  // unsigned: wraps modulo 2^32
  }
  return negative ? 0u - result : result;
}

// Leaves out untouched on failure. A '+' or a second '-' is refused, because from_chars takes no
// sign for an unsigned type.
bool ParseWholeInteger(std::string_view value, int64_t& out) {
  std::size_t i = 0;
  const bool negative = !value.empty() && value[0] == '-';
  if (negative) ++i;
  int base = 10;
  if (i + 1 < value.size() && value[i] == '0' && (value[i + 1] == 'x' || value[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // 16 characters are the most hexadecimal digits a uint64_t can hold; leading zeros count towards
  // the limit.
  if (i >= value.size() || value.size() - i > 16) return false;  // no digits, or far too many
  uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(value.data() + i, value.data() + value.size(), magnitude, base);
  // The end test refuses trailing text such as "12abc". The bound of 2^62 keeps the cast to
  // int64_t and the negation from overflowing.
  if (ec != std::errc() || end != value.data() + value.size() || magnitude > (1ull << 62)) return false;
  out = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

// The qualified name states which Reset runs: in a destructor, overrides of derived classes are no
// longer reachable.
CIniFileMngr::~CIniFileMngr() { CIniFileMngr::Reset(); }

// A refused call keeps the earlier path and settings. The file is not opened here, so a missing
// one shows only in later calls. GetString relies on bufferSize being at least 1 when it computes
// bufferSize_ - 1.
uint32_t CIniFileMngr::SetFile(std::string_view path, uint32_t bufferSize) {
  if (path.empty() || path.size() > kMaxPathLength || bufferSize < 1 || HasAny(path, std::string_view("\0", 1))) {
    return kBadArgument;
  }
  path_.assign(path);
  bufferSize_ = bufferSize;
  ready_ = true;
  return kOk;
}

uint32_t CIniFileMngr::Reset() {
  path_.clear();
  bufferSize_ = 0;
  ready_ = false;
  return kOk;
}

uint32_t CIniFileMngr::CheckReady() const { return ready_ ? kOk : kNoFile; }

// Returns false both for a missing key and for a file that cannot be read; GetIntInRange does a
// read of its own to tell the two apart. The value is copied out because the views end with the
// local bytes.
bool CIniFileMngr::Lookup(std::string_view section, std::string_view key, std::string& value,
                          std::size_t* lineNumber) const {
  std::string bytes;
  if (ReadWholeFile(path_, bytes) != ReadResult::kRead) return false;
  section = Trim(section);
  key = Trim(key);
  bool inSection = false;
  std::size_t number = 0;
  for (std::string_view raw : SplitLines(bytes)) {
    ++number;
    const IniLine line = Classify(raw);
    switch (line.kind) {
      case IniLine::kSection:
        // Evaluated afresh at each section line, so keys in a later section of the same name are
        // found too.
        inSection = EqualNoCase(line.name, section);
        break;
      case IniLine::kBrokenSection:
        inSection = false;
        break;
      case IniLine::kKey:
        if (inSection && EqualNoCase(line.name, key)) {
          value.assign(Unquote(line.value));
          if (lineNumber != nullptr) *lineNumber = number;
          return true;
        }
        break;
      case IniLine::kOther:
        break;
    }
  }
  return false;
}

uint32_t CIniFileMngr::GetString(std::string_view section, std::string_view key, std::string& out) {
  if (const uint32_t code = CheckReady(); code != kOk) return code;
  std::string value;
  const bool found = Lookup(section, key, value);
  // The limit below applies to the default text as well: with a buffer size of 3, a missing key
  // gives "ER".
  out = found ? std::move(value) : std::string(kMissingText);
  if (out.size() > bufferSize_ - 1) out.resize(bufferSize_ - 1);
  return found ? kOk : kKeyMissing;
}

uint32_t CIniFileMngr::GetInt(std::string_view section, std::string_view key, uint32_t defaultValue,
                              uint32_t& out) {
  if (const uint32_t code = CheckReady(); code != kOk) return code;
  std::string value;
  // A value of two quotes is empty once Lookup has removed them, so it also gives the default.
  out = (Lookup(section, key, value) && !value.empty()) ? ParseIniInteger(value) : defaultValue;
  return kOk;
}

uint32_t CIniFileMngr::GetIntInRange(std::string_view section, std::string_view key,
                                     uint32_t defaultValue, int64_t min, int64_t max, uint32_t& out,
                                     std::string& error) {
  if (const uint32_t code = CheckReady(); code != kOk) return code;
  std::string bytes;
  // Lookup cannot report why it failed, so an unreadable file is detected here first. A missing
  // file is no error and leads to the default.
  const FileReadResult read = ReadFileCapped(path_, kMaxFileSize, bytes);
  if (!read.ok() && read.status != FileRead::kMissing) {
    error = FileReadError(path_, read, kMaxFileSize);
    return kBadValue;
  }
  std::string value;
  std::size_t line = 0;
  if (!Lookup(section, key, value, &line) || value.empty()) {
    // The default is not checked against min and max.
    out = defaultValue;
    return kOk;
  }
  int64_t number = 0;
  if (!ParseWholeInteger(value, number) || number < min || number > max) {
    error = path_ + " line " + std::to_string(line) + ": " + std::string(key) + "=" + value +
            " is not a whole number from " + std::to_string(min) + " to " + std::to_string(max);
    return kBadValue;
  }
  // Negative numbers come out modulo 2^32: -1 is stored as 4294967295.
  out = static_cast<uint32_t>(number);
  return kOk;
}

uint32_t CIniFileMngr::GetDouble(std::string_view section, std::string_view key, double defaultValue,
                                 double& out) {
  if (const uint32_t code = CheckReady(); code != kOk) return code;
  out = defaultValue;
  std::string value;
  if (!Lookup(section, key, value) || value.empty()) return kOk;
  std::string_view text = std::string_view(value).substr(0, kDoubleTextSize - 1);
  // from_chars does not accept a leading '+'.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double number = 0.0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), number);
  // Text after the number is ignored, so "1.5abc" gives 1.5. A value out of double's range gives
  // 0, not the default.
  out = result.ec == std::errc() ? number : 0.0;
  return kOk;
}

uint32_t CIniFileMngr::WriteString(std::string_view section, std::string_view key, std::string_view text) {
  if (const uint32_t code = CheckReady(); code != kOk) return code;
  static constexpr std::string_view kLineBreaks("\r\n\0", 3);
  section = Trim(section);
  key = Trim(key);
  // Refuses what Classify would read back differently: a ']' would end the section name early, a
  // '=' would split the key, and a key starting with '[', ';' or '#' would turn the line into a
  // section or a comment. A line break would make two lines.
  if (section.empty() || key.empty() || HasAny(section, kLineBreaks) || HasAny(section, "]") ||
      HasAny(key, kLineBreaks) || HasAny(key, "=") || key.front() == '[' || key.front() == ';' ||
      key.front() == '#' || HasAny(text, kLineBreaks)) {
    return kWriteFailed;
  }

  std::string bytes;
  if (ReadWholeFile(path_, bytes) == ReadResult::kFailed) return kWriteFailed;
  // These views point into bytes, and later into keyLine and header as well, so those strings must
  // stay alive and unchanged until output is built.
  std::vector<std::string_view> lines = SplitLines(bytes);
  // The first line alone decides the line end used for added lines.
  const bool crlf = !lines.empty() && !lines.front().empty() && lines.front().back() == '\r';

  // A value that would lose blanks or quotes when read back is quoted.
  const bool quote = !text.empty() && (IsBlank(text.front()) || IsBlank(text.back()) || Unquote(text) != text);
  std::string keyLine(key);
  keyLine += '=';
  if (quote) keyLine += '"';
  keyLine += text;
  if (quote) keyLine += '"';
  if (crlf) keyLine += '\r';

  // Sections of the same name count as one: replace the first matching key
  // line, else add the key after the last line of the first such section.
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  // While scanning, insertAt follows the last line that is not blank in the first matching
  // section, so blank lines before the next section stay below the new key. With "[A]", "x=1", "",
  // "[B]", adding y to A moves insertAt from 1 to 2, and y lands before the blank line.
  std::size_t replaceAt = kNone;
  std::size_t insertAt = kNone;
  bool inSection = false;    // in a section of the name
  bool inFirst = false;      // in the first section of the name
  bool sectionSeen = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const IniLine line = Classify(lines[i]);
    if (line.kind == IniLine::kSection || line.kind == IniLine::kBrokenSection) {
      inSection = line.kind == IniLine::kSection && EqualNoCase(line.name, section);
      inFirst = inSection && !sectionSeen;
      sectionSeen = sectionSeen || inSection;
      if (inFirst) insertAt = i + 1;
      continue;
    }
    // Looks in later sections of the same name too, as Lookup does, so the line replaced is the
    // one a read would return.
    if (inSection && line.kind == IniLine::kKey && EqualNoCase(line.name, key)) {
      replaceAt = i;
      break;
    }
    if (inFirst && !Trim(lines[i]).empty()) insertAt = i + 1;
  }

  std::string header = "[";
  header.append(section).append(crlf ? "]\r" : "]");
  // Replacing takes precedence; otherwise a second line for the key would be added.
  if (replaceAt != kNone) {
    lines[replaceAt] = keyLine;
  } else if (insertAt != kNone) {
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), keyLine);
  } else {
    // Separates the new section from the text above by a blank line, unless one is there already
    // or the file is empty.
    if (!lines.empty() && !Trim(lines.back()).empty()) lines.emplace_back(crlf ? "\r" : "");
    lines.emplace_back(header);
    lines.emplace_back(keyLine);
  }

  std::string output;
  for (std::string_view line : lines) {
    output += line;
    output += '\n';
  }
  return WriteWholeFile(path_, output) ? kOk : kWriteFailed;
}

uint32_t CIniFileMngr::WriteInt(std::string_view section, std::string_view key, int32_t value) {
  return WriteString(section, key, std::to_string(value));
}

uint32_t CIniFileMngr::WriteDouble(std::string_view section, std::string_view key, double value) {
  // Room for the longest result: the largest double has 309 digits before the point, and sign,
  // point and six decimals make 317 characters. 1.5 is written as "1.500000", and 0.0000001 as
  // "0.000000".
  char text[400];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
  if (result.ec != std::errc()) return kWriteFailed;
  return WriteString(section, key, std::string_view(text, static_cast<std::size_t>(result.ptr - text)));
}
