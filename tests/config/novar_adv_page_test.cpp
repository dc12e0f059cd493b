// The Novar Advanced page against a simulated Novar modem: its read and send
// sequences, refusals, the tone-mask record under the rate spin, the
// monitor's marker, and band images of several sizes into table 12.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "cfg_bench.h"
#include "config/bandimage.h"
#include "config/novaradvpage.h"
#include "sim/sim_novar.h"

namespace {

using cfgtest::Bench;
using R = sim::ParamRequest;
using cfgtest::Steps;

// Builds the 30 requests that reading and sending share, in the order the page must issue them.
// Positions 0..25 are the 26 tone-mask records of 6 words in table 15, the last starting at 960 +
// 6 x 25 = 1110. Positions 26..29 are the flag blocks in table 6. The refusal test picks its steps
// by these positions, so a change of order or count here moves them.
std::vector<R> Records(bool write) {
  std::vector<R> out;
  for (uint16_t r = 0; r < 26; ++r) {
    const uint16_t index = static_cast<uint16_t>(960 + 6 * r);
    out.push_back(write ? R::Write(15, index, 6) : R::Read(15, index, 6));
  }
  for (uint16_t block : {256, 512, 768, 1024}) out.push_back(write ? R::Write(6, block, 16) : R::Read(6, block, 16));
  return out;
}
// Adds the 13 single reads of table 13, items 70..82, at positions 30..42, which makes 43 requests
// for one opening.
std::vector<R> Reads() {
  std::vector<R> out = Records(false);
  for (uint16_t k = 70; k <= 82; ++k) out.push_back(R::Read(13, k, 1));
  return out;
}
// The commits follow the 30 writes, 0x0F at position 30 and 6 at position 31.
std::vector<R> Sends() {
  std::vector<R> out = Records(true);
  out.push_back(R::Commit(0x0F));
  out.push_back(R::Commit(6));
  return out;
}
// Gives the first n elements, used as the expected log of a chain that stops early. n must not
// exceed the size of v, because the end iterator is advanced unchecked.
template <typename T>
std::vector<T> Head(const std::vector<T>& v, std::size_t n) {
  return std::vector<T>(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n));
}

// One simulated modem with one page on it. The context holds a pointer to this object's own rate,
// so an Opened must stay where it was built. The page is declared last and so is destroyed first,
// while the bench and the context it was built from still exist.
struct Opened {
  Opened() : bench({sim::Generation::Novar}) {
    sim::LoadNovarPhyValues(bench.modem);
    context = bench.Context();
    context.novarRate = &rate;
  }
  // Returns true when the page has come to rest, which says nothing about success: a refused read
  // also ends idle, and the tests look at the status text for the result. A second call replaces
  // the page but keeps the modem and the rate.
  bool Open() {
    page = std::make_unique<cfg::CDlg_AdvCfg_Novar>(bench.ui, context);
    page->Initialize();
    return bench.Idle(*page);
  }
  // False when the page does not take the click or does not come to rest afterwards. A Set that
  // ends in a message box or in "Failure" still gives true.
  bool Click(const std::string& button) { return page->UserClicks(button) && Idle(); }
  bool Idle() {
    return bench.DrainUntil([&] { return !page->Busy() && !page->Loading(); });
  }
  // Reads the modem's own table rather than the page, so a check made with it proves what was
  // really stored.
  uint32_t Word(uint8_t table, uint16_t index) {
    return bench.modem.WithState([&](sim::SimState& s) { return s.tables.Get(table, index); });
  }

  Bench bench;
  uint32_t rate = 0;  // the opener's rate, kept between openings
  cfg::PageContext context;
  std::unique_ptr<cfg::CDlg_AdvCfg_Novar> page;
};

