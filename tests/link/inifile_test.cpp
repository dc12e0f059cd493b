/*
 * Checks reading and writing of INI files against real files on disk. Fixture tests put exact
 * bytes into a file in their own temporary folder, call the manager on that path, and compare the
 * returned code and value, or the file's bytes after a write. The manager needs a successful
 * SetFile before any other operation, and the fixture does this for each test. String reads report
 * a missing key through their code, while number reads return kOk and hand back the caller's
 * default.
 */
#include "link/inifilemngr.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

// SetUp only names the file: it does not exist until a test calls WriteFile or one of the
// manager's write functions.
class IniFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the string is edited through data() and
    // afterwards holds the real folder name.
    std::string pattern = (fs::temp_directory_path() / "medrana-ini-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    path_ = (dir_ / "versions.Ini").string();
    ASSERT_EQ(ini_.SetFile(path_, 2048), CIniFileMngr::kOk);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Binary mode keeps CR LF and LF exactly as given. The temporary stream closes at the end of the
  // statement, so the bytes are on file before the manager reads them.
  void WriteFile(const std::string& bytes) { std::ofstream(path_, std::ios::binary) << bytes; }
  std::string ReadFile() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path dir_;
  std::string path_;
  CIniFileMngr ini_;
};

// One file with the usual hand-edited shapes; every lookup rule in a row.
TEST_F(IniFileTest, StringLookupFollowsTheFileRules) {
  // Blanks around names and values are dropped, and a matching pair of quotes is removed while the
  // blanks inside it stay. The first of two equal keys wins, and a section name that occurs twice
  // is searched in both places. The unclosed "[Broken" opens no section but still ends
  // Configuration, so Hidden is found under neither name.
  WriteFile(
      "\xEF\xBB\xBF"
      "orphan=before any section\r\n"
      "; a comment line\r\n"
      "[Versions]\r\n"
      "version1=9\r\n"
      "  DLL1  =   3   \r\n"
      "PHY1=\"  quoted  \"\r\n"
      "Name='single'\r\n"
      "Mixed=\"unpaired\r\n"
      "version1=duplicate\r\n"
      "# hash comment=not a key\r\n"
      "=no key\r\n"
      "no equals sign\r\n"
      "Empty=\r\n"
      "Inline=5 ; kept\r\n"
      "  [ Configuration ]  trailing\n"
      "TOFactor=4\n"
      "[Broken\n"
      "Hidden=1\n"
      "[VERSIONS]\n"
      "Late=in a second section of the same name\n"
      "[Last]\n"
      "NoNewline=end");
  // A failed lookup must still set the value, to "ERR"; an existing but empty key gives kOk and an
  // empty string.
  const struct {
    const char* section;
    const char* key;
    uint32_t code;
    const char* value;
  } cases[] = {
      {"Versions", "version1", CIniFileMngr::kOk, "9"},
      {"versions", "VERSION1", CIniFileMngr::kOk, "9"},
      {" Versions ", " version1 ", CIniFileMngr::kOk, "9"},
      {"Versions", "DLL1", CIniFileMngr::kOk, "3"},
      {"Versions", "PHY1", CIniFileMngr::kOk, "  quoted  "},
      {"Versions", "Name", CIniFileMngr::kOk, "single"},
      {"Versions", "Mixed", CIniFileMngr::kOk, "\"unpaired"},
      {"Versions", "Empty", CIniFileMngr::kOk, ""},
      {"Versions", "Inline", CIniFileMngr::kOk, "5 ; kept"},
      {"Versions", "Late", CIniFileMngr::kOk, "in a second section of the same name"},
      {"Configuration", "TOFactor", CIniFileMngr::kOk, "4"},
      {"Last", "NoNewline", CIniFileMngr::kOk, "end"},
      {"Versions", "# hash comment", CIniFileMngr::kKeyMissing, "ERR"},
      {"Versions", "", CIniFileMngr::kKeyMissing, "ERR"},
      {"Versions", "no equals sign", CIniFileMngr::kKeyMissing, "ERR"},
      {"Versions", "version2", CIniFileMngr::kKeyMissing, "ERR"},
      {"Versions", "TOFactor", CIniFileMngr::kKeyMissing, "ERR"},
      {"NoSuchSection", "version1", CIniFileMngr::kKeyMissing, "ERR"},
      {"", "orphan", CIniFileMngr::kKeyMissing, "ERR"},
      {"Broken", "Hidden", CIniFileMngr::kKeyMissing, "ERR"},
      {"Configuration", "Hidden", CIniFileMngr::kKeyMissing, "ERR"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.section) + " / " + c.key);
    std::string value;
    EXPECT_EQ(ini_.GetString(c.section, c.key, value), c.code);
    EXPECT_EQ(value, c.value);
  }
}

