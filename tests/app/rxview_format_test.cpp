// Golden lines of the received-packet view: one table per packet kind and
// chip generation, the inter-network lines, hexadecimal view and payloads
// whose bytes would break the view's lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/rxview_format.h"

namespace {

// A packet as the fixtures start from: number 7 received at 13:05:09.456,
// "Hello" from node 5 of net 12, acknowledged service, high priority.
RxPacketRecord Packet() {
  // The expected lines below are written against these values: type 0x02 prints as Mine,
  // modulation 252 as ZIVM_RM, and 456 ms as .4 because only the tenths are shown. Changing one
  // here changes the expected text of many cases.
  RxPacketRecord r;
  r.serialNumber = 7;
  r.receptionTime.hour = 13;
  r.receptionTime.minute = 5;
  r.receptionTime.second = 9;
  r.receptionTime.milliseconds = 456;
  r.packetType = 0x02;
  r.modulation = 252;
  r.netId = 12;
  r.source = 3;
  r.destination = 4;
  r.originator = 5;
  r.finalDestination = 6;
  r.signalQuality = 200;
  r.cw = 5;
  r.service = 10;
  r.priority = 2;
  r.port = 0;
  r.payloadSize = 5;
  std::memcpy(r.payload, "Hello", 5);
  return r;
}

// Works on a copy, so the caller's record stays as it was. The old payload is zeroed so that a
// shorter one leaves nothing of Hello behind. Copying by size lets a payload hold NUL bytes; it
// must fit in r.payload.
RxPacketRecord WithPayload(RxPacketRecord r, const std::string& bytes) {
  r.payloadSize = static_cast<uint16_t>(bytes.size());
  std::memset(r.payload, 0, sizeof r.payload);
  std::memcpy(r.payload, bytes.data(), bytes.size());
  return r;
}

// The line is the complete expected result, with column padding and the closing CR LF, so a single
// extra space fails the case.
struct LineCase {
  const char* name;
  RxPacketRecord record;
  RxLineContext context;
  const char* line;
};

void ExpectLines(std::initializer_list<LineCase> cases) {
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FormatRxPacket(c.record, c.context), c.line);
  }
}

// Generation 0 prints as Kavel, 2 as Novar, and 1 as Mirot if the packet carries the Mirot bit.
// Level 3 stands for the expert user in the Mirot cases.
RxLineContext Gen(uint8_t generation, int level = 1) {
  RxLineContext c;
  c.chipGeneration = generation;
  c.userLevel = level;
  return c;
}

TEST(RxViewLine, KavelOrdinaryLines) {
  // Priority 7, service 99 and modulation 0 have no text and leave their columns blank at full
  // width. Source 65535 prints n/a and destination 0 prints BC. With serialPresent and firstWord
  // set, originator 5 becomes SN and port 0 becomes n/a.
  RxPacketRecord broadcast = Packet();
  broadcast.packetType = 0x48;  // decode error, the /E bit makes no difference
  broadcast.source = 65535;
  broadcast.destination = 0;
  broadcast.finalDestination = 0;
  broadcast.serialPresent = 1;
  broadcast.firstWord = 1;
  broadcast.priority = 7;
  broadcast.service = 99;
  broadcast.modulation = 0;

  // 2048 prints n/a in each address column that holds it. The text shows 12 of the 13 bytes and
  // marks the cut with (...), while the size column still says 13.
  RxPacketRecord unknown = WithPayload(Packet(), "ABCDEFGHIJKLM");
  unknown.packetType = 0x61;  // other device, /F form
  unknown.destination = 2048;
  unknown.originator = 2048;
  unknown.finalDestination = 2048;
  unknown.plCheck = kPlOk;
  unknown.service = 8;
  unknown.modulation = 251;

  // Exactly 12 bytes fit, so no (...) follows; with the 13-byte case this pins the limit from both
  // sides.
  RxPacketRecord twelve = WithPayload(Packet(), "ABCDEFGHIJKL");
  twelve.packetType = 0x43;  // repeated, /E form
  twelve.destination = 65535;
  twelve.plCheck = kPlBad;
  twelve.service = 12;
  twelve.priority = 3;
  twelve.modulation = 254;

  ExpectLines({
      {"addressed to this node", Packet(), Gen(0),
       "0007 13:05:09.4 Mine   Kavel ack   ZIVM_RM      high 200   5   12      3       4       5       6       0    "
       "5    Hello  \r\n"},
      {"broadcast from a serial number", broadcast, Gen(0),
       "0007 13:05:09.4 DecErr Kavel                         200   5   12   n/a      BC     SN       BC     n/a     "
       "5    Hello  \r\n"},
      {"node ids out of range, 13 bytes, check ok", unknown, Gen(0),
       "0007 13:05:09.4 ODev/F Kavel unack ZIVM_ERM     high 200   5   12      3    n/a     n/a     n/a        0   "
       "13    ABCDEFGHIJKL (...) (ok)  \r\n"},
      {"12 bytes all shown, check bad", twelve, Gen(0),
       "0007 13:05:09.4 Rep /E Kavel lfg   ZIVM_SM      emer 200   5   12      3    n/a        5       6       0   "
       "12    ABCDEFGHIJKL (bad)  \r\n"},
  });
}

