// HCfg's status report (band code and hook values), its node settings and
// the CWRejRatio.txt file.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hcfg_bench.h"

namespace {

using hcfgtest::Bench;
using hcfgtest::ScratchCwd;

// What the status hook received, one call.
struct HookCall {
  uint16_t networkId, nodeId;
  uint32_t repeats, retries;
  // In the order of the hook's arguments: mine, other device, other net, imposter, malformed,
  // repeated.
  uint32_t mask[6];
  uint16_t freeMemory;
  uint32_t zero, band, rom[3], txMode, safeMode;
};

// Keeps the calls in order, so a test can check how many reports came as well as their values.
// Take is static because the hook is a plain function with a context pointer; the log passed as
// that context must live as long as the hook is set.
struct HookLog {
  std::vector<HookCall> calls;
  static void Take(void* ctx, uint16_t networkId, uint16_t nodeId, uint32_t repeats,
                   uint32_t retries, uint32_t mine, uint32_t otherDevice, uint32_t otherNet,
                   uint32_t imposter, uint32_t malformed, uint32_t repeated, uint16_t freeMemory,
                   uint32_t zero, uint32_t band, uint32_t rom1, uint32_t rom2, uint32_t rom3,
                   uint32_t txMode, uint32_t safeMode) {
    // The braces fill HookCall by position. Many neighbours have the same type, so a changed order
    // in either place still compiles and puts values under the wrong names.
    static_cast<HookLog*>(ctx)->calls.push_back(
        {networkId,
         nodeId,
         repeats,
         retries,
         {mine, otherDevice, otherNet, imposter, malformed, repeated},
         freeMemory,
         zero,
         band,
         {rom1, rom2, rom3},
         txMode,
         safeMode});
  }
};

sim::SimOptions OptionsFor(sim::Generation generation) {
  sim::SimOptions options;
  options.generation = generation;
  return options;
}

// ---- Band code

struct BandCase {
  const char* name;
  // 2 takes the band from table 13; the other values used here, 0, 1 and the unknown 255, take it
  // from table 6.
  uint8_t generation;    // the owner's chip generation
  uint32_t word95;       // table 6 index 95 (other generations)
  uint32_t novarBand;    // table 13 index 20
  uint32_t novarRegion;  // table 13 index 25
  uint32_t expected;
};

class BandCode : public ::testing::TestWithParam<BandCase> {};

// No start-up runs here: the test fills the band tables, sets the owner's generation by hand and
// asks for one status report.
TEST_P(BandCode, StatusReportCarriesTheBandOfTheModem) {
  const BandCase& c = GetParam();
  ScratchCwd cwd;
  // Generations 1 and 255 also run on the Kavel simulator. That is enough, because the owner's
  // value set below picks the tables to read, not the modem's kind.
  Bench bench(OptionsFor(c.generation == 2 ? sim::Generation::Novar : sim::Generation::Kavel));
  ASSERT_TRUE(bench.Ok()) << bench.Error();
  bench.modem.WithState([&](sim::SimState& s) {
    s.tables.Set(6, sim::kBandWord, c.word95);
    s.tables.Set(13, sim::kNovarBandIndex, c.novarBand);
    s.tables.Set(13, sim::kNovarRegionIndex, c.novarRegion);
  });
  HCfg& hcfg = bench.MakeHCfg();
  bench.generation = c.generation;
  HookLog log;
  hcfg.SetStatusHook(&HookLog::Take, &log);
  hcfg.RefreshStatus();
  ASSERT_EQ(log.calls.size(), 1u);
  EXPECT_EQ(log.calls[0].band, c.expected);
}

// In table 6, 0x80 and 0x81 are both reported as 1, while 0xC0, with bit 6 set too, stays as it
// is. In table 13 the pair decides: band 0 with region 1 gives 8, band 1 with region 3 gives 10.
// The low bytes of 0x201 and 0x100 are 1 and 0, which gives 2. NovarFcc1 has 9 in table 6 to show
// that the word is ignored there.
INSTANTIATE_TEST_SUITE_P(
    Generations, BandCode,
    ::testing::Values(BandCase{"KavelFcc", 0, 0, 0, 0, 0},
                      BandCase{"KavelAribAs0x80", 0, 0x80, 0, 0, 1},
                      BandCase{"AribWithBit6StaysAsIs", 0, 0xC0, 0, 0, 0xC0},
                      BandCase{"MirotCenelecB", 1, 3, 0, 0, 3},
                      BandCase{"MirotAribAs0x81", 1, 0x81, 0, 0, 1},
                      BandCase{"UnknownGenerationReadsTheWord", 255, 4, 0, 0, 4},
                      BandCase{"NovarFcc1", 2, 9, 0, 0, 0}, BandCase{"NovarFcc2", 2, 0, 0, 1, 8},
                      BandCase{"NovarFcc3", 2, 0, 5, 2, 9}, BandCase{"NovarCa", 2, 0, 1, 0, 2},
                      BandCase{"NovarCa2", 2, 0, 1, 3, 10},
                      BandCase{"NovarComparesLowBytesOnly", 2, 0, 0x201, 0x100, 2}),
    [](const ::testing::TestParamInfo<BandCase>& c) { return std::string(c.param.name); });

// Answers parameter reads like the modem, except that it refuses reads of
// one item.
sim::SimHandler RefuseReadOf(uint8_t table, uint16_t index) {
  // Table and index are captured by value, because the handler runs long after this function has
  // returned.
  return [table, index](sim::SimCall& call) {
    const auto p = call.request.payload;
    // A read request is five bytes: the table, then index and count with the low byte first. One
    // word at table 6 index 95 is 06 5F 00 01 00.
    if (p.size() != 5) return sim::SimReply::Status(0);
    const uint16_t at = static_cast<uint16_t>(p[1] | (p[2] << 8));
    const uint16_t count = static_cast<uint16_t>(p[3] | (p[4] << 8));
    sim::SimReply reply = sim::SimReply::Status(1);
    // The comparison comes first, so the refused item is never looked up. It matches the start
    // index alone: a longer read that starts earlier and runs across the item is still answered.
    if ((p[0] == table && at == index) || !call.state.tables.Read(p[0], at, count, reply.data)) {
      return sim::SimReply::Status(0);
    }
    return reply;
  };
}

TEST(HCfgStatus, UnreadableBandWordIsReportedAsNotSet) {
  ScratchCwd cwd;
  Bench bench(OptionsFor(sim::Generation::Mirot));
  ASSERT_TRUE(bench.Ok()) << bench.Error();
  bench.modem.SetHandler(hostframe::CommandByte(2, 2), RefuseReadOf(6, sim::kBandWord));
  HCfg& hcfg = bench.MakeHCfg();
  bench.generation = 1;
  HookLog log;
  hcfg.SetStatusHook(&HookLog::Take, &log);
  hcfg.RefreshStatus();
  ASSERT_EQ(log.calls.size(), 1u);
  EXPECT_EQ(log.calls[0].band, 0xFFFFu);
  // A refusal is retried like a lost reply until the tries are used up. The exact count also shows
  // that the refresh reads no other parameter on this generation.
  EXPECT_EQ(bench.Count(0x42), HCfg::kParamTries);
}

TEST(HCfgStatus, UnreadableNovarBandCountsAsZero) {
  ScratchCwd cwd;
  Bench bench(OptionsFor(sim::Generation::Novar));
  ASSERT_TRUE(bench.Ok()) << bench.Error();
  bench.modem.WithState([](sim::SimState& s) { s.tables.Set(13, sim::kNovarRegionIndex, 1); });
  bench.modem.SetHandler(hostframe::CommandByte(2, 2), RefuseReadOf(13, sim::kNovarBandIndex));
  HCfg& hcfg = bench.MakeHCfg();
  bench.generation = 2;
  HookLog log;
  hcfg.SetStatusHook(&HookLog::Take, &log);
  hcfg.RefreshStatus();
  ASSERT_EQ(log.calls.size(), 1u);
  // The failed read doesn't spoil the other one: band 0 with region 1 gives 8, as in the NovarFcc2
  // case. An unreadable band word in table 6 gives 0xFFFF instead.
  EXPECT_EQ(log.calls[0].band, 8u);  // a = 0, b = 1
}

// The band parameters' reply comes late but within the read's time-out: it
// must answer its own read, not the next one.
TEST(HCfgStatus, SlowNovarBandReplyAnswersItsOwnRead) {
  ScratchCwd cwd;
  Bench bench(OptionsFor(sim::Generation::Novar));
  ASSERT_TRUE(bench.Ok()) << bench.Error();
  bench.modem.WithState([](sim::SimState& s) {
    // The two values differ so that a reply taken by the wrong read shows: band 0 with region 1
    // would be reported as 8, not 2.
    s.tables.Set(13, sim::kNovarBandIndex, 1);
    s.tables.Set(13, sim::kNovarRegionIndex, 0);
  });
  HCfg& hcfg = bench.MakeHCfg();
  bench.generation = 2;
  sim::Fault late;
  late.mode = sim::FaultMode::LateReply;
  // Delays the first parameter read alone; the second is answered at once.
  late.nth = 1;
  late.command = hostframe::CommandByte(2, 2);
  late.delayMs = 60;
  bench.modem.SetFault(late);
  HookLog log;
  hcfg.SetStatusHook(&HookLog::Take, &log);
  hcfg.RefreshStatus();
  ASSERT_EQ(log.calls.size(), 1u);
  EXPECT_EQ(log.calls[0].band, 2u);  // a = 1, b = 0: CA
  EXPECT_EQ(bench.Count(0x42), 2u);  // each read answered at its first try
}

TEST(HCfgStatus, NodeSettingsChangeReportsEveryFieldToTheHook) {
  ScratchCwd cwd;
  Bench bench(OptionsFor(sim::Generation::Kavel));
  ASSERT_TRUE(bench.Ok()) << bench.Error();
  HCfg& hcfg = bench.MakeHCfg();
  HookLog log;
  hcfg.SetStatusHook(&HookLog::Take, &log);

  NodeSettings s;
  s.networkId = 1023;
  s.nodeId = 2047;
  // Every second mask bit is set, so two neighbouring mask arguments that change places fail the
  // check. Retries 7 and repeats 2 differ for the same reason.
  s.rxMask = kRxMaskOtherDevice | kRxMaskImposter | kRxMaskRepeated;
  s.retries = 7;
  s.repeats = 2;
  s.txMode = kTxModeErm;
  hcfg.SetNodeSettings(s);

  NodeSettings back;
  hcfg.GetNodeSettings(&back);
  EXPECT_EQ(back, s);
  EXPECT_TRUE(bench.Payloads(0x41).empty());  // nothing is written to the modem
  ASSERT_EQ(log.calls.size(), 1u);
  const HookCall& c = log.calls[0];
  EXPECT_EQ(c.networkId, 1023);
  EXPECT_EQ(c.nodeId, 2047);
  EXPECT_EQ(c.repeats, 2u);
  EXPECT_EQ(c.retries, 7u);
  const uint32_t mask[6] = {0, 1, 0, 1, 0, 1};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(c.mask[i], mask[i]) << "mask bit " << i;
  EXPECT_EQ(c.zero, 0u);
  EXPECT_EQ(c.rom[0], 1u);  // nothing read yet: 1, 0, 0
  EXPECT_EQ(c.rom[1], 0u);
  EXPECT_EQ(c.rom[2], 0u);
  EXPECT_EQ(c.txMode, kTxModeErm);
  EXPECT_EQ(c.safeMode, 0u);

  // Without a hook nothing is called, and clearing it works.
  hcfg.SetStatusHook(nullptr, nullptr);
  hcfg.SetNodeSettings(s);
  EXPECT_EQ(log.calls.size(), 1u);
}

TEST(HCfgStatus, DefaultsBeforeAnyModemAnswered) {
  ScratchCwd cwd;
  Bench bench(OptionsFor(sim::Generation::Kavel));
  ASSERT_TRUE(bench.Ok()) << bench.Error();
  HCfg& hcfg = bench.MakeHCfg();
  NodeSettings s;
  hcfg.GetNodeSettings(&s);
  // The extra parentheses keep the preprocessor from splitting the braces at their commas into
  // several macro arguments.
  EXPECT_EQ(s, (NodeSettings{0, 1, 0x01, 3, 0, 0}));
  std::string text;
  hcfg.GetStatusText(text);
  EXPECT_EQ(text, "no error");
  // Each start value differs from the one expected, so an output that GetChipInfo leaves unwritten
  // fails the test.
  uint8_t rom = 0, second = 9, third = 9;
  hcfg.GetChipInfo(&rom, &second, &third);
  EXPECT_EQ(rom, 1);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(third, 0);
  hcfg.GetChipInfo(nullptr, nullptr, nullptr);  // each output may be absent
}

TEST(HCfgStatus, RefreshAddressReadsNetworkAndNodeId) {
  ScratchCwd cwd;
  Bench bench(OptionsFor(sim::Generation::Mirot));
  ASSERT_TRUE(bench.Ok()) << bench.Error();
  bench.modem.WithState([](sim::SimState& s) {
    s.tables.Set(2, 81, 77);
    s.tables.Set(2, 82, 1500);
  });
  HCfg& hcfg = bench.MakeHCfg();
  HookLog log;
  hcfg.SetStatusHook(&HookLog::Take, &log);
  // The two ids are read without a start-up before it; the call returns 1, stores them in the node
  // settings and sends one status report.
  EXPECT_EQ(hcfg.RefreshAddress(), 1u);
  NodeSettings s;
  hcfg.GetNodeSettings(&s);
  EXPECT_EQ(s.networkId, 77);
  EXPECT_EQ(s.nodeId, 1500);
  ASSERT_EQ(log.calls.size(), 1u);
  EXPECT_EQ(log.calls[0].networkId, 77);
  EXPECT_EQ(log.calls[0].nodeId, 1500);
}

// ---- CWRejRatio.txt

struct RatioFileCase {
  const char* name;
  const char* content;  // null: no file
  // 0 for a missing file and for a refused one alike; the refusal field tells the two apart.
  float expected;
  const char* refusal;  // null: read; else the end of the error
};

class CwRejRatioLoad : public ::testing::TestWithParam<RatioFileCase> {};

// Checks both ways of reading: ReadCwRejRatioFile tells why a file was refused, while
// LoadCwRejRatioFile gives just the number, which is 0 after a refusal.
TEST_P(CwRejRatioLoad, ReadsOneNumberFromZeroToOneOrRefusesTheFile) {
  const RatioFileCase& c = GetParam();
  ScratchCwd cwd;
  const std::filesystem::path file = cwd.Path() / kCwRejRatioFileName;
  if (c.content != nullptr) cwd.Write(kCwRejRatioFileName, c.content);
  const CwRejRatioRead read = ReadCwRejRatioFile(file);
  EXPECT_EQ(read.ok, c.refusal == nullptr) << read.error;
  EXPECT_FLOAT_EQ(read.value, c.expected);
  EXPECT_FLOAT_EQ(LoadCwRejRatioFile(file), c.expected);
  if (c.refusal != nullptr) {
    // The folder changes from run to run, so the row holds the end of the message and the path is
    // put in front here.
    EXPECT_EQ(read.error, file.string() + " line 1: " + c.refusal);
  }
}

// A missing file is fine and reads as 0, but an empty one is refused. In CrLf the carriage return
// is no trailing text, and the 9 below it is ignored, so just the first line counts.
// "0.3456789999" would be in range, but its 12 characters exceed the limit of 9. "nan" and "inf"
// are refused although C's number parsing accepts them.
INSTANTIATE_TEST_SUITE_P(
    Files, CwRejRatioLoad,
    ::testing::Values(
        RatioFileCase{"Missing", nullptr, 0.0f, nullptr},
        RatioFileCase{"Written", "0.750000\n", 0.75f, nullptr},
        RatioFileCase{"CrLf", "0.5\r\n9\r\n", 0.5f, nullptr},
        RatioFileCase{"LeadingBlank", " 1\n", 1.0f, nullptr},
        RatioFileCase{"Negative", "-1.25\n", 0.0f, "\"-1.25\" is not a number from 0 to 1"},
        RatioFileCase{"AboveOne", "2.5\n", 0.0f, "\"2.5\" is not a number from 0 to 1"},
        RatioFileCase{"NotFinite", "nan\n", 0.0f, "\"nan\" is not a number from 0 to 1"},
        RatioFileCase{"Infinite", "inf\n", 0.0f, "\"inf\" is not a number from 0 to 1"},
        RatioFileCase{"TrailingText", "0.5x\n", 0.0f, "\"0.5x\" is not a number from 0 to 1"},
        RatioFileCase{"LongerThanNine", "0.3456789999\n", 0.0f, "longer than 9 characters"},
        RatioFileCase{"NotANumber", "ratio\n", 0.0f, "\"ratio\" is not a number from 0 to 1"},
        RatioFileCase{"Empty", "", 0.0f, "\"\" is not a number from 0 to 1"}),
    [](const ::testing::TestParamInfo<RatioFileCase>& c) { return std::string(c.param.name); });

TEST(CwRejRatio, SavedValueReadsBackAndReplacesTheFile) {
  ScratchCwd cwd;
  const std::filesystem::path file = cwd.Path() / kCwRejRatioFileName;
  // The old content is longer than the new and out of range, so anything left of it would show in
  // the comparison or in the value read back.
  cwd.Write(kCwRejRatioFileName, "99.000000\nold second line\n");
  ASSERT_TRUE(SaveCwRejRatioFile(file, 0.3125f));
  // Binary mode keeps the line ending as it was written, so the comparison covers the exact bytes.
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "0.312500\n");
  EXPECT_FLOAT_EQ(LoadCwRejRatioFile(file), 0.3125f);
}

// The folder doesn't exist, and saving must report failure rather than create it.
TEST(CwRejRatio, UnwritableFolderWritesNothing) {
  EXPECT_FALSE(SaveCwRejRatioFile("/nonexistent-folder/CWRejRatio.txt", 1.0f));
}

TEST(CwRejRatio, HCfgLoadsTheFileFromTheWorkingDirectory) {
  ScratchCwd cwd;
  Bench bench(OptionsFor(sim::Generation::Novar));
  ASSERT_TRUE(bench.Ok()) << bench.Error();
  HCfg& hcfg = bench.MakeHCfg();
  // Written after the HCfg was made, so the value has to be read when LoadCwRejRatio is called and
  // not during construction.
  cwd.Write(kCwRejRatioFileName, "0.125000\n");
  EXPECT_FLOAT_EQ(hcfg.LoadCwRejRatio(), 0.125f);
}

}  // namespace
