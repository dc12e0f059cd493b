/*
 * Turns one received packet record into text rows for the receive list. FormatRxListRows fills a
 * row cell by cell through small helpers that each map a raw field to its text, with a fallback
 * for values they don't know. Internetwork packets leave early with a single row; other packets
 * have a long payload text cut into pieces on continuation rows. Nothing is kept between calls, so
 * the text depends on the record and the context alone.
 */
#include "app/rxlist_format.h"

#include <algorithm>
#include <iterator>

#include "app/rxview_format.h"
#include "link/modulation.h"
#include "platform/strprintf.h"

namespace {

// The values index the cells of a row, so their order is the column order. The assertion below
// checks the column count and the payload's place; two other columns swapped would still compile.
enum Col {
  kNum, kTime, kType, kModem, kPacketType, kMod, kTone, kNet, kISrc, kIDest, kOSrc, kFDest, kSq, kPrty, kServ, kCw,
  kSerial, kPSrc, kSize, kByPl, kPayload, kPlCheck,
};
static_assert(kPlCheck + 1 == kRxListColumns && kPayload == kRxListColPayload);

constexpr uint8_t kMirotFormat = 0x10;
constexpr uint8_t kExtended = 0x40;
constexpr uint16_t kFirstInvalidNode = 2048;
constexpr uint16_t kRfPort = 2;
constexpr int kExpertLevel = 3;
constexpr std::size_t kTrailer = 17;

// The low four bits give the kind and 0x40 adds the suffix, so 0x42 reads "mine/e". Kinds 5 and 8
// never take the suffix, and the remaining ones give an empty cell.
std::string TypeText(uint8_t packetType) {
  static const char* const kNames[] = {"o.n.", "o.d.", "mine", "rep", "imp"};
  const uint8_t kind = packetType & 0x0F;
  if (kind < 5) return std::string(kNames[kind]) + ((packetType & kExtended) != 0 ? "/e" : "");
  if (kind == 5) return "bad";
  if (kind == 8) return "DecErr";
  return "";
}

std::string ModemText(uint8_t generation, uint8_t packetType) {
  switch (generation) {
    case 0: return "Kavel";
    // Generation 1 receives both formats, so the packet's own flag decides here.
    case 1: return (packetType & kMirotFormat) != 0 ? "Mirot" : "Kavel";
    case 2: return "Novar";
    default: return "";
  }
}

std::string KavelMod(uint8_t code, bool interNetwork) {
  switch (code) {
    case 251: return interNetwork ? "ERM" : "ZIVM_ERM";
    case 252: return interNetwork ? "RM" : "ZIVM_RM";
    case 254: return interNetwork ? "SM" : "ZIVM_SM";
    default: return "N/A";
  }
}

// Mirot names for codes 0..22 (and 24 at the expert level) from the
// modulation catalogue.
std::string MirotMod(uint8_t code, bool expert) {
  // Must precede the range test, which would call code 24 invalid.
  if (expert && code == 24) return "Short Packet";
  if (code > 22) return "invalid";
  // The catalogue is read one entry further on: code 0 takes entry 1 and code 22 entry 23. The
  // range test above bounds this index.
  return ModulationEntries({1, expert ? kExpertLevel : 1, 0, false})[code + 1u].name;
}

std::string NovarIntraMod(uint8_t code) {
  static const char* const kNames[] = {"16QAM x1", "16QAM x1", "16QAM x1", "16QAM x2", "QPSK  x1", "QPSK  x1",
                                       "QPSK  x1", "QPSK  x2", "QPSK  x4", "QPSK  x8", "QPSK x16", "BPSK  x1",
                                       "BPSK  x1", "BPSK  x1", "BPSK  x2", "BPSK  x4", "BPSK  x8", "BPSK x16"};
  // The table has 18 names, so code 17 is the last one named and higher codes give an empty cell.
  return code < std::size(kNames) ? kNames[code] : "";
}

std::string ModText(const RxPacketRecord& r, const RxListContext& c, bool interNetwork) {
  const bool mirotFormat = (r.packetType & kMirotFormat) != 0;
  switch (c.chipGeneration) {
    case 0: return KavelMod(r.modulation, interNetwork);
    case 1:
      if (!mirotFormat) return KavelMod(r.modulation, interNetwork);
      // Internetwork packets count as expert here, so code 24 gets its name at any user level.
      return MirotMod(r.modulation, interNetwork || c.userLevel == kExpertLevel);
    case 2:
      if (!interNetwork) return NovarIntraMod(r.modulation);
      return RxModulationText(r, RxLineContext{2, c.userLevel, false, false, false}, false);
    default: return "";
  }
}

std::string NodeOrBc(uint16_t node) {
  if (node >= kFirstInvalidNode) return "N/A";
  return node == 0 ? "BC" : StrPrintf("%i", node);
}

std::string PriorityText(uint8_t p) {
  static const char* const kNames[] = {"normal", "frag", "high", "emergency"};
  return p < 4 ? kNames[p] : "N/A";
}

std::string ServiceText(uint8_t s) {
  switch (s) {
    case 8:
    case 9: return "unack";
    case 10: return "ack";
    case 11: return "fg";
    case 12: return "lfg";
    case 15: return "emg";
    default: return "N/A";
  }
}

std::string SerialText(const RxPacketRecord& r, bool legacy) {
  std::string text;
  // Bytes are printed from the highest index down, giving 32 digits for a legacy serial and 16
  // otherwise.
  for (int i = legacy ? 15 : 7; i >= 0; --i) text += StrPrintf("%02X", r.originSerial[i]);
  return text;
}

// Limits the reported size to what may be read from the record's payload array, stopping one byte
// short of its end. The size column still shows the reported value.
std::size_t PayloadBytes(const RxPacketRecord& r) {
  return r.payloadSize < kRxRecordPayloadSize ? r.payloadSize : kRxRecordPayloadSize - 1;
}

std::string PayloadCell(const RxPacketRecord& r, bool hex, bool interNetwork) {
  std::string text;
  const std::size_t n = PayloadBytes(r);
  for (std::size_t i = 0; i < n; ++i) {
    const uint8_t b = r.payload[i];
    // Each byte takes three characters in hex, trailing space included, so the same payload fills
    // its row three times as fast as plain text.
    if (hex) {
      text += StrPrintf("%02X ", b);
    } else if (interNetwork) {
      if (b == 0) break;  // the stored text, up to its end
      text += static_cast<char>(b);
    } else {
      // Unprintable bytes become dots, which keeps one character for each byte.
      text += b < 0x20 || b > 0x7E ? '.' : static_cast<char>(b);
    }
  }
  return text;
}

std::string PlText(uint8_t check) {
  switch (check) {
    case kPlOk: return "good";
    case kPlBad: return "bad";
    default: return "n/a";
  }
}

std::string TimeText(const RxTime& t) {
  // Tenths are cut, not rounded: 987 ms shows as 9.
  return StrPrintf("%02u:%02u:%02u.%01u", t.hour, t.minute, t.second, t.milliseconds / 100u);
}

}  // namespace

