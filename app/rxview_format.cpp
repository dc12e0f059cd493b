/*
 * Builds the text lines of the received-packet view from packet records. FormatRxPacket picks one
 * of two line layouts by service, and each layout joins the pieces made by the small text
 * functions, several of which depend on the chip generation. The functions keep no state, so the
 * result follows from the record and the context alone. Most pieces are padded to a fixed width,
 * because the columns line up by character count.
 */
#include "app/rxview_format.h"


#include "platform/strprintf.h"

namespace {

// Left-aligned in twelve characters.
std::string Pad12(const char* text) { return StrPrintf("%-12s", text); }

constexpr uint8_t kTypeExtended = 0x40;  // /E form
constexpr uint8_t kTypeFinal = 0x20;     // with 0x40: /F form
constexpr uint8_t kKindMask = 0x0F;

constexpr uint16_t kNoAddress = 65535;
constexpr uint16_t kFirstInvalidNode = 2048;
constexpr uint16_t kBroadcast = 0;

// The flag bit counts on a Mirot modem alone; with another generation the same bit changes
// nothing. Label, modulation names and trailer handling all ask here, so they agree for a given
// packet.
bool MirotFormat(uint8_t generation, uint8_t packetType) {
  return generation == kRxGenMirot && (packetType & kPacketKindMirotFormat) != 0;
}

// Names are padded to twelve characters, and an unknown code gives twelve spaces, so the columns
// to the right stay in place.
std::string KavelModulation(uint8_t code) {
  switch (code) {
    case 251: return "ZIVM_ERM    ";
    case 252: return "ZIVM_RM     ";
    case 254: return "ZIVM_SM     ";
    default: return std::string(12, ' ');
  }
}

std::string MirotModulation(uint8_t code) {
  if (code <= 12) return Pad12(StrPrintf("ZIVMT_%u", code).c_str());
  // Codes 13 to 22 are numbered from 1 again: 13 gives ZIVMT_TD1 and 22 gives ZIVMT_TD10. Code 23
  // has no name and ends as "invalid".
  if (code <= 22) return Pad12(StrPrintf("ZIVMT_TD%u", code - 12u).c_str());
  if (code == 24) return Pad12("ShortPkt");
  return Pad12("invalid");
}

// The modulation names the expert level (3) sees on a Mirot modem.
std::string MirotExpertModulation(uint8_t code) {
  static const char* const kNames[] = {
      "QAM_1_32",  "QAM_1_16",    "QAM_2_32",   "QAM_2_16",     "QPSK_1",    "QPSK_2",
      "QPSK_3",    "BPSK_3",      "QPSK_4",     "BPSK_4_16",    "QPSK_5",    "BPSK_4_8",
      "BPSK_5",    "QAM_2_TD",    "QPSK_1_TD",  "QPSK_2_TD",    "QPSK_3_TD", "BPSK_3_TD",
      "QPSK_4_TD", "BPSK_4_16_TD", "QPSK_5_TD", "BPSK_4_8_TD",  "BPSK_5_TD",
  };
  // The table covers codes 0 to 22 by position, so its order must not change. The longest name,
  // BPSK_4_16_TD, fills the twelve characters exactly.
  if (code < sizeof kNames / sizeof kNames[0]) return Pad12(kNames[code]);
  if (code == 24) return Pad12("ShortPkt");
  return Pad12("invalid");
}

std::string NovarModulation(uint8_t code, bool interNetwork) {
  static const char* const kOrdinary[] = {
      "16QAM x1\t",  "16QAM x1\t",  "16QAM x1\t",  "16QAM x2\t",  "QPSK  x1\t",   "QPSK  x1\t",  "QPSK  x1\t",
      "QPSK  x2\t",  "QPSK  x4\t",  "QPSK  x8\t",  "QPSK x16\t",  "QPSK x32\t",   "QPSK x64\t",  "QPSK x128\t",
      "QPSK x256\t", "QPSK x512\t", "BPSK  x16\t", "BPSK  x32\t", "BPSK  x64\t",  "BPSK  x128\t", "BPSK  x256\t",
  };
  static const char* const kInterNetwork[] = {
      "QPSKx128\t", "QPSKx256\t", "QPSKx512\t", "BPSK x16\t", "BPSK x32\t", "BPSK x64\t", "BPSKx128\t", "BPSKx256\t",
  };
  constexpr uint8_t kFirstInterName = 13;
  // This check guards both tables. It lets codes 0 to 20 through, and the inter-network table
  // holds eight names for 13 to 20, so code 20 reads its last entry, index 7. A change in the
  // length of one table needs a matching change in the other.
  if (code >= sizeof kOrdinary / sizeof kOrdinary[0]) return "invalid    ";
  if (interNetwork && code >= kFirstInterName) return kInterNetwork[code - kFirstInterName];
  return kOrdinary[code];
}

// "%4u", or the word for an address that names no node.
std::string Number4(uint32_t value) { return StrPrintf("%4u", value); }

std::string SourceText(uint16_t source) { return source == kNoAddress ? "n/a " : Number4(source); }

// Zero is broadcast, 1 to 2047 print as a number and everything from 2048 up is "n/a ". Each
// result is four characters wide, like Number4 for these values.
std::string DestinationText(uint16_t destination) {
  if (destination == kBroadcast) return " BC ";
  if (destination == kNoAddress || destination >= kFirstInvalidNode) return "n/a ";
  return Number4(destination);
}

// A packet that carries a serial number shows "SN" whatever its originator field holds. Unlike in
// the destination columns, 0 is printed as a number here.
std::string OriginatorText(const RxPacketRecord& r) {
  if (r.serialPresent != 0) return "SN  ";
  return r.originator < kFirstInvalidNode ? Number4(r.originator) : "n/a ";
}

std::string FinalDestinationText(uint16_t finalDestination) {
  if (finalDestination >= kFirstInvalidNode) return "n/a ";
  if (finalDestination == kBroadcast) return " BC ";
  return Number4(finalDestination);
}

std::string PortText(const RxPacketRecord& r) { return r.firstWord == 0 ? Number4(r.port) : "n/a "; }

// With rxTail on, a Novar or Mirot-format payload of 40 bytes shows as 23. Kavel-format payloads
// keep their full size. The payload text itself is not shortened by this.
uint32_t DisplayedSize(const RxPacketRecord& r, const RxLineContext& c) {
  const bool trailer = MirotFormat(c.chipGeneration, r.packetType) || c.chipGeneration == kRxGenNovar;
  if (trailer && c.rxTail) {
    // A payload shorter than the trailer shows 0, not a wrapped-around size.
    return r.payloadSize > kRxTailBytes ? r.payloadSize - kRxTailBytes : 0u;
  }
  return r.payloadSize;
}

std::string TimeText(const RxTime& t) {
  // The last digit is tenths of a second, cut and not rounded: 987 milliseconds print as 9.
  return StrPrintf("%02u:%02u:%02u.%01u", t.hour, t.minute, t.second, t.milliseconds / 100u);
}

bool Printable(uint8_t b) { return b >= 0x20 && b <= 0x7E; }

}  // namespace

