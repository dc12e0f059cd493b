// Reading a whole file of outside origin with a size cap. A file may be
// anything a user names: a huge file, a device that never ends (/dev/zero),
// a pipe. Only regular files are read, and the reader stops one byte past
// the cap, so nothing grows without bound. It tells a missing file apart
// from one that exists but cannot be read (a caller that would write the
// file must not overwrite the latter).
#pragma once

#include <cstddef>
#include <cstdint>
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

// Opens a file for reading only when it is a regular file (a FIFO cannot
// block the open); the descriptor (close-on-exec, blocking reads), or -1
// with `result` saying why. ReadFileCapped reads through it; a reader that
// streams a file too large to hold (a packet log) opens it here.
int OpenRegularFile(const std::string& path, FileReadResult& result);

// The size of the file a reader would read (bytes): kRead with `size` set
// for a regular file that opens, else why not, as ReadFileCapped says it.
FileReadResult RegularFileSize(const std::string& path, std::uint64_t& size);

// How a file longer than the cap is taken: refused (kTooLarge), or only its
// first maxBytes bytes are read (for a reader that wants a file's head).
enum class FileTail { kRefused, kIgnored };

FileReadResult ReadFileCapped(const std::string& path, std::size_t maxBytes, std::string& bytes,
                              FileTail tail = FileTail::kRefused);

// A short English reason for a failed read ("it is larger than 1048576
// bytes", "it is not a regular file", "Permission denied", "no such file").
std::string FileReadReason(const FileReadResult& result, std::size_t maxBytes);

// The message a reader shows for a failed read, naming the file:
// "<path>: <reason>".
std::string FileReadError(const std::string& path, const FileReadResult& result, std::size_t maxBytes);

// The same form for a file that was read but is refused for what it holds
// ("<path>: <why>"), so that every refusal of an outside file names it and
// says why in one way.
std::string FileRefusal(const std::string& path, const std::string& why);