TEST(NovarAdvancedPage, ReadAndSetSendTheirSequences) {
  Opened o;
  ASSERT_TRUE(o.bench.Ok()) << o.bench.Error();
  ASSERT_TRUE(o.Open());
  EXPECT_EQ(o.page->Text("status"), "Success");
  EXPECT_EQ(o.bench.Requests(), Reads());
  o.bench.ClearLog();
  ASSERT_TRUE(o.Click("set"));
  EXPECT_EQ(o.page->Text("status"), "Success");
  EXPECT_EQ(o.bench.Requests(), Sends());
  // The pauses are compared as a whole list, so their order counts as well as their lengths.
  EXPECT_EQ(o.bench.pauses, (std::vector<uint32_t>{250, 1500, 250}));
  EXPECT_EQ(o.bench.restartNeeded, 1u);
}

TEST(NovarAdvancedPage, RefusalAtAStepStopsTheChain) {
  const std::vector<R> reads = Reads();
  // The first record, the first flag block, the first of the single reads and the last of them.
  for (std::size_t step : {std::size_t{0}, std::size_t{26}, std::size_t{30}, std::size_t{42}}) {
    SCOPED_TRACE("read refused at " + sim::ToString(reads[step]));
    Opened o;
    ASSERT_TRUE(o.bench.Ok()) << o.bench.Error();
    // The count starts at 1 while the steps start at 0, hence step + 1. The refusal is set up
    // before the page is opened, since opening already sends the reads.
    sim::RefuseParamRequestsFrom(o.bench.modem, static_cast<uint32_t>(step + 1));
    ASSERT_TRUE(o.Open());
    EXPECT_EQ(o.page->Text("status"), "Failure");
    EXPECT_EQ(Steps(o.bench.Requests()), Head(reads, step + 1));
    // After a failed read the page has no complete set of values, so Set must not take the click.
    EXPECT_FALSE(o.page->UserClicks("set"));
  }
  const std::vector<R> sends = Sends();
  // A refused record, flag block, commit 0x0F (commit 6 then not sent), commit 6.
  for (std::size_t step : {std::size_t{0}, std::size_t{29}, std::size_t{30}, std::size_t{31}}) {
    SCOPED_TRACE("send refused at " + sim::ToString(sends[step]));
    Opened o;
    ASSERT_TRUE(o.bench.Ok()) << o.bench.Error();
    ASSERT_TRUE(o.Open());
    o.bench.ClearLog();
    // Set up after the opening, so that the 43 reads go through and the count begins with the
    // first request of the send.
    sim::RefuseParamRequestsFrom(o.bench.modem, static_cast<uint32_t>(step + 1));
    ASSERT_TRUE(o.Click("set"));
    EXPECT_EQ(o.page->Text("status"), "Failure");
    EXPECT_EQ(Steps(o.bench.Requests()), Head(sends, step + 1));
  }
}

