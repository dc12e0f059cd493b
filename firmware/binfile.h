// The firmware dialogs' image files: raw .bin files chosen by the user.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/filereader.h"
#include "ui/ui.h"

namespace firmware {

inline constexpr const char* kBinFilter = "Bin Files (*.bin)|*.bin||";
// Larger than any flash area or boot-strap write: a longer file is no image.
inline constexpr std::size_t kBinFileMax = 16 * 1024 * 1024;  // bytes

struct BinFile {
  std::string path;
  std::vector<uint8_t> bytes;
};

// Reads an image file whole; nullopt with the message (naming the file) in
// `error` when it is no regular file, cannot be read or is too large (an
// empty image is the upload's to refuse: "Error - empty image").
inline std::optional<BinFile> ReadBinFile(const std::string& path, std::string& error) {
  std::string bytes;
  const FileReadResult read = ReadFileCapped(path, kBinFileMax, bytes);
  if (!read.ok()) {
    error = FileReadError(path, read, kBinFileMax);
    return std::nullopt;
  }
  return BinFile{path, std::vector<uint8_t>(bytes.begin(), bytes.end())};
}

// Asks for a .bin file and reads it whole; nullopt when the user cancels or
// the file cannot be read (a message box under `caption` then says why).
inline std::optional<BinFile> ChooseBinFile(ui::Ui& ui, const char* caption) {
  ui::FileDialogRequest request;
  request.kind = ui::FileDialogKind::Open;
  request.filter = kBinFilter;
  const auto path = ui.FileDialog(request);
  if (!path) return std::nullopt;
  std::string error;
  auto file = ReadBinFile(*path, error);
  if (!file) ui.MessageBox(error, caption, ui::MsgIcon::Warning);
  return file;
}

}  // namespace firmware
