// The simulated modem's noise measurement (type 0 op 15) and the table-13
// and table-14 parameters that describe it.
//
//   request   reply status, data
//   0, slot   1; slot, 0, then one float32 (little-endian) per carrier: the
//             linear noise power of that slot; 0 for a slot past the last
//   1, 0      1; 1, 0, then per carrier the channel estimate as two float32
//             (real, imaginary)
//
// Carriers, samples per noise period and the band come from table 13 (items
// 2, 19 and 20) at each request, so a test that changes them sees the new
// shape. The pattern: a noise floor falling with frequency, two impulsive
// slots (a quarter and three quarters of the period) and a narrow-band
// interferer; the channel falls off with frequency.
#pragma once

#include <cstdint>

namespace sim {

class SimModem;

// Table-13 defaults of a Novar modem's noise measurement (set where the
// table holds 0).
inline constexpr uint32_t kNoiseCarriers = 72;
inline constexpr uint32_t kNoiseFirstCarrier = 23;
inline constexpr uint32_t kNoiseSamplesPerPeriod = 10000;
inline constexpr uint32_t kNoiseSubBands = 16;

// The noise power the simulated modem reports for (slot, carrier) of a
// pattern with `slots` slots, and its channel magnitude per carrier.
float SimNoiseValue(uint32_t slot, uint32_t carrier, uint32_t slots);
float SimChannelMagnitude(uint32_t carrier);

void RegisterNoiseHandlers(SimModem& modem);

}  // namespace sim
