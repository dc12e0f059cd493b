// Reading a whole file of outside origin with a size cap. A file may be
// anything a user names: a huge file, a device that never ends (/dev/zero),
// a pipe. Only regular files are read, and the reader stops one byte past
// the cap, so nothing grows without bound. It tells a missing file apart
// from one that exists but cannot be read (a caller that would write the
// file must not overwrite the latter).
#pragma once

#include <cstddef>
#include <string>

enum class FileRead {
  kRead,      // `bytes` holds the whole file
  kMissing,   // no such file
  kFailed,    // it exists but could not be read (no right, a folder, I/O error)
  kNotRegular,  // a device, a pipe or a socket: never read
  kTooLarge,  // longer than the cap; `bytes` holds nothing useful
};

struct FileReadResult {
  FileRead status = FileRead::kRead;
  int error = 0;  // errno of the failing step (kFailed)
  bool ok() const { return status == FileRead::kRead; }
};

FileReadResult ReadFileCapped(const std::string& path, std::size_t maxBytes, std::string& bytes);

// A short English reason for a failed read ("it is larger than 1048576
// bytes", "it is not a regular file", "Permission denied", "no such file").
std::string FileReadReason(const FileReadResult& result, std::size_t maxBytes);