// The result is 32-bit unsigned and wraps: -1 becomes 0xFFFFFFFF and 4294967296, which is 2^32,
// becomes 0. Text without any usable digit, such as "abc", "0x" or "-", gives 0 and no error.
TEST(IniInteger, ParsesSignHexAndStopsAtTheFirstOtherCharacter) {
  const struct {
    const char* text;
    uint32_t value;
  } cases[] = {
      {"12", 12},          {"+7", 7},       {"-1", 0xFFFFFFFFu}, {"0x1F", 31},       {"0XfF", 255},
      {"12abc", 12},       {"5 ; note", 5}, {"abc", 0},          {"0x", 0},          {"-", 0},
      {"4294967296", 0},   {"265", 265},    {"007", 7},          {"0x1_0", 1},       {"1.9", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseIniInteger(c.text), c.value);
  }
}

// Word=abc is present, so it reads as 0 and not as the default 2. The return code is kOk in every
// case, so a caller cannot tell a default from a stored value by it.
TEST_F(IniFileTest, IntegerReadGivesTheDefaultOnlyForMissingOrEmptyValues) {
  WriteFile("[Versions]\nversion3=12\nEmpty=\nWord=abc\nHex=0x10\n");
  const struct {
    const char* key;
    uint32_t defaultValue;
    uint32_t expected;
  } cases[] = {
      {"version3", 0, 12}, {"version4", 2, 2}, {"Empty", 2, 2}, {"Word", 2, 0}, {"Hex", 0, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // A start value that no case expects proves that the read wrote its output.
    uint32_t out = 12345;
    EXPECT_EQ(ini_.GetInt("Versions", c.key, c.defaultValue, out), CIniFileMngr::kOk);
    EXPECT_EQ(out, c.expected);
  }
}

TEST_F(IniFileTest, DoubleReadConvertsOrKeepsTheDefault) {
  // Long has 150 digits but reads as about 1.11e98, the size of a 99-digit number: only the first
  // 99 characters are converted.
  WriteFile("[Configuration]\nRatio=2.5\nSigned=+1e3\nWord=abc\nEmpty=\nLong=" + std::string(150, '1') + "\n");
  const struct {
    const char* key;
    double expected;
  } cases[] = {
      {"Ratio", 2.5}, {"Signed", 1000.0}, {"Word", 0.0}, {"Empty", -7.0}, {"Missing", -7.0}, {"Long", 1.1111111111111111e98},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    double out = 99.0;
    EXPECT_EQ(ini_.GetDouble("Configuration", c.key, -7.0, out), CIniFileMngr::kOk);
    EXPECT_DOUBLE_EQ(out, c.expected);
  }
}

// Nothing is written first, so the path does not exist. That is not an error of its own: the
// integer read gives its default and the string read reports a missing key.
TEST_F(IniFileTest, MissingFileReadsAsAFileWithoutKeys) {
  uint32_t number = 0;
  EXPECT_EQ(ini_.GetInt("Configuration", "TOFactor", 1, number), CIniFileMngr::kOk);
  EXPECT_EQ(number, 1u);
  std::string text;
  EXPECT_EQ(ini_.GetString("Configuration", "TOFactor", text), CIniFileMngr::kKeyMissing);
  EXPECT_EQ(text, "ERR");
}

TEST_F(IniFileTest, StringReadIsCutToTheBufferSize) {
  WriteFile("[S]\nKey=abcdefghij\n");
  // The size counts a closing zero, so 5 leaves room for four characters, "abcd". Cutting is not
  // reported: the code is still kOk.
  ASSERT_EQ(ini_.SetFile(path_, 5), CIniFileMngr::kOk);
  std::string text;
  EXPECT_EQ(ini_.GetString("S", "Key", text), CIniFileMngr::kOk);
  EXPECT_EQ(text, "abcd");
  EXPECT_EQ(ini_.GetString("S", "Other", text), CIniFileMngr::kKeyMissing);
  EXPECT_EQ(text, "ERR");
}

TEST_F(IniFileTest, VeryLongLinesAndGarbageDoNotHideLaterKeys) {
  std::string bytes = "[Versions]\nLong=" + std::string(300000, 'z') + "\n";
  // Like any unclosed header it ends the current section, so version1 below needs a new [Versions]
  // line to be found.
  bytes += std::string(70000, '[') + "\n";  // an unclosed header
  // The explicit length of 15 keeps the two zero bytes, at which a plain literal would end.
  bytes += std::string("\x01\x02\xFF\xFE=\x00\x00garbage\n", 15);
  bytes += "[Versions]\n" + std::string(100000, ' ') + "version1=9\n";
  WriteFile(bytes);
  uint32_t version = 0;
  ini_.GetInt("Versions", "version1", 0, version);
  EXPECT_EQ(version, 9u);
  std::string text;
  EXPECT_EQ(ini_.GetString("Versions", "Long", text), CIniFileMngr::kOk);
  // 2047 is the fixture's buffer size of 2048 less the closing zero.
  EXPECT_EQ(text, std::string(2047, 'z'));
}

TEST_F(IniFileTest, OversizedFileReadsAsMissingAndIsNotRewritten) {
  std::string bytes = "[S]\nKey=1\n";
  // Pads the file to one byte over the limit. Key=1 stands at the very start, so the default 7
  // shows that such a file is not read even in part.
  bytes.resize(CIniFileMngr::kMaxFileSize + 1, ';');
  WriteFile(bytes);
  uint32_t value = 0;
  ini_.GetInt("S", "Key", 7, value);
  EXPECT_EQ(value, 7u);
  // The write fails too, so the large content is not replaced by a file holding just the new key.
  EXPECT_EQ(ini_.WriteInt("S", "Key", 2), CIniFileMngr::kWriteFailed);
  EXPECT_EQ(ReadFile(), bytes);
}

// Without a file the string output stays as it was, unlike a missing key, which sets it to "ERR".
TEST(IniFileSetup, EveryOperationNeedsAFile) {
  CIniFileMngr ini;
  std::string text = "unchanged";
  uint32_t number = 5;
  double real = 1.5;
  EXPECT_EQ(ini.CheckReady(), CIniFileMngr::kNoFile);
  EXPECT_EQ(ini.GetString("S", "K", text), CIniFileMngr::kNoFile);
  EXPECT_EQ(ini.GetInt("S", "K", 1, number), CIniFileMngr::kNoFile);
  EXPECT_EQ(ini.GetDouble("S", "K", 1.0, real), CIniFileMngr::kNoFile);
  EXPECT_EQ(ini.WriteString("S", "K", "v"), CIniFileMngr::kNoFile);
  EXPECT_EQ(ini.WriteInt("S", "K", 1), CIniFileMngr::kNoFile);
  EXPECT_EQ(ini.WriteDouble("S", "K", 1.0), CIniFileMngr::kNoFile);
  EXPECT_EQ(text, "unchanged");

  // A path of 2048 characters and a buffer of 1 are the accepted limits. The path with a zero byte
  // inside is built with its length, or it would shrink to "a".
  const struct {
    std::string path;
    uint32_t bufferSize;
    uint32_t code;
  } cases[] = {
      {"versions.Ini", 2048, CIniFileMngr::kOk},
      {std::string(2048, 'p'), 1, CIniFileMngr::kOk},
      {std::string(2049, 'p'), 2048, CIniFileMngr::kBadArgument},
      {"", 2048, CIniFileMngr::kBadArgument},
      {"versions.Ini", 0, CIniFileMngr::kBadArgument},
      {std::string("a\0b", 3), 2048, CIniFileMngr::kBadArgument},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.size());
    CIniFileMngr fresh;
    EXPECT_EQ(fresh.SetFile(c.path, c.bufferSize), c.code);
    // A refused SetFile leaves the object without a file, so later calls answer kNoFile.
    EXPECT_EQ(fresh.CheckReady(), c.code == CIniFileMngr::kOk ? CIniFileMngr::kOk : CIniFileMngr::kNoFile);
  }

  ASSERT_EQ(ini.SetFile("versions.Ini", 2048), CIniFileMngr::kOk);
  EXPECT_EQ(ini.Reset(), CIniFileMngr::kOk);
  EXPECT_EQ(ini.CheckReady(), CIniFileMngr::kNoFile);
}

