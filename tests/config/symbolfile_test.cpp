// PHY parameter text files: the parser's cases as a table, the chunk plan,
// and loads into the simulated modem's tables 16 and 12.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cfg_bench.h"
#include "config/symbolfile.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A row takes one of two forms, told apart by errorLine alone: zero means the text must parse to
// exactly bytes, any other value means it must be refused at that line. Lines count from 1, so
// zero never names a real line.
struct ParseCase {
  const char* name;
  std::string text;
  Bytes bytes;              // the image when the text is accepted
  uint32_t errorLine = 0;   // refused: the line of the fault (bytes unused)
  const char* reason = "";
};
// GoogleTest finds this overload by the argument's type and prints the case name in place of a raw
// dump of the struct.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

// Values are stored low byte first: 0ABCDH becomes CD, AB. Binary digits fill a value from its top
// bit down, so .WORD with the single digit 1 gives 8000H, stored as 00, 80. Nothing is aligned: a
// .BYTE between two words moves the second word to an odd offset.
const ParseCase kParseCases[] = {
    {"WordHexadecimal", ".WORD 0ABCDH\n", {0xCD, 0xAB}},
    {"WordBinary", ".WORD 0000000100000010\n", {0x02, 0x01}},
    {"WordBinaryShortTokenFillsLowBitsWithZero", ".WORD 1\n", {0x00, 0x80}},
    {"ByteBinary", ".BYTE 10000001\n", {0x81}},
    {"LongWordHexadecimal", ".LWORD 12345678H\n", {0x78, 0x56, 0x34, 0x12}},
    {"LongWordWithPrefix", ".LWORD 0x1A\n", {0x1A, 0, 0, 0}},
    {"DirectiveRecognisedByItsBeginning", ".WORDS 00001H\n", {0x01, 0x00}},
    {"ByteBetweenWordsPutsWordsAtOddOffsets", ".WORD 00001H .BYTE 11111111 .WORD 00203H",
     {0x01, 0x00, 0xFF, 0x03, 0x02}},
    {"CommentLineEndsTheData", "; table for CA\n.WORD 00001H\n", {}},
    {"CommentAfterDataEndsIt", ".WORD 00001H\n; end\n.WORD 00002H\n", {0x01, 0x00}},
    {"DirectiveAtTheEndWithoutValue", ".WORD 00001H\n.WORD", {0x01, 0x00}},
    {"EmptyFile", "", {}},
    {"OverlongToken", ".WORD 00001H\n.WORD 00000000000000000001\n", {}, 2,
     "token longer than 19 characters"},
    {"BinaryDigitOutOfBase", ".BYTE 10200001\n", {}, 1, "'2' is no binary digit"},
    {"HexadecimalDigitOutOfBase", "\n.WORD 0AGCDH\n", {}, 2, "'G' is no hexadecimal digit"},
    {"BinaryWiderThanByte", ".BYTE 100000001\n", {}, 1, "value wider than 8 bits"},
    {"HexadecimalWiderThanWord", ".WORD 1ABCDH\n", {}, 1, "value wider than 16 bits"},
    {"HexadecimalWiderThanLongWord", ".LWORD 123456789H\n", {}, 1, "value wider than 32 bits"},
};

class SymbolParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(SymbolParse, GivesTheImageOrTheFault) {
  const ParseCase& c = GetParam();
  cfg::SymbolError error;
  const auto image = cfg::ParseSymbolText(c.text, error);
  // The fault is checked by line and exact reason, since a bare refusal could come from a
  // different rule than the one the row is about.
  if (c.errorLine == 0) {
    ASSERT_TRUE(image.has_value()) << error.line << ": " << error.reason;
    EXPECT_EQ(image->bytes, c.bytes);
  } else {
    ASSERT_FALSE(image.has_value());
    EXPECT_EQ(error.line, c.errorLine);
    EXPECT_EQ(error.reason, c.reason);
  }
}

// The case name becomes part of the test's name, so a new row needs a unique one made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, SymbolParse, ::testing::ValuesIn(kParseCases),
                         [](const auto& p) { return std::string(p.param.name); });

using cfgtest::A30Words;

