// The noise pattern's numbers and pictures, apart from any window: the map
// geometry, the 64-level colour scale, noise and SNR in dB, the RMS noise
// voltage per time slot, tone-map groups, the PHY rate of a received packet,
// the text files and the bitmap files of a saved pattern.
//
// Maps: time slot across, carrier down (carrier 0 at the top); every cell is
// cellWidth x cellHeight pixels. Pixels are COLORREF values (0x00BBGGRR).
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "ui/control.h"

namespace noise {

inline constexpr int kMaxSlots = 64;
inline constexpr int kMaxCarriers = 130;
inline constexpr int kMaxSubBands = 16;     // groups of a 16-bit tone map
inline constexpr int kSamplesPerSlot = 512;
inline constexpr int kMapWidth = 310;       // pixels shared out among the slots
inline constexpr int kMapHeight = 260;      // pixels shared out among the carriers
inline constexpr int kLevels = 64;
inline constexpr int kLegendWidth = 320;    // pixels: 5 per level
inline constexpr int kLegendHeight = 10;
inline constexpr ui::COLORREF kGrey = ui::Rgb(127, 127, 127);
inline constexpr uint16_t kFullToneMapBand1 = 0xFFC0;
inline constexpr uint16_t kFullToneMap = 0xFFFF;
inline constexpr float kNoiseScaleBand1 = 2.22f;

// The modem's description of its noise measurement (table 13).
struct Params {
  uint32_t carriers = 0;         // item 2
  uint32_t firstCarrier = 0;     // item 3: absolute carrier number of row 0
  uint32_t samplesPerPeriod = 0; // item 19
  uint32_t subBands = 0;         // item 23: tone-map groups
  uint32_t headerToneMap = 0;    // item 29
  uint8_t band = 0;              // item 20
  uint8_t region = 0;            // item 25
};

struct Geometry {
  int timeSlots = 0, carriers = 0;
  int cellWidth = 0, cellHeight = 0;
  int Width() const { return timeSlots * cellWidth; }
  int Height() const { return carriers * cellHeight; }
};

// The geometry of `p`, or nullopt with `error` when the values do not fit
// (no slot or carrier, more than 64 slots or 130 carriers, sub bands outside
// 1 to 16).
std::optional<Geometry> GeometryOf(const Params& p, std::string* error);

uint16_t FullToneMap(uint8_t band);
float NoiseScale(uint8_t band);
// Carrier spacing in kHz: 3.125 on band 0, 1.5625 on the others.
double CarrierKhz(uint8_t band);
// Tone-map group of carrier row j, and whether group g is in a tone map.
int GroupOf(int carrier, int carriers, int subBands);
bool InToneMap(int group, uint16_t toneMap);
int SetBits(uint32_t value);

// Colour of level k (0..63) of the scale, dark blue to dark red.
ui::COLORREF LevelColour(int k);
// Level of v between min and max: truncated, clamped to 0..63; 0 when the
// range is empty or v is not a number.
int LevelOf(double v, double min, double max);

// A pattern as read: noise rows (scaled linear power, slot-major) and the
// channel magnitude of each carrier.
struct Pattern {
  Geometry geometry;
  std::vector<float> noise;     // slots x carriers
  std::vector<float> channel;   // carriers
  float At(int slot, int carrier) const { return noise[slot * geometry.carriers + carrier]; }
};

// 10 log10 of a noise value (minus infinity for 0).
double NoiseDb(float value);
// Extremes over the finite values; {0, 0} when there is none.
struct Range {
  double min = 0, max = 0;
};
Range NoiseRange(const Pattern& p);

// The simulated SNR map for a tone map (`simulate`: only the groups of the
// tone map count and the others are grey).
struct SnrMap {
  std::vector<float> snr;       // slots x carriers, dB
  std::vector<uint8_t> valid;   // slots x carriers
  Range range;
};
// Factor of the simulation: 1 / sqrt(groups in the tone map / sub bands),
// 1 without simulation; nullopt for an empty tone map.
std::optional<double> SimulationFactor(bool simulate, uint16_t toneMap, int subBands);
SnrMap ComputeSnr(const Pattern& p, int subBands, uint16_t toneMap, bool simulate, double factor);

// Pictures.
std::vector<ui::COLORREF> DrawNoiseMap(const Pattern& p, Range range);
std::vector<ui::COLORREF> DrawSnrMap(const Pattern& p, const SnrMap& snr);
std::vector<ui::COLORREF> DrawLegend();

// RMS noise voltage of a slot in mV.
double SlotVrms(const Pattern& p, int slot);

// The tooltip of cell (slot, carrier).
std::string CellTip(const Pattern& p, const Params& params, const SnrMap& snr, int slot, int carrier);

// ---- Saving
// A 32-bit Windows bitmap of a top-down picture (written bottom-up, as the
// format wants): 54 header bytes, then 4 bytes per pixel (blue, green, red, 0).
std::vector<uint8_t> EncodeBmp(int width, int height, const std::vector<ui::COLORREF>& pixels);
// The folder name of a save: the long local date and time in the C locale,
// every ",", blank and ":" made "_" (Sunday__December_13__2026_10_51_07).
std::string FolderName(const std::tm& local);
// One value a line, "%1.3e".
std::string ValuesText(const std::vector<float>& values);
std::string ExtremesText(Range noise, Range snr);

// Name of table-13 (dword) or table-14 (float) parameter `index`.
std::string ParamName(bool floats, uint16_t index);
inline constexpr uint16_t kDwordParams = 58;
inline constexpr uint16_t kFloatParams = 15;

// Modulation of a received packet: name, divisor and Reed-Solomon text.
struct Modulation {
  const char* name;
  uint32_t divisor;
  const char* rs;
};
std::optional<Modulation> ModulationOf(uint8_t index);
// The PHY rate of a packet as shown: "694", "1.58".
std::string PhyRateText(uint8_t band, uint8_t region, uint8_t modulation, uint32_t toneMap);

}  // namespace noise
