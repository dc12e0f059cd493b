// The compatible-versions table and the link switches of versions.Ini.
//
// versions.Ini (looked up in the working directory, then beside the program):
//   section        key                      default  meaning
//   NVParams       MultiPHY                 0        non-zero: tables 17 and 18 travel unmapped
//   Configuration  TOFactor                 1        time-out factor of every host command
//   Versions       version1 .. version32    0        ROM version of row N; 0 or missing: no row
//   Versions       DLL1 .. DLL32            2        DLL column: 1 legacy modem, else current
//   Versions       PHY1 .. PHY32            0        PHY column: chip generation 0 Kavel, 1 Mirot, 2 Novar
//   Versions       RVD_Mng1 .. RVD_Mng32    0        non-zero: embedded manager download (stored as 1)
// Rows are packed in key order, skipping missing or zero versions. Numbers
// are read strictly: MultiPHY and RVD_Mng 0 to 4294967295, TOFactor 1 to
// 100, version, DLL and PHY 0 to 255. A value that is not a whole
// number in its range refuses the whole file: the defaults stay, and the
// error names the file, the line and the value. A file that gives no row
// (or no file) leaves the three built-in rows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

class CIniFileMngr;

struct VersionRow {
  uint8_t romVersion;  // matched against the modem's ROM version byte
  uint8_t dll;         // 1: legacy modem, other: current
  uint8_t phy;         // chip generation: 0 Kavel, 1 Mirot, 2 Novar
  uint32_t rvdMng;     // 0 or 1
  bool operator==(const VersionRow&) const = default;
};

inline constexpr std::size_t kMaxVersionRows = 32;
inline constexpr const char* kVersionsIniName = "versions.Ini";
inline constexpr uint32_t kVersionsIniBufferSize = 2048;  // characters

inline constexpr std::array<VersionRow, 3> kBuiltInVersionRows = {{
    {5, 2, 0, 0},
    {9, 3, 1, 1},
    {10, 3, 2, 0},
}};

struct VersionsConfig {
  std::array<VersionRow, kMaxVersionRows> rows{};
  uint8_t rowCount = 0;
  bool loadedFromFile = false;  // false: the built-in rows
  bool multiPhy = false;
  uint32_t toFactor = 1;        // never 0
  std::string error;            // why the file was refused; empty when it was not

  // The first row of the ROM version; null when there is none.
  const VersionRow* Find(uint8_t romVersion) const;
};

// Reads the switches and the table through `ini` (whose file is set); the
// built-in rows when it gives no row.
VersionsConfig LoadVersionsConfig(CIniFileMngr& ini);
// The same from the file at `path`; a missing file gives the defaults.
VersionsConfig LoadVersionsIni(const std::filesystem::path& path);
// The same from versions.Ini as found by FindDataFile.
VersionsConfig LoadVersionsIni();
