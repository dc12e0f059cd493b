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

VersionsConfig LoadVersionsConfig(CIniFileMngr& ini) {
  VersionsConfig config;
  uint32_t multiPhy = 0;
  ini.GetInt("NVParams", "MultiPHY", 0, multiPhy);
  config.multiPhy = multiPhy != 0;
  uint32_t toFactor = 1;
  ini.GetInt("Configuration", "TOFactor", 1, toFactor);
  // A factor of 0 would give every command a time-out of 0 ms.
  config.toFactor = toFactor == 0 ? 1 : toFactor;

  for (int n = 1; n <= static_cast<int>(kMaxVersionRows); ++n) {
    const std::string suffix = std::to_string(n);
    uint32_t version = 0;
    ini.GetInt("Versions", "version" + suffix, 0, version);
    if (version == 0) continue;
    uint32_t dll = 2;
    uint32_t phy = 0;
    uint32_t rvdMng = 0;
    ini.GetInt("Versions", "DLL" + suffix, 2, dll);
    ini.GetInt("Versions", "PHY" + suffix, 0, phy);
    ini.GetInt("Versions", "RVD_Mng" + suffix, 0, rvdMng);
    config.rows[config.rowCount++] = {static_cast<uint8_t>(version), static_cast<uint8_t>(dll),
                                      static_cast<uint8_t>(phy), rvdMng != 0 ? 1u : 0u};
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
