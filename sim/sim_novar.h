// A simulated Novar modem's PHY tables filled as such a modem ships them on
// the FCC band: the integer PHY parameters (table 13, 0..57), the float
// parameters (table 14), a tone-masking monitor (table 13, 70..82) and the
// 26 tone-mask records (table 15, 6 words at 960 + 6 x r).
#pragma once

#include "sim/simmodem.h"

namespace sim {

void LoadNovarPhyValues(SimModem& modem);

}  // namespace sim
