// Lines of the received-packet view: one text line per received packet, in
// the columns of the view's header line.
//
// Ordinary line (every service but 13 and 16):
//   num  time        type+modem serv  mod          [tone]   prty sq  cw   net  isrc idst osrc fdst psrc size payload
//   "%04u %02u:%02u:%02u.%01u %s %s %s " then on Novar "%08X " (tone map),
//   "%s " (priority), "%3u %3u " (SQ, CW; hexadecimal view "%02X %3u "),
//   "%4u   %s    %s    %s    %s    %s %4u    %s  \r\n"
// Inter-network line (services 13 "INTER-BC" and 16 "INTER-UNI"): the origin
// serial number in place of the node ids:
//   "%04u %02u:%02u:%02u.%01u %s %s  %s %s %3u %3u  S/N(%s) %4u %4u    %s  \r\n"
//
// Packet-type byte: bits 0-3 the kind; bit 4 (Mirot modems) the Mirot label
// and modulation names; bit 6 the /E form of the type text, with bit 5 the
// /F form.
//
// Payload text: at most the first 12 bytes, then " (...)" when there are
// more; raw bytes with every byte outside printable ASCII shown as "." (a
// payload cannot break the view's lines), or "%02X " per byte in
// hexadecimal view; then " (ok)" or " (bad)" for a PL-test check.
#pragma once

#include <cstdint>
#include <string>

#include "link/rxrecord.h"

// Chip generations (the main window's ChipGeneration byte).
inline constexpr uint8_t kRxGenKavel = 0;
inline constexpr uint8_t kRxGenMirot = 1;
inline constexpr uint8_t kRxGenNovar = 2;

// What a line depends on besides the record.
struct RxLineContext {
  uint8_t chipGeneration = kRxGenKavel;
  int userLevel = 1;
  bool hexView = false;
  bool rxTail = false;      // Mirot-format and Novar payloads end in a 17-byte trailer
  bool legacy = false;      // legacy data link: all 16 serial bytes on inter-network lines
};

inline constexpr std::size_t kRxPayloadShown = 12;    // bytes
inline constexpr uint16_t kRxTailBytes = 17;          // trailer left out of the displayed size
inline constexpr uint8_t kServiceInterBroadcast = 13;
inline constexpr uint8_t kServiceInterUnicast = 16;

// The view's header line for the chip generation.
std::string RxViewHeader(uint8_t chipGeneration);

// One record's line; services 13 and 16 use the inter-network line.
std::string FormatRxPacket(const RxPacketRecord& record, const RxLineContext& context);
std::string FormatRxLineToneMap(const RxPacketRecord& record, const RxLineContext& context);
std::string FormatInterNetworkRxLine(const RxPacketRecord& record, const RxLineContext& context);

// Pieces of a line, shared with the receive list.
std::string RxTypeText(uint8_t packetType);
std::string RxServiceText(uint8_t service);
std::string RxPriorityText(uint8_t priority);
// " Kavel", " Mirot", " Novar", or empty when no platform was found.
std::string RxModemLabel(uint8_t chipGeneration, uint8_t packetType);
// `interNetwork` selects the Novar names of the inter-network line.
std::string RxModulationText(const RxPacketRecord& record, const RxLineContext& context, bool interNetwork);
std::string RxPayloadText(const RxPacketRecord& record, bool hexView);
