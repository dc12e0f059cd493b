/*
 * Builds a folder of generated data files and makes it the run's data folder. The constructor
 * writes the files one after another and stops at the first failure, which leaves the error text
 * set and the run's folder untouched. Only when every file is on disk does it call
 * SetRunDataFolder. The content comes from fixed formulas and literals, so two runs write the same
 * bytes.
 */
#include "sim/sim_datafiles.h"

#include <cstdio>
#include <fstream>
#include <system_error>

#include "platform/datafiles.h"

namespace sim {

namespace {

namespace fs = std::filesystem;

constexpr const char* kPhyBands[] = {"FCC", "CA", "CB", "CA4"};
constexpr const char* kMains[] = {"50", "60"};
constexpr std::size_t kClearScriptBytes = 2048;

std::string PhyName(const char* band, const char* mains) {
  return std::string("PHY_params/ram_") + band + "_" + mains + ".a30";
}

// A band's PHY parameters: values of our own that differ by band and mains
// frequency, in every directive the loader knows.
std::string PhyText(unsigned band, unsigned mains) {
  // Each of the 24 rounds adds one line per directive. Band 1, mains 0, round 2 gives .WORD
  // 0106AH, .BYTE 00000011 and .LWORD 0x0002000E.
  std::string text;
  char line[48];
  for (unsigned i = 0; i < 24; ++i) {
    const unsigned word = (band << 12) ^ (mains << 8) ^ (i * 0x35u);
    std::snprintf(line, sizeof line, "\t.WORD\t0%04XH\n", word & 0xFFFFu);
    text += line;
    std::string bits = "\t.BYTE\t";
    for (int b = 7; b >= 0; --b) bits += ((i + band) >> b & 1u) != 0 ? '1' : '0';
    text += bits + "\n";
    std::snprintf(line, sizeof line, "\t.LWORD\t0x%08X\n", 0x10000u * (band + 1) + i * 7u + mains);
    text += line;
  }
  return text;
}

std::string SubBandTable() { return "1,FCC_Low\r\n2,FCC_High\r\n3,CENELEC_A\r\n4,CENELEC_B\r\n"; }

std::string ClearScript() {
  // A stop record of our own: its tag, then stop codes to the end.
  std::string data = "STOPALL";
  data.resize(kClearScriptBytes, '\xFF');
  return data;
}

bool Write(const fs::path& path, const std::string& bytes, std::string& error) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the stream, so a write that fails only at that point still shows in the test
  // below. A folder that could not be created shows up here too, as a file that did not open.
  out.close();
  if (!out) error = "cannot write " + path.string();
  return static_cast<bool>(out);
}

}  // namespace

std::vector<std::string> SimDataFiles::Names() {
  std::vector<std::string> names;
  for (const char* band : kPhyBands) {
    for (const char* mains : kMains) names.push_back(PhyName(band, mains));
  }
  // These two names are spelled again in the constructor; change both together.
  names.push_back("SubBandTbl.bin");
  names.push_back("Clear_Script.bin");
  return names;
}

SimDataFiles::SimDataFiles(const fs::path& folder) {
  for (unsigned b = 0; b < std::size(kPhyBands); ++b) {
    for (unsigned m = 0; m < std::size(kMains); ++m) {
      if (!Write(folder / PhyName(kPhyBands[b], kMains[m]), PhyText(b, m), error_)) return;
    }
  }
  if (!Write(folder / "SubBandTbl.bin", SubBandTable(), error_)) return;
  if (!Write(folder / "Clear_Script.bin", ClearScript(), error_)) return;
  SetRunDataFolder(folder);
}

// Runs after a failed construction as well, since the constructor returns normally then. The files
// stay on disk.
SimDataFiles::~SimDataFiles() { SetRunDataFolder({}); }

}  // namespace sim