// The size is tested before the first byte, so an empty payload is never judged by what its array
// holds.
bool IsRfPacket(const RxPacketRecord& r) { return r.port == kRfPort && r.payloadSize > 0 && r.payload[0] == 0; }

std::vector<RxListRow> FormatRxListRows(const RxPacketRecord& r, const RxListContext& c) {
  // Cells that no line below sets stay empty, such as kByPl for an internetwork packet.
  RxListRow row(kRxListColumns);
  const bool inter = r.service == kServiceInterBroadcast || r.service == kServiceInterUnicast;
  row[kNum] = StrPrintf("%i", static_cast<int>(r.serialNumber));
  row[kTime] = TimeText(r.receptionTime);
  row[kModem] = ModemText(c.chipGeneration, r.packetType);
  row[kTone] = c.chipGeneration == 2 ? StrPrintf("%08X", r.toneMap) : "N/A";
  row[kPlCheck] = PlText(r.plCheck);
  row[kMod] = ModText(r, c, inter);
  row[kSq] = c.hexView ? StrPrintf("%02X", r.signalQuality) : StrPrintf("%i", r.signalQuality);
  row[kCw] = StrPrintf("%i", r.cw);
  row[kPSrc] = StrPrintf("%u", r.port);
  row[kPayload] = PayloadCell(r, c.hexView, inter);
  if (inter) {
    row[kType] = "mine";
    row[kPacketType] = r.service == kServiceInterUnicast ? "INTERNETWORK-UNICAST" : "INTERNETWORK-BROADCAST";
    // assign(1, c) rather than = "c": GCC 12 at -O3 takes the latter for an
    // overlapping copy (-Wrestrict).
    for (int col : {kPrty, kNet, kISrc, kIDest, kOSrc, kFDest}) row[col].assign(1, '-');
    row[kServ] = "unack";
    row[kSerial] = SerialText(r, c.legacyDll);
    row[kSize] = StrPrintf("%u", r.payloadSize);
    return {row};
  }
  row[kType] = TypeText(r.packetType);
  row[kPacketType] = r.destination == 0                    ? "INTRANETWORK-BROADCAST"
                     : r.destination < kFirstInvalidNode ? "INTRANETWORK-UNICAST"
                                                         : "";
  row[kNet] = StrPrintf("%i", r.netId);
  row[kISrc] = r.source < 65535 ? StrPrintf("%i", r.source) : "N/A";
  row[kIDest] = NodeOrBc(r.destination);
  // A packet with a serial leaves this cell empty and fills the serial column further down
  // instead.
  if (r.serialPresent == 0) row[kOSrc] = r.originator > 65534 ? "N/A" : StrPrintf("%i", r.originator);
  row[kFDest] = NodeOrBc(r.finalDestination);
  row[kPrty] = PriorityText(r.priority);
  row[kServ] = ServiceText(r.service);
  if (r.serialPresent != 0) {
    row[kSerial] = SerialText(r, c.legacyDll);
    // Payload byte 1 follows the serial in decimal, or 0 when the payload has fewer than two
    // bytes.
    if (r.port == kRfPort) row[kSerial] += StrPrintf("(%d)", r.payloadSize > 1 ? r.payload[1] : 0);
  }
  unsigned size = r.payloadSize;
  // Takes the trailer off the displayed size, so 60 becomes 43; the payload cell still covers all
  // 60 bytes.
  if ((r.packetType & kMirotFormat) != 0 && c.rxTail && c.chipGeneration == 1) {
    size = size > kTrailer ? size - kTrailer : 0;  // a short payload shows 0, not a wrapped size
  }
  row[kSize] = StrPrintf("%u", size);
  row[kByPl] = StrPrintf("%lu", static_cast<unsigned long>(r.packetNumber));

  std::vector<RxListRow> rows;
  // A copy is needed because the cell it comes from is overwritten with the first piece.
  const std::string payload = row[kPayload];
  if (payload.size() < kRxListPiece) return {row};
  row[kPayload] = payload.substr(0, kRxListPiece);
  rows.push_back(row);
  // A text of two and a half pieces gives extra = 2 and three rows in all. An exact multiple ends
  // with a row whose payload is empty.
  const std::size_t extra = payload.size() / kRxListPiece;
  for (std::size_t i = 1; i <= extra; ++i) {
    RxListRow more(kRxListColumns);
    more[kNum].assign(1, ' ');  // see the "-" cells above
    // The start may equal the text's length, where substr returns an empty string; beyond it,
    // substr would throw.
    more[kPayload] = payload.substr(std::min(payload.size(), i * kRxListPiece), kRxListPiece);
    rows.push_back(more);
  }
  return rows;
}
