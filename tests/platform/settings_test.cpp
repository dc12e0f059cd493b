/*
 * Checks that SettingsStore keeps what its ini file holds through loading, changing and saving.
 * Most tests work in a scratch folder, set values in one store, save, and read the file back
 * directly or through a second store on the same path, so that the result comes from disk and not
 * from memory. Files that cannot be read run as a parameterised suite with one maker function per
 * kind. The default path test changes the process environment instead and puts it back at the end.
 */
#include "platform/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <ostream>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "serial_pty.h"
#include "support/read_file.h"

namespace {

using medrana_test::ReadFile;

// Replaces what the file held. The unnamed stream closes at the end of the statement, so the text
// is on disk when this returns; the parent folder must already exist.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(Settings, ValuesSurviveSaveAndLoadWhateverTheyHold) {
  ScratchDir dir;
  // Neither folder exists yet, so the save has to create both.
  const std::string path = dir.path + "/nested/folder/settings.ini";
  struct Case {
    const char* section;
    const char* key;
    std::string value;
  };
  // Slashes holds a backslash followed by the letter n, which must not come back as a line break,
  // while Code holds real line breaks that must not split the entry. COM5 stands in two sections
  // to show that they stay apart, and COM6 is empty but must still be found.
  const Case cases[] = {
      {"ports", "COM5", "/dev/ttyUSB0"},
      {"ports", "COM6", ""},
      {"Connect", "Path", " leading and trailing blanks "},
      {"Connect", "Eq", "a=b=c"},
      {"Login", "Code", "line one\nline two\r\nend"},
      {"Login", "Slashes", "C:\\dir\\n\\\\"},
      {"Login", "Hash", "#not a comment; nor this"},
      {"Other section", "COM5", "separate from [ports]"},
  };
  {
    SettingsStore store(path);
    for (const auto& c : cases) ASSERT_TRUE(store.SetString(c.section, c.key, c.value)) << c.key;
    ASSERT_TRUE(store.Save()) << store.LastError();
  }
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // The mask drops the file type bits; 0600 leaves reading and writing to the owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);  // may hold access codes

  SettingsStore reloaded(path);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    bool found = false;
    EXPECT_EQ(reloaded.GetString(c.section, c.key, &found), c.value);
    EXPECT_TRUE(found);
  }
  // Starts as true so that the check below proves a missing key clears it.
  bool found = true;
  EXPECT_EQ(reloaded.GetString("ports", "COM7", &found), "");
  EXPECT_FALSE(found);
  EXPECT_EQ(reloaded.Keys("ports"), (std::vector<std::string>{"COM5", "COM6"}));
}