TEST(NovarAdvancedPage, RecordOfTheSpunRateTakesTheControls) {
  Opened o;
  ASSERT_TRUE(o.bench.Ok()) << o.bench.Error();
  o.bench.modem.WithState([](sim::SimState& s) {
    // Rate 4 has its record at 960 + 24 = 984. In the low byte FD bit 1 is clear and bits 0 and 2
    // are set. The odd values in the upper bits and in byte 11 let the later checks see that a
    // send keeps what has no control.
    s.tables.Set(15, 960 + 6 * 4 + 0, 0xA5FD);  // flags FD: bits 3..7 set; byte 1 A5
    s.tables.Set(15, 960 + 6 * 4 + 5, 0x7E03);  // up rate 3, byte 11 7E
  });
  // Must be set before the opening, as the page takes its first spin position from here.
  o.rate = 3;
  ASSERT_TRUE(o.Open());
  EXPECT_EQ(o.page->Get<ui::RangeControl>("rate").Pos(), 3);
  o.page->UserTypes("points", "99");  // typed for rate 3, dropped by the spin
  o.page->UserMoves("rate", 4);
  EXPECT_EQ(o.rate, 4u);
  EXPECT_TRUE(o.page->IsChecked("enable"));
  EXPECT_TRUE(o.page->IsChecked("virtual"));
  EXPECT_EQ(o.page->Text("snr"), "4.500000");  // 2.5 + 0.5 x 4
  EXPECT_EQ(o.page->Text("points"), "20");
  EXPECT_EQ(o.page->Text("upRate"), "3");
  o.page->UserChecks("virtual", false);
  o.page->UserTypes("snr", "7.25");
  o.page->UserTypes("downRate", "9");
  ASSERT_TRUE(o.Click("set"));
  EXPECT_EQ(o.Word(15, 960 + 6 * 4 + 0), 0xA5F9u);  // bit 2 cleared, the rest kept
  // The SNR is a float split over two 16-bit words, low half first. 7.25 is 0x40E80000, so word 2
  // becomes 0 and word 3 becomes 0x40E8.
  EXPECT_EQ(std::bit_cast<float>(o.Word(15, 960 + 6 * 4 + 2) | o.Word(15, 960 + 6 * 4 + 3) << 16), 7.25f);
  // Two counts share the word: the points in the low byte, the down rate in the high byte, here
  // 0x0914.
  EXPECT_EQ(o.Word(15, 960 + 6 * 4 + 4), 20u | 9u << 8);
  EXPECT_EQ(o.Word(15, 960 + 6 * 4 + 5), 0x7E03u);
  EXPECT_EQ(o.Word(15, 960 + 6 * 3 + 4), 20u | 2u << 8);  // rate 3 as read

  // A count over a byte is refused; nothing is sent.
  o.page->UserTypes("upRate", "256");
  // The box has to be announced before the click, because it opens while the click is being
  // handled.
  o.bench.ui.ExpectMessageBox({"Please Enter Number between 0 and 255", ui::IDOK, "Error"});
  o.bench.ClearLog();
  EXPECT_TRUE(o.Click("set"));
  EXPECT_TRUE(o.bench.Requests().empty());
  // Puts a valid count back, otherwise the cases below would be refused because of this field and
  // not their own.
  o.page->UserTypes("upRate", "3");

  // Every field of the record: no number, empty and past its range refused
  // with nothing sent; the ends taken.
  const std::string kByte = "Please Enter Number between 0 and 255";
  const std::string kFloat = "Please Enter Number between -3.40282e+38 and 3.40282e+38";
  const struct {
    const char* field;
    const char* typed;
    const std::string* box;  // null: taken
  } kTyped[] = {
      {"snr", "x", &kFloat},      {"snr", "", &kFloat},        {"snr", "1e39", &kFloat},
      {"snr", "-1e39", &kFloat},  {"snr", "2.5dB", &kFloat},   {"snr", "-3.4e38", nullptr},
      {"points", "", &kByte},     {"points", "2x", &kByte},    {"points", "-1", &kByte},
      {"points", "256", &kByte},  {"points", "0", nullptr},    {"points", "255", nullptr},
      {"downRate", "", &kByte},   {"downRate", "255", nullptr}, {"upRate", "0", nullptr},
  };
  for (const auto& c : kTyped) {
    SCOPED_TRACE(std::string(c.field) + "=" + c.typed);
    const std::string before = o.page->Text(c.field);
    o.page->UserTypes(c.field, c.typed);
    if (c.box != nullptr) o.bench.ui.ExpectMessageBox({*c.box, ui::IDOK, "Error"});
    o.bench.ClearLog();
    EXPECT_TRUE(o.Click("set"));
    // Requests go out exactly when no box is expected, so one check covers both the taken and the
    // refused cases.
    EXPECT_EQ(o.bench.Requests().empty(), c.box != nullptr);
    // Restores the field so that the next case is judged by its own input alone.
    o.page->UserTypes(c.field, before);
  }

  // The spin stays within 0..25; the rate survives a new opening.
  o.page->UserMoves("rate", 30);
  // 26 records give the rates 0..25; a move past either end stops at that end and is stored in the
  // opener's rate.
  EXPECT_EQ(o.rate, 25u);
  o.page->UserMoves("rate", -1);
  EXPECT_EQ(o.rate, 0u);
  o.page->UserMoves("rate", 7);
  ASSERT_TRUE(o.Open());
  EXPECT_EQ(o.page->Get<ui::RangeControl>("rate").Pos(), 7);
}

