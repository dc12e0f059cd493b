// What a hostile user can name as the file to save: a FIFO (a blocking
// open would wait for a reader for ever), /dev/full (every write fails), a
// path in a missing folder, a folder without write right, a folder, a link
// to a FIFO or to /dev/full, a link to nothing, a link another user put
// there that names one of the user's files, and a name longer than a folder
// entry takes. A
// scratch folder holds each, beside an earlier file the save must not touch;
// Changed() says what a failed save left different (debris, a replaced FIFO
// or folder, a changed earlier file).
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>

#include "support/read_file.h"

namespace medrana_test {

enum class WriteTarget {
  Fifo,
  DevFull,
  MissingFolder,
  ReadOnlyFolder,
  Folder,
  LinkToFifo,
  LinkToDevFull,
  DanglingLink,
  LinkOfAnotherUser,  // made only where the test may give a link away (root)
  LongName,           // 300 bytes
};
inline constexpr WriteTarget kAllWriteTargets[] = {
    WriteTarget::Fifo,          WriteTarget::DevFull,      WriteTarget::MissingFolder,     WriteTarget::ReadOnlyFolder,
    WriteTarget::Folder,        WriteTarget::LinkToFifo,   WriteTarget::LinkToDevFull,     WriteTarget::DanglingLink,
    WriteTarget::LinkOfAnotherUser, WriteTarget::LongName};

inline const char* NameOf(WriteTarget target) {
  switch (target) {
    case WriteTarget::Fifo: return "FIFO";
    case WriteTarget::DevFull: return "DevFull";
    case WriteTarget::MissingFolder: return "MissingFolder";
    case WriteTarget::ReadOnlyFolder: return "ReadOnlyFolder";
    case WriteTarget::Folder: return "Folder";
    case WriteTarget::LinkToFifo: return "LinkToFifo";
    case WriteTarget::LinkToDevFull: return "LinkToDevFull";
    case WriteTarget::DanglingLink: return "DanglingLink";
    case WriteTarget::LinkOfAnotherUser: return "LinkOfAnotherUser";
    case WriteTarget::LongName: return "LongName";
  }
  return "?";
}

class HostileTargets {
 public:
  HostileTargets() {
    char name[] = "/tmp/medrana-save-XXXXXX";
    if (::mkdtemp(name) != nullptr) dir_ = name;
  }
  ~HostileTargets() {
    std::error_code ignored;
    std::filesystem::permissions(dir_ + "/ro", std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(dir_, ignored);
  }
  HostileTargets(const HostileTargets&) = delete;
  HostileTargets& operator=(const HostileTargets&) = delete;

  const std::string& Dir() const { return dir_; }

  // Makes the target; its path (named `file`, for a saver that picks the
  // extension: pass "x.txt"), or nullopt when it cannot be made here.
  std::optional<std::string> Make(WriteTarget target, const std::string& file = "file") {
    namespace fs = std::filesystem;
    WriteFile(dir_ + "/earlier", "earlier file");
    switch (target) {
      case WriteTarget::Fifo:
        path_ = dir_ + "/" + file;
        if (::mkfifo(path_.c_str(), 0600) != 0) return std::nullopt;
        break;
      case WriteTarget::DevFull: path_ = "/dev/full"; break;
      case WriteTarget::MissingFolder: path_ = dir_ + "/missing/" + file; break;
      case WriteTarget::ReadOnlyFolder:
        if (::geteuid() == 0) {
          // Root writes in any folder it may chmod; sysfs refuses a new file
          // even to root.
          path_ = "/sys/" + file;
          if (fs::exists(path_)) return std::nullopt;
          break;
        }
        fs::create_directory(dir_ + "/ro");
        path_ = dir_ + "/ro/" + file;
        WriteFile(path_, "earlier file in a read-only folder");
        fs::permissions(dir_ + "/ro", fs::perms::owner_read | fs::perms::owner_exec);
        break;
      case WriteTarget::Folder:
        path_ = dir_ + "/" + file;
        fs::create_directory(path_);
        WriteFile(path_ + "/inside", "a file in the folder");
        break;
      case WriteTarget::LinkToFifo:
        path_ = dir_ + "/" + file;
        if (::mkfifo((dir_ + "/pipe").c_str(), 0600) != 0 || ::symlink("pipe", path_.c_str()) != 0) return std::nullopt;
        break;
      case WriteTarget::LinkToDevFull:
        path_ = dir_ + "/" + file;
        if (::symlink("/dev/full", path_.c_str()) != 0) return std::nullopt;
        break;
      case WriteTarget::DanglingLink:
        path_ = dir_ + "/" + file;
        if (::symlink("nowhere", path_.c_str()) != 0) return std::nullopt;
        break;
      case WriteTarget::LinkOfAnotherUser:
        // nobody's link in the user's folder, to a file of the user's.
        path_ = dir_ + "/" + file;
        WriteFile(dir_ + "/mine", "a file of the user's");
        if (::symlink("mine", path_.c_str()) != 0 || ::lchown(path_.c_str(), 65534, 65534) != 0) return std::nullopt;
        break;
      case WriteTarget::LongName:
        path_ = dir_ + "/" + std::string(300 - std::min<std::size_t>(file.size(), 100), 'n') + file;
        break;
    }
    target_ = target;
    before_ = Snapshot();
    return path_;
  }

  // Empty when all is as Make left it; else what changed.
  std::string Changed() const {
    namespace fs = std::filesystem;
    std::string changes;
    const auto after = Snapshot();
    for (const auto& [name, what] : after) {
      const auto was = before_.find(name);
      if (was == before_.end())
        changes += "new " + name + "; ";
      else if (was->second != what)
        changes += "changed " + name + "; ";
    }
    for (const auto& [name, what] : before_) {
      if (!after.count(name)) changes += "gone " + name + "; ";
    }
    if (target_ == WriteTarget::DevFull) {
      struct stat info {};
      if (::stat("/dev/full", &info) != 0 || !S_ISCHR(info.st_mode)) changes += "/dev/full is no device; ";
    }
    if (target_ == WriteTarget::ReadOnlyFolder && ::geteuid() == 0 && fs::exists(path_)) changes += "new " + path_;
    for (const auto& entry : fs::directory_iterator("/dev")) {
      if (entry.path().filename().string().rfind("full.", 0) == 0) changes += "new " + entry.path().string() + "; ";
    }
    return changes;
  }

 private:
  static void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  // Every name under the scratch folder with its type and a regular file's
  // content.
  std::map<std::string, std::string> Snapshot() const {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> names;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      const fs::file_status status = it->symlink_status();
      std::string what = std::to_string(static_cast<int>(status.type()));
      if (status.type() == fs::file_type::regular) what += ":" + ReadFile(it->path());
      names[it->path().string()] = what;
    }
    return names;
  }

  std::string dir_;
  std::string path_;
  WriteTarget target_ = WriteTarget::Folder;
  std::map<std::string, std::string> before_;
};

}  // namespace medrana_test
