/*
 * Formats received packets as log text and follows the Mirot size sequence alongside. FormatRecord
 * builds the main record from the addressing, modulation and payload helpers, and appends gaps and
 * failures to a separate side text. The tracker passed in carries the expected size and last
 * modulation from one packet to the next, so records must be formatted in the order they were
 * received.
 */
#include "tools/datalog_format.h"

#include <array>
#include <cstdarg>
#include <cstdio>

namespace datalog {
namespace {

constexpr const char* kCrLf = "\r\n";
constexpr const char* kPayloadIndent = "        ";

void Appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// vsnprintf returns the length the full text would need, not what fitted. Longer results are cut
// to 127 characters, the buffer less its terminator, and a negative return appends nothing.
void Appendf(std::string& out, const char* format, ...) {
  char buffer[128];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n > 0) out.append(buffer, static_cast<std::size_t>(n) < sizeof buffer ? n : sizeof buffer - 1);
}

// Both spellings carry their own leading and trailing blank, so the code that appends them adds no
// separator.
struct MirotName {
  const char* technical;
  const char* branded;
};

// Indexes 0 to 22; 23 has no name, 24 is the short packet.
constexpr std::array<MirotName, 23> kMirotNames{{
    {" md:QAM_1_32 ", " md:ZIVMT_0 "},     {" md:QAM_1_16 ", " md:ZIVMT_1 "},
    {" md:QAM_2_32 ", " md:ZIVMT_2 "},     {" md:QAM_2_16 ", " md:ZIVMT_3 "},
    {" md:QPSK_1 ", " md:ZIVMT_4 "},       {" md:QPSK_2 ", " md:ZIVMT_5 "},
    {" md:QPSK_3 ", " md:ZIVMT_6 "},       {" md:BPSK_3 ", " md:ZIVMT_7 "},
    {" md:QPSK_4 ", " md:ZIVMT_8 "},       {" md:BPSK_4_16 ", " md:ZIVMT_9 "},
    {" md:QPSK_5 ", " md:ZIVMT_10 "},      {" md:BPSK_4_8 ", " md:ZIVMT_11 "},
    {" md:BPSK_5 ", " md:ZIVMT_12 "},      {" md:QAM_2_TD ", " md:ZIVMT_TD1 "},
    {" md:QPSK_1_TD ", " md:ZIVMT_TD2 "},  {" md:QPSK_2_TD ", " md:ZIVMT_TD3 "},
    {" md:QPSK_3_TD ", " md:ZIVMT_TD4 "},  {" md:BPSK_3_TD ", " md:ZIVMT_TD5 "},
    {" md:QPSK_4_TD ", " md:ZIVMT_TD6 "},  {" md:BPSK_4_16_TD ", " md:ZIVMT_TD7 "},
    {" md:QPSK_5_TD ", " md:ZIVMT_TD8 "},  {" md:BPSK_4_8_TD ", " md:ZIVMT_TD9 "},
    {" md:BPSK_5_TD ", " md:ZIVMT_TD10 "},
}};
constexpr uint8_t kMirotShortPacket = 24;

constexpr std::array<const char*, 21> kNovarNames{
    " md:16QAM x1", " md:16QAM x1", " md:16QAM x1", " md:16QAM x2", " md:QPSK  x1", " md:QPSK  x1",
    " md:QPSK  x1", " md:QPSK  x2", " md:QPSK  x4", " md:QPSK  x8", " md:QPSK x16", " md:QPSK x32",
    " md:QPSK x64", " md:QPSKx128", " md:QPSKx256", " md:QPSKx512", " md:BPSK x16", " md:BPSK x32",
    " md:BPSK x64", " md:BPSKx128", " md:BPSKx256"};

// The origin serial number as 32 hex digits, the last stored byte first.
void AppendSerial(std::string& out, const RxPacketRecord& r) {
  // The test compares before it decrements, so the body sees the last index down to 0 and the
  // unsigned counter never indexes out of range.
  for (std::size_t i = kRxSerialSize; i-- > 0;) Appendf(out, "%02X", r.originSerial[i]);
}

void AppendAddressing(std::string& out, const RxPacketRecord& r) {
  // For these two services the origin serial is the whole addressing field: net, source and
  // destination are not written, and serialPresent is not consulted.
  if (r.service == 13 || r.service == 16) {
    out += r.service == 13 ? "INTER-BC  og:" : "INTER-UNI og:";
    AppendSerial(out, r);
    return;
  }
  // A final destination of 0 alone decides this; the record's destination is then left out and BC
  // printed in its place.
  const bool broadcast = r.finalDestination == 0;
  // A serial replaces the originator's number and moves ahead of the net id, so the order of the
  // fields differs between the two forms.
  if (r.serialPresent) {
    out += "og:";
    AppendSerial(out, r);
    Appendf(out, " net:%04u ", r.netId);
  } else {
    Appendf(out, "net:%04u og:%04u ", r.netId, r.originator);
  }
  if (broadcast) {
    Appendf(out, "fn:BC sr:%04u ds:BC ", r.source);
  } else {
    Appendf(out, "fn:%04u sr:%04u ds:%04u ", r.finalDestination, r.source, r.destination);
  }
}

const char* PlText(uint8_t plCheck) {
  switch (plCheck) {
    case kPlOk: return "OK ";
    case kPlBad: return "BAD ";
    default: return "N/A ";
  }
}

// Payload as text: up to the first zero byte; CR and LF written as "\r" and
// "\n" so that a payload cannot end its line and forge a record.
void AppendTextPayload(std::string& out, const RxPacketRecord& r) {
  // The size in the record may exceed the array that holds the payload, so the smallest of the
  // three limits ends the loop.
  const std::size_t size = std::min<std::size_t>({r.payloadSize, kTextPayloadMax, kRxRecordPayloadSize});
  for (std::size_t i = 0; i < size && r.payload[i] != 0; ++i) {
    const char c = static_cast<char>(r.payload[i]);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
}

void AppendHexPayload(std::string& out, const RxPacketRecord& r) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const std::size_t size = std::min<std::size_t>(r.payloadSize, kRxRecordPayloadSize);
  // Each byte takes three characters, two digits and a blank: 0x3A becomes "3A ". The extra 16
  // leave room for the line end.
  out.reserve(out.size() + 3 * size + 16);
  for (std::size_t i = 0; i < size; ++i) {
    out += kHex[r.payload[i] >> 4];
    out += kHex[r.payload[i] & 15];
    out += ' ';
  }
}

}  // namespace