TEST(NovarAdvancedPage, MonitorMarksTheBestScore) {
  using Values = std::array<uint32_t, cfg::kMonitorValues>;
  // Each value feeds two boxes, the low half the even one and the high half the odd one. On equal
  // scores the later box wins, which is why all zeros mark box 25.
  EXPECT_EQ(cfg::MarkedMonitorBox(Values{}), 25);  // all 0: the last box
  // The high half of value 0 is box 1.
  EXPECT_EQ(cfg::MarkedMonitorBox(Values{0x000F0000}), 1);
  Values tie{};
  tie[2] = 0x0003;       // box 4: weight 0
  tie[3] = 0x00010000;   // box 7: 16 x 1
  tie[4] = 0x0003;       // box 8: 8 x 2, later: wins the tie
  EXPECT_EQ(cfg::MarkedMonitorBox(tie), 8);

  Opened o;
  ASSERT_TRUE(o.bench.Ok()) << o.bench.Error();
  o.bench.modem.WithState([](sim::SimState& s) {
    // Clears the loaded values first, so that none of them can outscore the one set below.
    for (uint16_t k = 70; k <= 82; ++k) s.tables.Set(13, k, 0);
    s.tables.Set(13, 70, 0x000F0000);
  });
  ASSERT_TRUE(o.Open());
  EXPECT_EQ(o.page->Text("mon0"), "0");
  // The text is the half word in hexadecimal, with the marker added to the best box.
  EXPECT_EQ(o.page->Text("mon1"), "f <==");
  EXPECT_EQ(o.page->Text("mon25"), "0");
}

// ---- Band images.

