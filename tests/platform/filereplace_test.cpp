// The atomic writer after saves killed at random: the next save of the same
// file leaves no temporary file, while a save still running keeps its own.
#include "platform/filereplace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "serial_pty.h"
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

}  // namespace
