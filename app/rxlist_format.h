// Rows of the "Received Packets" list: one list row per received packet,
// one cell per column, with the whole payload; a payload text of 255
// characters or more goes on in the "Payload" cells of extra rows below.
//
// Columns: # Time Type Modem "Packet Type" Mod. Tone Net "I Src" "I Dest"
// "O Src" "F Dest" SQ Prty Serv CW "Serial Number" "P Src" Size "# by PL"
// Payload "PL Check". Services 13 and 16 use the inter-network row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "link/rxrecord.h"

struct RxListContext {
  uint8_t chipGeneration = 0;
  int userLevel = 1;
  bool hexView = false;
  bool rxTail = false;      // payloads end in a 17-byte chip trailer
  bool legacyDll = false;   // origin serial numbers with 16 bytes instead of 8
};

inline constexpr int kRxListColumns = 22;
inline constexpr int kRxListColPayload = 20;
inline constexpr std::size_t kRxListPiece = 255;  // payload characters per cell

using RxListRow = std::vector<std::string>;  // kRxListColumns cells

// The record's row and its extra rows (the extra rows hold " " in the first
// cell and a piece of the payload in the "Payload" cell).
std::vector<RxListRow> FormatRxListRows(const RxPacketRecord& record, const RxListContext& context);

// RF packets (port 2, first payload byte 0) are hidden unless shown.
bool IsRfPacket(const RxPacketRecord& record);