struct ImageCase {
  const char* name;
  std::size_t size;
  std::vector<cfg::BandImageWrite> writes;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ImageCase.
void PrintTo(const ImageCase& c, std::ostream* os) { *os << c.name; }

std::vector<ImageCase> ImageCases() {
  std::vector<cfg::BandImageWrite> full;
  // The last of the 64 chunks starts at 63 x 1024 = 64512, which still fits the 16-bit offset. In
  // the list below, 1500 bytes leave 476 after the first chunk, that is 238 words; 1501 leave 477,
  // also 238 words.
  for (uint16_t i = 0; i < 64; ++i) full.push_back({static_cast<uint16_t>(i * 1024), 512});
  return {
      {"TwoWholeChunks", 2048, {{0, 512}, {1024, 512}}},
      {"ChunkAndRest", 1500, {{0, 512}, {1024, 238}}},
      {"OddLastByteNotSent", 1501, {{0, 512}, {1024, 238}}},
      {"OneByteRestSendsNothingMore", 1025, {{0, 512}}},
      {"SmallerThanAChunk", 10, {{0, 5}}},
      {"WholeImage", 65536, full},
  };
}

class BandImage : public ::testing::TestWithParam<ImageCase> {};

TEST_P(BandImage, ChunksReachTableTwelveInFileOrder) {
  const ImageCase& c = GetParam();
  EXPECT_EQ(cfg::PlanBandImage(c.size), c.writes);
  cfgtest::ScratchCwd cwd;
  std::string bytes(c.size, '\0');
  // i * 7 alone repeats every 256 bytes and would make all chunks equal. Adding i / 256 shifts
  // each chunk by 4 from the one before, so the 64 chunks of the largest image differ and a
  // swapped pair would show.
  for (std::size_t i = 0; i < c.size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 256);
  cwd.Write("band.bin", bytes);
  Opened o;
  ASSERT_TRUE(o.bench.Ok()) << o.bench.Error();
  ASSERT_TRUE(o.Open());
  // Reset so that the count below belongs to the load and not to anything earlier.
  o.bench.restartNeeded = 0;
  o.bench.ClearLog();
  o.bench.ui.ExpectFileDialog(ui::FileDialogKind::Open, (cwd.Path() / "band.bin").string());
  ASSERT_TRUE(o.Click("loadCa"));
  EXPECT_EQ(o.page->Text("status"), "Done Setting Band ...");
  EXPECT_EQ(o.bench.restartNeeded, 1u);
  std::vector<R> expected{R::Control(2, 2)};
  for (const cfg::BandImageWrite& w : c.writes) expected.push_back(R::Write(12, w.offset, w.items));
  EXPECT_EQ(o.bench.Requests(), expected);
  // Rounds down to whole words: 1501 becomes 1500.
  const std::size_t sent = c.size & ~std::size_t{1};
  o.bench.modem.WithState([&](sim::SimState& s) {
    for (std::size_t at = 0; at + 1 < sent; at += 2) {
      // Low byte first; bytes 0 and 7 give 0x0700. The casts to uint8_t matter where char is
      // signed, since a byte of 0x80 or more would otherwise fill the upper bits. The table index
      // is the byte offset, so words sit at even indexes.
      const uint32_t word = static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8;
      ASSERT_EQ(s.tables.Get(12, static_cast<uint16_t>(at)), word) << at;
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Sizes, BandImage, ::testing::ValuesIn(ImageCases()),
                         [](const auto& p) { return std::string(p.param.name); });

// A plain test may share the name BandImage, because the parameterized suite is registered as
// Sizes/BandImage.
TEST(BandImage, CancelOrARefusedFileSendsNothing) {
  cfgtest::ScratchCwd cwd;
  // One byte more than the largest image that is taken.
  cwd.Write("big.bin", std::string(65537, 'x'));
  Opened o;
  ASSERT_TRUE(o.bench.Ok()) << o.bench.Error();
  ASSERT_TRUE(o.Open());
  o.bench.restartNeeded = 0;
  o.bench.ClearLog();
  o.page->SetText("status", "Success");
  // No path stands for a cancelled dialog, which must leave the status as it was.
  o.bench.ui.ExpectFileDialog(ui::FileDialogKind::Open, std::nullopt);
  ASSERT_TRUE(o.Click("loadFcc"));
  EXPECT_EQ(o.page->Text("status"), "Success");
  const std::string big = (cwd.Path() / "big.bin").string();
  o.bench.ui.ExpectFileDialog(ui::FileDialogKind::Open, big);
  o.bench.ui.ExpectMessageBox({big + ": it is larger than 65536 bytes", ui::IDOK, "File"});
  ASSERT_TRUE(o.Click("loadFcc"));
  EXPECT_EQ(o.page->Text("status"), "Error Setting Band ...");
  o.bench.ui.ExpectFileDialog(ui::FileDialogKind::Open, (cwd.Path() / "missing.bin").string());
  o.bench.ui.ExpectMessageBox({(cwd.Path() / "missing.bin").string() + ": no such file", ui::IDOK, "File"});
  ASSERT_TRUE(o.Click("loadFcc"));
  // Checked once after the three attempts, so it covers the cancel, the oversized file and the
  // missing one.
  EXPECT_TRUE(o.bench.Requests().empty());
  EXPECT_EQ(o.bench.restartNeeded, 0u);
}

TEST(BandImage, RefusedBandOrChunkEndsWithAnError) {
  cfgtest::ScratchCwd cwd;
  cwd.Write("band.bin", std::string(3000, 'b'));
  const std::string path = (cwd.Path() / "band.bin").string();
  // Counted from 1: the band command is request 1, the chunks follow from 2.
  for (uint32_t refused : {1u, 3u}) {  // the band command; the second chunk
    SCOPED_TRACE(refused);
    Opened o;
    ASSERT_TRUE(o.bench.Ok()) << o.bench.Error();
    ASSERT_TRUE(o.Open());
    o.bench.restartNeeded = 0;
    o.bench.ClearLog();
    sim::RefuseParamRequestsFrom(o.bench.modem, refused);
    o.bench.ui.ExpectFileDialog(ui::FileDialogKind::Open, path);
    ASSERT_TRUE(o.Click("loadFcc"));
    EXPECT_EQ(o.page->Text("status"), "Error Setting Band ...");
    EXPECT_EQ(o.bench.restartNeeded, 1u) << "raised as the band command went out";
    // 3000 bytes would need a third chunk of 476 words, but neither case gets that far.
    const std::vector<R> all{R::Control(2, 0), R::Write(12, 0, 512), R::Write(12, 1024, 512)};
    EXPECT_EQ(Steps(o.bench.Requests()), Head(all, refused));
  }
}

}  // namespace
