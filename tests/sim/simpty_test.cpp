// The simulated modem on a pseudo-terminal, reached by opening the terminal
// (or its link) like any serial device.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim/simmodem.h"
#include "sim/simpty.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A scratch folder for one test. When it cannot be made, the path stays empty and the destructor
// removes nothing.
class TempDir {
 public:
  TempDir() {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/simpty-XXXXXX";
    // mkdtemp writes the name it chose over the X's in place, so `pattern` holds the real path
    // afterwards.
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Opens `path` raw, sends a ping frame and returns what comes back within
// one second.
Bytes PingThrough(const std::string& path) {
  // O_NOCTTY keeps the terminal from becoming the test's controlling one; O_NONBLOCK keeps a read
  // without data from hanging.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return {};
  // Without raw mode the line discipline could echo, translate or hold back bytes of the binary
  // frames.
  termios tio {};
  ::tcgetattr(fd, &tio);
  ::cfmakeraw(&tio);
  ::tcsetattr(fd, TCSANOW, &tio);
  const uint8_t ping[] = {0xCA, 0x02, 0x00, 0x00, 0x00, 0x02};
  Bytes reply;
  if (::write(fd, ping, sizeof ping) == static_cast<ssize_t>(sizeof ping)) {
    // The reply may come in pieces, so they are gathered up to the 7 bytes of kPingReply, with a
    // new wait for each. A time-out or failed read returns what came so far, which then fails the
    // comparison.
    while (reply.size() < 7) {
      pollfd in{fd, POLLIN, 0};
      if (::poll(&in, 1, 1000) <= 0) break;
      uint8_t buffer[64];
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      reply.insert(reply.end(), buffer, buffer + n);
    }
  }
  ::close(fd);
  return reply;
}

const Bytes kPingReply = {0xCA, 0x03, 0x00, 0x01, 0x00, 0x01, 0x05};

TEST(SimPty, AnswersThroughTheTerminalAndItsLink) {
  TempDir dir;
  sim::SimModem modem;
  sim::SimPty pty(modem, dir.path() + "/modem");
  std::string error;
  ASSERT_TRUE(pty.Open(error)) << error;
  EXPECT_EQ(pty.SlavePath().rfind("/dev/pts/", 0), 0u);
  EXPECT_EQ(std::filesystem::read_symlink(pty.LinkPath()).string(), pty.SlavePath());
  // Each ping opens and closes the terminal, so the second also shows that answers survive a
  // client's leaving.
  EXPECT_EQ(PingThrough(pty.SlavePath()), kPingReply);
  EXPECT_EQ(PingThrough(pty.LinkPath()), kPingReply);
}

TEST(SimPty, ReopenedTerminalIsFoundAgainThroughTheLink) {
  TempDir dir;
  sim::SimModem modem;
  sim::SimPty pty(modem, dir.path() + "/modem");
  std::string error;
  ASSERT_TRUE(pty.Open(error)) << error;
  pty.Close();
  EXPECT_FALSE(pty.IsOpen());
  EXPECT_TRUE(pty.SlavePath().empty());
  ASSERT_TRUE(pty.Reopen());
  EXPECT_EQ(std::filesystem::read_symlink(pty.LinkPath()).string(), pty.SlavePath());
  EXPECT_EQ(PingThrough(pty.LinkPath()), kPingReply);
}

TEST(SimPty, LinkIsRemovedWithThePty) {
  TempDir dir;
  const std::string link = dir.path() + "/modem";
  {
    // The inner scope ends the pty while the folder still exists, so the link's absence is not
    // TempDir's work.
    sim::SimModem modem;
    sim::SimPty pty(modem, link);
    std::string error;
    ASSERT_TRUE(pty.Open(error)) << error;
    ASSERT_TRUE(std::filesystem::is_symlink(link));
  }
  // symlink_status does not follow the link; a plain exists() would also be false for a leftover
  // link to nothing.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
}

TEST(SimPty, AFileInPlaceOfTheLinkIsLeftAlone) {
  TempDir dir;
  const std::string path = dir.path() + "/modem";
  // The temporary stream closes with this statement, so the text is in the file before Open.
  std::ofstream(path) << "keep me";
  sim::SimModem modem;
  sim::SimPty pty(modem, path);
  std::string error;
  EXPECT_FALSE(pty.Open(error));
  EXPECT_NE(error.find("not a symbolic link"), std::string::npos);
  std::ifstream in(path);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "keep me");
}

}  // namespace
