/*
 * Opens, measures and reads regular files, giving each outcome as a status with an errno. Both
 * readers get their descriptor from OpenRegularFile and close it themselves. The file type is
 * checked on the open descriptor, so a file swapped in under the same path afterwards is not the
 * one read. The last functions turn a result into text.
 */
#include "platform/filereader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

int OpenRegularFile(const std::string& path, FileReadResult& result) {
  result = {};
  // O_NONBLOCK: opening a FIFO with no writer must not hang the program.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    // ENOENT also comes from a missing folder in the path or a link to nothing, so those count as
    // missing too.
    result = {errno == ENOENT ? FileRead::kMissing : FileRead::kFailed, errno};
    return -1;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    // Saved first, because close may overwrite errno.
    const int error = errno;
    ::close(fd);
    result = {S_ISREG(info.st_mode) ? FileRead::kFailed : FileRead::kNotRegular, error};
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

FileReadResult RegularFileSize(const std::string& path, std::uint64_t& size) {
  size = 0;
  FileReadResult result;
  const int fd = OpenRegularFile(path, result);
  if (fd < 0) return result;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    result = {FileRead::kFailed, errno};
  } else {
    size = static_cast<std::uint64_t>(info.st_size);
  }
  ::close(fd);
  return result;
}

FileReadResult ReadFileCapped(const std::string& path, std::size_t maxBytes, std::string& bytes, FileTail tail) {
  bytes.clear();
  FileReadResult result;
  const int fd = OpenRegularFile(path, result);
  if (fd < 0) return result;
  char chunk[4096];
  // With maxBytes 5000, kRefused may read 5001 bytes: the extra one proves the file too long.
  // kIgnored stops at 5000 and so never reaches kTooLarge.
  const std::size_t limit = tail == FileTail::kIgnored ? maxBytes : maxBytes + 1;
  while (bytes.size() < limit) {
    // For that limit of 5001, full reads ask for 4096 bytes, then 905.
    const std::size_t want = std::min(sizeof chunk, limit - bytes.size());
    const ssize_t n = ::read(fd, chunk, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result = {FileRead::kFailed, errno};
      break;
    }
    if (n == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(n));
    if (bytes.size() > maxBytes) {
      result = {FileRead::kTooLarge, 0};
      break;
    }
  }
  ::close(fd);
  // Drops what was read before a failure, so a caller never gets part of a file with a failed
  // result.
  if (!result.ok()) bytes.clear();
  return result;
}

std::string FileReadReason(const FileReadResult& result, std::size_t maxBytes) {
  switch (result.status) {
    case FileRead::kRead: return "read";
    case FileRead::kMissing: return "no such file";
    case FileRead::kTooLarge: return "it is larger than " + std::to_string(maxBytes) + " bytes";
    case FileRead::kNotRegular: return "it is not a regular file";
    // Worded from its errno below.
    case FileRead::kFailed: break;
  }
  return std::strerror(result.error);
}

std::string FileReadError(const std::string& path, const FileReadResult& result, std::size_t maxBytes) {
  return FileRefusal(path, FileReadReason(result, maxBytes));
}

std::string FileRefusal(const std::string& path, const std::string& why) { return path + ": " + why; }