// The column titles must be kept in step with the widths used by FormatRxLineToneMap. Novar has a
// title of its own because its lines carry the additional tone column.
std::string RxViewHeader(uint8_t chipGeneration) {
  if (chipGeneration == kRxGenNovar) {
    return "num  time       type   modem  serv  mod          tone     prty sq   cw  net   isrc    idst    osrc    "
           "fdst    psrc size\tpayload  \r\n";
  }
  return "num  time       type   modem serv  mod          prty sq   cw  net   isrc    idst    osrc    fdst    psrc "
         "size\t payload  \r\n";
}

std::string RxTypeText(uint8_t packetType) {
  static const char* const kNames[] = {"ONet", "ODev", "Mine", "Rep ", "Imp ", nullptr, "MRep", "ORep"};
  const uint8_t kind = packetType & kKindMask;
  if (kind == 8) return "DecErr";
  // Kind 5 has a null entry and kinds 9 to 15 lie beyond the table; both must be caught before the
  // name is made into a string.
  if (kind >= sizeof kNames / sizeof kNames[0] || kNames[kind] == nullptr) return "BAD   ";
  const std::string name = kNames[kind];
  // Every name has four characters, so a two-character suffix or the padding gives six. For
  // example 0x01 gives "ODev  ", 0x41 gives "ODev/E" and 0x61 gives "ODev/F". Bit 5 without bit 6
  // has no effect.
  if ((packetType & kTypeExtended) == 0) return StrPrintf("%-6s", name.c_str());
  return name + ((packetType & kTypeFinal) != 0 ? "/F" : "/E");
}

std::string RxServiceText(uint8_t service) {
  switch (service) {
    case 8:
    case 9: return "unack";
    case 10: return "ack  ";
    case 11: return "frag ";
    case 12: return "lfg  ";
    case 13: return "cfc  ";
    default: return "     ";
  }
}

std::string RxPriorityText(uint8_t priority) {
  switch (priority) {
    case 0: return "norm";
    case 1: return "frag";
    case 2: return "high";
    case 3: return "emer";
    default: return "    ";
  }
}

std::string RxModemLabel(uint8_t chipGeneration, uint8_t packetType) {
  switch (chipGeneration) {
    case kRxGenKavel: return " Kavel";
    case kRxGenMirot: return MirotFormat(chipGeneration, packetType) ? " Mirot" : " Kavel";
    case kRxGenNovar: return " Novar";
    default: return "";  // no platform found
  }
}

