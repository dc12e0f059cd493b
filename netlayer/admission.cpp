/*
 * Decides whether a requesting node is on a fixed list of serial numbers, and edits, saves and
 * loads that list. A request frame goes through BuildAdmissionAnswer, which gets its verdict from
 * FindSerialNumber. Edits start as sixteen hex strings that ParseSerialEdits turns into an
 * optional serial, and AddAdmission and RemoveAdmission report a failed parse as their own error
 * text. Both rely on UsedCount to find the end of the used block and keep that block free of
 * holes. Nothing here locks, so callers that share a table between threads must hold their own
 * lock.
 */
#include "netlayer/admission.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "platform/filereader.h"
#include "platform/filereplace.h"
#include "ui/valuex.h"

namespace {

constexpr std::size_t kPayloadAt = 5;
constexpr std::size_t kSerialBytes = 16;
constexpr uint8_t kAdmitted = 0x00;
constexpr uint8_t kNotApproved = 0x20;

bool SameSerial(const AdmissionEntry& e, const SerialNumber& s) { return std::memcmp(e.serial, s.data(), 16) == 0; }

}  // namespace

// Only the serial decides: a record with a name but sixteen zero bytes is unused.
bool IsUsed(const AdmissionEntry& entry) {
  return std::any_of(std::begin(entry.serial), std::end(entry.serial), [](uint8_t b) { return b != 0; });
}

std::size_t UsedCount(const AdmissionTable& table) {
  // The bound is tested before the entry, so a full table stops at 50 without reading entries[50].
  std::size_t n = 0;
  while (n < AdmissionTable::kEntries && IsUsed(table.entries[n])) ++n;
  return n;
}

std::string EntryName(const AdmissionEntry& entry) {
  // The search stops after 29 characters, so a name without a 0 byte is cut there instead of being
  // read past its field.
  return std::string(entry.name, strnlen(entry.name, AdmissionEntry::kNameBytes - 1));
}

std::string SerialText(const AdmissionEntry& entry) {
  std::string text;
  // Two hex digits and the terminator that snprintf writes; %02x keeps the leading zero, so 0x0A
  // becomes "0a" and the text stays 32 characters long.
  char pair[3];
  for (uint8_t b : entry.serial) {
    std::snprintf(pair, sizeof pair, "%02x", b);
    text += pair;
  }
  return text;
}

bool FindSerialNumber(const AdmissionTable& table, const uint8_t* requestSerial) {
  SerialNumber wanted;
  // The request has the opposite byte order to the table: requestSerial[0] goes to wanted[15] and
  // requestSerial[15] to wanted[0].
  for (std::size_t k = 0; k < kSerialBytes; ++k) wanted[15 - k] = requestSerial[k];
  // Unused entries hold sixteen zero bytes, so without this test an all-zero request would match
  // one of them and be admitted.
  if (std::all_of(wanted.begin(), wanted.end(), [](uint8_t b) { return b == 0; })) return false;
  return std::any_of(table.entries.begin(), table.entries.end(),
                     [&](const AdmissionEntry& e) { return SameSerial(e, wanted); });
}

std::optional<std::vector<uint8_t>> BuildAdmissionAnswer(const AdmissionTable& table, const uint8_t* frame,
                                                         uint16_t count) {
  // At least 21 bytes are needed. This test also keeps the subtraction below from wrapping and the
  // look-up inside the frame.
  if (count < kPayloadAt + kSerialBytes) return std::nullopt;
  // The two leading answer bytes come out of the 150. A count of 200 has 195 payload bytes, of
  // which 148 are echoed.
  const std::size_t echoed = std::min<std::size_t>(count - kPayloadAt, kMaxAdmissionAnswer - 2);
  std::vector<uint8_t> answer{0x00, FindSerialNumber(table, frame + kPayloadAt) ? kAdmitted : kNotApproved};
  answer.insert(answer.end(), frame + kPayloadAt, frame + kPayloadAt + echoed);
  return answer;
}

std::optional<SerialNumber> ParseSerialEdits(const std::array<std::string, 16>& edits) {
  SerialNumber serial{};
  for (std::size_t i = 0; i < edits.size(); ++i) {
    const auto byte = ui::ReadNumber(edits[i], {0, 0xFF, 16, {}, 2});
    // One bad edit rejects the whole serial, so a partly filled number never reaches the table.
    if (!byte) return std::nullopt;
    serial[i] = static_cast<uint8_t>(*byte);
  }
  return serial;
}