TEST(RxViewLine, MirotOrdinaryLines) {
  RxPacketRecord mirot = WithPayload(Packet(), std::string(40, 'x'));
  // 0x12 is kind 2 (Mine) plus the Mirot bit 0x10. With that bit and rxTail set, the size column
  // leaves out a 17-byte trailer: 40 - 17 = 23.
  mirot.packetType = 0x12;
  mirot.modulation = 14;
  RxLineContext tail = Gen(1);
  tail.rxTail = true;

  RxPacketRecord expert = mirot;
  expert.packetType = 0x52;
  expert.modulation = 19;

  RxPacketRecord legacyFormat = mirot;  // no Mirot bit: Kavel names, full size
  legacyFormat.packetType = 0x02;
  legacyFormat.modulation = 251;

  RxPacketRecord invalid = Packet();
  invalid.packetType = 0x16;  // Mirot format, multicast repeat
  invalid.modulation = 23;
  RxPacketRecord shortPacket = invalid;
  shortPacket.modulation = 24;

  // 3 - 17 would fall below zero, so the size stops at 0. The text still shows abc, because the
  // trailer comes off the size column only.
  RxPacketRecord tiny = WithPayload(mirot, "abc");  // shorter than the trailer

  ExpectLines({
      {"Mirot names, trailer left out of the size", mirot, tail,
       "0007 13:05:09.4 Mine   Mirot ack   ZIVMT_TD2    high 200   5   12      3       4       5       6       0   "
       "23    xxxxxxxxxxxx (...)  \r\n"},
      {"expert names, /E form", expert, [] { RxLineContext c = Gen(1, 3); c.rxTail = true; return c; }(),
       "0007 13:05:09.4 Mine/E Mirot ack   BPSK_4_16_TD high 200   5   12      3       4       5       6       0   "
       "23    xxxxxxxxxxxx (...)  \r\n"},
      {"without the Mirot bit", legacyFormat, tail,
       "0007 13:05:09.4 Mine   Kavel ack   ZIVM_ERM     high 200   5   12      3       4       5       6       0   "
       "40    xxxxxxxxxxxx (...)  \r\n"},
      {"unknown code", invalid, Gen(1),
       "0007 13:05:09.4 MRep   Mirot ack   invalid      high 200   5   12      3       4       5       6       0    "
       "5    Hello  \r\n"},
      {"short packet, expert", shortPacket, Gen(1, 3),
       "0007 13:05:09.4 MRep   Mirot ack   ShortPkt     high 200   5   12      3       4       5       6       0    "
       "5    Hello  \r\n"},
      {"payload shorter than the trailer shows 0", tiny, tail,
       "0007 13:05:09.4 Mine   Mirot ack   ZIVMT_TD2    high 200   5   12      3       4       5       6       0    "
       "0    abc  \r\n"},
  });
}

