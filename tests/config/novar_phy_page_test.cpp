// The Novar PHY page against a simulated Novar modem: the read and send
// sequences (with going offline and online), a refusal at each kind of
// step, and the conversions between the controls and the parameters.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "cfg_bench.h"
#include "config/novarphypage.h"
#include "link/htx.h"
#include "sim/sim_novar.h"

namespace {

using cfgtest::Bench;
using R = sim::ParamRequest;
using cfgtest::Steps;

// Passed to the simulator's log and refusal calls so that going offline and online count as
// requests. Leaving it out of one of the two would shift the step numbers against the log.
constexpr bool kWithOnline = true;

// 76 requests: the integers of table 13 at positions 0..57, the floats of table 14 at 58..72, the
// flag block at 73. Items 20 and 25 of table 13 come a second time at the end, as the group that
// "Load" reads by itself.
std::vector<R> Reads() {
  std::vector<R> out;
  for (uint16_t k = 0; k < 58; ++k) out.push_back(R::Read(13, k, 1));
  for (uint16_t j = 0; j < 15; ++j) out.push_back(R::Read(14, j, 1));
  out.push_back(R::Read(6, 1024, 16));
  out.push_back(R::Read(13, 20, 1));
  out.push_back(R::Read(13, 25, 1));
  return out;
}

// 78 requests: offline at 0, integers at 1..58, floats at 59..73, the flag block at 74, a commit
// at 75, online at 76 and a second commit at 77. The steps in kSendFailures are positions in this
// list and must move with it.
std::vector<R> Sends() {
  std::vector<R> out{R::Offline()};
  for (uint16_t k = 0; k < 58; ++k) out.push_back(R::Write(13, k, 1));
  for (uint16_t j = 0; j < 15; ++j) out.push_back(R::Write(14, j, 1));
  out.push_back(R::Write(6, 1024, 16));
  out.push_back(R::Commit(0xFF));
  out.push_back(R::Online());
  out.push_back(R::Commit(0xFF));
  return out;
}

// Table 14 keeps floats as their 32-bit patterns, so these two copy bits and convert no values.
float FloatOf(uint32_t bits) { return std::bit_cast<float>(bits); }
uint32_t BitsOf(float f) { return std::bit_cast<uint32_t>(f); }

// A modem with loaded values and a context that a test may still change before Open, as the tone
// mask test does with tx. The page is declared last so that it goes away before the bench and the
// context.
struct Opened {
  explicit Opened(int userLevel = 3) : bench({sim::Generation::Novar}) {
    sim::LoadNovarPhyValues(bench.modem);
    context = bench.Context();
    context.userLevel = userLevel;
  }
  // Builds the page, which reads as it is shown; true when the read ended.
  bool Open() {
    page = std::make_unique<cfg::CDlg_PHYCfg_Novar>(bench.ui, context);
    page->Initialize();
    return Idle();
  }
  // True when the page came to rest, also after a failure; the status text tells the two apart.
  bool Idle() {
    return bench.DrainUntil([&] { return !page->Busy(); });
  }
  bool Click(const std::string& button) { return page->UserClicks(button) && Idle(); }
  std::vector<R> Requests() const { return sim::ParamRequests(bench.modem, kWithOnline); }
  // Reads item k of table 13 in the modem itself, past whatever the page shows.
  uint32_t Int(uint16_t k) {
    return bench.modem.WithState([k](sim::SimState& s) { return s.tables.Get(13, k); });
  }

