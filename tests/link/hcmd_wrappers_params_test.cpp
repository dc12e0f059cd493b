// The configuration commands (type 2): parameter access with its item
// widths, the MultiPHY mapping and the table-5 write guard, commit and
// control, versions, counters, the key and the remote-download steps.
#include <cctype>
#include <cstring>
#include <mutex>

#include "platform/dbgconsole.h"

#include "link/hcmd_wrappers_sim_fixture.h"

namespace {

using namespace wrappers_test;

// N is deduced from the array, so the text covers the whole buffer and also shows items the call
// left untouched. {1, 2, 7} becomes "1 2 7".
template <typename T, std::size_t N>
std::string Items(const T (&v)[N]) {
  std::string s;
  for (std::size_t i = 0; i < N; ++i) s += (i ? " " : "") + std::to_string(v[i]);
  return s;
}

// Each row holds a name, the command byte, the request payload expected on the wire, the call, and
// the outcomes. An outcome pairs a reply with the text the call must then produce. Where a third
// value is given, it is the number of tries expected.
std::vector<WrapperCase> ParamCases() {
  return {
      {"GetParamWords", 0x42, {6, 0x05, 0x02, 0x01, 0x00},
       [](HCmd& h) {
         // The 7 marks an untouched buffer. Index 517 is 0x0205 and travels low byte first as 05
         // 02, followed by the item count 01 00. The reply bytes 34 12 read back as 0x1234, which
         // is 4660. On a refused, missing or half-item reply the count is 0 and the 7 must
         // survive.
         uint16_t v[1] = {7};
         const int n = h.GetParam(6, 517, v, 1, 7000, 0, 1);
         return Str(n) + " " + Items(v);
       },
       {{Reply::Ok({0x34, 0x12}), "1 4660"},
        {Reply::Ok({0x34, 0x12, 0x78, 0x56}), "1 4660"},  // never more than asked
        {Reply::Ok({}), "0 7"},
        {Reply::Ok({0x34}), "0 7"},                 // half an item is no item
        {Reply::Status(0, {0x34, 0x12}), "0 7"},
        {Reply::None(), "0 7"}}},
      {"GetParamFewerThanAsked", 0x42, {1, 0x37, 0x00, 0x03, 0x00},
       [](HCmd& h) {
         // Three items are asked for but four bytes come, so the result is 2 and the third item
         // keeps its 7. Callers must go by the returned count, not by the count they asked for.
         uint16_t v[3] = {7, 7, 7};
         const int n = h.GetParam(1, 55, v, 3, 7000, 0, 1);
         return Str(n) + " " + Items(v);
       },
       {{Reply::Ok({1, 0, 2, 0}), "2 1 2 7"}}},
      {"GetParamWideTable13", 0x42, {13, 0x14, 0x00, 0x02, 0x00},
       [](HCmd& h) {
         // Table 13 holds four-byte items, so the caller's buffer must be uint32_t. 78 56 34 12
         // gives 0x12345678, which is 305419896. Six reply bytes hold one whole item, so the two
         // left over are dropped and v[1] stays 7.
         uint32_t v[2] = {7, 7};
         const int n = h.GetParam(13, 20, v, 2, 7000, 0, 1);
         return Str(n) + " " + Items(v);
       },
       {{Reply::Ok({0x78, 0x56, 0x34, 0x12, 1, 0, 0, 0}), "2 305419896 1"},
        {Reply::Ok({0x78, 0x56, 0x34, 0x12, 1, 0}), "1 305419896 7"}}},
      {"GetParamWideTable14", 0x42, {14, 0x00, 0x00, 0x01, 0x00},
       [](HCmd& h) {
         // Table 14 is four bytes wide too. The bytes 00 00 80 3F come back as the unconverted
         // pattern 0x3F800000, printed as 1065353216.
         uint32_t v[1] = {7};
         const int n = h.GetParam(14, 0, v, 1, 7000, 0, 1);
         return Str(n) + " " + Items(v);
       },
       {{Reply::Ok({0x00, 0x00, 0x80, 0x3F}), "1 1065353216"}}},
      {"GetParamSerialTable", 0x42, {5, 0x00, 0x00, 0x01, 0x00},
       [](HCmd& h) {
         // For table 5 the result counts bytes, not items. One item is asked for, yet up to 16
         // bytes are written, so the buffer must have room for 16. A 17-byte reply is cut to 16,
         // and a two-byte reply returns 2 and leaves the rest as it was.
         uint8_t v[16] = {};
         const int n = h.GetParam(5, 0, v, 1, 7000, 0, 1);
         return Str(n) + " " + Hex(v, 16);
       },
       {{Reply::Ok({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}),
         "16 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f"},
        {Reply::Ok({0xA, 0xB}), "2 0a 0b 00 00 00 00 00 00 00 00 00 00 00 00 00 00"}}},
      {"GetParamTable17TravelsAsTable6", 0x42, {6, 143, 0x00, 0x01, 0x00},
       [](HCmd& h) {
         // Without the MultiPHY flag, table 17 is a window into table 6 that starts at index 140,
         // so index 3 is sent as 143.
         uint16_t v[1] = {};
         return Str(h.GetParam(17, 3, v, 1, 7000, 0, 1));
       },
       {{Reply::Ok({1, 0}), "1"}}},
      {"GetParamTable18TravelsAsTable6", 0x42, {6, 160, 0x00, 0x01, 0x00},
       [](HCmd& h) {
         // Table 18 starts at index 160 of table 6, so index 0 is sent as 160.
         uint16_t v[1] = {};
         return Str(h.GetParam(18, 0, v, 1, 7000, 0, 1));
       },
       {{Reply::Ok({1, 0}), "1"}}},
      {"GetParamTriesUntilAccepted", 0x42, {2, 0x51, 0x00, 0x01, 0x00},
       [](HCmd& h) {
         // The last argument is the number of tries. A refusal and a missing answer both use up
         // all five, while an accepted reply ends the loop after the first.
         uint16_t v[1] = {};
         return Str(h.GetParam(2, 81, v, 1, 7000, 0, 5));
       },
       {{Reply::Status(0), "0", 5}, {Reply::None(), "0", 5}, {Reply::Ok({1, 0}), "1", 1}}},
      {"SetParamWords", 0x41, {6, 0x18, 0x00, 0x34, 0x12, 0x02, 0x00},
       [](HCmd& h) {
         // A write carries no item count: the values follow the index directly, each low byte
         // first, so 0x1234 goes out as 34 12. The modem can tell the number of items only from
         // the frame's length.
         const uint16_t v[2] = {0x1234, 2};
         return Str(h.SetParam(6, 24, v, 2, 0, 1));
       },
       {{Reply::Ok(), "true"}, {Reply::Status(0), "false"}, {Reply::None(), "false"}}},
      {"SetParamWideTable13", 0x41, {13, 0x05, 0x00, 0x78, 0x56, 0x34, 0x12},
       [](HCmd& h) {
         // For a four-byte table the count argument counts 32-bit items, so a count of 1 puts four
         // value bytes on the wire.
         const uint32_t v[1] = {0x12345678};
         return Str(h.SetParam(13, 5, v, 1, 0, 1));
       },
       {{Reply::Ok(), "true"}}},
      {"SetParamSerialTableCarriesTheGuard", 0x41,
       {5, 0xAB, 0xBA, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
       [](HCmd& h) {
         // The caller's index 0x0777 does not reach the wire for table 5: the guard bytes AB BA
         // take its place. The count of 8 is in two-byte words and covers all 16 bytes.
         const uint8_t v[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
         return Str(h.SetParam(5, 0x0777, v, 8, 0, 1));
       },
       {{Reply::Ok(), "true"}}},
      {"SetParamTable18TravelsAsTable6", 0x41, {6, 161, 0x00, 0x09, 0x00},
       [](HCmd& h) {
         // Writes use the same window as reads: 160 + 1 gives index 161 of table 6. If the two
         // mappings differed, a value would be written to one place and read from another.
         const uint16_t v[1] = {9};
         return Str(h.SetParam(18, 1, v, 1, 0, 1));
       },
       {{Reply::Ok(), "true"}}},
      {"SetParamTriesUntilAccepted", 0x41, {6, 0x05, 0x00, 0x01, 0x00},
       [](HCmd& h) {
         // Writes follow the same rule as reads: refusals are repeated up to the five tries, and
         // the first acceptance stops them.
         const uint16_t v[1] = {1};
         return Str(h.SetParam(6, 5, v, 1, 0, 5));
       },
       {{Reply::Status(0), "false", 5}, {Reply::Ok(), "true", 1}}},
      {"ParamsCommit", 0x43, {6}, [](HCmd& h) { return Str(h.ParamsCommit(6)); },
       {{Reply::Ok(), "true"}, {Reply::Status(0), "false"}, {Reply::None(), "false"}}},
      {"ParamControl", 0x40, {0xFF, 0xFF}, [](HCmd& h) { return Str(h.ParamControl(0xFF, 0xFF)); },
       {{Reply::Ok(), "0"}, {Reply::Status(0), "2"}, {Reply::None(), "1"}}},
  };
}

std::vector<WrapperCase> OtherConfigCases() {
  // Each byte equals its position counted from 1, so the expected text shows which bytes each
  // version was taken from. Five versions of three bytes and the two-byte stack version add up to
  // 17.
  const std::vector<uint8_t> versions = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
  return {
      {"GetVersions", 0x45, {},
       [](HCmd& h) {
         // The PHY version reads 1.0.0 here although the reply goes on with 15, 16 and 17, so for
         // this generation it is fixed and not taken from the reply. With the stack version
         // wanted, 14 bytes are needed. At 13 the call fails and even the PHY version stays zero.
         uint8_t p[3] = {}, a[3] = {}, u[3] = {}, b[3] = {}, s[2] = {}, phy[3] = {};
         const bool ok = h.GetVersions(p, a, u, b, s, phy);
         return Str(ok) + " " + Hex(p, 3) + "|" + Hex(a, 3) + "|" + Hex(u, 3) + "|" + Hex(b, 3) +
                "|" + Hex(s, 2) + "|" + Hex(phy, 3);
       },
       {{Reply::Ok(versions), "true 01 02 03|04 05 06|07 08 09|0a 0b 0c|0d 0e|01 00 00"},
        // The status is not examined.
        {Reply::Status(0, versions), "true 01 02 03|04 05 06|07 08 09|0a 0b 0c|0d 0e|01 00 00"},
        // Too short for the stack version: nothing is filled.
        {Reply::Ok({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}),
         "false 00 00 00|00 00 00|00 00 00|00 00 00|00 00|00 00 00"},
        {Reply::None(), "false 00 00 00|00 00 00|00 00 00|00 00 00|00 00|00 00 00"}}},
      {"GetVersionsWithoutStack", 0x45, {},
       [](HCmd& h) {
         // A null stack pointer lowers the required length: 12 bytes are enough, where the case
         // above fails with 13.
         uint8_t p[3] = {}, a[3] = {}, u[3] = {}, b[3] = {}, phy[3] = {};
         const bool ok = h.GetVersions(p, a, u, b, nullptr, phy);
         return Str(ok) + " " + Hex(b, 3) + "|" + Hex(phy, 3);
       },
       {{Reply::Ok({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), "true 0a 0b 0c|01 00 00"}}},
      {"RdlWriteChunk", 0x46, {0x02, 0x01, 0x01, 0x07, 0xD0, 0xD1},
       [](HCmd& h) {
         // Chunk number 0x0102 travels as 02 01, then come the acknowledge flag, the 7 and the
         // data. Success needs more than a good status: the reply must repeat both bytes of the
         // chunk number.
         const uint8_t d[2] = {0xD0, 0xD1};
         return Str(h.RdlWriteChunk(d, 2, 0x0102, 7, 1));
       },
       {{Reply::Ok({0x02, 0x01}), "true"},
        {Reply::Ok({0x03, 0x01}), "false"},  // another chunk's number
        {Reply::Ok({0x02}), "false"},
        {Reply::Status(0, {0x02, 0x01}), "false"},
        {Reply::None(), "false"}}},
      {"RdlReadChunk", 0x47, {0x00, 0x00, 0x10, 0x00},
       [](HCmd& h) {
         // The buffer size 3 is not sent. It is the least the reply must hold, so two bytes make
         // the call fail and nothing is copied.
         uint8_t out[3] = {};
         const bool ok = h.RdlReadChunk(out, 3, 0x10, 0);
         return Str(ok) + " " + Hex(out, 3);
       },
       {{Reply::Ok({1, 2, 3}), "true 01 02 03"},
        {Reply::Ok({1, 2}), "false 00 00 00"},
        {Reply::Status(0, {1, 2, 3}), "false 00 00 00"}}},
      {"RdlCommand8", 0x48, {3, 2, 1, 0x5A, 0, 0, 0, 0, 0},
       [](HCmd& h) {
         // The three bytes and 0x5A are followed by five zeros, which fill the payload up to nine
         // bytes.
         const uint8_t v[3] = {3, 2, 1};
         return Str(h.RdlCommand8(v, 0x5A));
       },
       {{Reply::Ok(), "true"}, {Reply::Status(0), "false"}}},
      {"ClearRestoreFlag", 0x4B, {}, [](HCmd& h) { return Str(h.ClearRestoreFlag()); },
       {{Reply::Status(1), "true"}, {Reply::Status(2), "false"}, {Reply::None(), "false"}}},
      {"ClearCounters", 0x4D, {}, [](HCmd& h) { return Str(h.ClearCounters()); },
       {{Reply::Status(1), "true"}, {Reply::Status(2), "false"}}},
      {"SetEncryptionKeyType0", 0x4E,
       {9, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
       [](HCmd& h) {
         // The key type is not part of the payload. It only selects the command byte, 0x4E for
         // type 0, and the 17-byte record goes out unchanged.
         const uint8_t rec[17] = {9, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
         return Str(h.SetEncryptionKey(rec, 0));
       },
       {{Reply::Ok(), "true"}, {Reply::Status(0), "false"}, {Reply::None(), "false"}}},
      {"SetEncryptionKeyOtherType", 0x6C,
       {9, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
       [](HCmd& h) {
         const uint8_t rec[17] = {9, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
         return Str(h.SetEncryptionKey(rec, 1));
       },
       {{Reply::Ok(), "true"}, {Reply::Status(0), "false"}}},
      {"RdlCommand15", 0x4F, {0x01, 0x00, 0x02, 0x00, 7, 8, 9, 0xE0},
       [](HCmd& h) {
         // On the wire the data comes last, although it is the first member set here. The index
         // and the last index take two bytes each, low byte first, and the three version bytes
         // follow them.
         const uint8_t d[1] = {0xE0};
         return Str(h.RdlCommand15({.data = d, .index = 1, .lastIndex = 2, .version = {7, 8, 9}}));
       },
       {{Reply::Ok(), "true"}, {Reply::Status(0), "false"}}},
      {"RdlCommand16", 0x50, {0x22, 0x11, 0x05, 0x00, 0x06, 0x01},
       [](HCmd& h) {
         // The two byte arguments go out in reverse order: 0x11 is passed first but 0x22 leads the
         // payload. The words follow low byte first, so 0x106 becomes 06 01.
         const uint16_t w[2] = {5, 0x106};
         return Str(h.RdlCommand16(w, 2, 0x11, 0x22));
       },
       {{Reply::Ok(), "true"}, {Reply::Status(0), "false"}}},
      {"RdlCommand17", 0x51, {}, [](HCmd& h) { return Str(h.RdlCommand17()); },
       {{Reply::Ok(), "true"}, {Reply::Status(0), "false"}}},
      {"RdlGetStatus", 0x53, {},
       [](HCmd& h) {
         // The fill values show what is written. The status byte goes first, the data follows, and
         // the rest is zeroed: status 2 with 5, 6 gives 02 05 06 00. The count excludes the status
         // byte, hence 2. Four data bytes plus the status need five places, so that call fails and
         // leaves the record alone, but the count still drops from 99 to 0.
         uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
         uint32_t came = 99;
         const bool ok = h.RdlGetStatus(out, &came);
         return Str(ok) + " " + Hex(out, 4) + " " + std::to_string(came);
       },
       {{Reply::Status(2, {5, 6}), "true 02 05 06 00 2"},
        {Reply::Status(0), "true 00 00 00 00 0"},
        {Reply::Status(1, {1, 2, 3, 4}), "false ee ee ee ee 0"},  // longer than the record
        {Reply::None(), "false ee ee ee ee 0"}}},
      {"RdlCommand20", 0x54, {0x33, 0x07, 0x00},
       [](HCmd& h) {
         const uint16_t w[1] = {7};
         return Str(h.RdlCommand20(w, 1, 0x33));
       },
       {{Reply::Ok(), "true"}, {Reply::Status(0), "false"}}},
  };
}

TEST(HCmdParamWrappers, EachRequestOnTheWireAndEachReplyKind) {
  SimWireFixture f;
  ASSERT_TRUE(f.Ok()) << f.Error();
  f.Run(ParamCases());
}

TEST(HCmdConfigWrappers, EachRequestOnTheWireAndEachReplyKind) {
  SimWireFixture f;
  ASSERT_TRUE(f.Ok()) << f.Error();
  f.Run(OtherConfigCases());
}

// With the MultiPHY flag set, tables 17 and 18 travel as they are.
TEST(HCmdParamWrappers, MultiPhyFlagSendsTables17And18Unchanged) {
  WireFixture f;
  f.Run({
      {"GetParamTable17", 0x42, {17, 3, 0x00, 0x01, 0x00},
       [](HCmd& h) {
         // The flag is set inside the call so that each row brings its own setting and does not
         // lean on the row before it.
         h.SetMultiPhy(1);
         uint16_t v[1] = {};
         return Str(h.GetParam(17, 3, v, 1, 7000, 0, 1));
       },
       {{Reply::Ok({1, 0}), "1"}}},
      {"SetParamTable18", 0x41, {18, 0, 0x00, 0x04, 0x00},
       [](HCmd& h) {
         h.SetMultiPhy(1);
         const uint16_t v[1] = {4};
         return Str(h.SetParam(18, 0, v, 1, 0, 1));
       },
       {{Reply::Ok(), "true"}}},
  });
}

// The newest generation reports its own PHY version.
TEST(HCmdConfigWrappers, VersionsOfTheNewestGenerationCarryThePhyVersion) {
  WireFixture f(115200, 2);
  f.Run({{"GetVersionsNovar", 0x45, {},
          [](HCmd& h) {
            // Here the PHY version comes from reply bytes 15 to 17. The shorter length allowed by
            // a null stack pointer does not apply: 15 bytes fail and leave the PHY version zero.
            uint8_t p[3] = {}, a[3] = {}, u[3] = {}, b[3] = {}, phy[3] = {};
            const bool ok = h.GetVersions(p, a, u, b, nullptr, phy);
            return Str(ok) + " " + Hex(phy, 3);
          },
          {{Reply::Ok({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}),
            "true 0f 10 11"},
           {Reply::Ok({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}), "false 00 00 00"}}}});
}

// Every try of a read that gets no answer runs out its own time-out.
TEST(HCmdParamWrappers, ReadWhoseTriesAllTimeOutReturnsZeroAndLeavesTheBuffer) {
  WireFixture f;
  f.port().Script({Reply::Silence()});
  uint16_t v[2] = {0xBEEF, 0xBEEF};
  // The time-out of 20 is spent once per try, so a small value keeps five unanswered tries short.
  EXPECT_EQ(f.hcmd().GetParam(6, 0, v, 2, 20, 0, 5), 0);
  EXPECT_EQ(f.port().Writes().size(), 5u);
  EXPECT_EQ(v[0], 0xBEEF);
  EXPECT_EQ(v[1], 0xBEEF);
}

TEST(HCmdParamWrappers, OverlongRequestsAreRefusedUnsent) {
  WireFixture f;
  // These sizes are one item too many: 627 words make 1254 bytes and 314 wide items make 1256,
  // while 1252 bytes is the most a write takes.
  std::vector<uint16_t> words(627, 1);
  std::vector<uint32_t> wide(314, 1);
  std::vector<uint8_t> bytes(1100, 0);
  EXPECT_FALSE(f.hcmd().SetParam(6, 0, words.data(), 627, 0, 5));
  EXPECT_FALSE(f.hcmd().SetParam(13, 0, wide.data(), 314, 0, 5));
  EXPECT_FALSE(f.hcmd().RdlWriteChunk(bytes.data(), HCmd::kMaxRdlChunk + 1, 1, 0, 1));
  EXPECT_FALSE(f.hcmd().RdlCommand15({.data = std::span(bytes).first(HCmd::kMaxRdl15Data + 1)}));
  EXPECT_FALSE(f.hcmd().RdlCommand16(words.data(), HCmd::kMaxRdlWords + 1, 0, 0));
  EXPECT_FALSE(f.hcmd().RdlCommand20(words.data(), HCmd::kMaxRdlWords + 1, 0));
  // One check after all six calls is enough, since a single request sent by one of them would show
  // here.
  EXPECT_TRUE(f.port().Writes().empty());

  // The largest writes go out whole: 3 + 1252 bytes.
  f.port().Script({Reply::Ok()});
  EXPECT_TRUE(f.hcmd().SetParam(6, 0, words.data(), 626, 0, 1));
  EXPECT_TRUE(f.hcmd().SetParam(14, 0, wide.data(), 313, 0, 1));
  const auto writes = f.port().Writes();
  ASSERT_EQ(writes.size(), 2u);
  // The 3 is the table number and its two-byte index, and the 6 is the framing around the payload.
  // 626 words and 313 wide items both fill 1252 bytes exactly.
  EXPECT_EQ(writes[0].size(), 6u + 3u + 1252u);
  EXPECT_EQ(writes[1].size(), 6u + 3u + 1252u);
}

// A chunk sent without acknowledge does not wait, and its late answer does
// not complete the next command.
TEST(HCmdConfigWrappers, UnacknowledgedChunkReturnsAtOnceAndItsLateAnswerIsReleased) {
  WireFixture f;
  f.port().Script({Reply::Ok({0x01, 0x00})});
  const uint8_t d[1] = {0xAA};
  // False does not mean that the chunk was not sent: without an acknowledge there is no answer to
  // confirm it. The write log below proves that it went out.
  EXPECT_FALSE(f.hcmd().RdlWriteChunk(d, 1, 1, 7, 0));
  ASSERT_EQ(f.port().Writes().size(), 1u);
  EXPECT_EQ(Hex(f.port().Writes()[0]), Hex(Frame(0, 0x46, {0x01, 0x00, 0x00, 0x07, 0xAA})));
  // The status 0x4A marks Restart's own answer, so taking the chunk's answer for it would show in
  // the result.
  f.port().Script({Reply::Status(0x4A)});
  EXPECT_EQ(f.hcmd().Restart(), 0x4A);
}

// Whatever becomes of a key command, its bytes never reach the trace.
TEST(HCmdConfigWrappers, KeyBytesNeverReachTheDebugConsole) {
  std::mutex mutex;
  std::string trace;
  // The sink holds references to the local mutex and string, so it has to be replaced before they
  // go out of scope.
  DbgSetConsoleSink([&](std::string_view text) {
    std::lock_guard guard(mutex);
    trace += text;
  });
  DbgOpenConsole();
  // After the first byte the record repeats one four-byte pattern, so even a partial dump would
  // contain one of the byte pairs searched for below.
  const uint8_t record[kKeyRecordSize] = {0x01, 0xC3, 0x5A, 0x9E, 0x71, 0xC3, 0x5A, 0x9E, 0x71,
                                          0xC3, 0x5A, 0x9E, 0x71, 0xC3, 0x5A, 0x9E, 0x71};
  {
    // The inner scope destroys the link before the console is closed, so the link no longer adds
    // to the trace when it is read without the lock.
    WireFixture f;
    for (const Reply& reply : {Reply::Ok(), Reply::Status(0), Reply::None()}) {
      f.port().Script({reply});
      f.hcmd().SetEncryptionKey(record, 0);
      f.hcmd().SetEncryptionKey(record, 1);
    }
    // A key command attempted where no reply can come is refused and traced.
    f.hcmd().SetT2Op12Hook(&f, [](void* ctx, const uint8_t*, uint16_t) {
      // The hook is a plain function pointer, so the lambda can capture nothing. The fixture comes
      // in through ctx and the record is repeated as a static.
      static const uint8_t rec[kKeyRecordSize] = {0x01, 0xC3, 0x5A, 0x9E, 0x71, 0xC3, 0x5A,
                                                  0x9E, 0x71, 0xC3, 0x5A, 0x9E, 0x71, 0xC3,
                                                  0x5A, 0x9E, 0x71};
      static_cast<WireFixture*>(ctx)->hcmd().SetEncryptionKey(rec, 0);
    });
    f.port().Inject(Frame(2, 0x4C, {0}));
    f.port().Script({Reply::Ok()});
    EXPECT_TRUE(f.hcmd().Ping());  // the hook has run
  }
  DbgCloseConsole();
  DbgSetConsoleSink({});
  std::string lower;
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which bytes above 0x7F become where char is signed.
  for (char c : trace) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // This also proves that tracing was on. With an empty trace the searches below would pass
  // without testing anything.
  EXPECT_NE(lower.find("dispatch thread"), std::string::npos) << "the refusal was not traced";
  for (const char* pattern : {"c35a", "c3 5a", "5a9e", "5a 9e", "9e71", "9e 71"}) {
    EXPECT_EQ(lower.find(pattern), std::string::npos) << pattern;
  }
  // The unformatted bytes are searched for in the original trace, because lowering would turn
  // 0x5A, the letter Z, into z and hide a match.
  const char raw[3] = {'\xC3', '\x5A', '\x9E'};
  EXPECT_EQ(trace.find(std::string(raw, 3)), std::string::npos);
}

}  // namespace
