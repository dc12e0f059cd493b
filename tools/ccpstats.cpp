/*
 * Turns the power and rate masks into CSV cells. Counting, header and FSR cells all walk the
 * selected pairs through ForEachCell, so for equal masks their columns line up. Callers must
 * therefore pass the same masks to each of them for one table.
 */
#include "tools/ccpstats.h"

#include <cstdio>

namespace ccp {

namespace {

// Bit 15's name is spelt as the files have always had it.
constexpr const char* kRateNames[kRateBits] = {
    "QAM 1 32", "QAM 1 16", "QAM 2 32", "QAM 2 16", "QPSK 1", "QPSK 2", "QPSK 3",
    "BPSK 3", "QPSK 4", "BPSK 4 16", "QPSK 5", "BPSK 4 8", "BPSK 5", "QAM 2 TD",
    "QPSK 1 TD", "QSPK 2 TD", "QPSK 3 TD", "BPSK 3 TD", "QPSK 4 TD", "BPSK 4 16 TD",
    "QPSK 5 TD", "BPSK 4 8 TD", "BPSK 5 TD", "", "", "SM", "RM", "ERM"};

// Levels count from 1 but bits from 0: mask 0x70 has bits 4 to 6 set and selects levels 5 to 7.
bool PowerSet(uint8_t mask, int level) { return (mask & (1u << (level - 1))) != 0; }
bool RateSet(uint32_t mask, int bit) { return (mask & (1u << bit)) != 0; }

// Calls fn(level, bit) for every selected pair, power level outermost.
template <typename Fn>
void ForEachCell(uint8_t powerMask, uint32_t rateMask, Fn&& fn) {
  for (int level = 1; level <= kPowerLevels; ++level) {
    if (!PowerSet(powerMask, level)) continue;
    for (int bit = 0; bit < kRateBits; ++bit) {
      if (RateSet(rateMask, bit)) fn(level, bit);
    }
  }
}

}  // namespace

const char* RateName(int bit) { return bit >= 0 && bit < kRateBits ? kRateNames[bit] : ""; }

int CellsPerNode(uint8_t powerMask, uint32_t rateMask) {
  int cells = 0;
  // Masks 0x70 and 0xF0 select 3 levels and 4 rates, so 12 cells; bits above 27 are not counted.
  ForEachCell(powerMask, rateMask, [&](int, int) { ++cells; });
  return cells;
}

std::string HeaderCells(uint16_t node, uint8_t powerMask, uint32_t rateMask) {
  std::string out;
  ForEachCell(powerMask, rateMask, [&](int level, int) {
    char cell[48];
    std::snprintf(cell, sizeof cell, "ID %d Gain %d, ", node, level);
    out += cell;
  });
  return out;
}

std::string FsrCells(const NodeDb& db, uint8_t powerMask, uint32_t rateMask) {
  std::string out;
  ForEachCell(powerMask, rateMask, [&](int level, int bit) {
    char cell[48];
    // Level 5 with rate bit 4 reads byte 4 x 28 + 4 = 116.
    std::snprintf(cell, sizeof cell, "%s FSR=%d  , ", kRateNames[bit],
                  db.fsr[static_cast<std::size_t>((level - 1) * kRateBits + bit)]);
    out += cell;
  });
  return out;
}

std::string EmptyCells(int count) {
  std::string out;
  // One comma per cell, as in the other cells, keeps later columns in place; a count of 0 gives an
  // empty string.
  for (int i = 0; i < count; ++i) out += ", ";
  return out;
}

std::string StartLine(const std::tm& local) {
  char line[96];
  std::snprintf(line, sizeof line, "CCP Start :, %u/%02u/%u, %02u:%02u:%02u", local.tm_mday,
                local.tm_mon + 1, local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
  return line;
}

}  // namespace ccp