std::string AddAdmission(AdmissionTable& table, const std::optional<SerialNumber>& serial, const std::string& name) {
  const std::size_t count = UsedCount(table);
  // Tested before the serial, so a full list is reported even when the address is wrong too.
  if (count == AdmissionTable::kEntries) return "CNC Address List is Full";
  if (!serial) return "Wrong CNC Address";
  // The scan covers unused entries as well. At least one exists here, so an all-zero serial
  // matches it and is refused, which keeps IsUsed true for whatever gets stored.
  if (std::any_of(table.entries.begin(), table.entries.end(),
                  [&](const AdmissionEntry& e) { return SameSerial(e, *serial); })) {
    return "CNC Address is Already in the List";
  }
  AdmissionEntry& e = table.entries[count];
  std::memcpy(e.serial, serial->data(), 16);
  // The slot may still hold the name of a removed entry. Clearing it also supplies the 0 byte
  // after a copy of at most 29 characters.
  std::memset(e.name, 0, sizeof e.name);
  std::memcpy(e.name, name.data(), std::min(name.size(), AdmissionEntry::kNameBytes - 1));
  return {};
}

std::string RemoveAdmission(AdmissionTable& table, const std::optional<SerialNumber>& serial) {
  if (!serial) return "CNC Address Wrong";
  const std::size_t count = UsedCount(table);
  // The search ends with the used block, so an all-zero serial is reported as not found instead of
  // matching an empty slot.
  const auto used = table.entries.begin() + static_cast<std::ptrdiff_t>(count);
  const auto found =
      std::find_if(table.entries.begin(), used, [&](const AdmissionEntry& e) { return SameSerial(e, *serial); });
  if (found == used) return "CNC Not Exit in the List";
  *found = table.entries[count - 1];
  // Cleared only after the copy, which also covers removing the last entry, where source and hole
  // are the same. With three used entries, removing entry 0 puts entry 2 there and frees slot 2;
  // its old name stays behind.
  std::memset(table.entries[count - 1].serial, 0, 16);
  return {};
}

bool SaveAdmissionFile(const std::string& path, const AdmissionTable& table, std::string* error) {
  // The records are written as they lie in memory, so a change to AdmissionEntry changes the file
  // format.
  const auto* bytes = reinterpret_cast<const char*>(table.entries.data());
  const FileReplaceResult written = ReplaceFile(path, std::string_view(bytes, AdmissionTable::kFileSize));
  if (!written.ok() && error != nullptr) *error = FileWriteError(path, written);
  return written.ok();
}

bool LoadAdmissionFile(const std::string& path, AdmissionTable& table, std::string* reason) {
  const auto fail = [&](const std::string& why) {
    if (reason != nullptr) *reason = path + ": " + why;
    return false;
  };
  std::string bytes;
  const FileReadResult read = ReadFileCapped(path, AdmissionTable::kFileSize, bytes);
  if (!read.ok()) return fail(FileReadReason(read, AdmissionTable::kFileSize));
  if (bytes.size() != AdmissionTable::kFileSize) {
    return fail(std::to_string(bytes.size()) + " bytes, a list has " + std::to_string(AdmissionTable::kFileSize));
  }
  // The file is checked in a local copy, and the caller's table is assigned only after every entry
  // has passed.
  AdmissionTable loaded;
  std::memcpy(loaded.entries.data(), bytes.data(), AdmissionTable::kFileSize);
  for (std::size_t i = 0; i < AdmissionTable::kEntries; ++i) {
    const AdmissionEntry& e = loaded.entries[i];
    const char* end = static_cast<const char*>(std::memchr(e.name, '\0', AdmissionEntry::kNameBytes));
    // Unused entries may keep the name of a removed one; a used entry's name
    // is text ending inside its 30 bytes, as the list writes it.
    const bool text = end != nullptr && std::all_of(e.name, end, [](char c) {
      // The cast keeps bytes from 0x80 up acceptable where char is signed. An empty name passes
      // too, because there is no character to test.
      return static_cast<unsigned char>(c) >= 0x20;
    });
    if (IsUsed(e) && !text) return fail("entry " + std::to_string(i) + " holds no station name");
  }
  // An unused entry was not refused for a missing 0 byte, so the last name byte is forced to 0 in
  // each entry.
  for (AdmissionEntry& e : loaded.entries) e.name[AdmissionEntry::kNameBytes - 1] = '\0';
  table = loaded;
  return true;
}
