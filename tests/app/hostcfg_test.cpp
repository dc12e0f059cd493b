/*
 * Exercises the small settings file that keeps a user level in a 128-byte block and a port number
 * and baud rate behind it. Each test runs in its own folder and goes two ways at the same file:
 * through HostCfg calls, and through Contents and WriteRaw, which see and alter the bytes
 * underneath. The load calls write into variables the caller has already set, so the tests start
 * these from known values and can tell a value that was read from one left alone. The last test
 * also covers a write that breaks off part-way.
 */
#include "app/hostcfg.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class HostCfgFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time out of each other's
    // folders.
    dir_ = fs::temp_directory_path() / ("hostcfg_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    cfg_ = HostCfg((dir_ / "Host.cfg").string());
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::vector<uint8_t> Contents() const {
    std::ifstream in(cfg_.path(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Opening the stream truncates an existing file, and the stream closes on return, so a following
  // load sees exactly these bytes.
  void WriteRaw(const std::vector<uint8_t>& bytes) const {
    std::ofstream out(cfg_.path(), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  fs::path dir_;
  HostCfg cfg_;
};

TEST_F(HostCfgFile, EveryLevelWithACodeRoundTripsWithPortAndBaud) {
  // Levels 0 and 4 are left out because they do not load back; LoadingCases covers them.
  for (int level : {1, 2, 3, 5, 6, 7, 8, 9, 10}) {
    SCOPED_TRACE(level);
    ASSERT_TRUE(cfg_.SaveUserLevel(level, 7, 460800));
    EXPECT_EQ(Contents().size(), HostCfg::kFileSize);
    int read = 1;
    cfg_.LoadUserLevel(read);
    EXPECT_EQ(read, level);
    uint8_t port = 0;
    uint32_t baud = 0;
    cfg_.LoadPortSettings(port, baud);
    EXPECT_EQ(port, 7);
    EXPECT_EQ(baud, 460800u);
  }
}

TEST_F(HostCfgFile, LevelBlockIsNotReadableInTheClear) {
  ASSERT_TRUE(cfg_.SaveUserLevel(3, 1, 921600));
  const std::vector<uint8_t> first = Contents();
  ASSERT_TRUE(cfg_.SaveUserLevel(3, 1, 921600));
  // The filler is new each time, so two files for one level differ.
  const std::vector<uint8_t> second = Contents();
  // Only the front of the level block is compared: the port and baud behind it are the same in
  // both files.
  EXPECT_FALSE(std::equal(first.begin(), first.begin() + 54, second.begin()));
}

struct LoadCase {
  const char* name;
  int fileLevel;               // level saved first; -1 = no file
  std::size_t truncateTo;      // 0 = keep whole
  bool damage;                 // flip the marker bytes
  int expectedLevel;           // starting from 1
  uint8_t expectedPort;        // starting from 0
  uint32_t expectedBaud;       // starting from 921600
};

// A missing file and a short one behave differently. With no file the level becomes 0 and the port
// and baud take their defaults; with a file too short for a value, that value keeps what the
// caller had. The level block and the port settings also fail independently: a damaged marker
// leaves the level at 1 while port 9 and baud 115200 still load.
TEST_F(HostCfgFile, LoadingCases) {
  const LoadCase cases[] = {
      {"missing file", -1, 0, false, 0, HostCfg::kDefaultPort, HostCfg::kDefaultBaud},
      {"whole file", 6, 0, false, 6, 9, 115200},
      {"128 bytes: level only", 6, 128, false, 6, 0, 921600},
      {"shorter than a block", 6, 100, false, 1, 0, 921600},
      {"damaged marker", 6, 0, true, 1, 9, 115200},
      {"level 0 has no marker", 0, 0, false, 1, 9, 115200},
      {"level 4 has no marker", 4, 0, false, 1, 9, 115200},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the "missing file" row would depend on its place in the table, and a later row
    // could read its predecessor's file.
    fs::remove(cfg_.path());
    if (c.fileLevel >= 0) {
      ASSERT_TRUE(cfg_.SaveUserLevel(c.fileLevel, 9, 115200));
      std::vector<uint8_t> bytes = Contents();
      if (c.damage) bytes[55] ^= 0x5A;
      if (c.truncateTo != 0) bytes.resize(c.truncateTo);
      WriteRaw(bytes);
    }
    int level = 1;
    uint8_t port = 0;
    uint32_t baud = 921600;
    cfg_.LoadUserLevel(level);
    cfg_.LoadPortSettings(port, baud);
    EXPECT_EQ(level, c.expectedLevel);
    EXPECT_EQ(port, c.expectedPort);
    EXPECT_EQ(baud, c.expectedBaud);
  }
}

TEST_F(HostCfgFile, PortOrBaudNoLinkHasIsRefusedAndNothingChanges) {
  const struct {
    const char* name;
    uint8_t port;
    uint32_t baud;
    const char* reason;
  } cases[] = {
      {"port 0", 0, 115200, "port number 0 is no link (1..99, 102..104)"},
      {"port 100", 100, 115200, "port number 100 is no link (1..99, 102..104)"},
      {"port 105", 105, 115200, "port number 105 is no link (1..99, 102..104)"},
      {"baud 0", 3, 0, "baud rate 0 outside 300..4000000"},
      {"baud 299", 3, 299, "baud rate 299 outside 300..4000000"},
      {"absurd baud", 3, 0xFFFFFFFF, "baud rate 4294967295 outside 300..4000000"},
  };
  // Saving does not check the range, so the bad values do reach the file; it is the load that
  // refuses them, and one bad value holds back both. Port 3 with baud 299 leaves 7 and 9600.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(cfg_.SaveUserLevel(6, c.port, c.baud));
    uint8_t port = 7;
    uint32_t baud = 9600;
    std::string error;
    cfg_.LoadPortSettings(port, baud, &error);
    EXPECT_EQ(port, 7);
    EXPECT_EQ(baud, 9600u);
    EXPECT_EQ(error, cfg_.path() + ": " + c.reason);
  }
  ASSERT_TRUE(cfg_.SaveUserLevel(6, 103, 4000000));  // the SPI link at the highest rate
  uint8_t port = 7;
  uint32_t baud = 9600;
  cfg_.LoadPortSettings(port, baud);
  EXPECT_EQ(port, 103);
  EXPECT_EQ(baud, 4000000u);
}

TEST_F(HostCfgFile, PortWriterKeepsTheLevelBlockAndNeedsOne) {
  EXPECT_FALSE(cfg_.SavePortSettings(3, 9600)) << "no file: nothing is written";
  EXPECT_FALSE(fs::exists(cfg_.path()));

  WriteRaw(std::vector<uint8_t>(60, 0xEE));
  EXPECT_FALSE(cfg_.SavePortSettings(3, 9600)) << "no whole level block: nothing is written";
  EXPECT_EQ(Contents().size(), 60u);

  ASSERT_TRUE(cfg_.SaveUserLevel(2, 1, 921600));
  std::vector<uint8_t> before = Contents();
  before.resize(128);
  WriteRaw(before);  // a level-only file, as an older writer left it
  ASSERT_TRUE(cfg_.SavePortSettings(12, 307200));
  const std::vector<uint8_t> after = Contents();
  ASSERT_EQ(after.size(), HostCfg::kFileSize);
  // Compares just the 128 bytes of the old block; the port and baud have been appended behind it.
  EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
  int level = 0;
  cfg_.LoadUserLevel(level);
  EXPECT_EQ(level, 2);
}

TEST_F(HostCfgFile, FailedWriteLeavesTheOldFileIntact) {
  ASSERT_TRUE(cfg_.SaveUserLevel(5, 4, 9600));
  const std::vector<uint8_t> before = Contents();
  // A disk that takes no more bytes: the write fails part-way. The save runs
  // in a child process so that the file-size limit binds only there.
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // Sixteen bytes is less than the file needs, so the write is cut short by the limit.
    const rlimit limit{16, 16};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // By default this signal would kill the child; ignored, it lets the write return an error that
    // SaveUserLevel can report. The child exits with 0 when the save returned false.
    std::signal(SIGXFSZ, SIG_IGN);
    ::_exit(cfg_.SaveUserLevel(7, 5, 19200) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the save must report the failed write";
  EXPECT_EQ(Contents(), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1) << "no temporary left";
}

}  // namespace
