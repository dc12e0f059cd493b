#include "platform/filereplace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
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

// The folder holding `path`.
std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The start of the temporary files' names for `target`: its name, cut where
// the temporary's name would not fit in a folder entry (a UTF-8 character
// is never cut in two), then the infix. Two long names that share their
// start share the prefix: a killed save of one may be cleaned by the other.
std::string TemporaryPrefix(const std::string& target) {
  const auto slash = target.rfind('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  constexpr std::size_t kRoom = NAME_MAX - (sizeof kReplaceTemporaryInfix - 1) - 6;
  std::size_t keep = target.size() - start;
  if (keep > kRoom) {
    keep = kRoom;
    while (keep > 0 && (static_cast<unsigned char>(target[start + keep]) & 0xC0) == 0x80) --keep;
  }
  return target.substr(0, start + keep) + kReplaceTemporaryInfix;
}

// A new temporary file for `target`, locked for as long as it is open: the
// lock tells a running save's file from one a killed save left. A file that
// a cleaner removed between its creation and the lock is made anew.
int CreateLockedTemporary(const std::string& target, std::string& temporary) {
  for (;;) {
    temporary = TemporaryPrefix(target) + "XXXXXX";
    const int fd = ::mkstemp(temporary.data());  // created rw-------
    if (fd < 0) return fd;
    struct stat info {};
    if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &info) == 0 && info.st_nlink > 0) return fd;
    ::close(fd);
  }
}

