/*
 * Turns a noise measurement into coloured maps, tooltips, texts and bitmap bytes, keeping no state
 * between calls. GeometryOf has to accept the parameters first, since its limits keep the cell
 * sizes above zero and the divisors non-zero. NoiseRange and ComputeSnr find the extremes, LevelOf
 * places a value between them on the 64-level scale, and LevelColour makes that level a pixel.
 * Noise and SNR values are stored slot by slot, but pixels row by row with carriers going down, so
 * the drawing functions go through FillCell to convert.
 */
#include "tools/noisemaps.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

namespace noise {

namespace {

// 255 x num / 16, halves going up.
uint8_t Ramp(int num) { return static_cast<uint8_t>((255 * num + 8) / 16); }

// The position is the parameter's index, so the order must stay: entry 23, for instance, is the
// sub band count that Params calls item 23. ParamName makes a numbered name for indexes past the
// end.
constexpr const char* kDwordNames[] = {
    "eCONFIG_PARAMS_DWORD_DEF_VERSION", "eCONFIG_PARAMS_DWORD_DEF_MAGIC_NUMBER",
    "eCONFIG_PARAMS_DWORD_DEF_NUM_OF_SUB_CARRIERS", "eCONFIG_PARAMS_DWORD_DEF_FIRST_SUB_CARRIER_TO_USE",
    "eCONFIG_PARAMS_DWORD_DEF_PLL1_2_DIVIDER", "eCONFIG_PARAMS_DWORD_DEF_UPP_DIVIDER",
    "eCONFIG_PARAMS_DWORD_DEF_PREAMBLE_SYMBOL_LENGTH_IN_BITS", "eCONFIG_PARAMS_DWORD_DEF_PREAMBLES_COUNT",
    "eCONFIG_PARAMS_DWORD_DEF_GUARD_INTERVAL_SAMPLES", "eCONFIG_PARAMS_DWORD_DEF_PREAMBLE_WINDOW_LENGTH",
    "eCONFIG_PARAMS_DWORD_DEF_CRC16_POLY", "eCONFIG_PARAMS_DWORD_DEF_CRC16_INIT_VAL",
    "eCONFIG_PARAMS_DWORD_DEF_CRC32_POLY", "eCONFIG_PARAMS_DWORD_DEF_CRC32_INIT_VAL",
    "eCONFIG_PARAMS_DWORD_DEF_ENCODER_R5_POLY0", "eCONFIG_PARAMS_DWORD_DEF_ENCODER_R5_POLY1",
    "eCONFIG_PARAMS_DWORD_DEF_ENCODER_R7_POLY0", "eCONFIG_PARAMS_DWORD_DEF_ENCODER_R7_POLY1",
    "eCONFIG_PARAMS_DWORD_DEF_VITERBI_CONVERGENCE_LENGTH", "eCONFIG_PARAMS_DWORD_DEF_NOISE_EST_SMPLS_PER_NOISE_PER",
    "eCONFIG_PARAMS_DWORD_DEF_BAND", "eCONFIG_PARAMS_DWORD_DEF_SCRAMBLER_TABLE_LENGTH",
    "eCONFIG_PARAMS_DWORD_DEF_PREAMBLES_COUNT_LONG_INTERLEAVER", "eCONFIG_PARAMS_DWORD_DEF_NUM_OF_SUB_BANDS",
    "eCONFIG_PARAMS_DWORD_DEF_LONG_INTERLEAVER_LENGTH", "eCONFIG_PARAMS_DWORD_DEF_REGION",
    "eCONFIG_PARAMS_DWORD_DEF_ZERO_CROSS_ENABLE", "eCONFIG_PARAMS_DWORD_DEF_ZC_DELAY",
    "eCONFIG_PARAMS_DWORD_DEF_MAINS_FREQUENCY_TYPE", "eCONFIG_PARAMS_DWORD_DEF_HEADER_PREAMBLE_TONE_MAP",
    "eCONFIG_PARAMS_DWORD_DEF_USE_TONE_MAP_IN_PREAMBLE", "eCONFIG_PARAMS_DWORD_DEF_PILOT_SPACING",
    "eCONFIG_PARAMS_DWORD_DEF_PILOT_BETWEEN_SYMBOLS_SPACING"};
constexpr const char* kFloatNames[] = {
    "eCONFIG_PARAMS_FLOAT_DEF_PEAK_DETECT_THRESHOLD", "eCONFIG_PARAMS_FLOAT_DEF_NOISE_EST_LEAKY_FACTOR",
    "eCONFIG_PARAMS_FLOAT_DEF_NEGATIVE_PR_THRESHOLD", "eCONFIG_PARAMS_FLOAT_DEF_SNR_THRES_FOR_RX_QPSK",
    "eCONFIG_PARAMS_FLOAT_DEF_SNR_THRES_FOR_RX_QAM", "eCONFIG_PARAMS_FLOAT_DEF_CLOCK_DRIFT_PPM",
    "eCONFIG_PARAMS_FLOAT_DEF_PREAMBLE_SCALING_FACTOR", "eCONFIG_PARAMS_FLOAT_DEF_SCALING_FACTOR"};

// Indexed by the packet's modulation number. The divisor is 2, 4 or 8 for 16QAM, QPSK or BPSK,
// times the repetition: QPSK x4 has 4 x 4 = 16. PhyRateText compares the last text exactly, blanks
// included.
constexpr Modulation kModulations[] = {
    {"16QAM x1", 2, " 0 "}, {"16QAM x1", 2, " 8 "}, {"16QAM x1", 2, " 8 "}, {"16QAM x2", 4, " 8 "},
    {"QPSK  x1", 4, " 0 "}, {"QPSK  x1", 4, " 8 "}, {"QPSK  x1", 4, " 8 "}, {"QPSK  x2", 8, " 8 "},
    {"QPSK  x4", 16, " 8 "}, {"QPSK  x8", 32, " 8 "}, {"QPSK x16", 64, " 8 "}, {"BPSK  x1", 8, " 0 "},
    {"BPSK  x1", 8, " 8 "}, {"BPSK  x1", 8, " 8 "}, {"BPSK  x2", 16, " 8 "}, {"BPSK  x4", 32, " 8 "},
    {"BPSK  x8", 64, " 8 "}, {"BPSK x16", 128, " 8 "}};

// Fills cell (slot, carrier) of a map with `colour`.
void FillCell(std::vector<ui::COLORREF>& pixels, const Geometry& g, int slot, int carrier,
              ui::COLORREF colour) {
  // The row length is the drawn width, which can be less than kMapWidth because cells are whole
  // pixels.
  const int width = g.Width();
  for (int y = carrier * g.cellHeight; y < (carrier + 1) * g.cellHeight; ++y) {
    for (int x = slot * g.cellWidth; x < (slot + 1) * g.cellWidth; ++x) pixels[y * width + x] = colour;
  }
}

}  // namespace

std::optional<Geometry> GeometryOf(const Params& p, std::string* error) {
  auto fail = [error](const std::string& text) -> std::optional<Geometry> {
    if (error != nullptr) *error = text;
    return std::nullopt;
  };
  // Rounds up without adding to the 32-bit count, which could wrap: 5120 samples make 10 slots,
  // 5121 make 11.
  const uint64_t slots = p.samplesPerPeriod / kSamplesPerSlot + (p.samplesPerPeriod % kSamplesPerSlot ? 1 : 0);
  if (p.carriers == 0 || p.carriers > kMaxCarriers) {
    return fail("carriers " + std::to_string(p.carriers) + " outside 1 to 130");
  }
  if (slots == 0 || slots > kMaxSlots) return fail("time slots " + std::to_string(slots) + " outside 1 to 64");
  if (p.subBands == 0 || p.subBands > kMaxSubBands) {
    return fail("sub bands " + std::to_string(p.subBands) + " outside 1 to 16");
  }
  Geometry g;
  g.timeSlots = static_cast<int>(slots);
  g.carriers = static_cast<int>(p.carriers);
  // The divisions cut off: 64 slots get 4 pixels each, a map 256 wide. At the upper limits a cell
  // is still 4 x 2 pixels, never empty.
  g.cellWidth = kMapWidth / g.timeSlots;
  g.cellHeight = kMapHeight / g.carriers;
  return g;
}

uint16_t FullToneMap(uint8_t band) { return band == 1 ? kFullToneMapBand1 : kFullToneMap; }
float NoiseScale(uint8_t band) { return band == 1 ? kNoiseScaleBand1 : 1.0f; }
double CarrierKhz(uint8_t band) { return 15625.0 / (band == 0 ? 5000 : 10000); }
// Multiplying first keeps the fraction: with 72 carriers and 16 sub bands, carrier 4 gives 64 / 72
// = 0 and carrier 5 gives 80 / 72 = 1. `carriers` must not be 0.
int GroupOf(int carrier, int carriers, int subBands) { return subBands * carrier / carriers; }
// Group 0 is the top bit, so 0xFFC0 holds groups 0 to 9. The range test comes first to keep the
// shift count valid.
bool InToneMap(int group, uint16_t toneMap) { return group >= 0 && group <= 15 && ((toneMap >> (15 - group)) & 1); }
int SetBits(uint32_t value) { return std::popcount(value); }

// Each channel climbs or falls in sixteenths, and where one reaches 255 the next starts to climb.
// Level 0 is blue Ramp(9) = 143, level 7 full blue, level 23 blue and green both full, level 39
// green and red both full, and level 63 red Ramp(8) = 128. k must be within 0 to 63, as Ramp does
// not clamp.
ui::COLORREF LevelColour(int k) {
  uint8_t blue = 0, green = 0, red = 0;
  if (k <= 7) blue = Ramp(k + 9);
  else if (k <= 23) blue = 255;
  else if (k <= 39) blue = Ramp(39 - k);
  if (k >= 8 && k <= 23) green = Ramp(k - 7);
  else if (k >= 24 && k <= 39) green = 255;
  else if (k >= 40 && k <= 55) green = Ramp(55 - k);
  if (k >= 24 && k <= 39) red = Ramp(k - 23);
  else if (k >= 40 && k <= 55) red = 255;
  else if (k >= 56) red = Ramp(71 - k);
  return ui::Rgb(red, green, blue);
}

int LevelOf(double v, double min, double max) {
  // Written as a negation so that a bound that is not a number also ends here.
  if (!(max > min) || std::isnan(v)) return 0;
  if (v <= min) return 0;
  if (v >= max) return kLevels - 1;
  // With a range of 0 to 10, the value 5 gives 31.5, cut to level 31.
  const double level = (v - min) / (max - min) * (kLevels - 1);
  return std::clamp(static_cast<int>(level), 0, kLevels - 1);
}

double NoiseDb(float value) { return 10.0 * std::log10(static_cast<double>(value)); }

Range NoiseRange(const Pattern& p) {
  Range r;
  bool any = false;
  for (float v : p.noise) {
    const double db = NoiseDb(v);
    // Zero noise gives minus infinity and an unread cell not a number; either would spoil the
    // range for the whole map.
    if (!std::isfinite(db)) continue;
    // The first finite value must replace both zeros, or an all-negative set of dB values would
    // keep a maximum of 0.
    if (!any || db < r.min) r.min = db;
    if (!any || db > r.max) r.max = db;
    any = true;
  }
  return r;
}

std::optional<double> SimulationFactor(bool simulate, uint16_t toneMap, int subBands) {
  if (!simulate) return 1.0;
  const int bits = SetBits(toneMap);
  // An empty tone map would divide by zero below. Four groups of 16 give 1 / sqrt(0.25) = 2, about
  // 6 dB more signal.
  if (bits == 0 || subBands <= 0) return std::nullopt;
  return 1.0 / std::sqrt(static_cast<double>(bits) / subBands);
}

SnrMap ComputeSnr(const Pattern& p, int subBands, uint16_t toneMap, bool simulate, double factor) {
  const Geometry& g = p.geometry;
  SnrMap m;
  m.snr.assign(p.noise.size(), 0.0f);
  m.valid.assign(p.noise.size(), 0);
  bool any = false;
  for (int s = 0; s < g.timeSlots; ++s) {
    for (int j = 0; j < g.carriers; ++j) {
      const std::size_t at = static_cast<std::size_t>(s) * g.carriers + j;
      // The channel value is an amplitude, made RMS by the root of 2, while noise is a power and
      // so needs its root below. An RMS signal of 1 over noise 0.01 is 1 / 0.1, or 20 dB.
      const double signal = p.channel[j] * factor / std::sqrt(2.0);
      const float snr = static_cast<float>(20.0 * std::log10(signal / std::sqrt(static_cast<double>(p.noise[at]))));
      m.snr[at] = snr;
      const bool valid = !simulate || InToneMap(GroupOf(j, g.carriers, subBands), toneMap);
      m.valid[at] = valid ? 1 : 0;
      // Cells outside the tone map keep their SNR but stay out of the range, so the colours spread
      // over the counted groups alone.
      if (!valid || !std::isfinite(snr)) continue;
      if (!any || snr < m.range.min) m.range.min = snr;
      if (!any || snr > m.range.max) m.range.max = snr;
      any = true;
    }
  }
  return m;
}

std::vector<ui::COLORREF> DrawNoiseMap(const Pattern& p, Range range) {
  const Geometry& g = p.geometry;
  std::vector<ui::COLORREF> pixels(static_cast<std::size_t>(g.Width()) * g.Height());
  for (int s = 0; s < g.timeSlots; ++s) {
    for (int j = 0; j < g.carriers; ++j) {
      const float value = p.At(s, j);  // not a number: not read
      // The test must come before LevelOf, which would make an unread cell level 0 and draw it as
      // the lowest noise.
      FillCell(pixels, g, s, j,
               std::isnan(value) ? kGrey : LevelColour(LevelOf(NoiseDb(value), range.min, range.max)));
    }
  }
  return pixels;
}

std::vector<ui::COLORREF> DrawSnrMap(const Pattern& p, const SnrMap& snr) {
  const Geometry& g = p.geometry;
  std::vector<ui::COLORREF> pixels(static_cast<std::size_t>(g.Width()) * g.Height());
  for (int s = 0; s < g.timeSlots; ++s) {
    for (int j = 0; j < g.carriers; ++j) {
      const std::size_t at = static_cast<std::size_t>(s) * g.carriers + j;
      FillCell(pixels, g, s, j,
               snr.valid[at] ? LevelColour(LevelOf(snr.snr[at], snr.range.min, snr.range.max)) : kGrey);
    }
  }
  return pixels;
}

std::vector<ui::COLORREF> DrawLegend() {
  std::vector<ui::COLORREF> pixels(kLegendWidth * kLegendHeight);
  for (int y = 0; y < kLegendHeight; ++y) {
    // 320 pixels at 5 per level end exactly at level 63; a change to kLegendWidth or kLevels has
    // to keep that match.
    for (int x = 0; x < kLegendWidth; ++x) pixels[y * kLegendWidth + x] = LevelColour(x / 5);
  }
  return pixels;
}

double SlotVrms(const Pattern& p, int slot) {
  double sum = 0;
  for (int j = 0; j < p.geometry.carriers; ++j) sum += p.At(slot, j);
  // Dividing the power twice by 512 divides the voltage once by 512, and 1000 turns volts into
  // millivolts. One unread cell makes the whole result not a number.
  return std::sqrt(sum / kSamplesPerSlot / kSamplesPerSlot) * 11.95 * 1000;
}

std::string CellTip(const Pattern& p, const Params& params, const SnrMap& snr, int slot, int carrier) {
  const Geometry& g = p.geometry;
  const std::size_t at = static_cast<std::size_t>(slot) * g.carriers + carrier;
  char snrText[48];
  // The size test lets an SnrMap not yet computed show N/A. The noise lookup has no such test, so
  // slot and carrier must lie inside the geometry.
  if (at < snr.valid.size() && snr.valid[at]) {
    std::snprintf(snrText, sizeof snrText, "SNR: %1.3f dB", snr.snr[at]);
  } else {
    std::snprintf(snrText, sizeof snrText, "SNR: N/A");
  }
  char noiseText[48];
  if (std::isnan(p.At(slot, carrier))) {
    std::snprintf(noiseText, sizeof noiseText, "Noise: N/A");  // the slot was not read
  } else {
    std::snprintf(noiseText, sizeof noiseText, "Noise: %1.3f dB", NoiseDb(p.At(slot, carrier)));
  }
  char text[256];
  // The frequency uses the absolute carrier number: row 4 with firstCarrier 6 on band 0 is 10 x
  // 3.125 = 31.250 KHz. Slot 5 of 20 is at 90 degrees.
  std::snprintf(text, sizeof text,
                "Frequency: %1.3f KHz (%d)\nTone Map Group: %d\nTime Position: %1.0f Degrees (%d)\n%s\n%s",
                (carrier + params.firstCarrier) * 15625.0 / (params.band != 0 ? 10 : 5) / 1000, carrier,
                GroupOf(carrier, g.carriers, static_cast<int>(params.subBands)),
                static_cast<double>(slot) / g.timeSlots * 360, slot, snrText, noiseText);
  return text;
}

std::vector<uint8_t> EncodeBmp(int width, int height, const std::vector<ui::COLORREF>& pixels) {
  // Rows are rounded up to 4 bytes as the format asks; at 32 bits a pixel that adds nothing, so
  // the pixel loop writes no padding.
  const uint32_t imageSize = ((32u * width + 31) & ~31u) / 8 * height;
  std::vector<uint8_t> out;
  out.reserve(54 + imageSize);
  // Writes the low byte first, whatever the machine's own byte order.
  auto u16 = [&out](uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto u32 = [&u16](uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  out.push_back('B');
  out.push_back('M');
  u32(54 + imageSize);
  u16(0);
  u16(0);
  u32(54);
  // The 14-byte file header ends here and the 40-byte info header begins, together the 54 given as
  // the pixel offset.
  u32(40);
  u32(static_cast<uint32_t>(width));
  u32(static_cast<uint32_t>(height));
  u16(1);
  u16(32);
  u32(0);  // no compression
  u32(imageSize);
  u32(0);
  u32(0);
  u32(0);
  u32(0);
  // The positive height in the header means the bottom row is stored first.
  for (int y = height - 1; y >= 0; --y) {
    for (int x = 0; x < width; ++x) {
      const ui::COLORREF c = pixels[static_cast<std::size_t>(y) * width + x];
      out.push_back(static_cast<uint8_t>(c >> 16));  // blue
      out.push_back(static_cast<uint8_t>(c >> 8));   // green
      out.push_back(static_cast<uint8_t>(c));        // red
      out.push_back(0);
    }
  }
  return out;
}

std::string FolderName(const std::tm& t) {
  static constexpr const char* kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  static constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                            "July",    "August",   "September", "October", "November", "December"};
  char text[96];
  // The double remainder keeps even a negative field inside the table: weekday -1 becomes 6,
  // Saturday.
  std::snprintf(text, sizeof text, "%s__%s_%d__%d_%02d_%02d_%02d", kDays[((t.tm_wday % 7) + 7) % 7],
                kMonths[((t.tm_mon % 12) + 12) % 12], t.tm_mday, t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

std::string ValuesText(const std::vector<float>& values) {
  std::string out;
  char line[32];
  for (float v : values) {
    std::snprintf(line, sizeof line, "%1.3e\n", static_cast<double>(v));
    out += line;
  }
  return out;
}

std::string ExtremesText(Range noise, Range snr) {
  char text[256];
  std::snprintf(text, sizeof text, "Noise max: %1.3f dB\nNoise min: %1.3f dB\nSNR max: %1.3f dB\nSNR min: %1.3f dB\n",
                noise.max, noise.min, snr.max, snr.min);
  return text;
}

std::string ParamName(bool floats, uint16_t index) {
  if (floats) {
    if (index < std::size(kFloatNames)) return kFloatNames[index];
    return "eCONFIG_PARAMS_FLOAT_" + std::to_string(index);
  }
  if (index < std::size(kDwordNames)) return kDwordNames[index];
  return "eCONFIG_PARAMS_DWORD_" + std::to_string(index);
}

std::optional<Modulation> ModulationOf(uint8_t index) {
  if (index < std::size(kModulations)) return kModulations[index];
  return std::nullopt;
}

std::string PhyRateText(uint8_t band, uint8_t region, uint8_t modulation, uint32_t toneMap) {
  uint32_t rate;
  if (band == 1) {
    rate = region == 0 ? 217000 : 217000 * 3 / 4;
  } else {
    rate = region == 0 ? 1388307 : region == 1 ? 1388307u * 112 / 128 : 1388307u * 48 / 128;
  }
  if (const auto m = ModulationOf(modulation)) {
    rate /= m->divisor;
    // Made a std::string because == on two char pointers would compare addresses, not text. rate
    // is at most 694153 by now, so the product with 239 fits 32 bits.
    if (std::string(m->rs) == " 8 ") rate = rate * 239 / 255;
  }
  // Scales by the share of groups in use, so a full map of 10 groups on band 1, or 16 elsewhere,
  // leaves the rate as it is.
  rate = rate * static_cast<uint32_t>(SetBits(toneMap)) / (band == 1 ? 10 : 16);
  char text[32];
  // Digits are cut, not rounded: 1905 shows as "1.90", 10000 as "10.00" and 10001 as "10".
  if (rate <= 10000) {
    std::snprintf(text, sizeof text, "%u.%02u", rate / 1000, rate / 10 % 100);
  } else {
    std::snprintf(text, sizeof text, "%u", rate / 1000);
  }
  return text;
}

}  // namespace noise
