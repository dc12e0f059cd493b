/*
 * Answers the noise command from formulas, so equal requests and table values give equal replies.
 * Registration fills parameters that are still zero, then installs a handler that reads the
 * carrier and sample counts at each request and builds the reply with the two value functions. A
 * test can call those functions with the same slot count to get the expected numbers.
 */
#include "sim/sim_noise.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstring>

#include "link/lebytes.h"
#include "sim/simmodem.h"

namespace sim {

namespace {

constexpr uint8_t kTable13 = 13;
constexpr uint8_t kTable14 = 14;
constexpr uint16_t kCarriersItem = 2;
constexpr uint16_t kFirstCarrierItem = 3;
constexpr uint16_t kSamplesItem = 19;
constexpr uint16_t kSubBandsItem = 23;
constexpr uint32_t kMaxCarriers = 130;
constexpr uint32_t kSamplesPerSlot = 512;

void AppendFloat(std::vector<uint8_t>& out, float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  le::Append32(out, bits);
}

}  // namespace

// Adds its terms in dB and converts the sum to linear power last. With 20 slots the impulses peak
// at slot 5 (phase 0.25, 14 dB) and slot 15 (phase 0.75, 11 dB).
float SimNoiseValue(uint32_t slot, uint32_t carrier, uint32_t slots) {
  double db = 42.0 - 0.18 * carrier;                  // floor falling with frequency
  const double phase = slots > 0 ? static_cast<double>(slot) / slots : 0.0;
  db += 14.0 * std::exp(-std::pow((phase - 0.25) * 18.0, 2));  // mains impulses
  db += 11.0 * std::exp(-std::pow((phase - 0.75) * 18.0, 2));
  db += 16.0 * std::exp(-std::pow((static_cast<double>(carrier) - 30.0) / 2.0, 2));  // interferer
  db += 1.5 * std::sin(carrier * 1.7 + slot * 0.9);   // texture
  return static_cast<float>(std::pow(10.0, db / 10.0));
}

float SimChannelMagnitude(uint32_t carrier) {
  return static_cast<float>(3.0e4 * std::exp(-0.012 * carrier));
}

void RegisterNoiseHandlers(SimModem& modem) {
  modem.WithState([](SimState& s) {
    if (s.generation != Generation::Novar) return 0;
    // Zero counts as unset, so values loaded earlier stay.
    auto setDefault = [&s](uint8_t table, uint16_t item, uint32_t value) {
      if (s.tables.Get(table, item) == 0) s.tables.Set(table, item, value);
    };
    setDefault(kTable13, kCarriersItem, kNoiseCarriers);
    setDefault(kTable13, kFirstCarrierItem, kNoiseFirstCarrier);
    setDefault(kTable13, kSamplesItem, kNoiseSamplesPerPeriod);
    setDefault(kTable13, kSubBandsItem, kNoiseSubBands);
    const float floats[] = {0.35f, 0.0625f, -1.5f, 4.0f, 11.5f, 40.0f, 0.707f, 1.25f};
    for (uint16_t i = 0; i < std::size(floats); ++i) {
      uint32_t bits;
      std::memcpy(&bits, &floats[i], sizeof bits);
      setDefault(kTable14, i, bits);
    }
    return 0;
  });
  modem.SetHandler(hostframe::CommandByte(0, 15), [](SimCall& call) {
    const auto p = call.request.payload;
    if (p.size() != 2 || p[0] > 1) return SimReply::Status(0);
    const uint32_t carriers = std::min(call.state.tables.Get(kTable13, kCarriersItem), kMaxCarriers);
    const uint32_t samples = call.state.tables.Get(kTable13, kSamplesItem);
    // Rounds up so that a partial slot counts: 10000 samples give 19 full slots and one more, 20.
    const uint32_t slots = samples / kSamplesPerSlot + (samples % kSamplesPerSlot ? 1 : 0);
    SimReply reply{true, 1, {p[0] == 0 ? p[1] : uint8_t{1}, 0}};
    for (uint32_t j = 0; j < carriers; ++j) {
      if (p[0] == 0) {
        // A slot past the end still gets a zero per carrier, which keeps the reply length.
        AppendFloat(reply.data, p[1] < slots ? SimNoiseValue(p[1], j, slots) : 0.0f);
      } else {
        const float m = SimChannelMagnitude(j);
        // The factors keep the magnitude, as 0.36 + 0.64 = 1.
        AppendFloat(reply.data, m * 0.6f);  // real and imaginary parts of magnitude m
        AppendFloat(reply.data, m * 0.8f);
      }
    }
    return reply;
  });
}

}  // namespace sim