TEST(RxViewLine, NovarOrdinaryLines) {
  // Novar needs no format bit: type 0x02 on generation 2 already loses the trailer, 20 - 17 = 3.
  // The text still works from the whole 20 bytes, which is why 12 of them and (...) appear beside
  // a size of 3.
  RxPacketRecord novar = WithPayload(Packet(), std::string(20, 'n'));
  novar.toneMap = 0xABCD;
  novar.modulation = 3;
  RxLineContext tail = Gen(2);
  tail.rxTail = true;

  RxPacketRecord slow = Packet();
  slow.modulation = 19;
  slow.packetType = 0x07;
  RxPacketRecord invalid = Packet();
  invalid.modulation = 21;
  invalid.packetType = 0x0F;

  ExpectLines({
      {"tone map column, trailer left out", novar, tail,
       "0007 13:05:09.4 Mine   Novar ack   16QAM x2\t 0000ABCD high 200   5   12      3       4       5       6       "
       "0    3    nnnnnnnnnnnn (...)  \r\n"},
      {"slowest rate", slow, Gen(2),
       "0007 13:05:09.4 ORep   Novar ack   BPSK  x128\t 00000000 high 200   5   12      3       4       5       6       "
       "0    5    Hello  \r\n"},
      {"unknown code and kind", invalid, Gen(2),
       "0007 13:05:09.4 BAD    Novar ack   invalid     00000000 high 200   5   12      3       4       5       6       "
       "0    5    Hello  \r\n"},
  });
}

TEST(RxViewLine, InterNetworkLines) {
  RxPacketRecord broadcast = Packet();
  broadcast.service = 13;
  // The bytes run from 0x10 to 0x1F, all different, so the expected text also pins their order:
  // highest index first. The broadcast case prints bytes 7 down to 0, centred in the width that
  // sixteen take.
  for (int i = 0; i < 16; ++i) broadcast.originSerial[i] = static_cast<uint8_t>(0x10 + i);

  RxPacketRecord unicast = WithPayload(broadcast, std::string(30, 'u'));
  unicast.service = 16;
  unicast.modulation = 13;
  unicast.signalQuality = 0x0F;
  unicast.port = 9;
  // An ordinary Novar line with rxTail would show 30 - 17 = 13, so the 30 expected below tells the
  // two apart. With legacy set, sixteen serial bytes are expected.
  RxLineContext legacyHex = Gen(2);
  legacyHex.legacy = true;
  legacyHex.hexView = true;
  legacyHex.rxTail = true;  // the inter-network line always shows the whole size

  ExpectLines({
      {"broadcast, eight serial bytes", broadcast, Gen(0),
       "0007 13:05:09.4 INTER-BC    Kavel  ZIVM_RM      high 200   5  S/N(        1716151413121110        )    0    "
       "5    Hello  \r\n"},
      {"unicast, legacy serial, hexadecimal", unicast, legacyHex,
       "0007 13:05:09.4 INTER-UNI   Novar  QPSKx128\t high 0F   5  S/N(1F1E1D1C1B1A19181716151413121110)    9   30"
       "    75 75 75 75 75 75 75 75 75 75 75 75  (...)  \r\n"},
  });
}