std::string HeaderLine() {
  std::string line;
  Appendf(line, "Data Logger Version: %u %s", kFormatVersion, kCrLf);
  return line;
}

std::string LastReceivedLine(const PlTestTracker& tracker) {
  std::string line;
  // The cast keeps the result in 16 bits: an expected size of 1 prints 0000, and one that has
  // wrapped to 0 prints 65535.
  Appendf(line, "Last received packet:%04u %s", static_cast<unsigned>(uint16_t(tracker.expectedSize - 1)), kCrLf);
  return line;
}

std::string_view MirotModulationName(uint8_t index, int userLevel, bool sideFile) {
  if (index < kMirotNames.size()) {
    return userLevel == 3 ? kMirotNames[index].technical : kMirotNames[index].branded;
  }
  // Below user level 3 the main log shows index 24 as invalid, while the side file still names it.
  if (index == kMirotShortPacket && (userLevel == 3 || sideFile)) return " md:Short Packet ";
  return " md:invalid ";
}

std::string_view KavelModulationName(uint8_t index) {
  switch (index) {
    case 251: return " md:ZIVM_ERM ";
    case 252: return " md:ZIVM_RM  ";
    case 254: return " md:ZIVM_SM  ";
    default: return " md:N/A ";
  }
}

std::string_view NovarModulationName(uint8_t index) {
  return index < kNovarNames.size() ? std::string_view(kNovarNames[index]) : std::string_view();
}

bool IsMirotOnMirot(const RxPacketRecord& record, uint8_t chipGeneration) {
  return chipGeneration == 1 && (record.packetType & kPacketKindMirotFormat) != 0;
}

