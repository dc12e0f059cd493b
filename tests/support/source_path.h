// A file of the source tree named by a test's __FILE__. The compiler gives
// __FILE__ relative to the build folder, while ctest runs the test programs
// in a folder below it: the path is tried as it is, then from the folders
// above the working directory.
#pragma once

#include <filesystem>

inline std::filesystem::path SourcePath(const std::filesystem::path& relative) {
  if (relative.is_absolute()) return relative;
  std::filesystem::path base;
  for (int up = 0; up < 4; ++up) {
    std::error_code ec;
    if (std::filesystem::exists(base / relative, ec)) return base / relative;
    base /= "..";
  }
  return relative;
}
