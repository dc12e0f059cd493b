// The network-layer commands (types 4 and 5): the request of each on the
// wire and its result for every kind of reply.
#include "link/hcmd_wrappers_sim_fixture.h"

namespace {

using namespace wrappers_test;

// Checks the wrappers of command types 4 and 5: the payload and command byte each one sends, and
// what it returns and copies for replies of different status and length. Two functions build the
// case tables, a small helper makes runs of consecutive bytes for the longer payloads, and the
// fixture plays the replies and compares frames and result texts. The command byte is the type
// times 0x20 plus the command number, so the tables start at 0x80 and 0xA0. Two separate tests
// cover the simple-statistics flag kept by the command layer and the size limit of the
// distribution table.
std::vector<uint8_t> Seq(uint8_t first, std::size_t n) {
  std::vector<uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i);
  return v;
}

// Status 1 means success throughout this table, and any other status shown gives false. The two
// long payloads are built first: op5 is 21 bytes, the numbers 1, 2 and 3 followed by 40 to 4F; op6
// is 35 bytes, 9 and 0x1234 followed by both runs. The runs do not overlap, so swapped arguments
// change the frame. The lambdas copy the runs because these locals are gone by the time the cases
// are run.
std::vector<WrapperCase> Type4Cases() {
  std::vector<uint8_t> op5 = {0x01, 0x00, 0x02, 0x00, 0x03};
  const auto a16 = Seq(0x40, 16);
  const auto b16 = Seq(0x80, 16);
  op5.insert(op5.end(), a16.begin(), a16.end());
  std::vector<uint8_t> op6 = {0x09, 0x34, 0x12};
  op6.insert(op6.end(), a16.begin(), a16.end());
  op6.insert(op6.end(), b16.begin(), b16.end());
  return {
      {"Nl4Command0", 0x80, {}, [](HCmd& h) { return Str(h.Nl4Command0()); },
       {{Reply::Status(1), "true"}, {Reply::Status(2), "false"}, {Reply::None(), "false"}}},
      {"Nl4Read1", 0x81, {},
       [](HCmd& h) {
         // Surplus reply bytes are ignored, but a short reply copies nothing: two bytes for a
         // request of three leave all zeros.
         uint8_t out[3] = {};
         const bool ok = h.Nl4Read1(out, 3);
         return Str(ok) + " " + Hex(out, 3);
       },
       {{Reply::Ok({1, 2, 3, 4}), "true 01 02 03"},
        {Reply::Ok({1, 2}), "false 00 00 00"},
        {Reply::Status(2, {1, 2, 3}), "false 00 00 00"}}},
      {"Nl4Read2", 0x82, {7},
       [](HCmd& h) {
         // The first two reply bytes are skipped, so two wanted bytes need a reply of at least
         // four; 09 09 05 06 yields 05 06.
         uint8_t out[2] = {};
         const bool ok = h.Nl4Read2(7, out, 2);
         return Str(ok) + " " + Hex(out, 2);
       },
       {{Reply::Ok({9, 9, 5, 6}), "true 05 06"}, {Reply::Ok({9, 9, 5}), "false 00 00"}}},
      {"Nl4Command3", 0x83, {}, [](HCmd& h) { return Str(h.Nl4Command3()); },
       {{Reply::Status(1), "true"}, {Reply::Status(0), "false"}}},
      {"Nl4Command4", 0x84, {0x02, 0x01}, [](HCmd& h) { return Str(h.Nl4Command4(0x102)); },
       {{Reply::Status(1), "true"}, {Reply::Status(3), "false"}}},
      {"Nl4Command5", 0x85, op5,
       [a16](HCmd& h) { return Str(h.Nl4Command5(1, 2, 3, a16.data())); },
       {{Reply::Status(1), "true"}}},
      {"Nl4Command6", 0x86, op6,
       [a16, b16](HCmd& h) { return Str(h.Nl4Command6(9, 0x1234, a16.data(), b16.data())); },
       {{Reply::Status(1), "true"}}},
      {"Nl4Command7", 0x87, {},
       [](HCmd& h) {
         CmdResult r;
         // Hex below reads as many bytes as this field says, so it gets a defined value before the
         // call.
         r.length = 0;
         // False does not mean an empty result here: with status 2 the status and the data byte 04
         // are still handed over.
         const bool ok = h.Nl4Command7(&r);
         return Str(ok) + " " + Str(int(r.status)) + " " + Hex(r.data, r.length);
       },
       {{Reply::Status(1, {4, 5}), "true 1 04 05"}, {Reply::Status(2, {4}), "false 2 04"}}},
  };
}

