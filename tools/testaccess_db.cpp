/*
 * Converts a binary dump, read whole into memory, into four CSV tables. ConvertDbToCsv opens all
 * four outputs, writes their headings and walks the records from front to back, checking the
 * bounds of each before its type selects the tables that get a row. The row helpers turn the stamp
 * and data into text, and Put passes on write failures, which end the walk. Record order matters:
 * a scan result sets the rate mask that later header-statistics rows use. Outputs are committed
 * only after the walk ends, either at the end of the dump or at a malformed record.
 */
#include "tools/testaccess_db.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/filereader.h"
#include "platform/filereplace.h"

namespace testaccess {

namespace {

constexpr uint8_t kTypeScanRes = 0;
constexpr uint8_t kTypeHeaderStats = 8;
constexpr uint8_t kTypeSyncCount = 11;
constexpr unsigned kMaskShift = 10;  // rate r is bit 10 + r of the mask word
// Far more records than a modem's data base holds.
constexpr std::size_t kMaxDumpBytes = 64 * 1024 * 1024;

// Each nibble is one decimal digit, so 0x59 gives 5 * 10 + 9 = 59. Nibbles above 9 are not
// rejected: 0x1F gives 25.
unsigned FromBcd(uint8_t b) { return (b >> 4) * 10u + (b & 0x0F); }
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
  // The top byte is widened to unsigned before the shift, since a value of 128 or more shifted by
  // 24 would not fit a signed int.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

std::string RateColumns() {
  std::string line = "Timestamp";
  char cell[24];
  for (unsigned sb = 1; sb <= kSubBands; ++sb) {
    for (unsigned r = 0; r < kRates; ++r) {
      std::snprintf(cell, sizeof cell, ",sb%u_rate%u", sb, r);
      line += cell;
    }
  }
  // The closing comma matches the rows, whose last cell also ends in one.
  return line + ",\n";
}

std::string SyncColumns() {
  std::string line = "Timestamp,";
  char cell[64];
  for (unsigned sb = 1; sb <= kSubBands; ++sb) {
    std::snprintf(cell, sizeof cell, "sb%u_SymSync,sb%u_FrmSync,sb%u_RstCnt%s", sb, sb, sb,
                  sb == kSubBands ? "\n" : ",");
    line += cell;
  }
  return line;
}

// "hh:mm dd-mm-yy," from the record's BCD stamp (seconds first).
std::string Stamp(const uint8_t* stamp) {
  char text[32];
  std::snprintf(text, sizeof text, "%02u:%02u %02u-%02u-%02u,", FromBcd(stamp[2]),
                FromBcd(stamp[1]), FromBcd(stamp[4]), FromBcd(stamp[5]), FromBcd(stamp[6]));
  return text;
}

void Cell(std::string& line, uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%u,", value);
  line += text;
}

// One row per record of a rate table: sub band major, rate minor.
template <typename ValueAt>
std::string RateRow(const std::string& stamp, uint8_t mask, ValueAt valueAt) {
  std::string line = stamp;
  for (unsigned sb = 1; sb <= kSubBands; ++sb) {
    for (unsigned r = 0; r < kRates; ++r) {
      // A rate whose mask bit is clear still gets a cell, so later values stay under their
      // headings; valueAt is not called for it.
      if ((mask >> r) & 1) {
        Cell(line, valueAt(sb, r));
      } else {
        line += "N/A,";
      }
    }
  }
  return line + "\n";
}

// Smallest data size the row code may index for a type. Types without a table need 0 bytes, so
// they pass the check and are skipped.
uint16_t MinimumData(uint8_t type) {
  switch (type) {
    case kTypeScanRes: return kScanResData;
    case kTypeHeaderStats: return kHeaderStatsData;
    case kTypeSyncCount: return kSyncCountData;
    default: return 0;
  }
}

bool Put(GrowingFile* f, const std::string& text) { return f->Write(text) == GrowingFile::Append::kWritten; }

}  // namespace

// Returns true only when the whole dump was converted. A false result can still come with new
// tables, when a malformed record ended the walk. The error pointer may be null.
bool ConvertDbToCsv(const std::string& base, std::string* error) {
  auto fail = [error](std::string text) {
    if (error != nullptr) *error = std::move(text);
    return false;
  };
  std::string dump;
  const FileReadResult read = ReadFileCapped(base + ".bin", kMaxDumpBytes, dump);
  if (!read.ok()) return fail(FileReadError(base + ".bin", read, kMaxDumpBytes));
  const char* suffixes[4] = {"_scanRes.csv", "_totalTx.csv", "_FCHDet.csv", "_SyncCnt.csv"};
  // The tables are written beside their names and put in place at the end,
  // or at a malformed record with the records before it; a table that cannot
  // be written leaves all four earlier tables as they were.
  std::array<GrowingFile, 4> out;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (!out[i].Open(base + suffixes[i], GrowingFile::Start::kReplace).ok()) {
      return fail("cannot create " + out[i].Error());
    }
  }
  GrowingFile* scanRes = &out[0];
  GrowingFile* totalTx = &out[1];
  GrowingFile* fchDet = &out[2];
  GrowingFile* syncCnt = &out[3];
  // A malformed record: the tables keep the records before it.
  auto keep = [&](std::string text) {
    // All outputs are checked before the first commit, so a write error found here replaces no
    // table.
    for (GrowingFile& f : out) {
      if (f.Failed()) return fail("cannot write " + f.Error());
    }
    for (GrowingFile& f : out) {
      if (!f.Commit().ok()) return fail("cannot write " + f.Error());
    }
    return fail(std::move(text));
  };
  const std::string rateColumns = RateColumns();
  bool written = Put(scanRes, "Sub Band Master DB:\n") && Put(scanRes, rateColumns) &&
                 Put(totalTx, "Sub Band Header Stats - packet nums:\n") &&
                 Put(totalTx, rateColumns) &&
                 Put(fchDet, "Sub Band Header Stats - packet nums:\n") &&
                 Put(fchDet, rateColumns) && Put(syncCnt, "Sync and reset counters:\n") &&
                 Put(syncCnt, SyncColumns());

