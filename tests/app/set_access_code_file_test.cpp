// The shell command that sets an access code never costs the settings file
// its other contents: an unreadable file makes it fail and stays as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/qelapp.h"
#include "platform/settings.h"

namespace {

TEST(SetAccessCodeCommand, UnreadableSettingsFileIsLeftWholeAndTheCommandFails) {
  char name[] = "/tmp/medrana-setcode-XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const std::string path = std::string(name) + "/settings.ini";
  {
    // Larger than the store reads: ports and codes above the cap.
    std::ofstream file(path, std::ios::binary);
    file << "[ports]\nCOM1=/dev/ttyS0\n" << std::string(SettingsStore::kMaxFileSize, ';');
  }
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  SettingsStore store(path);
  std::istringstream in("Zq9!x\n");
  std::ostringstream out;
  EXPECT_NE(SetAccessCodeFrom(store, 9, in, out), 0);
  EXPECT_NE(out.str().find(path), std::string::npos) << out.str();
  struct stat after {};
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_size, before.st_size);
  std::filesystem::remove_all(name);
}

}  // namespace
