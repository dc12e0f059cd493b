// The console's reader and writer passes and its service requests against
// the simulated modem over a pseudo-terminal.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "link/lebytes.h"
#include "netlayer/transfer_fixture.h"

namespace netlayer_test {
namespace {

using sim::SimCall;
using sim::SimReply;

std::vector<ParamRequest> Only(const std::vector<ParamRequest>& all, uint8_t op) {
  std::vector<ParamRequest> out;
  for (const auto& r : all) {
    if (r.op == op) out.push_back(r);
  }
  return out;
}

uint32_t Commits(sim::SimModem& modem) {
  return modem.WithState([](sim::SimState& s) { return s.commits; });
}

TEST(ZvlReader, ReadsTheSixRangesInOrderAndFillsTheBlock) {
  TransferFixture f(188);
  ASSERT_TRUE(f.Ok());
  f.modem().WithState([](sim::SimState& s) {
    s.tables.Set(6, 49, 3);
    s.tables.Set(6, 187, 0xBEEF);
    s.tables.Set(6, 1036, 1);
    s.tables.Set(7, 13, 77);
    return 0;
  });
  f.transfer().Start();
  f.transfer().RequestRead();
  ASSERT_TRUE(f.sink().WaitFor([&] { return !f.sink().reads.empty(); }));
  const std::vector<ParamRequest> expected = {{2, 6, 0, 104},   {2, 6, 104, 84},  {2, 6, 256, 16},
                                              {2, 6, 512, 16},  {2, 6, 1024, 16}, {2, 7, 0, 14}};
  EXPECT_EQ(ParamRequests(f.modem()), expected);
  EXPECT_TRUE(f.sink().reads[0]);
  EXPECT_EQ(f.sink().lines, (std::vector<std::string>{"Reading Parameters...", "Done Reading Parameters..."}));
  const ZvlParamBlock b = f.transfer().Block();
  EXPECT_EQ(b.t6[49], 3);
  EXPECT_EQ(b.t6[187], 0xBEEF);
  EXPECT_EQ(b.f1024[12], 1);
  EXPECT_EQ(b.t7[13], 77);
}

// A read asked for as the last one's end is told (here from the sink's own
// call) is a new pass, never taken as served by the pass that just ended.
TEST(ZvlReader, ReadAskedForAtTheEndOfAPassGetsAPassOfItsOwn) {
  TransferFixture f(188);
  ASSERT_TRUE(f.Ok());
  std::atomic<bool> again{true};
  f.sink().onReadDone = [&] {
    if (again.exchange(false)) f.transfer().RequestRead();
  };
  f.transfer().Start();
  f.transfer().RequestRead();
  ASSERT_TRUE(f.sink().WaitFor([&] { return f.sink().reads.size() == 2; }));
  EXPECT_EQ(Only(ParamRequests(f.modem()), 2).size(), 12u);
}

// The three 16-word ranges look alike: a reply to the read of words 256-271
// that comes late (1.3x or 2x the try's time-out) or twice must never fill
// words 512-527, which the next write pass would write back. The pass is
// complete with every range's own words (a retry of the same read may take
// the late reply), and the next pass, with the modem fast, is too.
struct LateRangeCase {
  const char* name;
  sim::FaultMode mode;
  uint32_t lateTenths;  // how late, in tenths of the try's time-out
};
void PrintTo(const LateRangeCase& c, std::ostream* os) { *os << c.name; }

class ZvlLateRange : public ::testing::TestWithParam<LateRangeCase> {};

TEST_P(ZvlLateRange, NoRangeTakesAnotherRangesWords) {
  constexpr uint32_t kBaud = 921600;
  TransferFixture f(188, kBaud);
  ASSERT_TRUE(f.Ok());
  const uint32_t tryMs = f.hcmd().DivideByBaud(ZvlParamTransfer::kReadMs).waitMs;
  f.modem().WithState([](sim::SimState& s) {
    for (uint16_t i = 0; i < 16; ++i) {
      // Flags (0 or 1): the two ranges hold opposite patterns.
      s.tables.Set(6, static_cast<uint16_t>(256 + i), static_cast<uint16_t>(i & 1));
      s.tables.Set(6, static_cast<uint16_t>(512 + i), static_cast<uint16_t>((i + 1) & 1));
      s.tables.Set(6, static_cast<uint16_t>(1024 + i), static_cast<uint16_t>(i % 3 == 0));
    }
    return 0;
  });
  const auto rangesHold = [&] {
    const ZvlParamBlock b = f.transfer().Block();
    for (uint16_t i = 0; i < 16; ++i) {
      if (b.f256[i] != (i & 1) || b.f512[i] != ((i + 1) & 1)) return false;
    }
    return true;
  };
  // The third read of the pass is the one of words 256-271.
  f.modem().SetFault({GetParam().mode, 3, hostframe::CommandByte(2, 2), tryMs * GetParam().lateTenths / 10});
  f.transfer().Start();
  f.transfer().RequestRead();
  ASSERT_TRUE(f.sink().WaitFor([&] { return f.sink().reads.size() == 1; }, 30000));
  if (f.sink().reads[0]) {
    EXPECT_TRUE(rangesHold()) << "a range holds another range's words";
  }

  f.transfer().RequestRead();
  ASSERT_TRUE(f.sink().WaitFor([&] { return f.sink().reads.size() == 2; }, 30000));
  EXPECT_TRUE(f.sink().reads[1]);
  EXPECT_TRUE(rangesHold());
}

INSTANTIATE_TEST_SUITE_P(Answers, ZvlLateRange,
                         ::testing::Values(LateRangeCase{"LateBy1_3", sim::FaultMode::LateReply, 13},
                                           LateRangeCase{"LateBy2", sim::FaultMode::LateReply, 20},
                                           LateRangeCase{"Doubled", sim::FaultMode::DuplicatedReply, 0}),
                         [](const auto& tested) { return std::string(tested.param.name); });

// A modem whose table 6 ends early: the second read comes back short (or
// not at all), so the pass ends there with a failure text; the writer's
// probe finds the end and writes only the words the modem has.
struct ShortTableCase {
  const char* name;
  uint16_t table6Length;
  uint16_t writeEnd;
};
void PrintTo(const ShortTableCase& c, std::ostream* os) { *os << c.name; }

class ZvlShortTable : public ::testing::TestWithParam<ShortTableCase> {};

TEST_P(ZvlShortTable, ReaderStopsAtTheShortRangeAndWriterProbesTheEnd) {
  const ShortTableCase& c = GetParam();
  TransferFixture f(c.table6Length);
  ASSERT_TRUE(f.Ok());
  f.transfer().Start();
  f.transfer().RequestRead();
  ASSERT_TRUE(f.sink().WaitFor([&] { return !f.sink().reads.empty(); }));
  EXPECT_FALSE(f.sink().reads[0]);
  EXPECT_EQ(f.sink().lines, (std::vector<std::string>{"Reading Parameters...", "Error Reading Parameters"}));
  f.sink().lines.clear();
  const auto reads = Only(ParamRequests(f.modem()), 2);
  ASSERT_GE(reads.size(), 2u);
  EXPECT_EQ(reads.front(), (ParamRequest{2, 6, 0, 104}));
  for (std::size_t i = 1; i < reads.size(); ++i) EXPECT_EQ(reads[i], (ParamRequest{2, 6, 104, 84}));

  f.modem().ClearLog();
  f.transfer().RequestWrite();
  ASSERT_TRUE(f.sink().WaitFor([&] { return !f.sink().writes.empty(); }));
  EXPECT_TRUE(f.sink().writes[0]);
  EXPECT_EQ(f.transfer().WriteEnd(), c.writeEnd);
  const auto all = ParamRequests(f.modem());
  std::vector<ParamRequest> probes;
  for (const auto& r : Only(all, 2)) probes.push_back(r);
  ASSERT_FALSE(probes.empty());
  for (uint16_t i = 0; i + 105 <= c.writeEnd; ++i) EXPECT_EQ(probes[i], (ParamRequest{2, 6, uint16_t(105 + i), 1}));
  EXPECT_EQ(probes.back(), (ParamRequest{2, 6, uint16_t(c.writeEnd + 1), 1}));
  std::vector<ParamRequest> writes = {{1, 6, 56, 1}, {1, 6, 35, 21}, {1, 6, 57, 38}};
  if (c.writeEnd > 104) writes.push_back({1, 6, 104, uint16_t(c.writeEnd - 104)});
  for (uint16_t index : {256, 512, 1024}) writes.push_back({1, 6, index, 16});
  EXPECT_EQ(Only(all, 1), writes);
  EXPECT_EQ(Commits(f.modem()), 1u);
  EXPECT_EQ(f.sink().lines.back(), "Done Writing Parameters");
}

INSTANTIATE_TEST_SUITE_P(Lengths, ZvlShortTable,
                         ::testing::Values(ShortTableCase{"EndsAt104", 104, 104},
                                           ShortTableCase{"AnswersUpTo120", 121, 120}),
                         [](const auto& tested) { return std::string(tested.param.name); });

// The modem's device goes away during a read: the pass fails at once (no
// try waits for a reply that cannot come) and says it was not connected.
TEST(ZvlReader, ReadOverAPulledPortEndsInNotConnected) {
  TransferFixture f(188);
  ASSERT_TRUE(f.Ok());
  f.modem().SetFault({sim::FaultMode::RemovedDevice, 2});
  f.transfer().Start();
  f.transfer().RequestRead();
  ASSERT_TRUE(f.sink().WaitFor([&] { return !f.sink().reads.empty(); }));
  EXPECT_FALSE(f.sink().reads[0]);
  EXPECT_EQ(f.sink().lines,
            (std::vector<std::string>{"Reading Parameters...", "Error Reading Parameters: not connected"}));
  f.modem().PlugBack();
}

TEST(ZvlWriter, StopsAtTheFirstRefusedRangeWithoutCommit) {
  TransferFixture f(188);
  ASSERT_TRUE(f.Ok());
  f.modem().SetHandler(hostframe::CommandByte(2, 1), [](SimCall& call) {
    const auto p = call.request.payload;
    if (le::Get16(p, 1) == 57) return SimReply::Status(0);
    return SimReply::Status(call.state.tables.Write(p[0], le::Get16(p, 1), p.subspan(3)) ? 1 : 0);
  });
  f.transfer().Start();
  f.transfer().RequestWrite();
  ASSERT_TRUE(f.sink().WaitFor([&] { return !f.sink().writes.empty(); }));
  EXPECT_FALSE(f.sink().writes[0]);
  const auto writes = Only(ParamRequests(f.modem()), 1);
  ASSERT_EQ(writes.size(), 2u + ZvlParamTransfer::kTries);
  EXPECT_EQ(writes[0], (ParamRequest{1, 6, 56, 1}));
  EXPECT_EQ(writes[1], (ParamRequest{1, 6, 35, 21}));
  for (std::size_t i = 2; i < writes.size(); ++i) EXPECT_EQ(writes[i], (ParamRequest{1, 6, 57, 38}));
  EXPECT_EQ(Commits(f.modem()), 0u);
  EXPECT_EQ(f.sink().lines.back(), "Error Writing Parameters");
}

TEST(ZvlWriter, FailedCommitIsReportedAsNotSaved) {
  TransferFixture f(188);
  ASSERT_TRUE(f.Ok());
  f.modem().SetHandler(hostframe::CommandByte(2, 3), [](SimCall&) { return SimReply::Status(0); });
  f.transfer().Start();
  f.transfer().RequestWrite();
  ASSERT_TRUE(f.sink().WaitFor([&] { return !f.sink().writes.empty(); }));
  EXPECT_FALSE(f.sink().writes[0]);
  EXPECT_EQ(f.sink().lines.back(), "Parameters Written, Not Saved");
}

TEST(ZvlWriter, TwoRequestsDuringAPassGiveExactlyOneFurtherPass) {
  TransferFixture f(188);
  ASSERT_TRUE(f.Ok());
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  std::promise<void> entered;
  auto first = std::make_shared<std::atomic<bool>>(true);
  f.modem().SetHandler(hostframe::CommandByte(2, 1), [&, gate, first](SimCall& call) {
    if (first->exchange(false)) {
      entered.set_value();
      gate.wait();
    }
    const auto p = call.request.payload;
    return SimReply::Status(call.state.tables.Write(p[0], le::Get16(p, 1), p.subspan(3)) ? 1 : 0);
  });
  f.transfer().Start();
  // Each request learns the pass that serves it: the windows that asked for
  // a write are told that pass's result, and no other.
  EXPECT_EQ(f.transfer().RequestWrite(), 1u);
  entered.get_future().wait();  // the first pass is writing
  EXPECT_EQ(f.transfer().WritePassNumber(), 1u);
  EXPECT_EQ(f.transfer().RequestWrite(), 2u);
  EXPECT_EQ(f.transfer().RequestWrite(), 2u);
  release.set_value();
  ASSERT_TRUE(f.sink().WaitFor([&] { return f.sink().writes.size() == 2; }));
  // No third pass follows.
  EXPECT_FALSE(f.sink().WaitFor([&] { return f.sink().writes.size() > 2; }, 300));
  EXPECT_EQ(Commits(f.modem()), 2u);
  EXPECT_EQ(f.transfer().WritePassNumber(), 2u);
}

TEST(ZvlDefaults, LoadsThenCommitsAndNamesTheFailingStep) {
  TransferFixture f(188);
  ASSERT_TRUE(f.Ok());
  EXPECT_TRUE(f.transfer().DefaultConfiguration());
  EXPECT_EQ(f.modem().WithState([](sim::SimState& s) { return s.lastControl[0] * 256 + s.lastControl[1]; }),
            0x04FF);
  EXPECT_EQ(Commits(f.modem()), 1u);
  f.modem().SetHandler(hostframe::CommandByte(2, 3), [](SimCall&) { return SimReply::Status(0); });
  EXPECT_FALSE(f.transfer().DefaultConfiguration());
  f.modem().SetHandler(hostframe::CommandByte(2, 0), [](SimCall&) { return SimReply::Status(0); });
  EXPECT_FALSE(f.transfer().DefaultConfiguration());
  EXPECT_EQ(f.sink().lines,
            (std::vector<std::string>{"Can't Save Predefined Parameters", "Can't Set Predefined Parameters"}));
}

// ---- S/N table and neighbour networks

sim::SimNetLayer::SnEntry Entry(uint8_t seed) {
  sim::SimNetLayer::SnEntry e;
  for (uint8_t i = 0; i < 16; ++i) e.serial[i] = static_cast<uint8_t>(seed + i);
  e.age = static_cast<uint8_t>(seed / 16);
  return e;
}

TEST(ZvlSnTable, ReadsEveryEntryWithTheConfiguredSerialLength) {
  TransferFixture f(188);
  ASSERT_TRUE(f.Ok());
  sim::SetSnTable(f.modem(), f.layer(), {Entry(0x10), Entry(0x20), Entry(0x30)});
  f.modem().WithState([](sim::SimState& s) { return s.tables.Set(6, zvlword::kSerialBytes, 8); });
  f.transfer().EditBlock([](ZvlParamBlock& b) { b.t6[zvlword::kSerialBytes] = 0x0C08; });  // low byte: 8
  ASSERT_TRUE(f.transfer().RequestSnTable());
  ASSERT_TRUE(f.sink().WaitFor([&] { return !f.sink().snTables.empty(); }));
  EXPECT_TRUE(f.sink().snTables[0]);
  EXPECT_EQ(f.sink().lines, (std::vector<std::string>{"Reading SN Entry 1/3", "Reading SN Entry 2/3",
                                                      "Reading SN Entry 3/3"}));
  const auto table = f.transfer().CurrentSnTable();
  ASSERT_EQ(table->count, 3);
  EXPECT_EQ(table->serialLength, 8);
  const auto& e = table->entries[1];
  for (uint8_t i = 0; i < 16; ++i) EXPECT_EQ(e.serial[i], i < 8 ? 0x20 + i : 0) << int(i);
  EXPECT_EQ(e.age, 0x02);
}

TEST(ZvlSnTable, EmptyNetworkIsCompleteAndARefusedEntryStaysEmpty) {
  TransferFixture f(188);
  ASSERT_TRUE(f.Ok());
  sim::SetSnTable(f.modem(), f.layer(), {});
  ASSERT_TRUE(f.transfer().RequestSnTable());
  ASSERT_TRUE(f.sink().WaitFor([&] { return f.sink().snTables.size() == 1; }));
  EXPECT_TRUE(f.sink().snTables[0]);
  const auto before = f.transfer().CurrentSnTable();
  EXPECT_EQ(before->count, 0);

  sim::SetSnTable(f.modem(), f.layer(), {Entry(0x10), Entry(0x20)});
  f.transfer().EditBlock([](ZvlParamBlock& b) { b.t6[zvlword::kSerialBytes] = 16; });
  f.modem().SetHandler(hostframe::CommandByte(5, 3), [](SimCall& call) {
    if (le::Get16(call.request.payload, 0) == 1) return SimReply::Status(0);
    return SimReply{true, 1, std::vector<uint8_t>(17, 0x77)};
  });
  ASSERT_TRUE(f.transfer().RequestSnTable());
  ASSERT_TRUE(f.sink().WaitFor([&] { return f.sink().snTables.size() == 2; }));
  EXPECT_TRUE(f.sink().snTables[1]);
  const auto after = f.transfer().CurrentSnTable();
  ASSERT_EQ(after->count, 2);
  EXPECT_EQ(after->entries[0].serial, (std::array<uint8_t, 16>{}));
  EXPECT_EQ(after->entries[1].serial[15], 0x77);
  EXPECT_EQ(before->count, 0);  // a window still holding the old table reads it whole
}

TEST(ZvlNnd, ReplyIsPublishedAndNoReplyIsReported) {
  TransferFixture f(188);
  ASSERT_TRUE(f.Ok());
  ASSERT_TRUE(f.transfer().RequestNnd());
  ASSERT_TRUE(f.sink().WaitFor([&] { return f.sink().nnds == 1; }));
  const NndRecord r = f.transfer().CurrentNnd();
  EXPECT_EQ(le::Get16(r.data()), f.modem().WithState([](sim::SimState& s) { return s.tables.Get(2, 81); }));
  EXPECT_EQ(le::Get16(r.data() + 20), 2) << "the first neighbour's net id";
  EXPECT_TRUE(f.transfer().ClearNnd());
  {
    std::lock_guard guard(f.layer().mutex);  // the modem's thread counts under it
    EXPECT_EQ(f.layer().nndClears, 1u);
  }
  f.modem().SetHandler(hostframe::CommandByte(5, 0), [](SimCall&) { return SimReply::Status(0); });
  EXPECT_FALSE(f.transfer().ClearNnd());
  EXPECT_EQ(f.sink().lines.back(), "Can't Clear NND Table");
}

}  // namespace
}  // namespace netlayer_test
