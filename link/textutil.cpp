/*
 * Moves payload text between files and strings and checks text for hexadecimal digits. Loading
 * collects the file in a local string and hands it over only once its length has passed; saving
 * goes through the same whole-file replacement as any other write.
 */
#include "link/textutil.h"

#include <algorithm>
#include <string>

#include "platform/filereader.h"
#include "platform/filereplace.h"

bool LoadPayloadFile(const std::string& path, std::size_t maximum, std::string& text,
                     std::string* error) {
  const auto fail = [&](const std::string& reason) {
    if (error != nullptr) *error = path + ": " + reason;
    return false;
  };
  // The file may hold a zero byte right after the longest text: one more.
  std::string bytes;
  // With `maximum` 5, the cap of 6 lets "ABCDE" plus its zero byte through.
  const FileReadResult read = ReadFileCapped(path, maximum + 1, bytes);
  if (read.status == FileRead::kTooLarge) {
    return fail("the text is longer than the " + std::to_string(maximum) + " bytes a packet takes");
  }
  if (!read.ok()) return fail(FileReadReason(read, maximum + 1));
  // Without a zero byte find() gives npos, so min() keeps the full size; "AB\0C" gives min(4, 2) =
  // 2.
  bytes.resize(std::min(bytes.size(), bytes.find('\0')));
  // A file of exactly `maximum` + 1 bytes with no zero byte gets past the reader and is caught
  // here.
  if (bytes.size() > maximum) {
    return fail("the text is longer than the " + std::to_string(maximum) + " bytes a packet takes");
  }
  text = std::move(bytes);
  return true;
}

bool SavePayloadFile(const std::string& path, std::string_view text, std::string* error) {
  return WriteWholeFile(path, text, error);
}

bool WriteWholeFile(const std::string& path, std::string_view bytes, std::string* error) {
  const FileReplaceResult result = ReplaceFile(path, bytes);
  if (!result.ok() && error != nullptr) *error = FileWriteError(path, result);
  return result.ok();
}

void RemoveBlanks(std::string& text) { std::erase(text, ' '); }

bool HasNonHexChar(std::string_view text) {
  // Tabs and line breaks count as non-hex, and RemoveBlanks leaves them in; empty text gives
  // false.
  return std::any_of(text.begin(), text.end(), [](char c) {
    return !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
  });
}
