#include "link/versions.h"

#include <string>

#include "link/inifilemngr.h"
#include "platform/datafiles.h"

const VersionRow* VersionsConfig::Find(uint8_t romVersion) const {
  for (std::size_t i = 0; i < rowCount; ++i) {
    if (rows[i].romVersion == romVersion) return &rows[i];
  }
  return nullptr;
}

namespace {

// Each number the file may hold, with the values that mean something.
constexpr int64_t kMaxU32 = 0xFFFFFFFF;
constexpr int64_t kMaxTimeoutFactor = 100;  // larger factors would be clamped by the link
constexpr int64_t kMaxByte = 255;

}  // namespace

VersionsConfig LoadVersionsConfig(CIniFileMngr& ini) {
  VersionsConfig config;
  std::string error;
  // Every number is read strictly: the first one out of range refuses the
  // whole file, which then changes nothing.
  const auto read = [&](const char* section, const std::string& key, uint32_t fallback, int64_t min,
                        int64_t max) {
    uint32_t value = fallback;
    if (error.empty() && ini.GetIntInRange(section, key, fallback, min, max, value, error) ==
                             CIniFileMngr::kBadValue) {
      return fallback;
    }
    return value;
  };
  const uint32_t multiPhy = read("NVParams", "MultiPHY", 0, 0, kMaxU32);
  const uint32_t toFactor = read("Configuration", "TOFactor", 1, 1, kMaxTimeoutFactor);

  std::array<VersionRow, kMaxVersionRows> rows{};
  uint8_t rowCount = 0;
  for (int n = 1; n <= static_cast<int>(kMaxVersionRows) && error.empty(); ++n) {
    const std::string suffix = std::to_string(n);
    const uint32_t version = read("Versions", "version" + suffix, 0, 0, kMaxByte);
    if (version == 0) continue;
    const uint32_t dll = read("Versions", "DLL" + suffix, 2, 0, kMaxByte);
    // A generation this program does not know is a row's own business (the
    // start-up treats it as unknown); only a value that is no byte is wrong.
    const uint32_t phy = read("Versions", "PHY" + suffix, 0, 0, kMaxByte);
    const uint32_t rvdMng = read("Versions", "RVD_Mng" + suffix, 0, 0, kMaxU32);
    rows[rowCount++] = {static_cast<uint8_t>(version), static_cast<uint8_t>(dll),
                        static_cast<uint8_t>(phy), rvdMng != 0 ? 1u : 0u};
  }

  if (!error.empty()) {
    config.error = error;
  } else {
    config.multiPhy = multiPhy != 0;
    config.toFactor = toFactor;
    config.rows = rows;
    config.rowCount = rowCount;
  }
  config.loadedFromFile = config.rowCount > 0;
  if (!config.loadedFromFile) {
    for (const VersionRow& row : kBuiltInVersionRows) config.rows[config.rowCount++] = row;
  }
  return config;
}

VersionsConfig LoadVersionsIni(const std::filesystem::path& path) {
  CIniFileMngr ini;
  if (ini.SetFile(path.string(), kVersionsIniBufferSize) != CIniFileMngr::kOk) {
    CIniFileMngr none;  // not ready: every read keeps its default
    return LoadVersionsConfig(none);
  }
  return LoadVersionsConfig(ini);
}

VersionsConfig LoadVersionsIni() { return LoadVersionsIni(FindDataFile(kVersionsIniName)); }
