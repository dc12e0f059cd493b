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
#include <cstring>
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

// The bits a new file gets: the replaced file's, or rw for all less the umask.
void SetDefaultMode(int fd, const std::string& path) {
  struct stat old {};
  ::fchmod(fd, ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : (0666 & ~CurrentUmask()));
}

// Writes all of `bytes`; 0 or the errno of the failing write.
int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return written < 0 ? errno : EIO;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

}  // namespace

FileReplaceResult CheckWriteTarget(const std::string& path) {
  if (path.empty()) return {FileWrite::kCannotCreate, ENOENT};
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return {};
    return {FileWrite::kCannotCreate, errno};
  }
  if (S_ISDIR(info.st_mode)) return {FileWrite::kNotRegular, EISDIR};
  if (!S_ISREG(info.st_mode)) return {FileWrite::kNotRegular, 0};
  return {};
}

std::string FileWriteReason(const FileReplaceResult& result) {
  switch (result.status) {
    case FileWrite::kOk: return "written";
    case FileWrite::kNotRegular: return result.error == EISDIR ? "it is a folder" : "it is not a regular file";
    case FileWrite::kCannotCreate:
    case FileWrite::kWriteFailed: break;
  }
  return result.error != 0 ? std::strerror(result.error) : "Input/output error";
}

std::string FileWriteError(const std::string& path, const FileReplaceResult& result) {
  return path + ": " + FileWriteReason(result);
}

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
  if (const FileReplaceResult target = CheckWriteTarget(path); !target.ok()) return target;
  std::string temporary;
  const int fd = CreateLockedTemporary(path, temporary);
  if (fd < 0) return {FileWrite::kCannotCreate, errno};
  if (mode == FileMode::kKeepOrDefault) SetDefaultMode(fd, path);

  int error = WriteAll(fd, bytes);
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  // Looked at again just before the rename: a folder or a FIFO put there
  // meanwhile is not replaced.
  if (error == 0) {
    const FileReplaceResult target = CheckWriteTarget(path);
    if (!target.ok()) {
      ::unlink(temporary.c_str());
      ::close(fd);
      return target;
    }
  }
  // Renamed while still open, so the lock holds until the name is gone.
  if (error == 0 && std::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) ::unlink(temporary.c_str());
  if (::close(fd) != 0 && error == 0) error = errno;
  RemoveLeftTemporaries(path);
  if (error != 0) return {FileWrite::kWriteFailed, error};
  return {};
}

// ----- GrowingFile -----

GrowingFile::~GrowingFile() { Close(); }

FileReplaceResult GrowingFile::Open(const std::string& path, Start start) {
  Close();
  path_ = path;
  temporary_.clear();
  failure_ = CheckWriteTarget(path);
  if (!failure_.ok()) return failure_;
  if (start == Start::kReplace) {
    fd_ = CreateLockedTemporary(path, temporary_);
    if (fd_ < 0) {
      temporary_.clear();
      failure_ = {FileWrite::kCannotCreate, errno};
      return failure_;
    }
    SetDefaultMode(fd_, path);
    return {};
  }
  // Non-blocking: a FIFO put there since the check fails the open (no
  // reader) or is refused below (a reader).
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | (start == Start::kAppend ? O_APPEND : O_TRUNC);
  const int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) {
    failure_ = {errno == ENXIO ? FileWrite::kNotRegular : FileWrite::kCannotCreate, errno == ENXIO ? 0 : errno};
    return failure_;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    failure_ = {FileWrite::kNotRegular, 0};
    return failure_;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  fd_ = fd;
  return {};
}

GrowingFile::Append GrowingFile::Write(std::string_view bytes) {
  if (fd_ < 0 || Failed()) return Append::kStopped;
  if (const int error = WriteAll(fd_, bytes); error != 0) {
    failure_ = {FileWrite::kWriteFailed, error};
    return Append::kFailed;
  }
  return Append::kWritten;
}

GrowingFile::Append GrowingFile::Sync() {
  if (fd_ < 0 || Failed()) return Append::kStopped;
  if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) {
    failure_ = {FileWrite::kWriteFailed, errno};
    return Append::kFailed;
  }
  return Append::kWritten;
}

FileReplaceResult GrowingFile::Commit() { return Finish(true, path_); }
FileReplaceResult GrowingFile::CommitAs(const std::string& path) { return Finish(true, path); }
FileReplaceResult GrowingFile::Close() { return Finish(false, path_); }

FileReplaceResult GrowingFile::Finish(bool commit, const std::string& target) {
  if (fd_ < 0) return failure_;
  const std::string opened = path_;
  const bool replacing = !temporary_.empty();
  if (replacing && commit && !Failed()) {
    Sync();
    if (!Failed()) {
      const FileReplaceResult checked = CheckWriteTarget(target);
      if (!checked.ok()) failure_ = checked;
      path_ = target;  // a failure names the file it was for
    }
    if (!Failed() && std::rename(temporary_.c_str(), target.c_str()) != 0) failure_ = {FileWrite::kWriteFailed, errno};
  }
  const bool renamed = replacing && commit && !Failed();
  if (replacing && !renamed) ::unlink(temporary_.c_str());
  if (::close(fd_) != 0 && !Failed()) failure_ = {FileWrite::kWriteFailed, errno};
  fd_ = -1;
  if (replacing) {
    temporary_.clear();
    RemoveLeftTemporaries(opened);
  }
  return failure_;
}

std::string GrowingFile::Error() const { return Failed() ? FileWriteError(path_, failure_) : std::string(); }
