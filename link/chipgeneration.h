// ChipGeneration: the byte the main window holds and the link objects read
// through a pointer. It selects pages, limits, labels and parameter tables.
#pragma once

#include <cstdint>

inline constexpr uint8_t kChipKavel = 0;
inline constexpr uint8_t kChipMirot = 1;
inline constexpr uint8_t kChipNovar = 2;
inline constexpr uint8_t kChipNoPlatform = 3;  // no modem answered the ping
inline constexpr uint8_t kChipUnknown = 255;   // the ROM version matches no row

// Bit/s per unit of the "UART Rate" parameter (table 6 word 5, and its
// factory value): tens on Kavel, hundreds on the later generations. The
// configuration pages show the word in it, and the simulated modem keeps its
// rate in it.
constexpr uint32_t UartRateUnit(uint8_t chipGeneration) { return chipGeneration == kChipKavel ? 10 : 100; }
