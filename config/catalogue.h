// The modem's parameter tables: which table holds what, how indexes are
// formed, which regions the pages read and write together, and which commit
// or table-wide action follows which writes. Every page, dialog and tool
// takes its addresses from here.
//
// Address: table (u8), index (u16), count (u16). Item forms on the wire:
//   table 5          one item of 16 raw bytes (the serial number)
//   tables 13, 14    32-bit items (14: IEEE single floats as their pattern)
//   tables 12, 16    byte-indexed images: index = byte offset, count = words
//   other tables     16-bit words
// Flag ids: (w x 256) + b is bit b (0..15) of flag word w (1..4) of table 6,
// one item of value 0 or 1; the same ids address tables 8 and 9. A 16-item
// read at w x 256 returns the 16 bits of flag word w.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "link/chipgeneration.h"

namespace cfg {

// ---- Tables
inline constexpr uint8_t kTableHostInterface = 0;
inline constexpr uint8_t kTableNetLayer = 2;
inline constexpr uint8_t kTableSerial = 5;       // 16 bytes at index 0
inline constexpr uint8_t kTableMain = 6;         // words, flags, PHY words
inline constexpr uint8_t kTableDefaults = 8;     // factory defaults, laid out like 6
inline constexpr uint8_t kTableDefaultSet = 9;   // "set" markers of table 8
inline constexpr uint8_t kTablePhyRam = 12;      // byte-indexed PHY RAM image
inline constexpr uint8_t kTableNovarInt = 13;    // Novar u32 PHY parameters
inline constexpr uint8_t kTableNovarFloat = 14;  // Novar float PHY parameters
inline constexpr uint8_t kTableToneMask = 15;    // Novar tone-mask records
inline constexpr uint8_t kTableSymbol = 16;      // Mirot PHY symbol image / Novar clock
inline constexpr uint8_t kTableVersionKey = 19;

enum class ItemForm : uint8_t { Word, SerialBlock, Wide32, ByteImage };

struct TableInfo {
  uint8_t table;
  ItemForm form;
  const char* holds;
};
// Every table the program addresses, in table order.
std::span<const TableInfo> Tables();
ItemForm FormOf(uint8_t table);
// Bytes per item on the wire: 16, 4 or 2.
uint8_t ItemWidth(uint8_t table);

inline constexpr std::size_t kSerialBytes = 16;

// ---- Table 6: the main word table and the flag words
inline constexpr uint16_t kMainFirstBlock = 104;  // words 0..103 read in one request
inline constexpr uint16_t kMainWordsMax = 188;    // the longest main word table
inline constexpr uint16_t kFlagBlockItems = 16;
inline constexpr uint16_t kFlagBlocks[4] = {256, 512, 768, 1024};
constexpr uint16_t FlagId(uint8_t word, uint8_t bit) {
  return static_cast<uint16_t>(word * 256 + bit);
}
constexpr bool IsFlagId(uint16_t index) {
  return index >= 256 && index < 1040 && (index & 0xFF) < 16;
}

// Main words with a label on some page.
namespace word {
inline constexpr uint16_t kUartRate = 5;
inline constexpr uint16_t kUartRxBuffer = 6;
inline constexpr uint16_t kPhyBytes = 7;  // 7..16: twenty PHY bytes
inline constexpr uint16_t kPhyByteWords = 10;
inline constexpr uint16_t kShortTtl = 17;
inline constexpr uint16_t kDllProtocol = 18;
inline constexpr uint16_t kPktMemTotal = 19;
inline constexpr uint16_t kPktMemRxReserved = 20;
inline constexpr uint16_t kTxTimeout = 21;
inline constexpr uint16_t kTxRetries = 22;
inline constexpr uint16_t kTxTargets = 23;
inline constexpr uint16_t kNetworkId = 24;
inline constexpr uint16_t kNodeId = 25;
inline constexpr uint16_t kTxMode = 26;
inline constexpr uint16_t kBcTxRate = 27;
inline constexpr uint16_t kUnackRepeats = 28;
inline constexpr uint16_t kAckRetries = 29;
inline constexpr uint16_t kAckCdGain = 30;
inline constexpr uint16_t kFixedBo = 31;
inline constexpr uint16_t kNetworkSize = 56;
inline constexpr uint16_t kBand = 95;
inline constexpr uint16_t kStatsPoll = 111;
inline constexpr uint16_t kImposterRetries = 112;
inline constexpr uint16_t kLongTtl = 113;
inline constexpr uint16_t kMaxNetDepth = 114;
inline constexpr uint16_t kFirmDownloadAddr = 115;  // 115 low, 116 high
inline constexpr uint16_t kRxFrgTimeout = 117;
inline constexpr uint16_t kIntegWdTimeout = 125;
inline constexpr uint16_t kMirotPhyBlock = 126;  // 126..187
inline constexpr uint16_t kMirotPhyWords = 62;
inline constexpr uint16_t kMirotAdvBlock = 135;  // 135..187
inline constexpr uint16_t kMirotAdvWords = 53;
inline constexpr uint16_t kRobustMngRate = 135;
inline constexpr uint16_t kMngRate = 136;
inline constexpr uint16_t kUartRateSlow = 137;
inline constexpr uint16_t kPlrCounter = 138;
inline constexpr uint16_t kPhyInitPeriod = 139;
inline constexpr uint16_t kSymbolAddr = 143;  // 143 low, 144 high
inline constexpr uint16_t kDupShort = 145;
inline constexpr uint16_t kDupLong = 146;
inline constexpr uint16_t kDupAge = 147;
inline constexpr uint16_t kPlrLinkDb = 148;
inline constexpr uint16_t kTxRxBuffer = 150;
inline constexpr uint16_t kSlotSize = 151;
inline constexpr uint16_t kMaxSlots = 152;
}  // namespace word

// The unit of the "UART Rate" word (word 5; its factory value too):
// UartRateUnit in link/chipgeneration.h.

// Flags by id.
namespace flag {
inline constexpr uint16_t kAutomaticStart = 256;
inline constexpr uint16_t kDisableHostApp = 257;
inline constexpr uint16_t kWdEnabled = 258;
inline constexpr uint16_t kSendV1 = 259;
inline constexpr uint16_t kLongSrcAddress = 260;
inline constexpr uint16_t kEnableVj = 261;
inline constexpr uint16_t kDelayAll = 262;
inline constexpr uint16_t kRxMine = 263;  // 263..270: receive type filter
inline constexpr uint16_t kSnifferMode = 271;
inline constexpr uint16_t kMultiHopMng = 512;
inline constexpr uint16_t kPrevResetResp = 517;
inline constexpr uint16_t kReassignDbDisable = 520;
inline constexpr uint16_t kBadDecrypt = 521;
inline constexpr uint16_t kEncryptMng = 524;
inline constexpr uint16_t kRmtConfig = 525;
inline constexpr uint16_t kVersionDownload = 526;
inline constexpr uint16_t kMhbParentOnly = 527;
inline constexpr uint16_t kConfigOnEeprom = 768;
inline constexpr uint16_t kFreshnessOnEeprom = 769;
inline constexpr uint16_t kBackwardCompatible = 770;
inline constexpr uint16_t kMhbRepeater = 771;
inline constexpr uint16_t kSecurityMode = 772;
inline constexpr uint16_t kEncryptTx = 773;
inline constexpr uint16_t kRxAckIndication = 774;
inline constexpr uint16_t kSecurityEnable = 775;
inline constexpr uint16_t kRxNonEncMng = 776;
inline constexpr uint16_t kRxNonEncData = 777;
inline constexpr uint16_t kRxEncMng = 778;
inline constexpr uint16_t kRxEncData = 779;
inline constexpr uint16_t kAddressAck = 780;
inline constexpr uint16_t kExtendedList = 782;
inline constexpr uint16_t kRmtAccess = 783;
inline constexpr uint16_t kPhyFlags = 1024;  // 1024..1039: by generation
inline constexpr uint16_t kNovarInterleaver = 1024;
inline constexpr uint16_t kNovarCoherent = 1025;
inline constexpr uint16_t kNovarLegacy = 1034;
inline constexpr uint16_t kNovarRxQuality = 1035;
inline constexpr uint16_t kMirotLegacy = 1033;
inline constexpr uint16_t kMirotRxQuality = 1034;
inline constexpr uint16_t kSymbolFromFlash = 1035;
inline constexpr uint16_t kMirotTestMode = 1037;
}  // namespace flag

// Table 13 indexes read outside the Novar PHY page.
inline constexpr uint16_t kNovarBandIndex = 20;

// ---- Commit selectors (HCmd::ParamsCommit)
namespace commit {
inline constexpr uint8_t kBand = 2;          // after a band change; the user dialog
inline constexpr uint8_t kNetLayer = 4;      // network-layer table-6 writes
inline constexpr uint8_t kConfig = 6;        // general, Kavel/Mirot PHY, Mirot advanced
inline constexpr uint8_t kNovarAdvanced = 0x0F;  // followed by kConfig
inline constexpr uint8_t kAll = 0xFF;        // Novar PHY, table-16 loads
}  // namespace commit

// ---- Table-wide actions (HCmd::ParamControl (a, b))
namespace control {
inline constexpr uint8_t kSetBand = 2;          // (2, band code)
inline constexpr uint8_t kTableWide = 0xFF;     // (FF, band): Kavel band defaults
inline constexpr uint8_t kLoadDefaults = 0xFF;  // (FF, FF): default configuration
inline constexpr uint8_t kDefaultsWritten = 0;  // (FF, 0): after the table-8 image
}  // namespace control

// ---- Operation bands
namespace band {
inline constexpr uint8_t kFcc = 0;
inline constexpr uint8_t kArib = 1;
inline constexpr uint8_t kCenelecA = 2;
inline constexpr uint8_t kCenelecB = 3;  // also CA2 and CB
inline constexpr uint8_t kCa3 = 4;
inline constexpr uint8_t kCa4 = 5;
inline constexpr uint16_t kAribStored = 0x80;  // ARIB as word 95 holds it
}  // namespace band

// One entry of a band list: its label, the code the band command takes,
// the status text of its Set step and the file band of its PHY parameter
// file (Mirot; empty when the entry has none).
struct BandEntry {
  const char* label;
  uint8_t code;
  const char* setting;
  const char* fileBand;
};
// The band choice at start-up and the Mirot advanced page, by generation.
// Novar lists FCC, ARIB, CENELEC A and CENELEC B with the codes 0, 1, 2, 3.
std::span<const BandEntry> BandList(uint8_t chipGeneration);

// The PHY parameter file of a band: "PHY_params/ram_<band>_<50|60>.a30",
// relative to the working directory; nullopt when the entry has no file.
std::optional<std::string> PhyFilePath(const BandEntry& entry, bool sixtyHz);
// The PHY parameter file a band change loads: found as every data file is
// (FindDataFile: the working directory first), else PhyFilePath, which the
// load then reports missing; nullopt when the entry has no file.
std::optional<std::string> LocatePhyFile(const BandEntry& entry, bool sixtyHz);

// ---- Code lists of combo boxes: the entries in list order with the value
// each stores, and the entry a value without an entry selects.
struct CodeEntry {
  std::string name;
  uint32_t code;
};
struct CodeList {
  std::vector<CodeEntry> entries;
  int fallback = 0;  // entry selected by a value that no entry has; -1: none

  int IndexOf(uint32_t code) const;  // the entry, else the fallback
  std::vector<std::string> Names() const;
};

// "Tx Mode" (word 26) and "BC Tx Rate" (word 27) of the general page.
// `coherent`: Novar flag 1025 as read from the modem. Mirot and Novar rates
// are the transmit profile's modulation list (link/modulation.h): Mirot the
// expert names of codes 0..27 with "N/A" for 23 (a word of 28 or more
// selects the first entry); Novar the coherent or differential list (a code
// without an entry selects "Auto"). Kavel has its own codes 1..3 here.
CodeList TxModeList(uint8_t chipGeneration);
CodeList BcTxRateList(uint8_t chipGeneration, bool coherent);
// The Mirot management rates (words 135 and 136): "AUTO" (31), then the
// codes 0..27; a word of 28 or more selects "AUTO".
CodeList MirotRateList();

}  // namespace cfg
