// The test-access data-base dump and its four CSV tables.
//
// A dump is a sequence of records (multi-byte values little-endian):
//
//   offset  size    field
//   0       2       L: length of the whole record in bytes, 12 to 2060
//   2       2       not used
//   4       1       record type
//   5       7       time stamp, BCD: seconds, minutes, hours, day of week,
//                   day, month, year (two digits)
//   12      L - 12  record data
//
// Types converted (sb = sub band 1 to 13, r = rate 0 to 5):
//
//   type  file          data                               cell (sb, r)
//   0     _scanRes.csv  u16 (bits 10-15: rate mask),       u8 at (sb - 1) x 6 + r + 2
//                       13 x 6 bytes (80 bytes at least)
//   8     _totalTx.csv  6 x 13 pairs of u16, rate-major    u16 at ((r x 13) + sb) x 4 - 4
//         _FCHDet.csv   (312 bytes at least)               the u16 after it
//   11    _SyncCnt.csv  u32 counters, per sub band the     every whole u32 of the data
//                       symbol-sync, frame-sync and reset
//                       counts (156 bytes at least)
//
// Other types are skipped. The rate mask of the last type-0 record (0x3F
// before the first) governs the type-0 and type-8 rows: a rate whose bit is
// clear shows "N/A,".
#pragma once

#include <cstdint>
#include <string>

namespace testaccess {

inline constexpr uint16_t kRecordHead = 12;        // bytes before the data
inline constexpr uint16_t kMaxRecordData = 2048;   // bytes
inline constexpr uint8_t kSubBands = 13;
inline constexpr uint8_t kRates = 6;
inline constexpr uint8_t kAllRates = 0x3F;

// The least data each converted type must carry (bytes).
inline constexpr uint16_t kScanResData = 2 + kSubBands * kRates;      // 80
inline constexpr uint16_t kHeaderStatsData = kSubBands * kRates * 4;  // 312
inline constexpr uint16_t kSyncCountData = kSubBands * 3 * 4;         // 156

// Converts base + ".bin" into base + "_scanRes.csv", "_totalTx.csv",
// "_FCHDet.csv" and "_SyncCnt.csv" (created anew). A record that is too
// short, too long, cut off by the end of the file or too small for its
// type stops the conversion: false, with `error` naming the record (its
// number from 1 and its byte offset). The tables then hold the records
// before it. A table that cannot be written fails the conversion with its
// path and the reason, and leaves the earlier tables as they were.
bool ConvertDbToCsv(const std::string& base, std::string* error);

}  // namespace testaccess