  // Until a scan result arrives, header statistics show every rate.
  uint8_t mask = kAllRates;
  uint64_t offset = 0;
  std::vector<uint8_t> data;
  for (uint32_t number = 1; written; ++number) {
    uint8_t head[kRecordHead];
    const std::size_t got = std::min<std::size_t>(sizeof head, dump.size() - offset);
    // Ending exactly on a record boundary is the normal finish; an empty dump therefore yields
    // tables with headings only.
    if (got == 0) break;
    const std::string where =
        "record " + std::to_string(number) + " at byte " + std::to_string(offset) + ": ";
    if (got < sizeof head) return keep(where + "cut off by the end of the dump");
    std::memcpy(head, dump.data() + offset, sizeof head);
    const uint16_t length = Get16(head);
    // The length counts the head too. The lower bound keeps the data size from going negative and
    // makes every pass advance the offset.
    if (length < kRecordHead || length > kRecordHead + kMaxRecordData) {
      return keep(where + "length " + std::to_string(length) + " outside 12 to 2060");
    }
    const uint8_t type = head[4];
    // This also keeps the offset within the dump, so the unsigned subtraction cannot wrap on the
    // next pass.
    if (dump.size() - offset < length) return keep(where + "cut off by the end of the dump");
    data.assign(dump.begin() + static_cast<std::ptrdiff_t>(offset + kRecordHead),
                dump.begin() + static_cast<std::ptrdiff_t>(offset + length));
    // Must precede the switch, because the table readers index the data without bounds checks of
    // their own.
    if (data.size() < MinimumData(type)) {
      return keep(where + "type " + std::to_string(type) + " needs " +
                  std::to_string(MinimumData(type)) + " data bytes, has " +
                  std::to_string(data.size()));
    }
    const std::string stamp = Stamp(head + 5);
    const uint8_t* d = data.data();
    switch (type) {
      case kTypeScanRes:
        // A mask word of 0x0400 shifted right by 10 gives 1, which marks rate 0 alone.
        mask = static_cast<uint8_t>((Get16(d) >> kMaskShift) & kAllRates);
        written = Put(scanRes, RateRow(stamp, mask, [d](unsigned sb, unsigned r) {
                        // One byte per value, sub band major, after the two bytes of the mask
                        // word: sub band 1, rate 0 is byte 2.
                        return d[(sb - 1) * kRates + r + 2];
                      }));
        break;
      case kTypeHeaderStats:
        written = Put(totalTx, RateRow(stamp, mask, [d](unsigned sb, unsigned r) {
                        // Here the data is rate major, unlike the row, with four bytes per pair:
                        // the first two go to this table, the last two to the FCHDet one. Sub
                        // bands count from 1, hence the -4: sub band 2 at rate 0 reads bytes 4 and
                        // 5, and its partner bytes 6 and 7.
                        return Get16(d + ((r * kSubBands) + sb) * 4 - 4);
                      })) &&
                  Put(fchDet, RateRow(stamp, mask, [d](unsigned sb, unsigned r) {
                        return Get16(d + ((r * kSubBands) + sb) * 4 - 2);
                      }));
        break;
      case kTypeSyncCount: {
        std::string line = stamp;
        // Every whole 32-bit word becomes a cell, so longer data gives a longer row; one to three
        // leftover bytes are ignored.
        for (std::size_t at = 0; at + 4 <= data.size(); at += 4) Cell(line, Get32(d + at));
        written = Put(syncCnt, line + "\n");
        break;
      }
      default:
        break;
    }
    // Skips head and data together, also for types that wrote no row.
    offset += length;
  }
  for (GrowingFile& f : out) {
    if (f.Failed()) return fail("cannot write " + f.Error());
  }
  // Catches a stopped walk for which no output reports a failure itself.
  if (!written) return fail("cannot write the tables of " + base);
  for (GrowingFile& f : out) {
    if (!f.Commit().ok()) return fail("cannot write " + f.Error());
  }
  return true;
}

}  // namespace testaccess