// In this table true does not always mean status 1, or that outputs were filled. ReadNnd and
// ReadSnEntry return true for a reply with another status but copy nothing, NlCommand6 accepts
// status 0, and NlCommand10 accepts 4 but not 0.
std::vector<WrapperCase> Type5Cases() {
  return {
      {"ClearNndTable", 0xA0, {}, [](HCmd& h) { return Str(h.ClearNndTable()); },
       {{Reply::Status(1), "true"}, {Reply::Status(2), "false"}, {Reply::None(), "false"}}},
      {"ReadNnd", 0xA1, {},
       [](HCmd& h) {
         uint8_t out[2] = {};
         // A caller cannot tell from the result alone whether data arrived: status 2 gives true
         // with the buffer untouched, whereas status 1 with too few bytes gives false.
         const bool ok = h.ReadNnd(out, 2);
         return Str(ok) + " " + Hex(out, 2);
       },
       {{Reply::Status(1, {7, 8, 9}), "true 07 08"},
        {Reply::Status(2, {7, 8}), "true 00 00"},  // a reply, but nothing to copy
        {Reply::Status(1, {7}), "false 00 00"},
        {Reply::None(), "false 00 00"}}},
      {"NlCommand2", 0xA2, {}, [](HCmd& h) { return Str(h.NlCommand2()); },
       {{Reply::Status(1), "true"}, {Reply::Status(0), "false"}}},
      {"ReadSnEntry", 0xA3, {0x05, 0x01},
       [](HCmd& h) {
         uint8_t out[2] = {};
         uint8_t extra = 99;
         // The reply must hold the requested size plus one byte, which goes to the extra output.
         // With only two bytes neither output is written, and extra keeps its 99.
         const bool ok = h.ReadSnEntry(0x105, out, 2, &extra);
         return Str(ok) + " " + Hex(out, 2) + " " + Str(int(extra));
       },
       {{Reply::Status(1, {1, 2, 3}), "true 01 02 3"},
        {Reply::Status(1, {1, 2}), "false 00 00 99"},  // no byte for the extra output
        {Reply::Status(0, {1, 2, 3}), "true 00 00 99"},
        {Reply::None(), "false 00 00 99"}}},
      {"NlCommand4", 0xA4, {9, 8, 7},
       [](HCmd& h) {
         const uint8_t d[3] = {9, 8, 7};
         return Str(h.NlCommand4(d, 3));
       },
       {{Reply::Status(1), "true"}, {Reply::Status(0), "false"}}},
      {"DeleteSnEntry", 0xA5, {0x03, 0x00}, [](HCmd& h) { return Str(h.DeleteSnEntry(3)); },
       {{Reply::Status(1), "true"}, {Reply::Status(2), "false"}}},
      // Its wait is 10 ms: the simulated modem, a thread of a busy machine,
      // may answer later; the largest time-out factor gives it a second.
      {"NlCommand6", 0xA6, {},
       [](HCmd& h) {
         h.SetTimeoutFactor(HCmd::kMaxTimeoutFactor);
         return Str(h.NlCommand6());
       },
       {{Reply::Status(0), "true"}, {Reply::None(), "false"}}},
      {"StartNetworkImprovement", 0xA7, {0x78, 0x56, 0x34, 0x12},
       [](HCmd& h) { return Str(h.StartNetworkImprovement(0x12345678)); },
       {{Reply::Status(1), "true"}, {Reply::Status(2), "false"}}},
      {"SetDistParamsTable", 0xA8, {2, 1, 2, 3, 4, 5, 6},
       [](HCmd& h) {
         // Two entries of three bytes each; the count goes out in front of them, making seven
         // payload bytes.
         const uint8_t e[6] = {1, 2, 3, 4, 5, 6};
         return Str(h.SetDistParamsTable(2, e));
       },
       {{Reply::Status(1), "true"}, {Reply::Status(0), "false"}}},
      {"GetDistParamsTable", 0xA9, {},
       [](HCmd& h) {
         uint8_t count = 99;
         // Room for two entries, although the call below allows 10. A reply that is accepted in
         // this row must therefore carry no more than two.
         uint8_t e[6] = {};
         // The count is stored before the entries are checked, so with status 1 it changes even if
         // the call fails: 11 for a count above the maximum, 2 for a table one byte short. Status
         // 2 leaves the 99.
         const bool ok = h.GetDistParamsTable(&count, e, 10);
         return Str(ok) + " " + Str(int(count)) + " " + Hex(e, 6);
       },
       {{Reply::Status(1, {2, 1, 2, 3, 4, 5, 6}), "true 2 01 02 03 04 05 06"},
        {Reply::Status(1, {11, 1, 2, 3}), "false 11 00 00 00 00 00 00"},  // above the maximum
        {Reply::Status(1, {2, 1, 2, 3, 4, 5}), "false 2 00 00 00 00 00 00"},
        {Reply::Status(2, {1, 1, 2, 3}), "false 99 00 00 00 00 00 00"},
        {Reply::None(), "false 99 00 00 00 00 00 00"}}},
      {"NlCommand10", 0xAA, {0x02, 0x01, 0x03},
       [](HCmd& h) { return Str(h.NlCommand10(0x102, 3)); },
       {{Reply::Status(4), "true"}, {Reply::Status(0), "false"}, {Reply::None(), "false"}}},
  };
}

