// The firmware dialogs' image files: raw .bin files chosen by the user.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "ui/ui.h"

namespace firmware {

inline constexpr const char* kBinFilter = "Bin Files (*.bin)|*.bin||";

struct BinFile {
  std::string path;
  std::vector<uint8_t> bytes;
};

// Asks for a .bin file and reads it whole; nullopt when the user cancels or
// the file cannot be read.
inline std::optional<BinFile> ChooseBinFile(ui::Ui& ui) {
  ui::FileDialogRequest request;
  request.kind = ui::FileDialogKind::Open;
  request.filter = kBinFilter;
  auto path = ui.FileDialog(request);
  if (!path) return std::nullopt;
  std::ifstream file(*path, std::ios::binary);
  if (!file) return std::nullopt;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return std::nullopt;
  return BinFile{std::move(*path), std::move(bytes)};
}

}  // namespace firmware
