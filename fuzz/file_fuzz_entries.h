// Fuzz entries for the readers of outside files: the settings file,
// versions.Ini, .lmxt and .lmxm files, Intel HEX files, payload texts and
// CWRejRatio.txt (Host.cfg's is in hostcfg_fuzz_entry.h). Each takes any
// bytes as a file's content, reads them the way the program does and checks
// what every reader promises: a refused file changes nothing and says why,
// an accepted one holds only values in their ranges and survives a save and
// a new load. Broken promises abort, so that both the libFuzzer targets and
// the regression test see them.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "link/hcfg.h"
#include "link/imageloader.h"
#include "link/mstable.h"
#include "link/textutil.h"
#include "link/txsettings.h"
#include "link/versions.h"
#include "platform/settings.h"

namespace file_fuzz {

inline void Require(bool condition) {
  if (!condition) std::abort();
}

// A folder of this process for the files the entries write; removed at exit.
inline const std::string& ScratchFolder() {
  static const std::string folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "medrana-fuzz-XXXXXX").string();
    Require(::mkdtemp(pattern.data()) != nullptr);
    static std::string removed;
    removed = pattern;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(removed, ignored);
    });
    return pattern;
  }();
  return folder;
}

// Writes the input as the whole file `name` in the scratch folder.
inline std::string WriteInput(const char* name, const uint8_t* data, std::size_t size) {
  const std::string path = ScratchFolder() + "/" + name;
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data),
                                              static_cast<std::streamsize>(size));
  return path;
}

inline std::string ReadBack(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The settings file: a file the store cannot read is never written; one it
// can read keeps what it held next to the value a save adds.
inline int FuzzSettingsInput(const uint8_t* data, std::size_t size) {
  const std::string path = WriteInput("settings.ini", data, size);
  const std::string before = ReadBack(path);
  SettingsStore store(path);
  const bool readable = store.Load();
  const std::vector<std::string> keys = store.Keys("ports");
  const std::string first = keys.empty() ? std::string() : store.GetString("ports", keys.front());
  Require(store.SetString("fuzz", "key", "value=1\n"));
  const bool saved = store.Save();
  if (!readable) {
    Require(!saved && !store.LastError().empty());
    Require(ReadBack(path) == before);
    return 0;
  }
  Require(saved);
  SettingsStore again(path);
  Require(again.GetString("fuzz", "key") == "value=1\n");
  if (!keys.empty()) Require(again.GetString("ports", keys.front()) == first);
  return 0;
}

// versions.Ini: values in their ranges, or the defaults and a reason.
inline int FuzzVersionsIniInput(const uint8_t* data, std::size_t size) {
  const VersionsConfig config = LoadVersionsIni(WriteInput(kVersionsIniName, data, size));
  Require(config.rowCount >= 1 && config.rowCount <= kMaxVersionRows);
  Require(config.toFactor >= 1 && config.toFactor <= 100);
  for (std::size_t i = 0; i < config.rowCount; ++i) {
    Require(config.rows[i].romVersion != 0 && config.rows[i].rvdMng <= 1);
  }
  if (!config.error.empty()) Require(!config.loadedFromFile && config.toFactor == 1 && !config.multiPhy);
  return 0;
}

// .lmxt and .lmxm: a refused file leaves the block as it was; an accepted
// one is valid and loads back unchanged after a save.
template <typename Block>
int FuzzBlockFile(const char* name, const uint8_t* data, std::size_t size) {
  Block block = Block::BuiltIn();
  const Block before = block;
  const ImageFileResult read = block.Load(WriteInput(name, data, size));
  if (!read.ok()) {
    Require(block == before && !read.message.empty());
    return 0;
  }
  Require(block.Validate().empty());
  const std::string copy = ScratchFolder() + "/copy-" + name;
  Require(block.Save(copy).ok());
  Block again;
  Require(again.Load(copy).ok() && again == block);
  return 0;
}

inline int FuzzTxSettingsInput(const uint8_t* data, std::size_t size) {
  return FuzzBlockFile<TxSettings>("profile.lmxt", data, size);
}

inline int FuzzMsTableInput(const uint8_t* data, std::size_t size) {
  return FuzzBlockFile<MsTable>("table.lmxm", data, size);
}

// Intel HEX: an image of at least one byte, or none and a reason.
inline int FuzzHexInput(const uint8_t* data, std::size_t size) {
  const auto result = imageloader::ParseHex(std::string(reinterpret_cast<const char*>(data), size), "fuzz.hex");
  if (result.ok) {
    Require(!result.image.empty() && result.image.size() <= imageloader::kHexImageSize);
  } else {
    Require(result.image.empty() && !result.error.empty());
  }
  return 0;
}

// Payload texts: the first byte picks the room (0 to 255 bytes, or the
// packet's 2048); a text never exceeds it and is never cut.
inline int FuzzPayloadTextInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t maximum = data[0] == 0xFF ? 2048 : data[0];
  const std::string path = WriteInput("payload.txt", data + 1, size - 1);
  const std::string content(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string text = "kept";
  std::string error;
  if (LoadPayloadFile(path, maximum, text, &error)) {
    Require(text.size() <= maximum && text == content.substr(0, content.find('\0')));
  } else {
    Require(text == "kept" && !error.empty());
  }
  return 0;
}

// CWRejRatio.txt: a finite number from 0 to 1, or 0 and a reason.
inline int FuzzCwRejRatioInput(const uint8_t* data, std::size_t size) {
  const CwRejRatioRead read = ReadCwRejRatioFile(WriteInput(kCwRejRatioFileName, data, size));
  if (read.ok) {
    Require(std::isfinite(read.value) && read.value >= 0.0f && read.value <= kMaxCwRejRatio);
  } else {
    Require(read.value == 0.0f && !read.error.empty());
  }
  return 0;
}

}  // namespace file_fuzz
