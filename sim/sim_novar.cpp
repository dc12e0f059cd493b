/*
 * Overwrites PHY entries of tables 13, 14 and 15 with fixed values in one pass under the modem's
 * lock. Floats go in as their bit patterns, since the tables take integers.
 */
#include "sim/sim_novar.h"

#include <bit>

namespace sim {

namespace {

struct IntValue {
  uint16_t index;
  uint32_t value;
};
constexpr IntValue kInts[] = {
    {2, 36},  {3, 8},   {7, 8},   {8, 30},  {9, 64},     {18, 96},  {19, 1000}, {20, 0},
    {22, 12}, {25, 1},  {26, 3},  {27, 100}, {28, 0},    {29, 0xFFFF}, {30, 1}, {31, 6},
    {32, 4},  {33, 1},  {36, 22}, {41, 1},  {42, 1},     {43, 0},   {46, 10},   {47, 20},
    {48, 5},  {49, 40}, {50, 1},  {51, 0x111}, {52, 3},  {53, 5},   {54, 2},    {55, 4},
    {56, 48}, {57, 64},
    // Tone-masking monitor.
    {70, 0x00F0003F}, {71, 0x0000001F}, {72, 0x000F0007}, {73, 0x00030001}, {74, 0x00000003},
};
struct FloatValue {
  uint16_t index;
  float value;
};
constexpr FloatValue kFloats[] = {
    {0, 0.45f}, {1, 0.125f}, {2, -0.45f}, {3, 6.0f},  {4, 14.5f}, {5, 0.00002f}, {6, 1.0f},
    {7, 0.8f},  {9, 0.3f},   {11, 0.25f}, {12, 0.375f}, {13, 0.6f}, {14, 1.5f},
};

constexpr uint16_t kRecords = 26;
constexpr uint16_t kFirstRecord = 960;

}  // namespace

void LoadNovarPhyValues(SimModem& modem) {
  modem.WithState([](SimState& s) {
    for (const IntValue& v : kInts) s.tables.Set(13, v.index, v.value);
    for (const FloatValue& v : kFloats) s.tables.Set(14, v.index, std::bit_cast<uint32_t>(v.value));
    for (uint16_t r = 0; r < kRecords; ++r) {
      // Records are 6 words apart, so the last (r = 25) starts at 1110. The second word of a
      // record (at + 1) keeps what it held.
      const uint16_t at = static_cast<uint16_t>(kFirstRecord + 6 * r);
      const uint32_t snr = std::bit_cast<uint32_t>(2.5f + 0.5f * r);
      s.tables.Set(15, at, r % 3 == 0 ? 0x03 : 0x01);          // enable, use average
      // The float is split into 16-bit halves, low half first: 2.5 is 0x40200000, so the words
      // become 0 and 0x4020.
      s.tables.Set(15, at + 2, snr & 0xFFFF);
      s.tables.Set(15, at + 3, snr >> 16);
      // Two bytes in one word: 20 + 2 x 256 = 532.
      s.tables.Set(15, at + 4, 20 | 2 << 8);                    // points 20, down rate 2
      s.tables.Set(15, at + 5, 3);                              // up rate 3
    }
  });
}

}  // namespace sim
