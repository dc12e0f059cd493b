// The admission list: the serial numbers of the nodes that the base station
// admits, with a station name each, and its raw ".zva" file.
//
// AdmissionEntry (46 bytes):
//   offset  size  field
//   0       16    serial number, most significant byte first (as shown)
//   16      30    station name: at most 29 characters and a 0 byte
// An entry is used when any serial byte is non-zero. The used entries form
// a block at the start of the table: Add writes the first unused entry and
// Remove moves the last used entry into the hole. A .zva file is exactly
// the 2300 bytes of the 50 entries, entry 0 first, no header.
//
// An admission request (type 5 op 24) carries the requester's serial number
// least significant byte first in payload bytes 0..15 (frame bytes 5..20).
// The answer (type 5 op 4) is: 0x00, the verdict (0x00 admitted, 0x20 not
// approved), then the request's payload.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct AdmissionEntry {
  static constexpr std::size_t kNameBytes = 30;
  uint8_t serial[16];
  char name[kNameBytes];
};
static_assert(sizeof(AdmissionEntry) == 46, "AdmissionEntry is a 46-byte record");

struct AdmissionTable {
  static constexpr std::size_t kEntries = 50;
  static constexpr std::size_t kFileSize = kEntries * sizeof(AdmissionEntry);  // 2300 bytes
  std::array<AdmissionEntry, kEntries> entries{};
};
static_assert(sizeof(AdmissionTable) == 2300);

using SerialNumber = std::array<uint8_t, 16>;

bool IsUsed(const AdmissionEntry& entry);
// Used entries counted from entry 0 up to the first unused one.
std::size_t UsedCount(const AdmissionTable& table);
std::string EntryName(const AdmissionEntry& entry);  // up to the 0 byte, at most 29 characters
std::string SerialText(const AdmissionEntry& entry);  // 32 lower-case hex digits

// Whether the request's serial number (least significant byte first) is in
// any of the 50 entries; the all-zero serial number never is.
bool FindSerialNumber(const AdmissionTable& table, const uint8_t* requestSerial);

// The answer to an admission request frame (count = L + 3 bytes); nullopt
// when the request carries fewer than the 16 serial bytes. Request payloads
// longer than kMaxAnswer - 2 bytes are echoed cut to that length, so the
// answer fits its one-byte length.
inline constexpr std::size_t kMaxAdmissionAnswer = 150;  // bytes
std::optional<std::vector<uint8_t>> BuildAdmissionAnswer(const AdmissionTable& table, const uint8_t* frame,
                                                         uint16_t count);

// Serial number from the sixteen two-digit edits, left (byte 0) to right:
// each edit's first two characters read as hex; one that does not start with
// a hex digit fails.
std::optional<SerialNumber> ParseSerialEdits(const std::array<std::string, 16>& edits);

// Editing; each returns the error text for the user, or empty when done.
std::string AddAdmission(AdmissionTable& table, const std::optional<SerialNumber>& serial, const std::string& name);
std::string RemoveAdmission(AdmissionTable& table, const std::optional<SerialNumber>& serial);

// The file. Load takes a regular file of exactly 2300 bytes whose used
// entries carry a station name (text ending in a 0 byte inside its 30);
// anything else leaves the table unchanged, with the reason naming the file
// in `reason` (when given). Save writes the table whole; false with `error`
// (when given) "<path>: <reason>".
bool SaveAdmissionFile(const std::string& path, const AdmissionTable& table, std::string* error = nullptr);
bool LoadAdmissionFile(const std::string& path, AdmissionTable& table, std::string* reason = nullptr);