TEST(Settings, NumbersReadOnlyWhenTheWholeTextIsAU32) {
  ScratchDir dir;
  SettingsStore store(dir.path + "/s.ini");
  struct Case {
    const char* text;
    bool found;
    uint32_t value;
  };
  // 4294967295 is the largest 32-bit value, and one more must be refused, not wrapped to 0. The
  // longer number would wrap to 1215752191. Blanks around the digits are allowed; a sign, a hex
  // prefix or trailing letters are not.
  const Case cases[] = {
      {"0", true, 0},         {"1", true, 1},           {"4294967295", true, 4294967295u},
      {" 7 ", true, 7},       {"4294967296", false, 0}, {"-1", false, 0},
      {"12abc", false, 0},    {"", false, 0},           {"0x10", false, 0},
      {"99999999999", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(store.SetString("Connect", "AutodetectDis", c.text));
    // Starts as the opposite of the expected answer, so a call that leaves it alone fails the
    // test.
    bool found = !c.found;
    EXPECT_EQ(store.GetU32("Connect", "AutodetectDis", &found), c.value);
    EXPECT_EQ(found, c.found);
  }
  // Above 2147483647, so it comes back intact only if it never passes through a signed 32-bit
  // number.
  ASSERT_TRUE(store.SetU32("Connect", "DoNotReset", 4000000000u));
  EXPECT_EQ(store.GetU32("Connect", "DoNotReset"), 4000000000u);
}

TEST(Settings, HandWrittenLinesAreKeptWhenSaved) {
  ScratchDir dir;
  const std::string path = dir.path + "/s.ini";
  WriteFile(path,
            "; written by hand\n"
            "[ports]\n"
            "  COM3 = /dev/ttyACM0\n"
            "# a comment\n"
            "this line is no setting\n"
            "\n"
            "[Connect]\n"
            "DoNotReset=1\n");
  SettingsStore store(path);
  // Blanks around the key are dropped, but the one after the equals sign belongs to the value.
  EXPECT_EQ(store.GetString("ports", "COM3"), " /dev/ttyACM0");
  EXPECT_EQ(store.GetU32("Connect", "DoNotReset"), 1u);
  ASSERT_TRUE(store.SetString("ports", "COM4", "/dev/ttyUSB1"));
  ASSERT_TRUE(store.SetU32("Connect", "DoNotReset", 0));
  ASSERT_TRUE(store.Save()) << store.LastError();
  // COM4 joins the end of its section, before the blank line that parts it from the next one, and
  // DoNotReset changes in place. COM3 loses the blanks around its key though nobody set it.
  EXPECT_EQ(ReadFile(path),
            "; written by hand\n"
            "[ports]\n"
            "COM3= /dev/ttyACM0\n"
            "# a comment\n"
            "this line is no setting\n"
            "COM4=/dev/ttyUSB1\n"
            "\n"
            "[Connect]\n"
            "DoNotReset=0\n");
}

TEST(Settings, NamesTheFormatCannotHoldAreRefused) {
  ScratchDir dir;
  SettingsStore store(dir.path + "/s.ini");
  // Each of these would read back as something else: "k=ey" with value "v" would become key "k"
  // with value "ey=v", a bracket would end the section name early, a semicolon would start a
  // comment, and outer blanks would be trimmed.
  const std::pair<const char*, const char*> bad[] = {
      {"", "key"}, {"sec", ""}, {"se]c", "key"}, {"sec", "k=ey"}, {"sec", "k\ney"},
      {"sec", ";key"}, {" sec", "key"}, {"sec", "key "},
  };
  for (const auto& [section, key] : bad) {
    SCOPED_TRACE(std::string(section) + "/" + key);
    EXPECT_FALSE(store.SetString(section, key, "v"));
  }
  EXPECT_TRUE(store.Keys("sec").empty());
}

TEST(Settings, FailedSaveLeavesNoTemporaryFileAndKeepsTheOldOne) {
  ScratchDir dir;
  // The settings path is a folder that holds something: the rename fails.
  const std::string path = dir.path + "/settings.ini";
  ASSERT_TRUE(std::filesystem::create_directories(path + "/inside"));
  SettingsStore store(path);
  ASSERT_TRUE(store.SetString("ports", "COM1", "/dev/ttyS0"));
  EXPECT_FALSE(store.Save());
  EXPECT_NE(store.LastError().find(path), std::string::npos) << store.LastError();
  // A temporary file left beside the target would make this 2.
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path)) ++entries;
  EXPECT_EQ(entries, 1);  // only the folder itself
  EXPECT_TRUE(std::filesystem::exists(path + "/inside"));

  // Below a plain file no folder can be made.
  WriteFile(dir.path + "/plain", "x");
  SettingsStore below(dir.path + "/plain/settings.ini");
  EXPECT_FALSE(below.Save());
  EXPECT_EQ(ReadFile(dir.path + "/plain"), "x");
}

// A settings file that exists but cannot be read is never written over:
// loading and saving fail with a message naming it, and it stays as it was.
struct UnreadableCase {
  const char* name;
  std::function<void(const std::string& path)> make;
};

// GoogleTest finds this by its name and argument type and prints the case name; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const UnreadableCase& c, std::ostream* os) { *os << c.name; }

