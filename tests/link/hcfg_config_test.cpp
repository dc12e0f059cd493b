// What the start-up writes to and reads from the modem: the default
// parameter image, the node settings of current modems and the legacy
// configuration with the single-byte commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hcfg_bench.h"

namespace {

using hcfgtest::BandAnswer;
using hcfgtest::Bench;
using hcfgtest::RecordingChooser;
using hcfgtest::ScratchCwd;
using hostframe::CommandByte;
using Bytes = std::vector<uint8_t>;

// With startFlags left at 0 the modem starts without kStartParamsMissing; the default-image tests
// pass that flag to make the start-up ask for a band.
sim::SimOptions Options(sim::Generation generation, uint8_t startFlags = 0) {
  sim::SimOptions options;
  options.generation = generation;
  options.startFlags = startFlags;
  return options;
}

// ---- The default parameter image

struct TableView {
  std::vector<uint32_t> values;  // table 8
  std::vector<uint32_t> marks;   // table 9
};

// Position i of the view stands for table index index + i. Both tables are read in one WithState
// call and copied out, so the view stays valid after the modem state moves on.
TableView ReadTables8And9(sim::SimModem& modem, uint16_t index, uint16_t count) {
  return modem.WithState([&](sim::SimState& s) {
    TableView view;
    for (uint16_t i = 0; i < count; ++i) {
      view.values.push_back(s.tables.Get(8, static_cast<uint16_t>(index + i)));
      view.marks.push_back(s.tables.Get(9, static_cast<uint16_t>(index + i)));
    }
    return view;
  });
}

// One answer to the band question and its effect on the modem. The last two fields are compared
// only when imageWritten is true, so the other rows just carry 0 and false there.
struct ImageCase {
  const char* name;
  BandAnswer answer;
  uint8_t band;
  bool imageWritten;
  uint32_t bandDefault;  // table 8 index 95 afterwards
  bool bandMarkedSet;    // table 9 index 95 afterwards
};

class DefaultImage : public ::testing::TestWithParam<ImageCase> {};

// Prepares tables that differ from the image, runs one start with the recorded band answer, then
// compares the tables word by word.
TEST_P(DefaultImage, MissingParametersWriteTheImageIntoTheFactoryDefaults) {
  const ImageCase& c = GetParam();
  // Declared ahead of the bench, so it is destroyed after it: the directory is still in place
  // while HCfg and the link shut down.
  ScratchCwd cwd;
  Bench bench(Options(sim::Generation::Kavel, kStartParamsMissing));
  ASSERT_TRUE(bench.Ok()) << bench.Error();
  // Table 8 before the image: words and flags unlike the image's, nothing
  // marked set.
  bench.modem.WithState([](sim::SimState& s) {
    for (uint16_t i = 0; i < 188; ++i) {
      s.tables.Set(8, i, 0x5A5A);
      s.tables.Set(9, i, 0xFF);
    }
    // Each flag starts as the inverse of its default (0 becomes 1, anything else becomes 0), so a
    // flag the start-up fails to write shows up as a mismatch.
    for (uint16_t b = 0; b < 16; ++b) {
      s.tables.Set(8, static_cast<uint16_t>(256 + b), kDefaultFlags256[b] == 0 ? 1 : 0);
      s.tables.Set(8, static_cast<uint16_t>(512 + b), kDefaultFlags512[b] == 0 ? 1 : 0);
    }
  });
  HCfg& hcfg = bench.MakeHCfg();
  RecordingChooser chooser(c.answer, c.band);
  hcfg.SetBandChooser(&chooser);

  // Without a chosen band nothing was written: the start-up reports failure.
  EXPECT_EQ(hcfg.StartModem(1, 1), c.answer != BandAnswer::Close);
  // The question comes exactly once in every row, also for band 5, where the start succeeds
  // although no image is written.
  EXPECT_EQ(chooser.calls, 1);
  EXPECT_TRUE(chooser.lastBandNotSet);

  // First byte of the last control action. The chooser's own Set sends action 2, so finding 0xFF
  // here proves that another action followed the band choice.
  const uint8_t control = bench.modem.WithState([](sim::SimState& s) { return s.lastControl[0]; });
  if (!c.imageWritten) {
    // Not a single table write may go out, so a partly written image fails here as well.
    EXPECT_EQ(bench.Count(CommandByte(2, 1)), 0u);
    return;
  }
  const TableView words = ReadTables8And9(bench.modem, 0, 140);
  for (uint16_t i = 0; i < 140; ++i) {
    SCOPED_TRACE(i);
    uint32_t expected = sim::kDefaultImage[i];  // the modem's own copy of the image
    // Indexes 104 to 111 do not keep the image's words but take the eight overrides: 104 maps to
    // entry 0 and 111 to entry 7.
    if (i >= 104 && i <= 111) expected = kDefaultParamOverrides[i - 104];
    // Index 95 holds the band, so its value depends on the answer and not on the image: band 1
    // must end up as 0x80, band 2 as 2.
    if (i == 95) {
      EXPECT_EQ(words.values[i], c.bandDefault);
      EXPECT_EQ(words.marks[i] != 0xFF, c.bandMarkedSet);
      continue;
    }
    EXPECT_EQ(words.values[i], expected);
    EXPECT_NE(words.marks[i], 0xFFu);
  }
  // A literal on purpose: the loop takes its expectation from kDefaultParamOverrides and would
  // follow a change to that constant, while this line would not.
  EXPECT_EQ(words.values[111], 30u);
  const TableView flags1 = ReadTables8And9(bench.modem, 256, 16);
  const TableView flags2 = ReadTables8And9(bench.modem, 512, 16);
  // Written out instead of taken from kDefaultFlags256 and kDefaultFlags512, which the setup
  // already uses. Ones are expected at 258 and 263, then at 512 to 516 and 524 to 526.
  const std::vector<uint32_t> expected1 = {0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
  const std::vector<uint32_t> expected2 = {1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0};
  EXPECT_EQ(flags1.values, expected1);
  EXPECT_EQ(flags2.values, expected2);
  // Then the action that takes the image in.
  EXPECT_EQ(control, 0xFF);
  EXPECT_EQ(bench.modem.WithState([](sim::SimState& s) { return s.lastControl[1]; }), 0);
}

// The row names become test names, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Bands, DefaultImage,
    ::testing::Values(ImageCase{"AribStoredAs0x80", BandAnswer::Set, 1, true, 0x80, true},
                      ImageCase{"CenelecA", BandAnswer::Set, 2, true, 2, true},
                      ImageCase{"Ca4SkipsTheImage", BandAnswer::Set, 5, false, 0, false},
                      // No band chosen: table 8 is written once, so nothing is
                      // written and the next start asks again.
                      ImageCase{"QuestionClosedWritesNothing", BandAnswer::Close, 0, false, 0, false}),
    [](const ::testing::TestParamInfo<ImageCase>& p) { return std::string(p.param.name); });

TEST(DefaultImageWrites, StopAtTheFirstRefusedWriteAndReportFailure) {
  ScratchCwd cwd;
  Bench bench(Options(sim::Generation::Mirot, kStartParamsMissing));
  ASSERT_TRUE(bench.Ok()) << bench.Error();
  // The modem takes the first write (words 0..139) and refuses the next.
  int writes = 0;
  // Status 1 accepts a write and 0 refuses it. The counter also rises on repeated tries, so once
  // the first write is through, every later one is refused.
  bench.modem.SetHandler(CommandByte(2, 1), [&writes](sim::SimCall&) {
    return sim::SimReply::Status(++writes == 1 ? 1 : 0);
  });
  HCfg& hcfg = bench.MakeHCfg();
  RecordingChooser chooser(BandAnswer::Set, 0);
  hcfg.SetBandChooser(&chooser);

  EXPECT_FALSE(hcfg.StartModem(1, 1));
  std::string text;
  hcfg.GetStatusText(text);
  EXPECT_EQ(text, "failure / write default parameters");
  // The second write was tried five times, nothing after it was sent.
  const auto payloads = bench.Payloads(CommandByte(2, 1));
  ASSERT_EQ(payloads.size(), 1u + HCfg::kParamTries);
  // Every retry must carry the same block. It starts at 104, inside the range 0 to 139 already
  // written, because the overrides are laid over the image by a second write.
  for (std::size_t i = 1; i < payloads.size(); ++i) {
    EXPECT_EQ(payloads[i][1], 104);  // table 8 index 104
  }
  EXPECT_EQ(bench.Count(CommandByte(0, 1)), 0u);  // no ROM version read
  // The chooser's own action (2, band) was the last one: no (FF, 0).
  EXPECT_EQ(bench.modem.WithState([](sim::SimState& s) { return s.lastControl[0]; }), 2);
}

// ---- Node settings of current modems

struct ModeCase {
  const char* name;
  sim::Generation generation;
  const char* versionsIni;  // to give a generation the simulated modem lacks
  uint16_t txWord;          // table 6 index 26
  uint8_t expected;
};

class NodeSettingsFromModem : public ::testing::TestWithParam<ModeCase> {};

TEST_P(NodeSettingsFromModem, ConfigurationReadsIdentityMaskAndTransmitMode) {
  const ModeCase& c = GetParam();
  ScratchCwd cwd;
  // Has to be on disk before MakeHCfg, which takes versions.Ini from the working directory. A null
  // versionsIni leaves the directory empty.
  if (c.versionsIni != nullptr) cwd.Write(kVersionsIniName, c.versionsIni);
  Bench bench(Options(c.generation));
  ASSERT_TRUE(bench.Ok()) << bench.Error();
  // The four numbers all differ, so swapped fields are caught, and 345 does not fit in a byte: cut
  // to 8 bits it would read back as 89.
  bench.modem.WithState([&](sim::SimState& s) {
    s.tables.Set(2, 81, 12);
    s.tables.Set(2, 82, 345);
    s.tables.Set(2, 84, 2);  // repeats
    s.tables.Set(2, 85, 6);  // retries
    // Ones sit at 264, 266 and 267, which must give exactly the three mask flags expected below;
    // the zero words must leave their flags clear.
    const uint16_t maskIds[] = {263, 264, 265, 266, 267, 268};
    const uint32_t maskValues[] = {0, 1, 0, 1, 1, 0};
    for (int k = 0; k < 6; ++k) s.tables.Set(6, maskIds[k], maskValues[k]);
    s.tables.Set(6, 26, c.txWord);
    // Wider than 16 bits, so a size cut to one word would come back as 0x2345.
    s.freeMemory = 0x12345;
  });
  HCfg& hcfg = bench.MakeHCfg();
  ASSERT_TRUE(hcfg.StartModem(1, 1));
  NodeSettings s;
  hcfg.GetNodeSettings(&s);
  EXPECT_EQ(s.networkId, 12);
  EXPECT_EQ(s.nodeId, 345);
  EXPECT_EQ(s.repeats, 2);
  EXPECT_EQ(s.retries, 6);
  EXPECT_EQ(s.rxMask, kRxMaskOtherDevice | kRxMaskImposter | kRxMaskMalformed);
  EXPECT_EQ(s.txMode, c.expected);
  EXPECT_EQ(hcfg.GetFreeMemorySize(), 0x12345u);
  EXPECT_FALSE(hcfg.IsLegacyConfiguring());
}

// The same word means different things per generation: 2 gives kTxModeRm on Kavel but 0 on Mirot,
// and Novar ignores it. The last row uses word 1 like KavelSm, so only the PHY value in
// versions.Ini can turn the result into kTxModeUnknown.
INSTANTIATE_TEST_SUITE_P(
    Generations, NodeSettingsFromModem,
    ::testing::Values(ModeCase{"KavelAuto", sim::Generation::Kavel, nullptr, 0, kTxModeAuto},
                      ModeCase{"KavelSm", sim::Generation::Kavel, nullptr, 1, kTxModeSm},
                      ModeCase{"KavelRm", sim::Generation::Kavel, nullptr, 2, kTxModeRm},
                      ModeCase{"KavelErm", sim::Generation::Kavel, nullptr, 3, kTxModeErm},
                      ModeCase{"KavelOtherIsAuto", sim::Generation::Kavel, nullptr, 4, kTxModeAuto},
                      ModeCase{"MirotOne", sim::Generation::Mirot, nullptr, 1, 1},
                      ModeCase{"MirotOtherIsZero", sim::Generation::Mirot, nullptr, 2, 0},
                      ModeCase{"NovarAlwaysZero", sim::Generation::Novar, nullptr, 1, 0},
                      ModeCase{"RowWithUnknownPhy", sim::Generation::Kavel,
                               "[Versions]\nversion1=5\nPHY1=7\n", 1, kTxModeUnknown}),
    [](const ::testing::TestParamInfo<ModeCase>& p) { return std::string(p.param.name); });

// ---- Legacy modems

constexpr const char* kLegacyRow = "[Versions]\nversion1=12\nDLL1=1\nPHY1=0\n";

// Member order matters: cwd switches the directory before the bench exists and removes it after
// the bench is gone. The hcfg pointer does not own its object; the bench does.
struct LegacyBench {
  ScratchCwd cwd;
  Bench bench{Options(sim::Generation::Kavel)};
  HCfg* hcfg = nullptr;

