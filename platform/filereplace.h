// The one checked writer: every file the program writes goes through here.
//
// Open rules (both ways of writing): the target is refused by name when it
// exists and is not a regular file (a folder, a FIFO, a device, a socket), so
// a save never waits on a pipe and never writes into a device; an open never
// blocks (O_NONBLOCK, the opened file checked again). Every write, the flush
// and the close are checked; a failure carries the errno of the failing step
// and FileWriteError turns it into "<path>: <reason>" for the user.
//
// Links: a save to a link writes the file the link names and keeps the link
// (ResolveWriteTarget), with the same rules for that file. A link to nothing
// is refused, so a save neither makes a file at a place the user never named
// nor replaces the user's link. A link is followed only when the process's
// user or the owner of the link's folder made it: a link another user put in
// a shared folder never leads a save to one of the user's files elsewhere.
//
// A whole file (ReplaceFile): the bytes go to a temporary file beside the
// target ("<file>.saving-XXXXXX", the name cut to fit a folder entry), are
// flushed to disk, and the temporary file then takes the target's name (the
// folder is flushed too). It keeps the replaced file's permission bits (no
// set-id bits), owner and group where the process may give them. A failed
// write leaves the old file as it was and no temporary behind. A process
// killed meanwhile leaves one:
// every save of the same file removes those. A save holds a lock on its
// temporary file while it is open, so a save running meanwhile (in this
// process or another) keeps its own.
//
// A file written as it grows (GrowingFile): a log, appended to or started
// anew, or a large output streamed into a temporary file that Commit renames
// into place. The first failed write is reported once (kFailed) and every
// later write is dropped (kStopped), so a full disk gives one message, not a
// message for each line. A GrowingFile is used by one thread at a time.
#pragma once

#include <string>
#include <string_view>

enum class FileWrite {
  kOk,
  kNotRegular,    // the target is a folder, a FIFO, a device, a socket, or a link to nothing or of another user
  kCannotCreate,  // the file could not be created or opened (missing folder, no right)
  kWriteFailed,   // writing, flushing, closing or renaming failed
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

// Whether `path` may be written: missing (its folder is the creator's to
// find) or a regular file, followed through links. A folder, FIFO, device or
// socket, a link to nothing or a link another user made is kNotRegular; a
// name that cannot be looked up (too long, a link loop, a folder without
// search right) is kCannotCreate.
FileReplaceResult CheckWriteTarget(const std::string& path);

// CheckWriteTarget, and the file a write to `path` goes to: `path`, or the
// file its links name.
FileReplaceResult ResolveWriteTarget(const std::string& path, std::string& target);

// Whether a check refused a link by the rules for links: one to nothing, or
// one another user made.
bool IsRefusedLink(const FileReplaceResult& result);

// A short English reason for a failed write ("it is a folder", "it is not a
// regular file", "it is a link to a missing file", "it is a link another user
// made", "No space left on device", "No such file or directory").
std::string FileWriteReason(const FileReplaceResult& result);

// The message a writer shows for a failed write, naming the file:
// "<path>: <reason>".
std::string FileWriteError(const std::string& path, const FileReplaceResult& result);

// Removes the temporary files of killed saves of `path` (ReplaceFile does
// this after each save).
void RemoveLeftTemporaries(const std::string& path);

class GrowingFile {
 public:
  enum class Start {
    kNew,      // truncated at open (a log started anew)
    kAppend,   // written after what is there (a log kept across runs)
    kReplace,  // written to a temporary file; Commit puts it in place whole
  };
  enum class Append {
    kWritten,
    kFailed,   // this write failed: tell the user (Error()), once
    kStopped,  // not open, or an earlier write failed: nothing written
  };

  GrowingFile() = default;
  ~GrowingFile();  // closes; an uncommitted kReplace file is removed
  GrowingFile(const GrowingFile&) = delete;
  GrowingFile& operator=(const GrowingFile&) = delete;

  // Opens `path` by the open rules (a file already open is closed first).
  // The file is created rw for all less the umask (kReplace: the replaced
  // file's bits).
  FileReplaceResult Open(const std::string& path, Start start);
  Append Write(std::string_view bytes);
  // Flushes what was written to disk; a failure stops the file as a failed
  // write does (kFailed once).
  Append Sync();
  // Closes the file, checking the close. kReplace: flushes, renames the
  // temporary file into place; on any failure (now or earlier) the
  // temporary file is removed and the old file stays as it was.
  FileReplaceResult Commit();
  // Commit under another name in the same folder (a name known only once
  // the content is written); the open rules hold for it too.
  FileReplaceResult CommitAs(const std::string& path);
  // Closes without committing (kReplace: the temporary file is removed);
  // the result of the close, or the first failure.
  FileReplaceResult Close();

  bool IsOpen() const { return fd_ >= 0; }
  bool Failed() const { return !failure_.ok(); }
  const std::string& Path() const { return path_; }
  // The first failure as "<path>: <reason>" (empty while none).
  std::string Error() const;

 private:
  FileReplaceResult Finish(bool commit, const std::string& path);

  int fd_ = -1;
  std::string path_;    // as the caller named it
  std::string target_;  // the file written: path_, or the file its links name
  std::string temporary_;  // kReplace only
  FileReplaceResult failure_;
};
