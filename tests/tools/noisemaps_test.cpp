// The noise pattern's numbers: map geometry, colour scale, levels, dB, SNR,
// RMS voltage, PHY rates, folder names and the exact bytes of a bitmap.
#include <gtest/gtest.h>

#include <cmath>

#include "tools/noisemaps.h"

namespace {

using noise::Params;

// One map request and the geometry it must give. A refused request has zero slots and sizes, and
// its error text is compared in full, so the wording and the limits in it are fixed here too.
struct GeometryCase {
  const char* name;
  uint32_t samples, carriers, subBands;
  int slots, cellWidth, cellHeight, width, height;  // slots 0: refused
  const char* error;
};
// GoogleTest finds this by argument lookup and prints the case name in place of the struct's raw
// bytes.
void PrintTo(const GeometryCase& c, std::ostream* os) { *os << c.name; }

class MapGeometry : public testing::TestWithParam<GeometryCase> {};

TEST_P(MapGeometry, SlotsCellsAndImageSize) {
  const auto& c = GetParam();
  Params p;
  p.samplesPerPeriod = c.samples;
  p.carriers = c.carriers;
  p.subBands = c.subBands;
  std::string error;
  const auto g = noise::GeometryOf(p, &error);
  // A refusal must give an empty result as well as its reason, and the size checks below would
  // have nothing to read.
  if (c.slots == 0) {
    EXPECT_FALSE(g);
    EXPECT_EQ(error, c.error);
    return;
  }
  // ASSERT ends the test here on an empty result, before the lines below dereference it.
  ASSERT_TRUE(g) << error;
  EXPECT_EQ(g->timeSlots, c.slots);
  EXPECT_EQ(g->cellWidth, c.cellWidth);
  EXPECT_EQ(g->cellHeight, c.cellHeight);
  EXPECT_EQ(g->Width(), c.width);
  EXPECT_EQ(g->Height(), c.height);
}

// Slots are the samples divided by 512 and rounded up: 10000 / 512 = 19.5 gives 20, and one sample
// past 64 * 512 gives 65, which is refused. Cells are whole pixels, so the image can be smaller
// than the 310 by 260 area: 310 / 20 = 15 makes it 300 wide, and 260 / 72 = 3 makes it 216 high.
INSTANTIATE_TEST_SUITE_P(
    Params, MapGeometry,
    testing::Values(GeometryCase{"TenThousandSamples72Carriers", 10000, 72, 16, 20, 15, 3, 300, 216, ""},
                    GeometryCase{"OneWholeSlot", 512, 130, 1, 1, 310, 2, 310, 260, ""},
                    GeometryCase{"SixtyFourSlots", 64 * 512, 1, 16, 64, 4, 260, 256, 260, ""},
                    GeometryCase{"NoSamples", 0, 72, 16, 0, 0, 0, 0, 0, "time slots 0 outside 1 to 64"},
                    GeometryCase{"SixtyFiveSlots", 64 * 512 + 1, 72, 16, 0, 0, 0, 0, 0, "time slots 65 outside 1 to 64"},
                    GeometryCase{"NoCarrier", 10000, 0, 16, 0, 0, 0, 0, 0, "carriers 0 outside 1 to 130"},
                    GeometryCase{"TooManyCarriers", 10000, 131, 16, 0, 0, 0, 0, 0, "carriers 131 outside 1 to 130"},
                    GeometryCase{"NoSubBand", 10000, 72, 0, 0, 0, 0, 0, 0, "sub bands 0 outside 1 to 16"},
                    GeometryCase{"SeventeenSubBands", 10000, 72, 17, 0, 0, 0, 0, 0, "sub bands 17 outside 1 to 16"}),
    [](const auto& tested) { return std::string(tested.param.name); });

// The cases are the points where a colour channel reaches an end of its range or the scale stops.
// Blue climbs from 143 to 255 over the first 7 levels, 16 a level; red falls from 255 to 128 over
// the last 8.
TEST(ColourScale, EndsAndCornersOfTheScale) {
  struct {
    int level;
    uint8_t r, g, b;
  } cases[] = {{0, 0, 0, 143}, {7, 0, 0, 255}, {23, 0, 255, 255}, {39, 255, 255, 0}, {55, 255, 0, 0}, {63, 128, 0, 0}};
  for (const auto& c : cases) EXPECT_EQ(noise::LevelColour(c.level), ui::Rgb(c.r, c.g, c.b)) << "level " << c.level;
  // Pixel 315 of the legend must show level 63, which fits a top row that gives each level five
  // pixels.
  EXPECT_EQ(noise::DrawLegend()[5 * 63], noise::LevelColour(63));
}

TEST(ColourScale, LevelIsTruncatedAndClamped) {
  EXPECT_EQ(noise::LevelOf(5.0, 0.0, 10.0), 31);  // 31.5 truncated
  EXPECT_EQ(noise::LevelOf(10.0, 0.0, 10.0), 63);
  EXPECT_EQ(noise::LevelOf(-1.0, 0.0, 10.0), 0);
  EXPECT_EQ(noise::LevelOf(99.0, 0.0, 10.0), 63);
  EXPECT_EQ(noise::LevelOf(3.0, 3.0, 3.0), 0);  // an empty range divides nothing
  // NaN fails every ordered comparison, so a plain clamp may let it through, and converting it to
  // an integer is undefined. It must come out as level 0.
  EXPECT_EQ(noise::LevelOf(std::nan(""), 0.0, 10.0), 0);
  EXPECT_EQ(noise::LevelOf(-INFINITY, 0.0, 10.0), 0);  // log of a zero noise value
}

// Builds a pattern with the same noise in every cell and the same channel value on every carrier,
// so a test can work out results by hand and then change single cells. Cell sizes use integer
// division, and neither count may be zero.
noise::Pattern Flat(int slots, int carriers, float noiseValue, float channel) {
  noise::Pattern p;
  p.geometry = {slots, carriers, noise::kMapWidth / slots, noise::kMapHeight / carriers};
  p.noise.assign(static_cast<std::size_t>(slots) * carriers, noiseValue);
  p.channel.assign(carriers, channel);
  return p;
}

// 1000 gives 30 dB, so noise values are powers: 10 * log10(1000). Each of the 4 carriers holds
// 65536, and a slot's sum of 262144 must read 11950.
TEST(NoiseValues, DbVrmsAndRangeSkipZeroes) {
  EXPECT_DOUBLE_EQ(noise::NoiseDb(1000.0f), 30.0);
  auto p = Flat(2, 4, 512.0f * 512.0f / 4, 1.0f);  // a slot's values sum to 512 x 512
  EXPECT_NEAR(noise::SlotVrms(p, 0), 11950.0, 1e-6);
  char text[32];
  std::snprintf(text, sizeof text, "%1.3f", noise::SlotVrms(p, 1));
  EXPECT_STREQ(text, "11950.000");
  p.noise[0] = 0.0f;  // minus infinity dB: kept out of the extremes
  p.noise[1] = 10.0f;
  // The zero in cell 0 would drag the minimum to minus infinity and ruin the scale. The 10.0 in
  // cell 1 therefore sets the minimum, 10 dB, and the untouched cells set the maximum, about 48.16
  // dB.
  const auto range = noise::NoiseRange(p);
  EXPECT_DOUBLE_EQ(range.min, 10.0);
  EXPECT_NEAR(range.max, noise::NoiseDb(512.0f * 512.0f / 4), 1e-9);
  // The zero cell is left out of the range but still drawn, at the bottom of the scale.
  EXPECT_EQ(noise::DrawNoiseMap(p, range)[0], noise::LevelColour(0));
}

TEST(SnrSimulation, FactorAddsItsDecibelsAndAnEmptyToneMapIsRefused) {
  const auto p = Flat(2, 16, 100.0f, 2000.0f);
  // Four of the sixteen groups are on in 0xF000, and the expected factor is 2.
  const auto factor = noise::SimulationFactor(true, 0xF000, 16);
  ASSERT_TRUE(factor);
  EXPECT_DOUBLE_EQ(*factor, 2.0);
  const auto plain = noise::ComputeSnr(p, 16, 0xFFFF, false, 1.0);
  const auto sim = noise::ComputeSnr(p, 16, 0xF000, true, *factor);
  // Doubling adds 20 * log10(2), not 10 * log10(2), so the factor acts on amplitude and not on
  // power.
  EXPECT_NEAR(sim.snr[0] - plain.snr[0], 20 * std::log10(2.0), 1e-4);  // 6.02 dB
  // With no group on there is nothing to carry the signal, so the result is empty. Callers must
  // test it before dereferencing.
  EXPECT_FALSE(noise::SimulationFactor(true, 0x0000, 16));
  // With the simulation off the tone map is ignored, so even an empty one gives the neutral factor
  // 1.
  EXPECT_EQ(noise::SimulationFactor(false, 0x0000, 16), 1.0);
}

TEST(SnrSimulation, GroupsOutsideTheToneMapAreGreyAndNotApplicable) {
  // Header tone map 0xFF00 on band 0: groups 8 to 15 are out.
  auto p = Flat(20, 72, 100.0f, 2000.0f);
  // The cell sizes are set outright because the pixel offsets below are written for an image of 20
  // * 15 = 300 pixels a row, with 3 rows to a carrier.
  p.geometry.cellWidth = 15;
  p.geometry.cellHeight = 3;
  Params params;
  params.carriers = 72;
  params.subBands = 16;
  params.firstCarrier = 23;
  const auto snr = noise::ComputeSnr(p, 16, 0xFF00, true, *noise::SimulationFactor(true, 0xFF00, 16));
  const auto pixels = noise::DrawSnrMap(p, snr);
  // A group spans 72 / 16 = 4.5 carriers, so groups alternate between 5 and 4 carriers. Carrier 35
  // gives 35 * 16 / 72 = 7.8, group 7; carrier 36 gives exactly 8. Group 0 is the top bit of the
  // tone map, which is why 0xFF00 keeps groups 0 to 7.
  const int lastIn = 72 * 8 / 16 - 1;  // carrier 35: group 7
  EXPECT_EQ(noise::GroupOf(lastIn, 72, 16), 7);
  EXPECT_EQ(noise::GroupOf(lastIn + 1, 72, 16), 8);
  // Each index is the first pixel of a carrier's cell: row 105 for carrier 35, row 108 for carrier
  // 36.
  EXPECT_NE(pixels[(lastIn * 3) * 300], noise::kGrey);
  EXPECT_EQ(pixels[((lastIn + 1) * 3) * 300], noise::kGrey);
  // The frequency counts from the first carrier: (23 + 36) * 3.125 = 184.375. Slot 5 of 20 lies at
  // 5 * 360 / 20 = 90 degrees. The noise is still shown for a group that is out; only the SNR is
  // not applicable.
  const std::string tip = noise::CellTip(p, params, snr, 5, lastIn + 1);
  EXPECT_EQ(tip,
            "Frequency: 184.375 KHz (36)\nTone Map Group: 8\nTime Position: 90 Degrees (5)\nSNR: N/A\nNoise: 20.000 dB");
  // Band 1 halves the carrier step, so carrier 0 sits at 23 * 1.5625 = 35.9375, shown as 35.938.
  // The SNR was computed before the switch and stays as it was.
  params.band = 1;
  EXPECT_EQ(noise::CellTip(p, params, snr, 0, 0).substr(0, 30), "Frequency: 35.938 KHz (0)\nTone");
  EXPECT_NE(noise::CellTip(p, params, snr, 0, 0).find("\nSNR: 46.021 dB\n"), std::string::npos);
}

TEST(BandValues, ToneMapScaleAndCarrierStep) {
  // Band 1 has ten groups, held in the top ten bits; the low six stay clear.
  EXPECT_EQ(noise::FullToneMap(1), 0xFFC0);
  EXPECT_EQ(noise::FullToneMap(0), 0xFFFF);
  EXPECT_FLOAT_EQ(noise::NoiseScale(1), 2.22f);
  EXPECT_FLOAT_EQ(noise::NoiseScale(0), 1.0f);
  EXPECT_DOUBLE_EQ(noise::CarrierKhz(1), 1.5625);
  EXPECT_DOUBLE_EQ(noise::CarrierKhz(0), 3.125);
}

// Inputs of one rate and its exact text. The modulation is an index, the same one that
// ModulationOf takes.
struct RateCase {
  const char* name;
  uint8_t band, region, modulation;
  uint32_t toneMap;
  const char* text;
};
void PrintTo(const RateCase& c, std::ostream* os) { *os << c.name; }
class PhyRate : public testing::TestWithParam<RateCase> {};

TEST_P(PhyRate, ShownAsThePacketSummaryWritesIt) {
  const auto& c = GetParam();
  EXPECT_EQ(noise::PhyRateText(c.band, c.region, c.modulation, c.toneMap), c.text);
}

// A rate is the base rate divided for the modulation, times the share of groups that are on. Large
// rates are cut to whole thousands, not rounded: 1388307 / 16 = 86769 shows as 86. Small ones keep
// two decimals, as in 1.58.
INSTANTIATE_TEST_SUITE_P(
    Rates, PhyRate,
    testing::Values(RateCase{"Band0Qam16AllGroups", 0, 0, 0, 0xFFFF, "694"},
                    RateCase{"Band1Bpsk16TenGroups", 1, 0, 17, 0x03FF, "1.58"},
                    RateCase{"Band0Region1ReedSolomon", 0, 1, 1, 0xFFFF, "569"},  // 1214768/2*239/255
                    RateCase{"Band0Region2Qpsk", 0, 2, 4, 0x00FF, "65"},                  // 520615/4*8/16
                    RateCase{"Band1Region1", 1, 1, 0, 0xFFC0, "81"},                       // 162750/2*10/10
                    RateCase{"UnknownModulationUndivided", 0, 0, 18, 0x0001, "86"}),      // 1388307/16
    [](const auto& tested) { return std::string(tested.param.name); });

TEST(PhyRate, ModulationNames) {
  EXPECT_STREQ(noise::ModulationOf(3)->name, "16QAM x2");
  EXPECT_STREQ(noise::ModulationOf(10)->name, "QPSK x16");
  EXPECT_STREQ(noise::ModulationOf(11)->rs, " 0 ");
  // Index 18 lies past the table and gives a null or empty result, so callers must check before
  // reading a name. PhyRateText accepts the same index and leaves the rate undivided.
  EXPECT_FALSE(noise::ModulationOf(18));
}

// std::tm counts months from 0 and years from 1900, so 11 and 126 mean December 2026. The clock
// parts are padded to two digits.
TEST(SavedFiles, FolderNameInTheCLocale) {
  std::tm t{};
  t.tm_wday = 0;
  t.tm_mon = 11;
  t.tm_mday = 13;
  t.tm_year = 126;
  t.tm_hour = 10;
  t.tm_min = 51;
  t.tm_sec = 7;
  EXPECT_EQ(noise::FolderName(t), "Sunday__December_13__2026_10_51_07");
}

TEST(SavedFiles, BitmapBytesOfATwoByTwoMap) {
  const std::vector<ui::COLORREF> pixels = {ui::Rgb(255, 0, 0), ui::Rgb(0, 255, 0),  // top row
                                            ui::Rgb(0, 0, 255), noise::kGrey};       // bottom row
  // The file is 54 bytes of headers plus 2 * 2 pixels of 4 bytes, 70 in all. Pixels are stored as
  // blue, green, red and a zero byte, so red becomes 0, 0, 0xFF, 0. A positive height means the
  // rows run from the bottom up.
  const std::vector<uint8_t> expected = {
      'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,                 // file header
      40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 32, 0, 0, 0, 0, 0,  // size, width, height, planes, bits, compression
      16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   // image size, resolutions, colours
      0xFF, 0, 0, 0, 0x7F, 0x7F, 0x7F, 0,                             // bottom row first: blue, grey
      0, 0, 0xFF, 0, 0, 0xFF, 0, 0};                                  // then red, green
  EXPECT_EQ(noise::EncodeBmp(2, 2, pixels), expected);
  // Rows of 4-byte pixels are already aligned to 4 bytes, so no padding enters the size.
  EXPECT_EQ(noise::EncodeBmp(300, 216, std::vector<ui::COLORREF>(300 * 216)).size(), 54u + 300 * 4 * 216);
}

TEST(SavedFiles, ValueListsAndExtremes) {
  EXPECT_EQ(noise::ValuesText({1234.5f, 0.0f}), "1.234e+03\n0.000e+00\n");  // 1234.5 rounds to even
  EXPECT_EQ(noise::ExtremesText({-1.5, 2.25}, {3, 4}),
            "Noise max: 2.250 dB\nNoise min: -1.500 dB\nSNR max: 4.000 dB\nSNR min: 3.000 dB\n");
  // The flag picks the float names over the DWORD names, and the two are numbered separately. An
  // index without a name falls back to its number.
  EXPECT_EQ(noise::ParamName(false, 29), "eCONFIG_PARAMS_DWORD_DEF_HEADER_PREAMBLE_TONE_MAP");
  EXPECT_EQ(noise::ParamName(false, 40), "eCONFIG_PARAMS_DWORD_40");
  EXPECT_EQ(noise::ParamName(true, 7), "eCONFIG_PARAMS_FLOAT_DEF_SCALING_FACTOR");
  EXPECT_EQ(noise::ParamName(true, 9), "eCONFIG_PARAMS_FLOAT_9");
}

}  // namespace
