// ChipGeneration: the byte the main window holds and the link objects read
// through a pointer. It selects pages, limits, labels and parameter tables.
#pragma once

#include <cstdint>

inline constexpr uint8_t kChipKavel = 0;
inline constexpr uint8_t kChipMirot = 1;
inline constexpr uint8_t kChipNovar = 2;
inline constexpr uint8_t kChipNoPlatform = 3;  // no modem answered the ping
inline constexpr uint8_t kChipUnknown = 255;   // the ROM version matches no row