TEST(HCmdNetWrappers, Type4RequestsOnTheWireAndEachReplyKind) {
  SimWireFixture f;
  ASSERT_TRUE(f.Ok()) << f.Error();
  f.Run(Type4Cases());
}

TEST(HCmdNetWrappers, Type5RequestsOnTheWireAndEachReplyKind) {
  SimWireFixture f;
  ASSERT_TRUE(f.Ok()) << f.Error();
  f.Run(Type5Cases());
}

// These commands share byte 0xA0 with ClearNndTable and differ from it by their one payload byte.
// A query takes the flag from the reply, status 0 setting it and status 1 clearing it; setting a
// mode changes the flag only if the modem accepts.
TEST(HCmdNetWrappers, StatisticsModeCommandsSetTheSimpleStatisticsFlag) {
  struct Case {
    const char* name;
    std::function<void(HCmd&)> call;
    std::vector<uint8_t> request;
    Reply reply;
    bool simpleAfter;
  } cases[] = {
      {"QueryStatusNonZeroClears", [](HCmd& h) { h.QueryStatisticsMode(); }, {0},
       Reply::Status(1), false},
      {"QueryStatusZeroSets", [](HCmd& h) { h.QueryStatisticsMode(); }, {0}, Reply::Status(0),
       true},
      {"SetFullClears", [](HCmd& h) { EXPECT_EQ(h.SetStatisticsMode(2), CmdStatus::Done); }, {2},
       Reply::Status(1), false},
      {"SetRefusedKeepsTheFlag",
       [](HCmd& h) { EXPECT_EQ(h.SetStatisticsMode(2), CmdStatus::Refused); }, {2},
       Reply::Status(0), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WireFixture f;
    // A new command layer starts with the flag set, so each row that expects false proves the call
    // cleared it.
    ASSERT_TRUE(f.hcmd().IsSimpleStatistics());
    f.port().Script({c.reply});
    c.call(f.hcmd());
    EXPECT_EQ(f.hcmd().IsSimpleStatistics(), c.simpleAfter);
    ASSERT_EQ(f.port().Writes().size(), 1u);
    EXPECT_EQ(Hex(f.port().Writes()[0]), Hex(Frame(0, 0xA0, c.request)));
  }
  // Goes through both modes on one command layer: mode 2 clears the flag and mode 1 must set it
  // again. One scripted reply is enough, as the last one repeats.
  WireFixture f;
  f.port().Script({Reply::Status(1)});
  ASSERT_EQ(f.hcmd().SetStatisticsMode(2), CmdStatus::Done);
  ASSERT_EQ(f.hcmd().SetStatisticsMode(1), CmdStatus::Done);
  EXPECT_TRUE(f.hcmd().IsSimpleStatistics());
}

TEST(HCmdNetWrappers, OverlongDistributableTableIsRefusedUnsent) {
  WireFixture f;
  // Backs all 43 entries with real bytes, 129 in total, and serves the largest permitted count
  // below as well.
  std::vector<uint8_t> entries(3 * 43, 1);
  EXPECT_FALSE(f.hcmd().SetDistParamsTable(43, entries.data()));
  // Needed beside the false result, since an unanswered request would also return false.
  EXPECT_TRUE(f.port().Writes().empty());
  f.port().Script({Reply::Status(1)});
  EXPECT_TRUE(f.hcmd().SetDistParamsTable(HCmd::kMaxDistParams, entries.data()));
}

}  // namespace
