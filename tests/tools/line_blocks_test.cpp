// The block reader of the packet-log parser: the lines it hands out, at any
// block size and thread count, are the lines the sequential reader reads
// (block ends falling anywhere, in long lines too);
// it stops cleanly with blocks in flight, and a read error ends it as failed.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/lineblocks.h"
#include "tools/logscan.h"

namespace {

namespace fs = std::filesystem;
using sniffer::LineBlocks;
using sniffer::LogReader;

constexpr std::size_t kKept = LogReader::kMaxKept;
const std::string kHeader = "Data Logger Version: 6 \r\n";

class LineBlocksTest : public testing::Test {
 protected:
  void SetUp() override {
    path_ = fs::temp_directory_path() / ("line_blocks_" + std::to_string(::getpid()) + "_" +
                                         testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override { fs::remove(path_); }

  void Write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }

  // The lines after the header as the sequential reader reads them.
  std::vector<std::string> ReadSequentially() {
    std::FILE* file = std::fopen(path_.c_str(), "rb");
    LogReader reader(file);
    std::vector<std::string> lines;
    std::string_view line;
    reader.NextLine(line);
    while (reader.NextLine(line)) lines.emplace_back(line);
    std::fclose(file);
    return lines;
  }

  // The same through the blocks, and the offset after the last one.
  std::vector<std::string> ReadInBlocks(std::size_t block, int threads, uint64_t& offset) {
    const int fd = ::open(path_.c_str(), O_RDONLY);
    std::vector<std::string> lines;
    {
      std::vector<std::vector<std::string>> worked(LineBlocks::SlotsFor(threads));
      LineBlocks blocks(fd, kHeader.size(), threads, block, kKept, [&worked](std::size_t slot, std::string_view text) {
        worked[slot].clear();
        sniffer::BlockLines cut(text, kKept);
        for (std::string_view line; cut.Next(line);) worked[slot].emplace_back(line);
      });
      std::size_t slot = 0;
      std::string_view text;
      while (blocks.Next(slot, text)) lines.insert(lines.end(), worked[slot].begin(), worked[slot].end());
      offset = blocks.Offset();
      EXPECT_FALSE(blocks.Failed());
    }
    ::close(fd);
    return lines;
  }

  fs::path path_;
};

struct Text {
  const char* name;
  std::string body;  // after the header
  std::vector<std::size_t> blocks;  // block sizes tried
};

TEST_F(LineBlocksTest, LinesAreCutAsTheSequentialReaderCutsThem) {
  const std::string x(kKept, 'x');
  const std::vector<std::size_t> small = {1, 2, 5, 64, 4096}, large = {4096, 65536, kKept, 2 * kKept + 3};
  const Text texts[] = {
      {"empty", "", small},
      {"line ends only", "\n\n\r\n\n", small},
      {"mixed ends, last line without its end", "a\r\nbb\n\r\n\rc\r\r\nd e\rf\nlast", small},
      {"last line ends in CR", "one\ntwo\r", small},
      {"kept less one, kept, kept and one", x.substr(1) + "\r\n" + x + "\r\n" + x + "y\r\nafter\n", large},
      {"CR at the kept length", x.substr(1) + "\rzz\r\nnext\n", large},
      {"three times kept, then lines", x + x + x + "\nafter\r\nagain\n", large},
      {"overlong last line without its end", "first\n" + x + "tail\r", large},
  };
  for (const Text& t : texts) {
    Write(kHeader + t.body);
    const std::vector<std::string> expected = ReadSequentially();
    for (const std::size_t block : t.blocks) {
      for (const int threads : {1, 3}) {
        uint64_t offset = 0;
        const std::vector<std::string> lines = ReadInBlocks(block, threads, offset);
        EXPECT_TRUE(lines == expected) << t.name << ", block " << block << ", " << threads << " threads: "
                                       << lines.size() << " lines, expected " << expected.size();
        EXPECT_EQ(offset, kHeader.size() + t.body.size()) << t.name << ", block " << block;
      }
    }
  }
}

TEST_F(LineBlocksTest, LeavingEarlyStopsTheWorkersWithBlocksInFlight) {
  std::string body;
  while (body.size() < (4u << 20)) body += "12345 a line of the log\r\n";
  Write(kHeader + body);
  const int fd = ::open(path_.c_str(), O_RDONLY);
  {
    LineBlocks blocks(fd, 0, 3, 4096, kKept, [](std::size_t, std::string_view) {});
    std::size_t slot = 0;
    std::string_view text;
    ASSERT_TRUE(blocks.Next(slot, text));
    ASSERT_TRUE(blocks.Next(slot, text));
    EXPECT_LT(blocks.Offset(), body.size());
  }  // joins the workers, some waiting for a free slot, one maybe reading
  ::close(fd);
}

TEST_F(LineBlocksTest, ReadErrorEndsTheBlocksAsFailed) {
  fs::create_directory(path_);
  const int fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY);  // reads fail with EISDIR
  ASSERT_GE(fd, 0);
  {
    LineBlocks blocks(fd, 0, 2, 4096, kKept, [](std::size_t, std::string_view) { ADD_FAILURE(); });
    std::size_t slot = 0;
    std::string_view text;
    EXPECT_FALSE(blocks.Next(slot, text));
    EXPECT_TRUE(blocks.Failed());
  }
  ::close(fd);
}

}  // namespace