  // ROM version 12 must match version1 in kLegacyRow, otherwise that row does not describe this
  // modem. The constructor does not check the link, so each test asserts bench.Ok() first.
  LegacyBench() {
    cwd.Write(kVersionsIniName, kLegacyRow);
    sim::SetRomVersion(bench.modem, 12);
    sim::MakeLegacyModem(bench.modem);
    hcfg = &bench.MakeHCfg();
    NodeSettings s;
    // Both IDs have two different bytes, which makes the byte order on the wire visible.
    s.networkId = 0x0102;
    s.nodeId = 0x0304;
    s.rxMask = 0x21;
    s.repeats = 4;
    s.retries = 5;
    s.txMode = kTxModeRm;
    hcfg->SetNodeSettings(s);
  }
};

TEST(LegacyConfiguration, SendsTheNodeSettingsWithTheSingleByteCommands) {
  LegacyBench legacy;
  Bench& bench = legacy.bench;
  ASSERT_TRUE(bench.Ok()) << bench.Error();
  // The payload lists below are compared whole, so the log must hold nothing but the requests of
  // this start.
  bench.modem.ClearLog();
  ASSERT_TRUE(legacy.hcfg->StartModem(1, 1));

  EXPECT_EQ(bench.generation, 0);
  EXPECT_EQ(bench.dll, kDllLegacy);
  EXPECT_TRUE(legacy.hcfg->IsLegacyConfiguring());
  EXPECT_EQ(bench.Count(CommandByte(1, 2)), 0u);  // never goes online
  EXPECT_EQ(bench.Payloads(CommandByte(1, 1)), (std::vector<Bytes>{{0}}));
  // Network ID, then node ID, each low byte first: 0x0102 and 0x0304 become 02 01 04 03.
  EXPECT_EQ(bench.Payloads(0xA0), (std::vector<Bytes>{{0x02, 0x01, 0x04, 0x03}}));
  // Command 0xE0 is sent twice and only the payload tells the uses apart: one byte for the receive
  // mask, then repeats and retries as a pair.
  EXPECT_EQ(bench.Payloads(0xE0), (std::vector<Bytes>{{0x21}, {4, 5}}));
  EXPECT_EQ(bench.Payloads(0xC0), (std::vector<Bytes>{{kTxModeRm}}));
  EXPECT_EQ(bench.Payloads(0x00), (std::vector<Bytes>{{0}}));
  EXPECT_EQ(legacy.hcfg->GetFreeMemorySize(), 0u);

  uint8_t record[HCfg::kDataLinkRecordSize] = {};
  ASSERT_EQ(legacy.hcfg->GetDataLinkRecord(record, sizeof record), HCfg::kDataLinkRecordSize);
  // These two bytes equal their own offsets, so a record stored one position off would fail.
  EXPECT_EQ(record[0], 0);
  EXPECT_EQ(record[111], 111);
}

struct LegacyStepCase {
  const char* name;
  uint8_t command;
  uint8_t payloadSize;  // the refused request's payload size (0: any)
  const char* text;
};

class LegacyStepRefused : public ::testing::TestWithParam<LegacyStepCase> {};

TEST_P(LegacyStepRefused, StopsTheConfigurationWithTheStepsText) {
  const LegacyStepCase& c = GetParam();
  LegacyBench legacy;
  Bench& bench = legacy.bench;
  ASSERT_TRUE(bench.Ok()) << bench.Error();
  const uint8_t size = c.payloadSize;
  // Sizes separate the two 0xE0 steps. With size 2 the one-byte mask request is accepted and the
  // pair {4, 5} is refused; with size 1 the mask request itself is refused.
  bench.modem.SetHandler(c.command, [size](sim::SimCall& call) {
    if (size != 0 && call.request.payload.size() != size) return sim::SimReply::Status(1);
    return sim::SimReply::Status(0);
  });
  bench.modem.ClearLog();
  EXPECT_FALSE(legacy.hcfg->StartModem(1, 1));
  std::string text;
  legacy.hcfg->GetStatusText(text);
  EXPECT_EQ(text, c.text);
  // After the refused step only the status reports' band reads follow.
  const std::vector<uint8_t> requests = bench.Requests();
  // Ends up as the last request with this command, past any retries and, for the Repeats row, past
  // the accepted mask request. If it keeps the starting value, the command was never sent.
  std::size_t refused = requests.size();
  for (std::size_t i = 0; i < requests.size(); ++i) {
    if (requests[i] == c.command) refused = i;
  }
  ASSERT_LT(refused, requests.size());
  for (std::size_t i = refused + 1; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i], CommandByte(2, 2)) << "request " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, LegacyStepRefused,
    ::testing::Values(LegacyStepCase{"StartSingleDevice", CommandByte(1, 1), 0,
                                     "failure / start single device"},
                      LegacyStepCase{"SetAddress", 0xA0, 0, "failure / set address"},
                      LegacyStepCase{"SetRxType", 0xE0, 1, "failure / set rx type"},
                      LegacyStepCase{"Repeats", 0xE0, 2, "failure / repeats"},
                      LegacyStepCase{"Modulation", 0xC0, 0, "failure / modulation"},
                      LegacyStepCase{"ReadDataLink", 0x00, 0, "failure / read datalnk parameters"}),
    [](const ::testing::TestParamInfo<LegacyStepCase>& p) { return std::string(p.param.name); });