std::string RxModulationText(const RxPacketRecord& r, const RxLineContext& c, bool interNetwork) {
  constexpr int kExpertLevel = 3;
  switch (c.chipGeneration) {
    case kRxGenKavel: return KavelModulation(r.modulation);
    case kRxGenMirot:
      // A Mirot modem can also report packets without the Mirot flag; their codes are looked up
      // among the Kavel names, matching the label from RxModemLabel.
      if (!MirotFormat(c.chipGeneration, r.packetType)) return KavelModulation(r.modulation);
      return c.userLevel == kExpertLevel ? MirotExpertModulation(r.modulation) : MirotModulation(r.modulation);
    case kRxGenNovar: return NovarModulation(r.modulation, interNetwork);
    default: return std::string(12, ' ');  // no platform found: no names known
  }
}

std::string RxPayloadText(const RxPacketRecord& r, bool hexView) {
  // The size is first limited to the record's payload array, so a larger payloadSize cannot make
  // the loop read past it. The second limit is the display length; a size of 12 shows in full,
  // while 13 adds the " (...)" mark.
  const std::size_t size = r.payloadSize < kRxRecordPayloadSize ? r.payloadSize : kRxRecordPayloadSize;
  const std::size_t shown = size < kRxPayloadShown ? size : kRxPayloadShown;
  std::string text;
  for (std::size_t i = 0; i < shown; ++i) {
    const uint8_t b = r.payload[i];
    if (hexView) {
      text += StrPrintf("%02X ", b);
    } else {
      text += Printable(b) ? static_cast<char>(b) : '.';
    }
  }
  if (size > kRxPayloadShown) text += " (...)";
  if (r.plCheck == kPlOk) text += " (ok)";
  if (r.plCheck == kPlBad) text += " (bad)";
  return text;
}

std::string FormatRxLineToneMap(const RxPacketRecord& r, const RxLineContext& c) {
  std::string line = StrPrintf("%04u %s %s %s %s ", r.serialNumber, TimeText(r.receptionTime).c_str(),
                               (RxTypeText(r.packetType) + RxModemLabel(c.chipGeneration, r.packetType)).c_str(),
                               RxServiceText(r.service).c_str(), RxModulationText(r, c, false).c_str());
  // This field must appear for the same generation that gets the "tone" title in RxViewHeader, or
  // the later columns shift against their titles.
  if (c.chipGeneration == kRxGenNovar) line += StrPrintf("%08X ", r.toneMap);
  line += RxPriorityText(r.priority) + " ";
  line += c.hexView ? StrPrintf("%02X %3u ", r.signalQuality, r.cw) : StrPrintf("%3u %3u ", r.signalQuality, r.cw);
  line += StrPrintf("%4u   %s    %s    %s    %s    %s %4u    %s  \r\n", r.netId, SourceText(r.source).c_str(),
                    DestinationText(r.destination).c_str(), OriginatorText(r).c_str(),
                    FinalDestinationText(r.finalDestination).c_str(), PortText(r).c_str(), DisplayedSize(r, c),
                    RxPayloadText(r, c.hexView).c_str());
  return line;
}

std::string FormatInterNetworkRxLine(const RxPacketRecord& r, const RxLineContext& c) {
  std::string serial;
  if (c.legacy) {
    // Bytes are printed from the highest index down. The index is signed so that the loop can end
    // after 0; an unsigned one would never drop below zero.
    for (int i = static_cast<int>(kRxSerialSize) - 1; i >= 0; --i) serial += StrPrintf("%02X", r.originSerial[i]);
  } else {
    // Eight bytes make 16 digits, and eight spaces on either side bring the field to 32
    // characters, the same width as the 16-byte legacy form.
    serial = std::string(8, ' ');
    for (int i = 7; i >= 0; --i) serial += StrPrintf("%02X", r.originSerial[i]);
    serial += std::string(8, ' ');
  }
  const char* word = r.service == kServiceInterBroadcast ? "INTER-BC  " : "INTER-UNI ";
  const std::string quality =
      c.hexView ? StrPrintf("%02X %3u", r.signalQuality, r.cw) : StrPrintf("%3u %3u", r.signalQuality, r.cw);
  return StrPrintf("%04u %s %s %s  %s %s %s  S/N(%s) %4u %4u    %s  \r\n", r.serialNumber,
                   TimeText(r.receptionTime).c_str(), word, RxModemLabel(c.chipGeneration, r.packetType).c_str(),
                   RxModulationText(r, c, true).c_str(), RxPriorityText(r.priority).c_str(), quality.c_str(),
                   serial.c_str(), r.port, r.payloadSize, RxPayloadText(r, c.hexView).c_str());
}

std::string FormatRxPacket(const RxPacketRecord& r, const RxLineContext& c) {
  // These two services identify the origin by serial number, so they need the other layout. They
  // are also the ones that pass true to RxModulationText, which selects the shorter Novar names.
  if (r.service == kServiceInterBroadcast || r.service == kServiceInterUnicast) {
    return FormatInterNetworkRxLine(r, c);
  }
  return FormatRxLineToneMap(r, c);
}