TEST(SymbolChunks, AChunkOf513BytesSendsEvenPartAndCarriesTheLastByte) {
  // 511 bytes, then a word: 513 bytes; 512 go to offset 0, one byte opens the
  // next chunk, written later at offset 512 with the rest.
  std::string text;
  for (int i = 0; i < 511; ++i) text += ".BYTE 00000001\n";
  // The word 0302H is stored as 02, 03 and so straddles the 512-byte limit: 02 is byte 511 and 03
  // is byte 512. With the last .BYTE the image has 514 bytes, which leaves two for the second
  // chunk.
  text += ".WORD 00302H\n.BYTE 00000100\n";
  cfg::SymbolError error;
  const auto image = cfg::ParseSymbolText(text, error);
  ASSERT_TRUE(image);
  const auto chunks = cfg::PlanSymbolChunks(*image);
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].offset, 0);
  EXPECT_EQ(chunks[0].bytes.size(), 512u);
  EXPECT_EQ(chunks[0].bytes[511], 0x02);
  EXPECT_EQ(chunks[1].offset, 512);
  EXPECT_EQ(chunks[1].bytes, (Bytes{0x03, 0x04}));
  Bytes joined = chunks[0].bytes;
  joined.insert(joined.end(), chunks[1].bytes.begin(), chunks[1].bytes.end());
  EXPECT_EQ(joined, image->bytes);  // nothing lost, nothing twice
}

TEST(SymbolChunks, OddEndIsPaddedAndProgressCountsValuesPerLine) {
  cfg::SymbolError error;
  // 1000 words and one byte make 2001 bytes on 1001 lines: three chunks of 512 bytes, then 465
  // bytes from offset 1536.
  const auto image = cfg::ParseSymbolText(A30Words(1000) + ".BYTE 00000001\n", error);
  ASSERT_TRUE(image);
  const auto chunks = cfg::PlanSymbolChunks(*image);
  ASSERT_EQ(chunks.size(), 4u);
  EXPECT_EQ(chunks[0].percent, 25);  // 256 of 1001 lines
  // Percentages are cut, not rounded: 512 of 1001 lines is 51.1, and 768 of 1001 is 76.7, which
  // gives 76.
  EXPECT_EQ(chunks[1].percent, 51);
  EXPECT_EQ(chunks[2].percent, 76);
  // The last chunk carries -1 in place of a percentage; in a load, the final result text follows
  // without another progress text.
  EXPECT_EQ(chunks[3].percent, -1);
  EXPECT_EQ(chunks[3].offset, 1536);
  EXPECT_EQ(chunks[3].bytes.size(), 466u);  // 232 words and the byte, padded
  EXPECT_EQ(chunks[3].bytes[464], 0x01);
  // The filler is FF, not zero, and sits in the high half of the last word, after the data byte
  // 01.
  EXPECT_EQ(chunks[3].bytes[465], 0xFF);
}

// ---- Loads against the simulated modem.