class UnreadableSettings : public ::testing::TestWithParam<UnreadableCase> {};

TEST_P(UnreadableSettings, IsLeftWholeAndTheSaveFails) {
  ScratchDir dir;
  const std::string path = dir.path + "/settings.ini";
  GetParam().make(path);
  // lstat looks at the link itself, so the link case compares the link before and after, not the
  // device it points to.
  struct stat before {};
  ASSERT_EQ(lstat(path.c_str(), &before), 0);
  SettingsStore store(path);
  EXPECT_FALSE(store.Load());
  // Setting still works in memory after the failed load; it is the save that must refuse.
  ASSERT_TRUE(store.SetString("Login", "Code5", "new-code"));
  EXPECT_FALSE(store.Save());
  EXPECT_NE(store.LastError().find(path), std::string::npos) << store.LastError();
  struct stat after {};
  ASSERT_EQ(lstat(path.c_str(), &after), 0);
  // A save that renames a new file into place would change the inode number.
  EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
  EXPECT_EQ(after.st_size, before.st_size);
  EXPECT_EQ(after.st_mtime, before.st_mtime);
}

// The first file passes the cap by the 24 bytes before its filler, which is itself just a comment
// line. Opening a pipe for plain reading would wait for a writer, and /dev/zero never reaches an
// end. The tests are named by index because the case names hold blanks, which GoogleTest does not
// accept in test names.
INSTANTIATE_TEST_SUITE_P(
    Settings, UnreadableSettings,
    ::testing::Values(
        UnreadableCase{"larger than the cap",
                       [](const std::string& path) {
                         WriteFile(path, "[ports]\nCOM1=/dev/ttyS0\n" +
                                             std::string(SettingsStore::kMaxFileSize, ';'));
                       }},
        UnreadableCase{"a pipe", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
        UnreadableCase{"a link to a device that never ends",
                       [](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); }}),
    [](const auto& c) { return std::to_string(c.index); });

TEST(Settings, SaveKeepsWhatAnotherProgramWroteMeanwhile) {
  ScratchDir dir;
  const std::string path = dir.path + "/settings.ini";
  WriteFile(path, "[ports]\nCOM1=/dev/ttyS0\n[Login]\nCode5=old\n");
  SettingsStore running(path);  // the running program's copy
  ASSERT_TRUE(running.SetString("Connect", "DoNotReset", "1"));
  {
    SettingsStore shell(path);  // the shell command sets a code meanwhile
    ASSERT_TRUE(shell.SetString("Login", "Code7", "from-the-shell"));
    ASSERT_TRUE(shell.SetString("Login", "Code5", "changed"));
    ASSERT_TRUE(shell.Save()) << shell.LastError();
  }
  // This store still holds Code5=old from its own load. The save must put only the key set here,
  // DoNotReset, on top of the file's present content.
  ASSERT_TRUE(running.Save()) << running.LastError();
  SettingsStore reloaded(path);
  EXPECT_EQ(reloaded.GetString("Login", "Code7"), "from-the-shell");
  EXPECT_EQ(reloaded.GetString("Login", "Code5"), "changed") << "a key the program did not set was written back";
  EXPECT_EQ(reloaded.GetString("ports", "COM1"), "/dev/ttyS0");
  EXPECT_EQ(reloaded.GetString("Connect", "DoNotReset"), "1");
  EXPECT_EQ(running.GetString("Login", "Code7"), "from-the-shell") << "the save took in what it found";

  // A removal travels the same way.
  ASSERT_TRUE(running.Remove("Login", "Code7"));
  // Code7 is still in the file at this point, so the save must drop it and not take it in again.
  ASSERT_TRUE(running.Save());
  bool found = true;
  SettingsStore(path).GetString("Login", "Code7", &found);
  EXPECT_FALSE(found);
}

