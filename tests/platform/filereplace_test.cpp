// The checked writer: a hostile target (FIFO, device, missing or read-only
// folder, folder, a link to one of them or to nothing, a link of another
// user, a name too long) is refused at once with the path and the reason
// and nothing changes; a link is written through and a long name saved; a
// replaced file keeps its bits and owner; saves at once never tear a file; a
// failed write (the file-size limit stands in for a full disk) leaves the
// old file and no temporary; a growing file reports its first failed write
// once; saves killed at random leave no temporary file after the next save,
// while a save still running keeps its own.
#include "platform/filereplace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "serial_pty.h"
#include "support/file_size_limit.h"
#include "support/hostile_targets.h"
#include "support/read_file.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Temporaries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.find(kReplaceTemporaryInfix) != std::string::npos) names.push_back(name);
  }
  return names;
}

TEST(ReplaceFile, SavesKilledAtRandomLeaveNoTemporaryAfterTheNextSave) {
  ScratchDir dir;
  const std::string path = dir.path + "/Host.cfg";
  const std::string big(1024 * 1024, 'x');  // long enough to be killed inside a save
  std::mt19937 random(51);
  int left = 0;
  for (int round = 0; round < 5; ++round) {
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      for (;;) ReplaceFile(path, big);
    }
    // Killed once a save is under way, after a random few of them.
    const unsigned saves = random() % 3;
    for (unsigned seen = 0, polls = 0; seen <= saves && polls < 50000; ++polls) {
      if (!Temporaries(dir.path).empty()) ++seen;
      ::usleep(100);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    left += static_cast<int>(Temporaries(dir.path).size());
  }
  EXPECT_GT(left, 0) << "no save was killed before its rename";
  ASSERT_TRUE(ReplaceFile(path, "new").ok());
  EXPECT_TRUE(Temporaries(dir.path).empty());
  EXPECT_EQ(medrana_test::ReadFile(path), "new");
}