  Bench bench;
  cfg::PageContext context;
  std::unique_ptr<cfg::CDlg_PHYCfg_Novar> page;
};

TEST(NovarPhyPage, ReadAndSetSendTheirSequences) {
  Opened o;
  ASSERT_TRUE(o.bench.Ok()) << o.bench.Error();
  ASSERT_TRUE(o.Open());
  EXPECT_EQ(o.page->Text("status"), "Success");
  EXPECT_EQ(o.Requests(), Reads());
  o.bench.ClearLog();
  ASSERT_TRUE(o.Click("set"));
  EXPECT_EQ(o.page->Text("status"), "Success");
  EXPECT_EQ(o.Requests(), Sends());
  // Checked in the modem's state as well as in the log, since a send takes the modem offline first
  // and must not leave it there.
  EXPECT_TRUE(o.bench.modem.WithState([](sim::SimState& s) { return s.online; }));
  EXPECT_EQ(o.bench.restartNeeded, 0u);  // its changes take effect by going online
  // "Load" reads the startup group alone.
  o.bench.ClearLog();
  // The log was cleared, so these two requests are the complete traffic of the button.
  ASSERT_TRUE(o.Click("load"));
  EXPECT_EQ(o.Requests(), (std::vector<R>{R::Read(13, 20, 1), R::Read(13, 25, 1)}));
}

// A send refused from one step on: what was sent, up to going online.
struct SendFailure {
  const char* name;
  std::size_t step;  // index into Sends()
};
void PrintTo(const SendFailure& c, std::ostream* os) { *os << c.name; }

const SendFailure kSendFailures[] = {
    {"Offline", 0},       {"FirstInteger", 1},  {"LastInteger", 58}, {"FirstFloat", 59},
    {"FlagBlock", 74},    {"Commit", 75},       {"Online", 76},      {"FinalCommit", 77},
};

class NovarPhySendFailure : public ::testing::TestWithParam<SendFailure> {};

// A failed send must still try to bring the modem back online, and must skip the final commit. If
// integer 0 is refused at step 1, the log is offline, that write, online.
TEST_P(NovarPhySendFailure, GoesOnlineAgainAndCommitsOnlyAfterEveryWrite) {
  const std::size_t step = GetParam().step;
  const std::vector<R> sends = Sends();
  Opened o;
  ASSERT_TRUE(o.bench.Ok()) << o.bench.Error();
  ASSERT_TRUE(o.Open());
  o.bench.ClearLog();
  // Everything from this step on is refused, so the online request added below is refused too;
  // what counts is that it was tried. step + 1 because the simulator counts from 1.
  sim::RefuseParamRequestsFrom(o.bench.modem, static_cast<uint32_t>(step + 1), kWithOnline);
  ASSERT_TRUE(o.Click("set"));
  EXPECT_EQ(o.page->Text("status"), "Failure");
  std::vector<R> expected(sends.begin(), sends.begin() + static_cast<std::ptrdiff_t>(step) + 1);
  const std::size_t online = 76;
  // At step 76 the refused request is the online one itself and is already in the list, and at
  // step 77 it has gone out before, so neither case adds another.
  if (step < online) expected.push_back(R::Online());  // tried whatever failed before
  EXPECT_EQ(Steps(o.Requests()), expected);
}

INSTANTIATE_TEST_SUITE_P(Steps, NovarPhySendFailure, ::testing::ValuesIn(kSendFailures),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(NovarPhyPage, RefusedReadShowsNothingOfItAndKeepsSetUnavailable) {
  const std::vector<R> reads = Reads();
  // The first integer, the last integer, the third float and the flag block.
  for (std::size_t step : {std::size_t{0}, std::size_t{57}, std::size_t{60}, std::size_t{73}}) {
    SCOPED_TRACE(sim::ToString(reads[step]));
    Opened o;
    ASSERT_TRUE(o.bench.Ok()) << o.bench.Error();
    sim::RefuseParamRequestsFrom(o.bench.modem, static_cast<uint32_t>(step + 1));
    ASSERT_TRUE(o.Open());
    EXPECT_EQ(o.page->Text("status"), "Failure");
    EXPECT_EQ(Steps(o.Requests()),
              std::vector<R>(reads.begin(), reads.begin() + static_cast<std::ptrdiff_t>(step) + 1));
    // What the read returned is shown, the rest empty: item 2 is the third read.
    EXPECT_EQ(o.page->Text("subCarriers"), step > 2 ? "36" : "");
    // The tone map is item 29 and so the read at position 29. A refusal at that step or before
    // leaves it empty.
    EXPECT_EQ(o.page->Text("toneMap") == "", step <= 29) << "no value this read did not return";
    EXPECT_FALSE(o.page->UserClicks("set"));
  }
  // After a good read, a failed "Get" shows what it read, and empty what it
  // did not: never the earlier read's values.
  Opened o;
  ASSERT_TRUE(o.bench.Ok()) << o.bench.Error();
  ASSERT_TRUE(o.Open());
  ASSERT_NE(o.page->Text("toneMap"), "");
  // Differs from the 36 read before, so the text shows which of the two reads it came from.
  o.bench.modem.WithState([](sim::SimState& s) { s.tables.Set(13, 2, 99); });
  // Four reads get through, items 0..3. Item 2 is among them, while item 29 and the band in item
  // 20 are not.
  sim::RefuseParamRequestsFrom(o.bench.modem, 5);
  ASSERT_TRUE(o.Click("get"));
  EXPECT_EQ(o.page->Text("status"), "Failure");
  EXPECT_EQ(o.page->Text("subCarriers"), "99");
  EXPECT_EQ(o.page->Text("toneMap"), "");
  EXPECT_EQ(o.page->Text("band"), "N/A");
}

// ---- Conversions between the controls and the parameters.

struct ConversionCase {
  const char* name;
  std::function<void(sim::SimState&)> before;  // the modem's values
  std::function<void(cfg::CDlg_PHYCfg_Novar&)> check;  // after the read
  std::function<void(cfg::CDlg_PHYCfg_Novar&)> user;   // what the user does
  std::function<void(sim::SimState&)> after;   // the modem's values after Set
  const char* refused = nullptr;               // the message of a refused Set
  std::function<void(cfg::CDlg_PHYCfg_Novar&)> shown = nullptr;  // the page after Set
};
void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.name; }

const ConversionCase kConversions[] = {
    {"ZcDelayInDegreesWithItsRawValue",
     [](sim::SimState& s) {
       // Item 27 is a delay in the unit of the noise period in item 19, and the page shows it as
       // degrees of that period: 100 x 360 / 1000 = 36. The way back is 90 x 1000 / 360 = 250.
       // Whole degrees lose precision, so in the next row 101 also shows 36 and is written as 100.
       s.tables.Set(13, 27, 100);
       s.tables.Set(13, 19, 1000);
     },
     [](cfg::CDlg_PHYCfg_Novar& p) {
       EXPECT_EQ(p.Text("zcDelay"), "36");
       EXPECT_EQ(p.Text("zcRaw"), "(100)");
     },
     [](cfg::CDlg_PHYCfg_Novar& p) { p.UserTypes("zcDelay", "90"); },
     [](sim::SimState& s) { EXPECT_EQ(s.tables.Get(13, 27), 250u); }},
    {"ZcDelayRoundsToWholeDegrees", [](sim::SimState& s) { s.tables.Set(13, 27, 101); },
     [](cfg::CDlg_PHYCfg_Novar& p) { EXPECT_EQ(p.Text("zcDelay"), "36"); }, nullptr,
     [](sim::SimState& s) { EXPECT_EQ(s.tables.Get(13, 27), 100u); }},
    // "N/A" holds no degrees: the field takes none, and "Success" stands
    // over no typed degrees that int 27 did not take.
    {"ZcDelayWithoutNoisePeriodIsNotAvailableAndTakesNoDegrees",
     [](sim::SimState& s) {
       // With a period of 0 there is nothing to divide by, so 55 has no value in degrees and must
       // survive a Set unchanged.
       s.tables.Set(13, 19, 0);
       s.tables.Set(13, 27, 55);
     },
     [](cfg::CDlg_PHYCfg_Novar& p) {
       EXPECT_EQ(p.Text("zcDelay"), "N/A");
       EXPECT_FALSE(p.Ctl("zcDelay").Enabled());
     },
     [](cfg::CDlg_PHYCfg_Novar& p) { EXPECT_FALSE(p.UserTypes("zcDelay", "90")); },
     [](sim::SimState& s) { EXPECT_EQ(s.tables.Get(13, 27), 55u); }, nullptr,
     [](cfg::CDlg_PHYCfg_Novar& p) {
       EXPECT_EQ(p.Text("status"), "Success");
       EXPECT_EQ(p.Text("zcDelay"), "N/A");
       EXPECT_FALSE(p.Ctl("zcDelay").Enabled());
     }},
    // A noise period typed beside "N/A" is written; int 27 goes back as
    // read, and the field then shows it in degrees of the new period.
    {"ZcDelayNotAvailableTakesTheTypedNoisePeriodAndShowsItsDegrees",
     [](sim::SimState& s) {
       s.tables.Set(13, 19, 0);
       s.tables.Set(13, 27, 55);
     },
     nullptr, [](cfg::CDlg_PHYCfg_Novar& p) { EXPECT_TRUE(p.UserTypes("noisePeriod", "100")); },
     [](sim::SimState& s) {
       EXPECT_EQ(s.tables.Get(13, 19), 100u);
       EXPECT_EQ(s.tables.Get(13, 27), 55u);
     },
     nullptr,
     [](cfg::CDlg_PHYCfg_Novar& p) {
       EXPECT_EQ(p.Text("status"), "Success");
       // 55 x 360 / 100 = 198, worked out with the period just written.
       EXPECT_EQ(p.Text("zcDelay"), "198");
       // With a period other than 0 the field takes input again.
       EXPECT_TRUE(p.UserTypes("zcDelay", "90"));
     }},
    // A typed noise period of 0 turns no degrees into int 27: the degrees as
    // read stay (int 27 as read) and then show "N/A"; others are refused.
    {"ZcDelayKeptAsReadWhenTheTypedNoisePeriodIsZero",
     [](sim::SimState& s) {
       s.tables.Set(13, 19, 1000);
       s.tables.Set(13, 27, 100);
     },
     nullptr, [](cfg::CDlg_PHYCfg_Novar& p) { EXPECT_TRUE(p.UserTypes("noisePeriod", "0")); },
     [](sim::SimState& s) {
       EXPECT_EQ(s.tables.Get(13, 19), 0u);
       // The user left the degrees alone, so the stored 100 goes back although the new period
       // could not produce it.
       EXPECT_EQ(s.tables.Get(13, 27), 100u);
     },
     nullptr,
     [](cfg::CDlg_PHYCfg_Novar& p) {
       EXPECT_EQ(p.Text("status"), "Success");
       EXPECT_EQ(p.Text("zcDelay"), "N/A");
       EXPECT_FALSE(p.UserTypes("zcDelay", "90"));
     }},
    {"ZcDelayTypedWithANoisePeriodOfZeroIsRefused",
     [](sim::SimState& s) {
       s.tables.Set(13, 19, 1000);
       s.tables.Set(13, 27, 100);
     },
     nullptr,
     [](cfg::CDlg_PHYCfg_Novar& p) {
       // The period and the degrees are both edited, which is what separates this row from the one
       // before: 90 degrees of a period of 0 give no delay to store.
       EXPECT_TRUE(p.UserTypes("noisePeriod", "0"));
       EXPECT_TRUE(p.UserTypes("zcDelay", "90"));
     },
     [](sim::SimState& s) {
       // The typed period is valid by itself but must not be written either, as a refused Set
       // changes nothing.
       EXPECT_EQ(s.tables.Get(13, 19), 1000u);
       EXPECT_EQ(s.tables.Get(13, 27), 100u);
     },
     cfg::kZcDelayWithoutPeriod},
    {"HeaderTxBpskThirtyTwoThenDefault", [](sim::SimState& s) { s.tables.Set(13, 51, 0x111); },
     [](cfg::CDlg_PHYCfg_Novar& p) {
       // 0x111 is 0x100 for BPSK plus repetition code 0x11 = 17, which stands for 32.
       EXPECT_EQ(p.Get<ui::ListBox>("hdrModulation").SelectedText(), "BPSK");
       EXPECT_EQ(p.Get<ui::ListBox>("hdrRepetition").SelectedText(), "32");
     },
     [](cfg::CDlg_PHYCfg_Novar& p) {
       // Entry 2 is the default modulation. It is stored as a plain 0 with no repetition code, so
       // the repetition list is disabled.
       p.UserSelects("hdrModulation", 2);
       EXPECT_FALSE(p.Ctl("hdrRepetition").Enabled());
     },
     [](sim::SimState& s) { EXPECT_EQ(s.tables.Get(13, 51), 0u); }},
    {"HeaderTxUnknownRepetitionShowsOne", [](sim::SimState& s) { s.tables.Set(13, 51, 5); },
     [](cfg::CDlg_PHYCfg_Novar& p) {
       // 5 lacks the 0x100 of BPSK and matches no repetition code, so the lists fall back to QPSK
       // and to the first entry.
       EXPECT_EQ(p.Get<ui::ListBox>("hdrModulation").SelectedText(), "QPSK");
       EXPECT_EQ(p.Get<ui::ListBox>("hdrRepetition").SelectedText(), "1");
     },
     [](cfg::CDlg_PHYCfg_Novar& p) {
       // BPSK gives 0x100 and entry 9, a repetition of 512, has code 21 = 0x15, together 0x115.
       p.UserSelects("hdrModulation", 1);
       p.UserSelects("hdrRepetition", 9);
     },
     [](sim::SimState& s) { EXPECT_EQ(s.tables.Get(13, 51), 0x115u); }},
    {"ClockDriftInPpm", [](sim::SimState& s) { s.tables.Set(14, 5, BitsOf(0.00002f)); },
     [](cfg::CDlg_PHYCfg_Novar& p) { EXPECT_EQ(p.Text("clockDrift"), "20.000"); },
     [](cfg::CDlg_PHYCfg_Novar& p) { p.UserTypes("clockDrift", "5"); },
     [](sim::SimState& s) { EXPECT_FLOAT_EQ(FloatOf(s.tables.Get(14, 5)), 5e-6f); }},
    {"CwRatioInEighthsOnTheSlider", [](sim::SimState& s) { s.tables.Set(14, 12, BitsOf(0.375f)); },
     [](cfg::CDlg_PHYCfg_Novar& p) {
       // The slider counts eighths: 0.375 x 8 = 3. Moved to 5 it gives 5 / 8 = 0.625.
       EXPECT_EQ(p.Get<ui::RangeControl>("cwSlider").Pos(), 3);
       EXPECT_EQ(p.Text("cwCurrent"), "37.5%");
       // Moved here and not in the user step, so that both labels can be compared before Set: the
       // new ratio follows the slider while the current one stays as read.
       p.UserMoves("cwSlider", 5);
       EXPECT_EQ(p.Text("cwNew"), "62.5%");
       EXPECT_EQ(p.Text("cwCurrent"), "37.5%");
     },
     nullptr,
     [](sim::SimState& s) { EXPECT_FLOAT_EQ(FloatOf(s.tables.Get(14, 12)), 0.625f); }},
    {"CwRatioThatIsNoNumberGoesBackAsRead", [](sim::SimState& s) { s.tables.Set(14, 12, 0x7FC00001u); },
     [](cfg::CDlg_PHYCfg_Novar& p) {
       // The pattern is a NaN. An untouched slider must send the same bits back, and after
       // compares bits because a NaN never equals itself. In the next row an infinity shows "N/A"
       // too, but a moved slider replaces it with 2 / 8 = 0.25.
       EXPECT_EQ(p.Text("cwCurrent"), "N/A");
       EXPECT_EQ(p.Text("cwNew"), "N/A");
     },
     nullptr, [](sim::SimState& s) { EXPECT_EQ(s.tables.Get(14, 12), 0x7FC00001u); }},
    {"CwRatioThatIsNoNumberTakesTheMovedSlider", [](sim::SimState& s) { s.tables.Set(14, 12, BitsOf(INFINITY)); },
     [](cfg::CDlg_PHYCfg_Novar& p) { EXPECT_EQ(p.Text("cwCurrent"), "N/A"); },
     [](cfg::CDlg_PHYCfg_Novar& p) { p.UserMoves("cwSlider", 2); },
     [](sim::SimState& s) { EXPECT_FLOAT_EQ(FloatOf(s.tables.Get(14, 12)), 0.25f); }},
    {"ToneMapOnTheCaBandLosesItsSixLowestTones", [](sim::SimState& s) { s.tables.Set(13, 20, 1); },
     [](cfg::CDlg_PHYCfg_Novar& p) {
       // The page shows the map as read. The cut comes with the send on the CA band, which clears
       // the six low bits: 0xFFFF becomes 0xFFC0.
       EXPECT_EQ(p.Text("toneMap"), "FFFF");
       EXPECT_EQ(p.Text("band"), "CA");
     },
     nullptr, [](sim::SimState& s) { EXPECT_EQ(s.tables.Get(13, 29), 0xFFC0u); }},
    {"ToneMapNotHexIsRefused", [](sim::SimState& s) { s.tables.Set(13, 29, 0x1234); },
     [](cfg::CDlg_PHYCfg_Novar& p) { EXPECT_EQ(p.Text("toneMap"), "1234"); },
     [](cfg::CDlg_PHYCfg_Novar& p) { p.UserTypes("toneMap", "zz"); },
     [](sim::SimState& s) { EXPECT_EQ(s.tables.Get(13, 29), 0x1234u); }, "Please Enter a Hexadecimal Number"},
    {"ToneMapEmptyIsRefused", [](sim::SimState& s) { s.tables.Set(13, 29, 0x1234); }, nullptr,
     [](cfg::CDlg_PHYCfg_Novar& p) { p.UserTypes("toneMap", ""); },
     [](sim::SimState& s) { EXPECT_EQ(s.tables.Get(13, 29), 0x1234u); }, "Please Enter a Hexadecimal Number"},
    {"RegionBandAndStartupLists",
     [](sim::SimState& s) {
       s.tables.Set(13, 25, 2);
       s.tables.Set(13, 28, 1);
       s.tables.Set(6, 1024, 1);
       s.tables.Set(6, 1025, 1);
     },
     [](cfg::CDlg_PHYCfg_Novar& p) {
       // The stored 2 is shown as 3.
       EXPECT_EQ(p.Text("region"), "3");
       EXPECT_EQ(p.Text("band"), "FCC");
       EXPECT_EQ(p.Get<ui::ListBox>("interleaver").SelectedText(), "Long");
       EXPECT_EQ(p.Get<ui::ListBox>("mains").SelectedText(), "60 Hz");
       EXPECT_EQ(p.Get<ui::ListBox>("startModulation").SelectedText(), "Coherent");
     },
     [](cfg::CDlg_PHYCfg_Novar& p) { p.UserSelects("startModulation", 0); },
     [](sim::SimState& s) {
       // Choosing entry 0 changes item 1025 from 1 to 0, while its neighbour in the same 16-item
       // block keeps its value.
       EXPECT_EQ(s.tables.Get(6, 1025), 0u);
       EXPECT_EQ(s.tables.Get(6, 1024), 1u);  // shown only, written as read
     }},
    {"BitBoxesAndExactlyOne",
     [](sim::SimState& s) {
       // 2 | 8 sets bits 1 and 3. Bit 1 is the zcTx box and bit 0 the zcRx box, while bit 3 has no
       // box here and is used to show what a send does with it.
       s.tables.Set(13, 26, 2 | 8);
       // 5 sets bits 0 and 2, so of the three boxes erm, robAck and lookS1 the middle one stays
       // clear.
       s.tables.Set(13, 53, 5);
       // 2 is neither 0 nor 1. The robSynch box takes it as clear, and Set then writes 0.
       s.tables.Set(13, 33, 2);
       // 7 shows as a checked preamble box, and Set writes it back as 1.
       s.tables.Set(13, 30, 7);
     },
     [](cfg::CDlg_PHYCfg_Novar& p) {
       EXPECT_FALSE(p.IsChecked("zcRx"));
       EXPECT_TRUE(p.IsChecked("zcTx"));
       EXPECT_TRUE(p.IsChecked("erm"));
       EXPECT_FALSE(p.IsChecked("robAck"));
       EXPECT_TRUE(p.IsChecked("lookS1"));
       EXPECT_FALSE(p.IsChecked("robSynch"));
       EXPECT_TRUE(p.IsChecked("preamble"));
     },
     [](cfg::CDlg_PHYCfg_Novar& p) { p.UserChecks("zcRx", true); },
     [](sim::SimState& s) {
       EXPECT_EQ(s.tables.Get(13, 26), 3u);  // the other bits 0
       EXPECT_EQ(s.tables.Get(13, 53), 5u);
       EXPECT_EQ(s.tables.Get(13, 33), 0u);
       EXPECT_EQ(s.tables.Get(13, 30), 1u);
     }},
    {"IntegerAboveItsItemIsRefused", nullptr, nullptr,
     [](cfg::CDlg_PHYCfg_Novar& p) { p.UserTypes("pilotSpacing", "4294967296"); },
     [](sim::SimState& s) { EXPECT_EQ(s.tables.Get(13, 31), 6u); },
     "Please Enter Number between 0 and 4294967295"},
    {"FloatThatIsNoNumberIsRefused", nullptr, nullptr,
     [](cfg::CDlg_PHYCfg_Novar& p) { p.UserTypes("packetGain", "high"); },
     [](sim::SimState& s) { EXPECT_FLOAT_EQ(FloatOf(s.tables.Get(14, 7)), 0.8f); },
     "Please Enter Number between -3.40282e+38 and 3.40282e+38"},
    {"FloatEmptyIsRefused", nullptr, nullptr, [](cfg::CDlg_PHYCfg_Novar& p) { p.UserTypes("packetGain", ""); },
     [](sim::SimState& s) { EXPECT_FLOAT_EQ(FloatOf(s.tables.Get(14, 7)), 0.8f); },
     "Please Enter Number between -3.40282e+38 and 3.40282e+38"},
    {"FloatWithTrailingTextIsRefused", nullptr, nullptr,
     [](cfg::CDlg_PHYCfg_Novar& p) { p.UserTypes("packetGain", "0.5x"); },
     [](sim::SimState& s) { EXPECT_FLOAT_EQ(FloatOf(s.tables.Get(14, 7)), 0.8f); },
     "Please Enter Number between -3.40282e+38 and 3.40282e+38"},
    {"FloatBeyondSingleIsRefused", nullptr, nullptr,
     [](cfg::CDlg_PHYCfg_Novar& p) { p.UserTypes("packetGain", "3.5e38"); },
     [](sim::SimState& s) { EXPECT_FLOAT_EQ(FloatOf(s.tables.Get(14, 7)), 0.8f); },
     "Please Enter Number between -3.40282e+38 and 3.40282e+38"},
    {"FloatNearTheBottomIsTaken", nullptr, nullptr,
     [](cfg::CDlg_PHYCfg_Novar& p) { p.UserTypes("packetGain", "-3.4e38"); },
     [](sim::SimState& s) { EXPECT_FLOAT_EQ(FloatOf(s.tables.Get(14, 7)), -3.4e38f); }},
    {"IntegerEmptyIsRefused", nullptr, nullptr, [](cfg::CDlg_PHYCfg_Novar& p) { p.UserTypes("pilotSpacing", ""); },
     [](sim::SimState& s) { EXPECT_EQ(s.tables.Get(13, 31), 6u); }, "Please Enter Number between 0 and 4294967295"},
    {"IntegerTopIsTaken", nullptr, nullptr,
     [](cfg::CDlg_PHYCfg_Novar& p) { p.UserTypes("pilotSpacing", "4294967295"); },
     [](sim::SimState& s) { EXPECT_EQ(s.tables.Get(13, 31), 4294967295u); }},
};

class NovarPhyConversion : public ::testing::TestWithParam<ConversionCase> {};

// Runs a row in a fixed order: the modem's values go in before the page opens and reads them, then
// come check, user, Set, after and shown. A row starts from a successful read, so a failure
// further on belongs to the conversion.
TEST_P(NovarPhyConversion, ShowsAndWritesTheParameter) {
  const ConversionCase& c = GetParam();
  Opened o;
  ASSERT_TRUE(o.bench.Ok()) << o.bench.Error();
  if (c.before) o.bench.modem.WithState([&](sim::SimState& s) { c.before(s); });
  ASSERT_TRUE(o.Open());
  ASSERT_EQ(o.page->Text("status"), "Success");
  if (c.check) c.check(*o.page);
  if (c.user) c.user(*o.page);
  // Announced before the click, as the box opens during it.
  if (c.refused != nullptr) o.bench.ui.ExpectMessageBox({c.refused, ui::IDOK, "Error"});
  o.bench.ClearLog();
  ASSERT_TRUE(o.Click("set"));
  // The log was cleared before the click, so an empty one proves that Set was refused before it
  // even went offline.
  if (c.refused != nullptr) {
    EXPECT_TRUE(o.Requests().empty());
  }
  o.bench.modem.WithState([&](sim::SimState& s) { c.after(s); });
  if (c.shown) c.shown(*o.page);
}

INSTANTIATE_TEST_SUITE_P(Cases, NovarPhyConversion, ::testing::ValuesIn(kConversions),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(NovarPhyConversions, DegreesAndHeaderTransmitParameters) {
  EXPECT_EQ(cfg::ZcDelayDegrees(100, 1000), 36u);
  // 1 x 360 / 720 is exactly one half.
  EXPECT_EQ(cfg::ZcDelayDegrees(1, 720), 1u);      // 0.5 rounds up
  EXPECT_EQ(cfg::ZcDelayDegrees(2000000, 1000), 720000u);  // no 32-bit overflow
  EXPECT_EQ(cfg::ZcDelayDegrees(5, 0), std::nullopt);
  EXPECT_EQ(cfg::ZcDelayFromDegrees(36, 1000), 100u);
  // Repetition entries 1..512 and the codes they store.
  const uint32_t codes[] = {1, 2, 4, 8, 16, 17, 18, 19, 20, 21};
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(cfg::HeaderTxOf(codes[i]).repetition, i);
    EXPECT_EQ(cfg::HeaderTxValue(0, i, 0), codes[i]);
    // BPSK, modulation 1, adds 0x100 to the same code.
    EXPECT_EQ(cfg::HeaderTxValue(1, i, 0), codes[i] | 0x100);
  }
  // The last argument is the value as read, which is what comes back when the list has no
  // selection.
  EXPECT_EQ(cfg::HeaderTxValue(0, -1, 0x113), 0x113u);  // no entry: unchanged
  EXPECT_EQ(cfg::HeaderTxOf(0).modulation, 2);
}

// At user level 6 these fields are disabled, whereas at the default level 3 the conversion rows
// can type into noisePeriod. Set still sends every item, so a disabled field has to go back with
// the value it was read with.
TEST(NovarPhyPage, StructuralEditsAreExpertOnlyAndGoBackAsRead) {
  Opened o(6);
  ASSERT_TRUE(o.bench.Ok()) << o.bench.Error();
  ASSERT_TRUE(o.Open());
  for (const char* name : {"subCarriers", "firstSubCarrier", "preamblesShort", "preamblesLong", "gi",
                           "preambleWindow", "viterbi", "noisePeriod", "snrQam", "preambleGain"}) {
    EXPECT_FALSE(o.page->Ctl(name).Enabled()) << name;
  }
  EXPECT_TRUE(o.page->Ctl("pilotSpacing").Enabled());
  EXPECT_FALSE(o.page->UserTypes("subCarriers", "1"));
  ASSERT_TRUE(o.Click("set"));
  // The rejected "1" left no trace: item 2 still holds the loaded 36.
  EXPECT_EQ(o.Int(2), 36u);
}

TEST(NovarPhyPage, NewBandToneMapBecomesTheTransmitProfilesToneMask) {
  Opened o;
  ASSERT_TRUE(o.bench.Ok()) << o.bench.Error();
  HTx tx(o.bench.hcmd.get(), nullptr, &o.bench.generation);
  // Must be in the context before Open, because the page is built from it.
  o.context.tx = &tx;
  ASSERT_TRUE(o.Open());
  TxSettings profile;
  tx.GetProfile(profile);
  // A mask unlike any tone map used here, so that an unwanted overwrite by the first Set would
  // show.
  profile.SetToneMask(0x12345678);
  tx.SetProfile(profile);
  ASSERT_TRUE(o.Click("set"));  // unchanged map: the profile stays
  tx.GetProfile(profile);
  EXPECT_EQ(profile.toneMask(), 0x12345678u);
  o.page->UserTypes("toneMap", "0ff0");
  ASSERT_TRUE(o.Click("set"));
  tx.GetProfile(profile);
  // The hexadecimal text "0ff0" becomes the mask once the send has succeeded.
  EXPECT_EQ(profile.toneMask(), 0x0FF0u);
  // A failed go-online keeps the profile as it was.
  o.bench.modem.WithState([](sim::SimState& s) { s.goOnlineStatus = 0; });
  o.page->UserTypes("toneMap", "00ff");
  ASSERT_TRUE(o.Click("set"));
  EXPECT_EQ(o.page->Text("status"), "Failure");
  tx.GetProfile(profile);
  EXPECT_EQ(profile.toneMask(), 0x0FF0u);
  // tx is declared after o and so is destroyed first. Releasing the page here keeps it from
  // outliving the HTx that its context points to.
  o.page.reset();
}

}  // namespace