TEST(Settings, LinkIsWrittenThroughAndLeftoversOfAKilledSaveGo) {
  ScratchDir dir;
  std::filesystem::create_directories(dir.path + "/real");
  const std::string target = dir.path + "/real/settings.ini";
  const std::string link = dir.path + "/settings.ini";
  WriteFile(target, "[ports]\nCOM1=/dev/ttyS0\n");
  std::filesystem::create_symlink("real/settings.ini", link);
  // What a save killed before its rename leaves, and a user's own file.
  WriteFile(target + ".saving-Ab12Xy", "[ports]\nCOM1=half");
  // Shares the target's name as a prefix but lacks the ".saving-" part, so the clean-up must not
  // match on the prefix alone.
  WriteFile(target + ".backup", "keep me");
  SettingsStore store(link);
  ASSERT_TRUE(store.SetString("ports", "COM2", "/dev/ttyUSB0"));
  ASSERT_TRUE(store.Save()) << store.LastError();
  // Renaming onto the link's own path would have put a plain file in its place and left the target
  // unchanged.
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadFile(target), "[ports]\nCOM1=/dev/ttyS0\nCOM2=/dev/ttyUSB0\n");
  EXPECT_FALSE(std::filesystem::exists(target + ".saving-Ab12Xy"));
  EXPECT_EQ(ReadFile(target + ".backup"), "keep me");
}

TEST(Settings, DefaultPathFollowsTheEnvironment) {
  const char* names[] = {"MEDRANA_SETTINGS", "XDG_CONFIG_HOME", "HOME"};
  // The flag tells a variable set to nothing from one not set at all. The text is copied because
  // the setenv and unsetenv calls below may invalidate the pointer from getenv.
  std::vector<std::pair<std::string, bool>> saved;
  for (const char* name : names) {
    const char* value = std::getenv(name);
    saved.emplace_back(value ? value : "", value != nullptr);
  }
  struct Case {
    const char* explicit_path;
    const char* xdg;
    const char* expected;
  };
  // The explicit path wins over the XDG folder, which wins over HOME. An empty explicit path
  // counts as not set.
  const Case cases[] = {
      {"/etc/x.ini", "/cfg", "/etc/x.ini"},
      {"", "/cfg", "/cfg/medrana/settings.ini"},
      {nullptr, nullptr, "/home/op/.config/medrana/settings.ini"},
  };
  setenv("HOME", "/home/op", 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    if (c.explicit_path) setenv("MEDRANA_SETTINGS", c.explicit_path, 1); else unsetenv("MEDRANA_SETTINGS");
    if (c.xdg) setenv("XDG_CONFIG_HOME", c.xdg, 1); else unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(SettingsStore::DefaultPath(), c.expected);
  }
  // Later tests in this process must see the environment as it was.
  for (std::size_t i = 0; i < saved.size(); ++i) {
    if (saved[i].second) setenv(names[i], saved[i].first.c_str(), 1); else unsetenv(names[i]);
  }
}

TEST(Settings, WritersOnSeveralThreadsLoseNothing) {
  ScratchDir dir;
  SettingsStore store(dir.path + "/s.ini");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&store, t] {
      for (uint32_t i = 0; i < 200; ++i) {
        // Each thread writes its own section and reads its neighbour's, with thread 3 reading t0,
        // so reads and writes overlap on the same data.
        store.SetU32("t" + std::to_string(t), "k" + std::to_string(i), i);
        (void)store.GetU32("t" + std::to_string((t + 1) % 4), "k" + std::to_string(i));
        // Saves at 0, 50, 100 and 150, so up to 16 saves run among the writes of the four threads.
        if (i % 50 == 0) store.Save();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Keys set after a thread's last save at 150 may so far be only in memory. This save comes after
  // the joins and brings all 800 to disk.
  ASSERT_TRUE(store.Save());
  SettingsStore reloaded(store.Path());
  for (int t = 0; t < 4; ++t) {
    EXPECT_EQ(reloaded.Keys("t" + std::to_string(t)).size(), 200u);
    EXPECT_EQ(reloaded.GetU32("t" + std::to_string(t), "k199"), 199u);
  }
}

}  // namespace