TEST(LegacyConfiguration, DataLinkRecordWriteRestartsTheModem) {
  LegacyBench legacy;
  Bench& bench = legacy.bench;
  ASSERT_TRUE(bench.Ok()) << bench.Error();
  uint8_t record[HCfg::kDataLinkRecordSize];
  // Counts down from 0xFF, so the record differs from the one the legacy start test reads, where
  // byte 0 is 0 and byte 111 is 111.
  for (std::size_t i = 0; i < sizeof record; ++i) record[i] = static_cast<uint8_t>(0xFF - i);
  bench.modem.ClearLog();
  EXPECT_TRUE(legacy.hcfg->WriteDataLinkRecord(record, sizeof record));
  const auto writes = bench.Payloads(0xE0);
  ASSERT_FALSE(writes.empty());
  // Only the first 0xE0 request is the record; the restart after it sends the mask and the repeats
  // with the same command.
  EXPECT_EQ(writes.front(), Bytes(record, record + sizeof record));
  EXPECT_EQ(bench.Count(CommandByte(1, 4)), 1u);  // then StartModem (1, 1)

  // One byte more than a record must be turned down by its length alone, since the array ends at
  // the record size.
  EXPECT_FALSE(legacy.hcfg->WriteDataLinkRecord(record, sizeof record + 1));

  // Now every 0xE0 request is refused. The text must name the record write and not "set rx type",
  // which shows that a refused write does not go on to the restart.
  bench.modem.SetHandler(0xE0, [](sim::SimCall&) { return sim::SimReply::Status(0); });
  EXPECT_FALSE(legacy.hcfg->WriteDataLinkRecord(record, sizeof record));
  std::string text;
  legacy.hcfg->GetStatusText(text);
  EXPECT_EQ(text, "failure / write datalink parameters");
}

}  // namespace