TEST_F(IniFileTest, WritesChangeOnlyTheirKeyAndKeepEveryOtherLine) {
  WriteFile(
      "; shipped table\n"
      "[Versions]\n"
      "version1=5\n"
      "DLL1=2\n"
      "\n"
      "[Configuration]\n"
      "TOFactor=1 \n");
  EXPECT_EQ(ini_.WriteInt("versions", "VERSION1", 9), CIniFileMngr::kOk);   // replaced in place
  EXPECT_EQ(ini_.WriteInt("Versions", "PHY1", -1), CIniFileMngr::kOk);      // added to its section
  EXPECT_EQ(ini_.WriteDouble("NVParams", "Ratio", 2.5), CIniFileMngr::kOk);  // new section
  EXPECT_EQ(ini_.WriteString("Configuration", "Note", "  padded  "), CIniFileMngr::kOk);
  // A replaced line takes the caller's spelling, VERSION1. PHY1 goes before the blank line that
  // closes its section, and a new section is set off by a blank line. Doubles get six decimals,
  // and padded text gets quotes so that its blanks survive the next read. The blank after
  // TOFactor=1 shows that untouched lines are not tidied.
  EXPECT_EQ(ReadFile(),
            "; shipped table\n"
            "[Versions]\n"
            "VERSION1=9\n"
            "DLL1=2\n"
            "PHY1=-1\n"
            "\n"
            "[Configuration]\n"
            "TOFactor=1 \n"
            "Note=\"  padded  \"\n"
            "\n"
            "[NVParams]\n"
            "Ratio=2.500000\n");

  std::string text;
  EXPECT_EQ(ini_.GetString("Configuration", "Note", text), CIniFileMngr::kOk);
  EXPECT_EQ(text, "  padded  ");
  uint32_t number = 0;
  ini_.GetInt("Versions", "PHY1", 0, number);
  // Written as -1, read back as the same 32 bits unsigned.
  EXPECT_EQ(number, 0xFFFFFFFFu);
}