TEST(ReplaceFile, ASaveRunningMeanwhileKeepsItsTemporaryAndOtherFilesStay) {
  ScratchDir dir;
  const std::string path = dir.path + "/list.zva";
  // A save in progress (it holds its temporary locked), one killed, a file
  // of another target and a user's file with a look-alike name.
  const std::string running = path + kReplaceTemporaryInfix + "Run123";
  const std::string killed = path + kReplaceTemporaryInfix + "Kil456";
  const std::string other = dir.path + "/other.zva" + kReplaceTemporaryInfix + "Oth789";
  const std::string lookalike = path + kReplaceTemporaryInfix + "notmine";
  for (const std::string& file : {running, killed, other, lookalike}) std::ofstream(file) << "x";
  const int held = ::open(running.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  ASSERT_TRUE(ReplaceFile(path, "saved").ok());
  EXPECT_TRUE(fs::exists(running));
  EXPECT_FALSE(fs::exists(killed));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_TRUE(fs::exists(lookalike));
  ::close(held);  // the running save ends (killed): the next save removes it
  ASSERT_TRUE(ReplaceFile(path, "again").ok());
  EXPECT_FALSE(fs::exists(running));
}

// Each way of writing: writes "new" to `path`; the failure as the user reads it.
struct Writer {
  const char* name;
  std::function<std::string(const std::string& path)> write;
};

std::string Growing(const std::string& path, GrowingFile::Start start) {
  GrowingFile file;
  if (!file.Open(path, start).ok()) return file.Error();
  EXPECT_EQ(file.Write("new"), GrowingFile::Append::kWritten);
  return file.Commit().ok() ? "" : file.Error();
}

const Writer kWriters[] = {
    {"ReplaceFile",
     [](const std::string& path) {
       const FileReplaceResult result = ReplaceFile(path, "new");
       return result.ok() ? std::string() : FileWriteError(path, result);
     }},
    {"GrowingNew", [](const std::string& path) { return Growing(path, GrowingFile::Start::kNew); }},
    {"GrowingAppend", [](const std::string& path) { return Growing(path, GrowingFile::Start::kAppend); }},
    {"GrowingReplace", [](const std::string& path) { return Growing(path, GrowingFile::Start::kReplace); }},
};

TEST(CheckedWriter, HostileTargetsAreRefusedAtOnceWithThePathAndTheReasonAndNothingChanges) {
  using medrana_test::WriteTarget;
  const std::map<WriteTarget, std::string> reasons = {
      {WriteTarget::Fifo, "it is not a regular file"},
      {WriteTarget::DevFull, "it is not a regular file"},
      {WriteTarget::MissingFolder, "No such file or directory"},
      {WriteTarget::ReadOnlyFolder, "Permission denied"},
      {WriteTarget::Folder, "it is a folder"},
      {WriteTarget::LinkToFifo, "it is not a regular file"},
      {WriteTarget::LinkToDevFull, "it is not a regular file"},
      {WriteTarget::DanglingLink, "it is a link to a missing file"},
      {WriteTarget::LinkOfAnotherUser, "it is a link another user made"},
      {WriteTarget::LongName, "File name too long"},
  };
  for (const Writer& writer : kWriters) {
    for (const WriteTarget target : medrana_test::kAllWriteTargets) {
      SCOPED_TRACE(std::string(writer.name) + " " + medrana_test::NameOf(target));
      medrana_test::HostileTargets targets;
      const auto path = targets.Make(target);
      if (!path) continue;  // a link cannot be given away here
      const auto start = std::chrono::steady_clock::now();
      const std::string error = writer.write(*path);  // a FIFO opened blocking would never return
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
      EXPECT_EQ(error, *path + ": " + reasons.at(target));
      EXPECT_EQ(targets.Changed(), "");
    }
  }
}

using medrana_test::FileSizeLimit;

TEST(CheckedWriter, AFailedWriteLeavesTheOldFileAndNoTemporary) {
  ScratchDir dir;
  const std::string path = dir.path + "/status.txt";
  std::ofstream(path) << "old";
  FileReplaceResult result;
  {
    const FileSizeLimit limit(2);  // "new" is one byte too many
    result = ReplaceFile(path, "new");
  }
  EXPECT_EQ(result.status, FileWrite::kWriteFailed);
  EXPECT_EQ(FileWriteError(path, result), path + ": File too large");
  EXPECT_EQ(medrana_test::ReadFile(path), "old");
  EXPECT_TRUE(Temporaries(dir.path).empty());

  GrowingFile file;
  ASSERT_TRUE(file.Open(path, GrowingFile::Start::kReplace).ok());
  {
    const FileSizeLimit limit(2);
    EXPECT_EQ(file.Write("new"), GrowingFile::Append::kFailed);
  }
  EXPECT_EQ(file.Write("more"), GrowingFile::Append::kStopped);
  EXPECT_FALSE(file.Commit().ok());
  EXPECT_EQ(file.Error(), path + ": File too large");
  EXPECT_EQ(medrana_test::ReadFile(path), "old");
  EXPECT_TRUE(Temporaries(dir.path).empty());
}

TEST(CheckedWriter, AGrowingFileReportsItsFirstFailedWriteOnceThenStops) {
  ScratchDir dir;
  const std::string path = dir.path + "/Packets.txt";
  std::ofstream(path) << "earlier run\n";
  GrowingFile log;
  ASSERT_TRUE(log.Open(path, GrowingFile::Start::kAppend).ok());
  EXPECT_EQ(log.Write("line 1\n"), GrowingFile::Append::kWritten);
  {
    const FileSizeLimit limit(20);
    EXPECT_EQ(log.Write("line 2, past the limit\n"), GrowingFile::Append::kFailed);
    EXPECT_EQ(log.Write("3\n"), GrowingFile::Append::kStopped) << "nothing is written after a failure";
  }
  EXPECT_EQ(log.Write("4\n"), GrowingFile::Append::kStopped);
  EXPECT_EQ(log.Error(), path + ": File too large");
  EXPECT_FALSE(log.Close().ok()) << "the close reports the failure too";
  EXPECT_EQ(medrana_test::ReadFile(path).substr(0, 19), "earlier run\nline 1\n");

  // Started anew, the file is truncated.
  ASSERT_TRUE(log.Open(path, GrowingFile::Start::kNew).ok());
  EXPECT_FALSE(log.Failed());
  EXPECT_EQ(log.Write("fresh\n"), GrowingFile::Append::kWritten);
  EXPECT_TRUE(log.Close().ok());
  EXPECT_EQ(medrana_test::ReadFile(path), "fresh\n");
}

TEST(CheckedWriter, AReplacingGrowingFileTakesTheTargetsNameOnlyWhenCommitted) {
  ScratchDir dir;
  const std::string path = dir.path + "/Parsed.txt";
  std::ofstream(path) << "old";
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  {
    GrowingFile file;
    ASSERT_TRUE(file.Open(path, GrowingFile::Start::kReplace).ok());
    EXPECT_EQ(file.Write("half"), GrowingFile::Append::kWritten);
    EXPECT_EQ(medrana_test::ReadFile(path), "old") << "the old file stays until the commit";
  }  // dropped uncommitted (a parse that failed midway)
  EXPECT_EQ(medrana_test::ReadFile(path), "old");
  EXPECT_TRUE(Temporaries(dir.path).empty());

  GrowingFile file;
  ASSERT_TRUE(file.Open(path, GrowingFile::Start::kReplace).ok());
  EXPECT_EQ(file.Write("whole"), GrowingFile::Append::kWritten);
  EXPECT_TRUE(file.Commit().ok());
  EXPECT_EQ(medrana_test::ReadFile(path), "whole");
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
      << "the replaced file's permission bits";
  EXPECT_TRUE(Temporaries(dir.path).empty());
}

// Where a save may land, made in `dir` holding "old": the path the user
// names and the file the new bytes must reach (the link stays a link).
struct Place {
  const char* name;
  std::function<void(const std::string& dir)> make;
  std::string named;
  std::string holder;
};

TEST(CheckedWriter, ALinkIsWrittenThroughAndALongNameIsSavedWithNoTemporaryLeft) {
  const std::string longName(250, 'n');  // fits a folder entry, its temporary's name would not
  const Place places[] = {
      {"an existing file", [](const std::string& dir) { std::ofstream(dir + "/file") << "old"; }, "file", "file"},
      {"a link to it",
       [](const std::string& dir) {
         std::ofstream(dir + "/real") << "old";
         fs::create_symlink("real", dir + "/file");
       },
       "file", "real"},
      {"a chain of links into another folder",
       [](const std::string& dir) {
         fs::create_directory(dir + "/sub");
         std::ofstream(dir + "/sub/real") << "old";
         fs::create_symlink("real", dir + "/sub/hop");
         fs::create_symlink(dir + "/sub/hop", dir + "/file");
       },
       "file", "sub/real"},
      {"a 250-byte name", [&](const std::string& dir) { std::ofstream(dir + "/" + longName) << "old"; }, longName,
       longName},
  };
  for (const Writer& writer : kWriters) {
    for (const Place& place : places) {
      SCOPED_TRACE(std::string(writer.name) + " over " + place.name);
      ScratchDir dir;
      place.make(dir.path);
      const std::string path = dir.path + "/" + place.named;
      const bool linked = fs::is_symlink(path);
      EXPECT_EQ(writer.write(path), "");
      const std::string expected = std::string(writer.name) == "GrowingAppend" ? "oldnew" : "new";
      EXPECT_EQ(medrana_test::ReadFile(dir.path + "/" + place.holder), expected);
      EXPECT_EQ(fs::is_symlink(path), linked) << "the link stays";
      EXPECT_TRUE(Temporaries(dir.path).empty());
      if (fs::exists(dir.path + "/sub")) {
        EXPECT_TRUE(Temporaries(dir.path + "/sub").empty());
      }
    }
  }
}

TEST(CheckedWriter, AReplacedFileKeepsItsPermissionBitsAndOwnerButNoSetIdBit) {
  for (const Writer& writer : {kWriters[0], kWriters[3]}) {  // the writers that put a new file in place
    SCOPED_TRACE(writer.name);
    ScratchDir dir;
    const std::string path = dir.path + "/table.lmxm";
    std::ofstream(path) << "old";
    // Another user's file, where the test may give it away (root).
    const bool givenAway = ::chown(path.c_str(), 65534, 65534) == 0;
    ASSERT_EQ(::chmod(path.c_str(), 04750), 0);
    EXPECT_EQ(writer.write(path), "");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(medrana_test::ReadFile(path), "new");
    EXPECT_EQ(info.st_mode & 07777, 0750u);
    if (givenAway) {
      EXPECT_EQ(info.st_uid, 65534u);
      EXPECT_EQ(info.st_gid, 65534u);
    }
  }
}

TEST(ReplaceFile, SavesOfOneFileAtOnceEachPutAWholeFileInPlace) {
  ScratchDir dir;
  const std::string path = dir.path + "/status.txt";
  const std::string bytes[2] = {std::string(64 * 1024, 'a'), std::string(64 * 1024, 'b')};
  ASSERT_TRUE(ReplaceFile(path, bytes[0]).ok());
  std::atomic<int> failed{0};
  std::atomic<int> running{2};
  std::vector<std::thread> savers;
  for (const std::string& content : bytes) {
    savers.emplace_back([&] {
      for (int save = 0; save < 100; ++save) {
        if (!ReplaceFile(path, content).ok()) ++failed;
      }
      --running;
    });
  }
  int torn = 0;
  while (running.load() > 0) {
    const std::string seen = medrana_test::ReadFile(path);
    if (seen != bytes[0] && seen != bytes[1]) ++torn;
  }
  for (std::thread& saver : savers) saver.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(torn, 0) << "a reader saw a file that was not one save's whole";
  EXPECT_TRUE(Temporaries(dir.path).empty());
}

TEST(CheckedWriter, AFifoWithAReaderIsRefusedAndGetsNothing) {
  ScratchDir dir;
  const std::string path = dir.path + "/pipe";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  GrowingFile file;
  EXPECT_EQ(file.Open(path, GrowingFile::Start::kAppend).status, FileWrite::kNotRegular);
  char byte;
  EXPECT_LE(::read(reader, &byte, 1), 0) << "nothing was written into the pipe";
  ::close(reader);
}

}  // namespace
