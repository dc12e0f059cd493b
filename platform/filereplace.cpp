#include "platform/filereplace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// The process's file-creation mask, read without changing it (umask() can
// only be read by setting it, which races with other threads creating files).
mode_t CurrentUmask() {
  std::FILE* status = std::fopen("/proc/self/status", "re");
  mode_t mask = 022;
  if (status == nullptr) return mask;
  char line[128];
  while (std::fgets(line, sizeof line, status) != nullptr) {
    unsigned value = 0;
    if (std::sscanf(line, "Umask: %o", &value) == 1) {
      mask = static_cast<mode_t>(value & 0777);
      break;
    }
  }
  std::fclose(status);
  return mask;
}

// A new temporary file for `path`, locked for as long as it is open: the
// lock tells a running save's file from one a killed save left. A file that
// a cleaner removed between its creation and the lock is made anew.
int CreateLockedTemporary(const std::string& path, std::string& temporary) {
  for (;;) {
    temporary = path + kReplaceTemporaryInfix + "XXXXXX";
    const int fd = ::mkstemp(temporary.data());  // created rw-------
    if (fd < 0) return fd;
    struct stat info {};
    if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &info) == 0 && info.st_nlink > 0) return fd;
    ::close(fd);
  }
}

}  // namespace

void RemoveLeftTemporaries(const std::string& path) {
  const auto slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
  const std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + kReplaceTemporaryInfix;
  DIR* folder = ::opendir(dir.empty() ? "/" : dir.c_str());
  if (folder == nullptr) return;
  std::vector<std::string> left;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string name = entry->d_name;
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string tail = name.substr(prefix.size());
    if (std::all_of(tail.begin(), tail.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; })) {
      left.push_back((dir.empty() ? "" : dir + "/") + name);
    }
  }
  ::closedir(folder);
  for (const std::string& file : left) {
    // Only a regular file no save holds locked; never followed through a link.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      ::unlink(file.c_str());
    }
    ::close(fd);
  }
}

FileReplaceResult ReplaceFile(const std::string& path, std::string_view bytes, FileMode mode) {
  std::string temporary;
  const int fd = CreateLockedTemporary(path, temporary);
  if (fd < 0) return {FileWrite::kCannotCreate, errno};
  if (mode == FileMode::kKeepOrDefault) {
    struct stat old {};
    ::fchmod(fd, ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : (0666 & ~CurrentUmask()));
  }

  int error = 0;
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      error = written < 0 ? errno : EIO;
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  // Renamed while still open, so the lock holds until the name is gone.
  if (error == 0 && std::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) ::unlink(temporary.c_str());
  if (::close(fd) != 0 && error == 0) error = errno;
  RemoveLeftTemporaries(path);
  if (error != 0) return {FileWrite::kWriteFailed, error};
  return {};
}