TEST(RxViewLine, PayloadCannotBreakTheViewsLines) {
  // The length is given because the NUL after C would otherwise end the string there.
  const std::string controls("A\r\nB\tC\0D\x7f\x80\xff", 11);
  // As text, each control byte and each byte from 0x7F up becomes one dot, so 11 bytes give 11
  // characters.
  struct Case {
    bool hex;
    const char* text;
  } cases[] = {{false, "A..B.C.D..."}, {true, "41 0D 0A 42 09 43 00 44 7F 80 FF "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    const std::string line = FormatRxPacket(WithPayload(Packet(), controls), [&] {
      RxLineContext ctx = Gen(0);
      ctx.hexView = c.hex;
      return ctx;
    }());
    EXPECT_EQ(RxPayloadText(WithPayload(Packet(), controls), c.hex), c.text);
    // find returns the first match, so a CR or LF let through from the payload would turn up
    // before the closing pair and fail here.
    EXPECT_EQ(line.find('\r'), line.size() - 2);
    EXPECT_EQ(line.find('\n'), line.size() - 1);
  }
}

TEST(RxViewLine, HexadecimalViewShowsSignalQualityAndPayloadInHex) {
  // In decimal this would print as 171. Each payload byte brings its own trailing space, so three
  // spaces stand before the CR LF instead of the two in text form.
  RxPacketRecord r = WithPayload(Packet(), "Hi\x01");
  r.signalQuality = 0xAB;
  RxLineContext c = Gen(0);
  c.hexView = true;
  EXPECT_EQ(FormatRxPacket(r, c),
            "0007 13:05:09.4 Mine   Kavel ack   ZIVM_RM      high AB   5   12      3       4       5       6       0    "
            "3    48 69 01   \r\n");
}

// The low four bits pick the kind, 0x40 asks for the /E form, and 0x20 on top of it for /F. Kind 5
// and kinds 8 to 15 have no such forms and read the same in the three tables. Each text is six
// characters wide, which keeps the following columns in line.
TEST(RxViewLine, TypeTextsOfEveryKindAndForm) {
  const char* plain[16] = {"ONet  ", "ODev  ", "Mine  ", "Rep   ", "Imp   ", "BAD   ", "MRep  ", "ORep  ",
                           "DecErr", "BAD   ", "BAD   ", "BAD   ", "BAD   ", "BAD   ", "BAD   ", "BAD   "};
  const char* extended[16] = {"ONet/E", "ODev/E", "Mine/E", "Rep /E", "Imp /E", "BAD   ", "MRep/E", "ORep/E",
                              "DecErr", "BAD   ", "BAD   ", "BAD   ", "BAD   ", "BAD   ", "BAD   ", "BAD   "};
  const char* final[16] = {"ONet/F", "ODev/F", "Mine/F", "Rep /F", "Imp /F", "BAD   ", "MRep/F", "ORep/F",
                           "DecErr", "BAD   ", "BAD   ", "BAD   ", "BAD   ", "BAD   ", "BAD   ", "BAD   "};
  for (uint8_t kind = 0; kind < 16; ++kind) {
    SCOPED_TRACE(static_cast<int>(kind));
    EXPECT_EQ(RxTypeText(kind), plain[kind]);
    EXPECT_EQ(RxTypeText(static_cast<uint8_t>(kind | 0x20)), plain[kind]);  // /F needs the /E bit
    EXPECT_EQ(RxTypeText(static_cast<uint8_t>(kind | 0x40)), extended[kind]);
    EXPECT_EQ(RxTypeText(static_cast<uint8_t>(kind | 0x60)), final[kind]);
  }
}

TEST(RxViewLine, HeaderNamesTheToneColumnOnNovarOnly) {
  EXPECT_EQ(RxViewHeader(0),
            "num  time       type   modem serv  mod          prty sq   cw  net   isrc    idst    osrc    fdst    psrc "
            "size\t payload  \r\n");
  // The literal above pins generation 0, so this comparison pins generation 1 to the same text.
  EXPECT_EQ(RxViewHeader(1), RxViewHeader(0));
  EXPECT_EQ(RxViewHeader(2),
            "num  time       type   modem  serv  mod          tone     prty sq   cw  net   isrc    idst    osrc    "
            "fdst    psrc size\tpayload  \r\n");
}

}  // namespace
