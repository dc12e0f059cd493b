// CIniFileMngr: a small reader and writer of INI text files.
//
// File format, as read:
//   [Section]        starts a section; blanks around the name are ignored and
//                    text after ']' is ignored; a '[' line without ']' ends
//                    the current section (its keys are found nowhere)
//   Key=Value        blanks around key and value are ignored; a value wholly
//                    enclosed in a pair of '"' or '\'' loses the pair
//   ; or # ...       comment line
// Section and key names match without regard to letter case; the first
// matching section and, in it, the first matching key count. Lines before the
// first section, lines without '=' and lines with an empty key are skipped.
// LF and CR LF line ends are both read; a UTF-8 byte-order mark is skipped.
// The file is read anew by every call, so edits show at once. A file larger
// than kMaxFileSize, or a file that is not a regular file, is treated as
// missing by reads and refused by writes.
//
// Integer reads: a missing key or empty value gives the default; otherwise
// an optional sign, then "0x"/"0X" and hexadecimal digits or decimal digits,
// up to the first other character (no digits: 0), taken modulo 2^32.
//
// Writes replace the first matching key line, or add the key at the end of
// its section, or add the section at the end of the file, keeping every
// other line as it was; the new file replaces the old one whole.
//
// One object is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class CIniFileMngr {
 public:
  // Result codes.
  static constexpr uint32_t kOk = 0;
  static constexpr uint32_t kKeyMissing = 1;   // string read of a missing key
  static constexpr uint32_t kNoFile = 2;       // no file set
  static constexpr uint32_t kBadArgument = 12;  // path empty or over 2048 characters, buffer size below 1
  static constexpr uint32_t kWriteFailed = 16;
  static constexpr uint32_t kBadValue = 17;     // strict read: not a number in range

  static constexpr std::size_t kMaxPathLength = 2048;       // characters
  static constexpr std::size_t kDoubleTextSize = 100;       // characters read for a double
  static constexpr std::size_t kMaxFileSize = 4u << 20;     // bytes
  static constexpr const char* kMissingText = "ERR";        // string read's default

  CIniFileMngr() = default;
  virtual ~CIniFileMngr();
  CIniFileMngr(const CIniFileMngr&) = delete;
  CIniFileMngr& operator=(const CIniFileMngr&) = delete;

  // Stores the file path and the buffer size of string reads (a string read
  // returns at most bufferSize - 1 characters) and marks the object ready.
  virtual uint32_t SetFile(std::string_view path, uint32_t bufferSize);
  // Forgets path, buffer size and ready flag. Returns 0.
  virtual uint32_t Reset();
  // The key's value; "ERR" and kKeyMissing when the key is missing.
  virtual uint32_t GetString(std::string_view section, std::string_view key, std::string& out);
  // The key's integer value, or `defaultValue` (see the integer rule above).
  virtual uint32_t GetInt(std::string_view section, std::string_view key, uint32_t defaultValue,
                          uint32_t& out);
  // Strict integer read for files whose numbers must mean what they say: a
  // missing key or empty value gives `defaultValue` (kOk); otherwise the
  // whole value must be an optional '-', then decimal digits (or "0x" and
  // hexadecimal digits), from `min` to `max`. Anything else, an unreadable
  // file included, gives kBadValue, leaves `out` untouched and says in
  // `error` which file and line and why.
  uint32_t GetIntInRange(std::string_view section, std::string_view key, uint32_t defaultValue,
                         int64_t min, int64_t max, uint32_t& out, std::string& error);
  // The key's value (its first 99 characters) as a decimal number, or
  // `defaultValue` when the key is missing or empty; a value that is no
  // number reads as 0.
  virtual uint32_t GetDouble(std::string_view section, std::string_view key, double defaultValue,
                             double& out);
  // Sets the key. Section, key and text hold no line break or zero byte, the
  // section no ']', the key no '=' and neither is empty: else kWriteFailed.
  virtual uint32_t WriteString(std::string_view section, std::string_view key, std::string_view text);
  virtual uint32_t WriteInt(std::string_view section, std::string_view key, int32_t value);      // "%d"
  virtual uint32_t WriteDouble(std::string_view section, std::string_view key, double value);    // "%f"
  // 0 when a file is set, kNoFile otherwise.
  virtual uint32_t CheckReady() const;

 private:
  // The key's value as read (blanks and quotes removed); false when missing.
  // `line` (when given) gets the key's line number, from 1.
  bool Lookup(std::string_view section, std::string_view key, std::string& value,
              std::size_t* line = nullptr) const;

  std::string path_;
  uint32_t bufferSize_ = 0;
  bool ready_ = false;
};

// The integer rule of CIniFileMngr::GetInt applied to a non-empty value.
uint32_t ParseIniInteger(std::string_view value);
// The strict rule of CIniFileMngr::GetIntInRange: false unless the whole
// value is one number (optional '-', decimal or "0x" hexadecimal digits).
bool ParseWholeInteger(std::string_view value, int64_t& out);
