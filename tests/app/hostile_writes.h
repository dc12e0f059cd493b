// The saving commands of the hostile-writes table (hostile_writes_test.cpp):
// each runs as the user runs it with a target the test names, and returns
// what the user was told.
#pragma once

#include <chrono>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "support/hostile_targets.h"
#include "support/thread_waits.h"
#include "ui/testui.h"

namespace hostile_writes {

using medrana_test::WriteTarget;

// Runs the command with `path` as the file it saves, as the user does;
// returns what the user was told (boxes, status texts), empty when saved.
using Save = std::function<std::string(const std::string& path)>;

struct Saver {
  const char* name;
  const char* file;               // the target's name, for a command that fixes it
  std::set<WriteTarget> targets;  // the targets its file can be
  Save save;
  // The command writes its files into a folder it makes inside `path` (a
  // folder the user names): a FIFO or a device there is "Not a directory",
  // and in a read-only folder `path` names that folder.
  bool intoFolder = false;
  // The file holds secrets: saved rw------- whatever the earlier file's bits.
  bool ownerOnly = false;
};

inline const std::set<WriteTarget> kAny(std::begin(medrana_test::kAllWriteTargets),
                                        std::end(medrana_test::kAllWriteTargets));
// A command that makes its folder, or whose file name is fixed in a folder
// the user picks, cannot be pointed at a missing folder or a device.
// A file dialog that adds its extension to a name without one: /dev/full
// becomes a new file beside the device.
// A link the user names is followed as any file is (the links below are
// named with the extension the dialog would add).
inline const std::set<WriteTarget> kLinks = {WriteTarget::LinkToFifo, WriteTarget::LinkToDevFull,
                                             WriteTarget::DanglingLink, WriteTarget::LinkOfAnotherUser};
inline std::set<WriteTarget> With(std::set<WriteTarget> targets, const std::set<WriteTarget>& more) {
  targets.insert(more.begin(), more.end());
  return targets;
}
inline const std::set<WriteTarget> kNamed =
    With({WriteTarget::Fifo, WriteTarget::MissingFolder, WriteTarget::ReadOnlyFolder, WriteTarget::Folder,
          WriteTarget::LongName},
         kLinks);
// A fixed name in the folder the user picks is never too long.
inline const std::set<WriteTarget> kInAFolder =
    With({WriteTarget::Fifo, WriteTarget::ReadOnlyFolder, WriteTarget::Folder}, kLinks);

inline std::string Said(const ui::TestUi& ui) {
  std::string said;
  for (const std::string& text : ui.MessageTexts()) said += text + "\n";
  return said;
}

// How long the saving command itself waited (asleep or blocked, neither
// running nor queued for a CPU: see ThreadWaits), where a saver sets up a
// window or a simulated network first (negative: the whole saver is
// measured).
inline std::chrono::steady_clock::duration g_command{-1};
class CommandClock {
 public:
  ~CommandClock() { g_command = waits_.Waited(); }

 private:
  medrana_test::ThreadWaits waits_;
};

// A box the test did not expect is what the user was told: the result.
inline void Quiet(const std::string&) {}

// The savers of the windows that read what they save from a modem
// (hostile_writes_modem.cpp).
std::vector<Saver> ModemSavers();

}  // namespace hostile_writes
