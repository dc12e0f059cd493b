// The packet log's text format: one record per received packet, written by
// the data logger and read back by the sniffer-log parser.
//
// A record is two lines, every line end CR LF:
//
//   <packet line>\r\n
//           <payload text>\r\n          (eight blanks first)
//
// The packet line's fields, each written with its own blanks:
//
//   #   text                                  when
//   1   "%08u "  record number                 always
//   2   "%04u-%02u-%02u %02u:%02u:%02u:%02u "  always (last field: hundredths)
//   3   "Kavel " / "Mirot " / " Novar "        by chip generation and format
//   4   addressing (see FormatAddressing)      always
//   5   " md:<name> "                          by chip generation (naming tables)
//   6   "tm:%08x "  tone map                   Novar only
//   7   "sq:%02u "  8 "cw:%02u "  9 "type:%02u "
//   10  "PLTest:%s "  "N/A " / "OK " / "BAD "
//   11  "size:%04u "  payload size (less the Mirot trailer when it applies)
//   12  "srv:%04u "  13 "prt:%04u "  14 " NLMng " or " Data "
//
// The side file SizeResults.txt lists the sizes a Mirot PL-test sequence
// skipped or failed; PlTestTracker keeps its state between records.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "link/rxrecord.h"

namespace datalog {

inline constexpr unsigned kFormatVersion = 6;
inline constexpr std::size_t kMirotTrailer = 17;    // bytes after a Mirot PL-test payload
inline constexpr std::size_t kTextPayloadMax = 6143;  // bytes of a text payload line

// The main window's values the logger reads at each packet.
struct Context {
  uint8_t chipGeneration = 0;  // 0 Kavel, 1 Mirot, 2 Novar, 3 none
  int userLevel = 0;
  bool trailer = false;        // PL-test packets carry the 17-byte trailer
  bool hexView = true;         // payload as "%02X " bytes
};

// State of the Mirot PL-test sequence (survives Stop and Start).
struct PlTestTracker {
  uint16_t expectedSize = 1;
  uint16_t lastModulation = 0;
  void Reset() { *this = PlTestTracker{}; }
};

// "Data Logger Version: 6 \r\n"
std::string HeaderLine();
// "Last received packet:%04u \r\n" for the tracker's expected size less 1.
std::string LastReceivedLine(const PlTestTracker& tracker);

// Mirot modulation names: technical at user level 3, branded otherwise. In
// the side file index 24 is " md:Short Packet " at every level.
std::string_view MirotModulationName(uint8_t index, int userLevel, bool sideFile);
// Kavel and Novar names; empty where no field is written.
std::string_view KavelModulationName(uint8_t index);
std::string_view NovarModulationName(uint8_t index);

// True for a Mirot-format packet (type bit 0x10) on a Mirot modem: the
// packets whose PL-test sequence the side file follows.
bool IsMirotOnMirot(const RxPacketRecord& record, uint8_t chipGeneration);

// The two lines of one record, numbered `number`. Lines for the side file
// are appended to `side`; `tracker` moves on.
std::string FormatRecord(const RxPacketRecord& record, uint32_t number, const Context& context,
                         PlTestTracker& tracker, std::string& side);

// A port name made safe for a file name: letters, digits, '-' and '_' kept,
// every other character '_', at most 15 characters ("COM3" stays "COM3",
// "/dev/ttyUSB0" becomes "_dev_ttyUSB0").
std::string SafeSuffix(std::string_view portName);

}  // namespace datalog
