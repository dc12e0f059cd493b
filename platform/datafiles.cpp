/*
 * Finds a data file by trying a relative name under a list of folders in order. The name is
 * checked before it is joined to a folder, and a failed lookup gives an empty path. The run's
 * folder is the one piece of shared state; the folder list is rebuilt for each FindDataFile call,
 * so a change counts from the next lookup.
 */
#include "platform/datafiles.h"

#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

bool IsSafeDataFileName(std::string_view name) {
  if (name.empty() || name.find('\0') != std::string_view::npos) return false;
  const fs::path path{std::string(name)};
  // Joining a rooted name with / would drop the folder in front of it.
  if (path.is_absolute() || path.has_root_path()) return false;
  // Parts are compared whole: "a..b" passes, "a/../b" does not.
  for (const fs::path& part : path) {
    if (part == ".." || part == ".") return false;
  }
  return true;
}

fs::path ProgramDir() {
  std::error_code error;
  const fs::path exe = fs::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return exe.parent_path();
}

fs::path FindDataFileIn(std::string_view name, std::span<const fs::path> folders) {
  if (!IsSafeDataFileName(name)) return {};
  const fs::path relative{std::string(name)};
  for (const fs::path& folder : folders) {
    if (folder.empty()) continue;
    const fs::path candidate = folder / relative;
    std::error_code error;
    if (fs::is_regular_file(candidate, error) && !error) return candidate;
  }
  return {};
}

namespace {
std::mutex run_folder_mutex;
fs::path run_folder;  // under run_folder_mutex
}  // namespace

void SetRunDataFolder(const fs::path& folder) {
  std::lock_guard guard(run_folder_mutex);
  run_folder = folder;
}

std::vector<fs::path> DataFileFolders() {
  std::vector<fs::path> folders;
  std::error_code error;
  fs::path current = fs::current_path(error);
  if (!error) folders.push_back(std::move(current));
  fs::path program = ProgramDir();
  if (!program.empty()) folders.push_back(std::move(program));
  std::lock_guard guard(run_folder_mutex);
  // Copied under the lock, so a later SetRunDataFolder cannot touch the returned list.
  if (!run_folder.empty()) folders.push_back(run_folder);
  return folders;
}

fs::path FindDataFile(std::string_view name) { return FindDataFileIn(name, DataFileFolders()); }