// A new file takes the replaced file's permission bits (never its set-id
// bits) and, where the process may give them, its owner and group; a file
// with no predecessor gets rw for all less the umask.
void KeepOwnerAndMode(int fd, const std::string& target, FileMode mode) {
  struct stat old {};
  const bool replacing = ::stat(target.c_str(), &old) == 0;
  if (replacing) {
    struct stat made {};
    if (::fstat(fd, &made) == 0 && (made.st_uid != old.st_uid || made.st_gid != old.st_gid)) {
      if (::fchown(fd, old.st_uid, old.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    }
  }
  if (mode == FileMode::kOwnerOnly) return;  // mkstemp's rw-------
  ::fchmod(fd, replacing ? (old.st_mode & 0777) : (0666 & ~CurrentUmask()));
}

// Makes a rename in `target`'s folder last across a power cut (a folder
// that cannot be synced keeps it as the file system does).
void SyncFolder(const std::string& target) {
  const int fd = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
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

FileReplaceResult ResolveWriteTarget(const std::string& path, std::string& target) {
  target = path;
  if (path.empty()) return {FileWrite::kCannotCreate, ENOENT};
  constexpr int kMostLinks = 40;  // as the kernel follows
  for (int links = 0;; ++links) {
    struct stat entry {};
    if (::lstat(target.c_str(), &entry) != 0) {
      if (errno != ENOENT) return {FileWrite::kCannotCreate, errno};
      // Missing: its folder is the creator's to find. A link to nothing is
      // refused: neither a file where the user never named one nor the
      // user's link replaced by a file.
      return links == 0 ? FileReplaceResult{} : FileReplaceResult{FileWrite::kNotRegular, ENOENT};
    }
    if (!S_ISLNK(entry.st_mode)) {
      if (S_ISDIR(entry.st_mode)) return {FileWrite::kNotRegular, EISDIR};
      if (!S_ISREG(entry.st_mode)) return {FileWrite::kNotRegular, 0};
      return {};
    }
    if (links == kMostLinks) return {FileWrite::kCannotCreate, ELOOP};
    const std::string folder = FolderOf(target);
    struct stat owner {};
    if (entry.st_uid != ::geteuid() && (::stat(folder.c_str(), &owner) != 0 || owner.st_uid != entry.st_uid)) {
      return {FileWrite::kNotRegular, EPERM};
    }
    char next[PATH_MAX];
    const ssize_t length = ::readlink(target.c_str(), next, sizeof next);
    if (length < 0) return {FileWrite::kCannotCreate, errno};
    if (length == 0 || static_cast<std::size_t>(length) >= sizeof next) return {FileWrite::kCannotCreate, ENAMETOOLONG};
    const std::string hop(next, static_cast<std::size_t>(length));
    target = hop.front() == '/' || target.find('/') == std::string::npos ? hop : folder + "/" + hop;
  }
}

bool IsRefusedLink(const FileReplaceResult& result) {
  return result.status == FileWrite::kNotRegular && (result.error == ENOENT || result.error == EPERM);
}

FileReplaceResult CheckWriteTarget(const std::string& path) {
  std::string target;
  return ResolveWriteTarget(path, target);
}

std::string FileWriteReason(const FileReplaceResult& result) {
  switch (result.status) {
    case FileWrite::kOk: return "written";
    case FileWrite::kNotRegular:
      switch (result.error) {
        case EISDIR: return "it is a folder";
        case ENOENT: return "it is a link to a missing file";
        case EPERM: return "it is a link another user made";
        default: return "it is not a regular file";
      }
    case FileWrite::kCannotCreate:
    case FileWrite::kWriteFailed: break;
  }
  return result.error != 0 ? std::strerror(result.error) : "Input/output error";
}

std::string FileWriteError(const std::string& path, const FileReplaceResult& result) {
  return path + ": " + FileWriteReason(result);
}

void RemoveLeftTemporaries(const std::string& path) {
  const std::string dir = FolderOf(path);
  const std::string start = TemporaryPrefix(path);
  const auto slash = start.rfind('/');
  const std::string prefix = slash == std::string::npos ? start : start.substr(slash + 1);
  DIR* folder = ::opendir(dir.c_str());
  if (folder == nullptr) return;
  std::vector<std::string> left;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string name = entry->d_name;
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string tail = name.substr(prefix.size());
    if (std::all_of(tail.begin(), tail.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; })) {
      left.push_back(dir + "/" + name);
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
  std::string target;
  if (const FileReplaceResult checked = ResolveWriteTarget(path, target); !checked.ok()) return checked;
  std::string temporary;
  const int fd = CreateLockedTemporary(target, temporary);
  if (fd < 0) return {FileWrite::kCannotCreate, errno};
  KeepOwnerAndMode(fd, target, mode);

  int error = WriteAll(fd, bytes);
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  // Looked at again just before the rename: a folder or a FIFO put there
  // meanwhile is not replaced.
  if (error == 0) {
    const FileReplaceResult checked = CheckWriteTarget(target);
    if (!checked.ok()) {
      ::unlink(temporary.c_str());
      ::close(fd);
      return checked;
    }
  }
  // Renamed while still open, so the lock holds until the name is gone.
  if (error == 0 && std::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) ::unlink(temporary.c_str());
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0) SyncFolder(target);
  RemoveLeftTemporaries(target);
  if (error != 0) return {FileWrite::kWriteFailed, error};
  return {};
}

// ----- GrowingFile -----

GrowingFile::~GrowingFile() { Close(); }

FileReplaceResult GrowingFile::Open(const std::string& path, Start start) {
  Close();
  path_ = path;
  temporary_.clear();
  failure_ = ResolveWriteTarget(path, target_);
  if (!failure_.ok()) return failure_;
  if (start == Start::kReplace) {
    fd_ = CreateLockedTemporary(target_, temporary_);
    if (fd_ < 0) {
      temporary_.clear();
      failure_ = {FileWrite::kCannotCreate, errno};
      return failure_;
    }
    KeepOwnerAndMode(fd_, target_, FileMode::kKeepOrDefault);
    return {};
  }
  // Non-blocking: a FIFO put there since the check fails the open (no
  // reader) or is refused below (a reader); a link put there is not
  // followed.
  const int flags =
      O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | (start == Start::kAppend ? O_APPEND : O_TRUNC);
  const int fd = ::open(target_.c_str(), flags, 0666);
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

FileReplaceResult GrowingFile::Finish(bool commit, const std::string& path) {
  if (fd_ < 0) return failure_;
  const std::string opened = target_;
  const bool replacing = !temporary_.empty();
  std::string target = target_;
  if (replacing && commit && !Failed()) {
    Sync();
    if (!Failed()) {
      const FileReplaceResult checked = ResolveWriteTarget(path, target);
      if (!checked.ok()) failure_ = checked;
      path_ = path;  // a failure names the file it was for
    }
    if (!Failed() && std::rename(temporary_.c_str(), target.c_str()) != 0) failure_ = {FileWrite::kWriteFailed, errno};
  }
  const bool renamed = replacing && commit && !Failed();
  if (replacing && !renamed) ::unlink(temporary_.c_str());
  if (::close(fd_) != 0 && !Failed()) failure_ = {FileWrite::kWriteFailed, errno};
  fd_ = -1;
  if (renamed) SyncFolder(target);
  if (replacing) {
    temporary_.clear();
    RemoveLeftTemporaries(opened);
  }
  return failure_;
}

std::string GrowingFile::Error() const { return Failed() ? FileWriteError(path_, failure_) : std::string(); }
