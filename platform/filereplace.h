// Replacing a file whole, safely: the bytes go to a temporary file beside the
// target ("<file>.saving-XXXXXX"), are flushed to disk, and the temporary
// file then takes the target's name. A failed write leaves the old file as it
// was and no temporary behind. A process killed meanwhile leaves one: every
// save of the same file removes those. A save holds a lock on its temporary
// file while it is open, so a save running meanwhile (in this process or
// another) keeps its own.
#pragma once

#include <string>
#include <string_view>

enum class FileWrite {
  kOk,
  kCannotCreate,  // the temporary file could not be created (missing folder, no right)
  kWriteFailed,   // writing, flushing or renaming failed
};

// The temporary file's name is the target's, this, and six characters.
inline constexpr char kReplaceTemporaryInfix[] = ".saving-";

enum class FileMode {
  kKeepOrDefault,  // the replaced file's permission bits, or what the user's umask gives a new file
  kOwnerOnly,      // rw------- (files that hold secrets)
};

struct FileReplaceResult {
  FileWrite status = FileWrite::kOk;
  int error = 0;  // errno of the failing step
  bool ok() const { return status == FileWrite::kOk; }
};

FileReplaceResult ReplaceFile(const std::string& path, std::string_view bytes,
                              FileMode mode = FileMode::kKeepOrDefault);

// Removes the temporary files of killed saves of `path` (ReplaceFile does
// this after each save).
void RemoveLeftTemporaries(const std::string& path);
