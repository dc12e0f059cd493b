// The modulation choices a transmit profile offers, by chip generation: the
// entries of the "Tx Modulation" list, of the multisession "Rate" column and
// of the configuration pages, each with the one-byte code the data request
// carries.
//
// Where the code is kept: Kavel uses the Kavel modulation code (TxSettings
// +2156, multisession row +0); Mirot and Novar the modulation code
// (TxSettings +2125, row +1). The other field is left alone.
//
//   generation  entries (code)
//   Kavel       "Auto" 0, "SM" 6, "RM" 4, "ERM" 3
//   Mirot       "AUTO" 31, codes 0..22 in order (expert names at level 3,
//               "ZIVMT_*" otherwise), "ShortPkt" 24 (level 3 only),
//               "ZIVM_SM" 25, "ZIVM_RM" 26, "ZIVM_ERM" 27. Reduced bands
//               rename codes 0, 1 (band 3) and 10, 12, 20, 22 (bands 2, 3, 5)
//               to "N/A" forms; they keep their place and their code.
//   Novar       coherent rates: 16QAM/QPSK/BPSK entries, "PN" 23, "Auto" 31;
//               otherwise the differential list (DQPSK/DBPSK), "PN", "Auto"
//   none (3)    no entries
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ModulationEntry {
  std::string name;
  uint8_t code = 0;
};

// What the list depends on besides the generation.
struct ModulationContext {
  uint8_t chipGeneration = 0;  // 0 Kavel, 1 Mirot, 2 Novar, 3 no platform
  int userLevel = 1;           // Mirot: level 3 shows the expert names
  uint32_t bandCode = 0;       // Mirot: reduced bands 2, 3 and 5
  bool coherentRates = false;  // Novar: parameter (6,1025) non-zero
};

// The list's entries in order, with their codes.
std::vector<ModulationEntry> ModulationEntries(const ModulationContext& context);

// True when the generation keeps its code in the Kavel field.
inline bool UsesKavelModulationField(uint8_t chipGeneration) { return chipGeneration == 0; }

// The entry that shows a stored code; nullopt only for an empty list.
std::optional<int> ModulationIndexForCode(const ModulationContext& context, uint8_t code);

// The code a selection stores; nullopt leaves the field unchanged (no
// selection on Kavel and Novar, or an empty list). Mirot stores 31 for
// "AUTO" and for no selection.
std::optional<uint8_t> ModulationCodeForIndex(const ModulationContext& context, int index);
