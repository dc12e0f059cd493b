// The CCP statistics: the data base a node keeps of the last CCP it heard,
// and the CSV cells the CCP dialog appends to its files.
//
// Data base (reply data of sub-command 0x23): u16 id of the transmitting
// node, then 196 frame-success-rate (FSR) bytes, one per power level p (1..7)
// and rate bit r (0..27) at (p - 1) x 28 + r.
//
// Cells, power level outermost, rates inside, only for the selected power
// levels (bits 0..6) and rates (bits 0..27):
//   header  "ID <node> Gain <p>, "
//   FSR     "<rate name> FSR=<byte>  , "
//   empty   ", "
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <string>

namespace ccp {

inline constexpr int kPowerLevels = 7;
inline constexpr int kRateBits = 28;
inline constexpr std::size_t kDbBytes = kPowerLevels * kRateBits;  // 196

struct NodeDb {
  uint16_t transmitter = 0;
  std::array<uint8_t, kDbBytes> fsr{};
};

// The rate's name in the CSV cells ("" for bits 23 and 24, which have none).
const char* RateName(int bit);
// Cells per node: selected power levels x selected rates.
int CellsPerNode(uint8_t powerMask, uint32_t rateMask);

std::string HeaderCells(uint16_t node, uint8_t powerMask, uint32_t rateMask);
std::string FsrCells(const NodeDb& db, uint8_t powerMask, uint32_t rateMask);
std::string EmptyCells(int count);
// "CCP Start :, <day>/<month>/<year>, hh:mm:ss".
std::string StartLine(const std::tm& local);

}  // namespace ccp