TEST_F(IniFileTest, WriteCreatesTheFileAndKeepsCrLfLineEnds) {
  EXPECT_EQ(ini_.WriteInt("Configuration", "TOFactor", 4), CIniFileMngr::kOk);
  EXPECT_EQ(ReadFile(), "[Configuration]\nTOFactor=4\n");

  // Added lines follow the line ends already in the file, including the blank line before [B]. The
  // new file above used plain LF and had no blank line before its first section.
  WriteFile("[A]\r\nx=1\r\n");
  EXPECT_EQ(ini_.WriteString("A", "y", "2"), CIniFileMngr::kOk);
  EXPECT_EQ(ini_.WriteString("B", "z", "3"), CIniFileMngr::kOk);
  EXPECT_EQ(ReadFile(), "[A]\r\nx=1\r\ny=2\r\n\r\n[B]\r\nz=3\r\n");
}

TEST_F(IniFileTest, WriteRefusesTextThatWouldBreakTheFile) {
  WriteFile("[S]\nK=1\n");
  const struct {
    const char* scenario;
    std::string section, key, text;
  } cases[] = {
      {"line break in text", "S", "K", "1\n[Evil]\nK=2"},
      {"carriage return in text", "S", "K", "1\r2"},
      {"zero byte in text", "S", "K", std::string("1\0" "2", 3)},
      {"'=' in key", "S", "K=2", "1"},
      {"key that reads as a section", "S", "[K", "1"},
      {"key that reads as a comment", "S", ";K", "1"},
      {"empty key", "S", "  ", "1"},
      {"']' in section", "S]x", "K", "1"},
      {"empty section", "", "K", "1"},
      {"line break in section", "S\nT", "K", "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    EXPECT_EQ(ini_.WriteString(c.section, c.key, c.text), CIniFileMngr::kWriteFailed);
    // The file is written once before the loop, so every refused write has to leave the same bytes
    // behind.
    EXPECT_EQ(ReadFile(), "[S]\nK=1\n");
  }
  CIniFileMngr elsewhere;
  // SetFile accepts a path whose folder does not exist; the failure appears only when something is
  // written.
  ASSERT_EQ(elsewhere.SetFile((dir_ / "no-such-folder" / "x.Ini").string(), 2048), CIniFileMngr::kOk);
  EXPECT_EQ(elsewhere.WriteInt("S", "K", 1), CIniFileMngr::kWriteFailed);
}

}  // namespace