std::string FormatRecord(const RxPacketRecord& r, uint32_t number, const Context& context, PlTestTracker& tracker,
                         std::string& side) {
  const uint8_t generation = context.chipGeneration;
  const bool mirot = IsMirotOnMirot(r, generation);
  // The trailer applies only to Mirot-format packets on a Mirot modem. A
  // payload shorter than the trailer holds no test data: logged as size 0 and
  // kept out of the size sequence.
  const std::size_t tail = (mirot && context.trailer) ? kMirotTrailer : 0;
  // With the trailer on, a payload of 100 bytes gives test size 83; one of 10 bytes gives 0 and
  // leaves the tracker untouched.
  const bool tracked = mirot && r.payloadSize >= tail;
  const uint16_t testSize = r.payloadSize >= tail ? static_cast<uint16_t>(r.payloadSize - tail) : 0;

  std::string out;
  out.reserve(200 + 3 * r.payloadSize);
  Appendf(out, "%08u ", number);
  const RxTime& t = r.receptionTime;
  Appendf(out, "%04u-%02u-%02u %02u:%02u:%02u:%02u ", t.year, t.month, t.day, t.hour, t.minute, t.second,
          t.milliseconds / 10u);
  // A Mirot modem can also receive packets without the Mirot format bit; these are labelled and
  // named as Kavel. Generation 3 matches no branch here or below, so it gets neither label nor
  // modulation.
  if (generation == 0 || (generation == 1 && !mirot)) {
    out += "Kavel ";
  } else if (mirot) {
    out += "Mirot ";
  } else if (generation == 2) {
    out += " Novar ";
  }
  AppendAddressing(out, r);

  if (generation == 0 || (generation == 1 && !mirot)) {
    out += KavelModulationName(r.modulation);
  } else if (mirot) {
    // A new modulation starts a new size sequence. The closing line must be written before the
    // reset, since it reads the old expected size. A fresh tracker holds modulation 0, so a first
    // packet of another modulation writes "Last received packet:0000".
    if (tracked && r.modulation != tracker.lastModulation) {
      side += LastReceivedLine(tracker);
      tracker.expectedSize = 1;
      tracker.lastModulation = r.modulation;
    }
    out += MirotModulationName(r.modulation, context.userLevel, false);
  } else if (generation == 2) {
    out += NovarModulationName(r.modulation);
  }

  if (generation == 2) Appendf(out, "tm:%08x ", r.toneMap);
  Appendf(out, "sq:%02u ", r.signalQuality);
  Appendf(out, "cw:%02u ", r.cw);
  Appendf(out, "type:%02u ", r.packetType);
  Appendf(out, "PLTest:%s ", PlText(r.plCheck));

  if (tracked) {
    const std::string_view name = MirotModulationName(r.modulation, context.userLevel, true);
    // If 5 was expected and 8 arrives, sizes 5, 6 and 7 are listed as not received and the
    // expected size becomes 8; the increment below then makes it 9.
    if (testSize > tracker.expectedSize) {
      for (unsigned size = tracker.expectedSize; size < testSize; ++size) {
        side += name;
        Appendf(side, "size:%04u reason:%s %s", size, "Not received", kCrLf);
      }
      tracker.expectedSize = testSize;
    }
    // N/A counts as a failure here as well as BAD. Size 1 is the start of a sequence, so it is
    // logged as the test's start instead of with a reason.
    if (r.plCheck != kPlOk) {
      side += name;
      if (testSize == 1) {
        Appendf(side, "size:%04u  Started test %s", testSize, kCrLf);
      } else {
        Appendf(side, "size:%04u reason:%s %s", testSize, PlText(r.plCheck), kCrLf);
      }
    }
    // Failed packets advance the sequence too, otherwise the next size would be reported as a gap.
    ++tracker.expectedSize;
  }

  // Only this number is reduced by the trailer: the payload line below works from the full payload
  // size, so a hex dump can show more bytes than stated here.
  Appendf(out, "size:%04u ", mirot ? testSize : r.payloadSize);
  Appendf(out, "srv:%04u ", r.service);
  Appendf(out, "prt:%04u ", r.priority);
  out += r.management ? " NLMng " : " Data ";

  out += kCrLf;
  out += kPayloadIndent;
  if (context.hexView) {
    AppendHexPayload(out, r);
  } else {
    AppendTextPayload(out, r);
  }
  out += kCrLf;
  return out;
}

std::string SafeSuffix(std::string_view portName) {
  std::string out;
  // The cut comes first and each byte maps to one character, so the result is never longer than
  // 15. Plain ASCII ranges keep the outcome independent of the locale; a letter of two UTF-8 bytes
  // becomes two underscores.
  for (char c : portName.substr(0, 15)) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_';
    out += keep ? c : '_';
  }
  return out;
}

}  // namespace datalog