class SymbolLoad : public ::testing::Test {
 protected:
  SymbolLoad() : bench({sim::Generation::Mirot}) {}
  // The temporary stream closes at the end of the statement, so the text is on disk before Load
  // opens the file. Binary mode keeps the line ends as given.
  void Write(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  // Removing a file that was never written is no error, which the missing-file test relies on.
  ~SymbolLoad() override { std::filesystem::remove(path); }
  // Runs one load and records what its hooks report, in order. The pause hook only notes the time
  // asked for, so retries cost the test no waiting.
  bool Load(cfg::SymbolTarget target) {
    cfg::SymbolLoadHooks hooks;
    hooks.status = [this](const std::string& t) { texts.push_back(t); };
    hooks.enableControls = [this](bool e) { enabled.push_back(e); };
    hooks.pause = [this](uint32_t ms) { bench.pauses.push_back(ms); };
    bool loaded = false;
    // On a worker, as every caller of the load runs it.
    EXPECT_TRUE(bench.ui.RunOnWorker(
        [&](std::stop_token) { loaded = cfg::LoadSymbolFile(path, *bench.hcmd, target, hooks); }));
    return loaded;
  }
  cfgtest::Bench bench;
  // The process id keeps test processes running side by side off each other's file. Tests within
  // one process share the path, hence the removal after each.
  std::string path = (std::filesystem::temp_directory_path() /
                      ("medrana-a30-" + std::to_string(::getpid()) + ".a30")).string();
  std::vector<std::string> texts;
  std::vector<bool> enabled;
};

TEST_F(SymbolLoad, Table16WritesTheImageThenClearsFlashFlagAndCommits) {
  ASSERT_TRUE(bench.Ok()) << bench.Error();
  // The flag starts at 1 so that the zero read back at the end proves the load cleared it.
  bench.modem.WithState([](sim::SimState& s) { s.tables.Set(6, 1035, 1); });
  Write(A30Words(300));
  EXPECT_TRUE(Load(cfg::SymbolTarget::Table16));
  using R = sim::ParamRequest;
  // Offsets count bytes but lengths count words: 300 words go out as 256 at offset 0 and 44 at
  // offset 512. The commit comes last, after the flag's write.
  EXPECT_EQ(bench.Requests(), (std::vector<R>{R::Write(16, 0, 256), R::Write(16, 512, 44),
                                              R::Write(6, 1035, 1), R::Commit(0xFF)}));
  // 256 of 300 lines is 85 percent.
  EXPECT_EQ(texts, (std::vector<std::string>{"Loading symbol - 85 percent complete", "Success"}));
  EXPECT_EQ(enabled, (std::vector<bool>{false, true}));
  bench.modem.WithState([](sim::SimState& s) {
    // Each word of the generated text holds its own index, so the last one, at byte offset 598,
    // reads 299.
    EXPECT_EQ(s.tables.Get(16, 2 * 299), 299u);
    EXPECT_EQ(s.tables.Get(6, 1035), 0u);
  });
}

TEST_F(SymbolLoad, Table12RetriesAChunkFiveTimesThenFails) {
  ASSERT_TRUE(bench.Ok()) << bench.Error();
  sim::RefuseParamRequestsFrom(bench.modem, 1);
  Write(A30Words(4));
  EXPECT_FALSE(Load(cfg::SymbolTarget::Table12));
  EXPECT_EQ(bench.pauses, (std::vector<uint32_t>(5, 2000)));
  EXPECT_EQ(texts.back(), "Failure");
  EXPECT_EQ(enabled, (std::vector<bool>{false}));  // table-12 mode leaves them disabled
}

TEST_F(SymbolLoad, Table16ChunkRefusedEndsWithFailureAndNoCommit) {
  ASSERT_TRUE(bench.Ok()) << bench.Error();
  // The first chunk gets through and the second is refused, so the load stops with the table
  // partly written; what must not follow is a commit.
  sim::RefuseParamRequestsFrom(bench.modem, 2);
  Write(A30Words(600));
  EXPECT_FALSE(Load(cfg::SymbolTarget::Table16));
  const auto requests = bench.Requests();
  EXPECT_EQ(requests.front(), sim::ParamRequest::Write(16, 0, 256));
  for (const auto& r : requests) EXPECT_NE(r.kind, sim::ParamRequest::Kind::Commit);
  EXPECT_EQ(texts.back(), "Failure");
}

TEST_F(SymbolLoad, MalformedFileIsRefusedBeforeAnythingIsWritten) {
  ASSERT_TRUE(bench.Ok()) << bench.Error();
  Write(A30Words(300) + ".BYTE 2\n");
  EXPECT_FALSE(Load(cfg::SymbolTarget::Table16));
  EXPECT_TRUE(bench.Requests().empty());
  EXPECT_EQ(texts, (std::vector<std::string>{path + ":301: '2' is no binary digit"}));
}

// Offsets count bytes in 16 bits: 65536 bytes fill the table exactly, and
// a longer image would wrap its last chunks onto the table's start.
TEST_F(SymbolLoad, ImageOverTheOffsetRangeIsRefusedBeforeAnythingIsWritten) {
  ASSERT_TRUE(bench.Ok()) << bench.Error();
  cfg::SymbolError error;
  const auto full = cfg::ParseSymbolText(A30Words(32768), error);
  ASSERT_TRUE(full);
  const auto chunks = cfg::PlanSymbolChunks(*full);
  // The last chunk starts at 65024, which still fits 16 bits; only its end reaches 65536.
  EXPECT_EQ(chunks.back().offset + chunks.back().bytes.size(), 65536u);

  // A marker at the table's start: the 464 bytes beyond 65536 would wrap to offset 0 and overwrite
  // it.
  bench.modem.WithState([](sim::SimState& s) { s.tables.Set(16, 0, 0xBEEF); });
  Write(A30Words(33000));  // 66,000 bytes
  // The size limit holds for both targets, and the path and size are the only text reported.
  for (cfg::SymbolTarget target : {cfg::SymbolTarget::Table16, cfg::SymbolTarget::Table12}) {
    texts.clear();
    EXPECT_FALSE(Load(target));
    EXPECT_EQ(texts, (std::vector<std::string>{path + ": the image is 66000 bytes, more than 65536"}));
  }
  EXPECT_TRUE(bench.Requests().empty());
  bench.modem.WithState([](sim::SimState& s) { EXPECT_EQ(s.tables.Get(16, 0), 0xBEEFu); });
}

// No file is written here, so the load ends at opening it; the message names the absolute path.
TEST_F(SymbolLoad, MissingFileWritesNothing) {
  ASSERT_TRUE(bench.Ok()) << bench.Error();
  EXPECT_FALSE(Load(cfg::SymbolTarget::Table16));
  EXPECT_TRUE(bench.Requests().empty());
  EXPECT_EQ(texts, (std::vector<std::string>{"Path not found - can not load symbol: " +
                                              std::filesystem::absolute(path).string()}));
}

}  // namespace
