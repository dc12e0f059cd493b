/*
 * Checks the string helpers that strip spaces and look for non-hex characters, and the loading and
 * saving of a payload text file. The string tests need no files; the file tests run in a fresh
 * temporary folder, made before the test and removed after it. Load tests fill the output string
 * with a marker first, so a refused load that touches it shows up. Save tests count the folder's
 * entries to find a leftover temporary file.
 */
#include "link/textutil.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

class PayloadFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "medrana-payload-XXXXXX").string();
    // mkdtemp overwrites the six X characters in the buffer it is given, so the pattern must be a
    // writable string and names the real folder only after this call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string PathOf(const char* name) const { return (dir_ / name).string(); }
  static void Write(const std::string& path, const std::string& bytes) {
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the code under test opens it.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The empty braces are the end-of-stream iterator. This reads raw bytes, so blanks and zero
    // bytes are kept.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::size_t EntriesInDir() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }

  fs::path dir_;
};

TEST(PayloadText, RemoveBlanksRemovesEverySpace) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"01 02 03", "010203"},
      {"  a  b  ", "ab"},
      {"", ""},
      {"     ", ""},
      {"0a\t0b", "0a\t0b"},  // only the space character
  };
  // Copied by value because RemoveBlanks edits its argument in place. The trace is built before
  // the call and so shows the original input.
  for (auto c : cases) {
    SCOPED_TRACE(c.in);
    RemoveBlanks(c.in);
    EXPECT_EQ(c.in, c.out);
  }
}

TEST(PayloadText, HasNonHexCharFindsAnyOtherCharacter) {
  const struct {
    const char* text;
    bool nonHex;
  } cases[] = {
      {"0a1B", false},
      {"0123456789abcdefABCDEF", false},
      {"", false},
      {"0x1B", true},
      {"01 02", true},
      {"0g", true},
      {"G0", true},
      {"1a\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(HasNonHexChar(c.text), c.nonHex);
  }
  // The explicit length 3 makes the zero byte part of the text. Passed as a plain C string it
  // would end at "0a" and count as hex.
  EXPECT_TRUE(HasNonHexChar(std::string_view("0a\0", 3)));
}

TEST_F(PayloadFileTest, LoadTakesTheTextUpToAZeroByte) {
  // The maximum limits the text before the zero byte, not the file size: 2048 characters plus a
  // zero byte make 2049 bytes and still load. The literal "12\0" "34" is split because \034 would
  // be read as one octal escape.
  const struct {
    const char* scenario;
    std::string content;
    std::size_t maximum;
    std::string expected;
  } cases[] = {
      {"short file", "0102AABB", 2048, "0102AABB"},
      {"exactly the maximum", std::string(2048, 'F'), 2048, std::string(2048, 'F')},
      {"zero byte ends the text", std::string("12\0" "34", 5), 2048, "12"},
      {"zero byte right after the maximum", std::string(2048, 'F') + '\0', 2048, std::string(2048, 'F')},
      {"empty file", "", 2048, ""},
      {"maximum of 0, empty file", "", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    Write(PathOf("payload.txt"), c.content);
    std::string text = "previous";
    ASSERT_TRUE(LoadPayloadFile(PathOf("payload.txt"), c.maximum, text));
    EXPECT_EQ(text, c.expected);
  }
}

// A text the packet cannot take is refused whole, never cut, and the
// message says why.
TEST_F(PayloadFileTest, TextLongerThanThePacketIsRefusedAndTheTextKept) {
  const struct {
    const char* scenario;
    std::string content;
    std::size_t maximum;
    std::string reason;
  } cases[] = {
      {"3000 bytes for 2048", std::string(3000, 'F'), 2048, "longer than the 2048 bytes a packet takes"},
      {"one byte too many", std::string(2049, 'F'), 2048, "longer than the 2048 bytes a packet takes"},
      {"maximum of 0", "abc", 0, "longer than the 0 bytes a packet takes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    Write(PathOf("payload.txt"), c.content);
    std::string text = "kept";
    std::string error;
    EXPECT_FALSE(LoadPayloadFile(PathOf("payload.txt"), c.maximum, text, &error));
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(error, PathOf("payload.txt") + ": the text is " + c.reason);
  }
  std::string text = "kept";
  std::string error;
  // By the zero-byte rule this device would read as an empty text, so the refusal has to come from
  // the kind of file.
  EXPECT_FALSE(LoadPayloadFile("/dev/zero", 2048, text, &error));
  EXPECT_EQ(error, "/dev/zero: it is not a regular file");
  EXPECT_EQ(text, "kept");
}

TEST_F(PayloadFileTest, LoadOfAMissingFileFailsAndKeepsTheText) {
  std::string text = "kept";
  EXPECT_FALSE(LoadPayloadFile(PathOf("missing.txt"), 2048, text));
  EXPECT_EQ(text, "kept");
  // On POSIX systems a folder can be opened for reading, so a successful open is not enough to
  // accept a path.
  EXPECT_FALSE(LoadPayloadFile(dir_.string(), 2048, text)) << "a folder is no payload file";
  EXPECT_EQ(text, "kept");
}

TEST_F(PayloadFileTest, SaveReplacesTheWholeFileAndKeepsItsMode) {
  const std::string path = PathOf("payload.txt");
  // 500 old bytes against 4 new ones: overwriting without truncation would leave 496 of them
  // behind.
  Write(path, std::string(500, 'o'));
  ::chmod(path.c_str(), 0640);
  ASSERT_TRUE(SavePayloadFile(path, "0102"));
  EXPECT_EQ(Read(path), "0102") << "no tail of the longer old file";
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits. Mode 0640 differs from the 0644 a new file gets under the
  // common umask 022, so it shows that the old mode was carried over.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(EntriesInDir(), 1u) << "no temporary file left";

  std::string text;
  ASSERT_TRUE(LoadPayloadFile(path, 2048, text));
  EXPECT_EQ(text, "0102");
}

TEST_F(PayloadFileTest, FailedSaveLeavesNothingBehind) {
  fs::create_directory(dir_ / "taken");  // a folder where the file should go
  EXPECT_FALSE(SavePayloadFile(PathOf("taken"), "0102"));
  EXPECT_TRUE(fs::is_directory(dir_ / "taken"));
  // The one entry counted is the folder "taken" itself.
  EXPECT_EQ(EntriesInDir(), 1u) << "the temporary file is removed";

  EXPECT_FALSE(SavePayloadFile(PathOf("no-such-folder/payload.txt"), "0102"));
  EXPECT_FALSE(SavePayloadFile("", "0102"));
}

}  // namespace
