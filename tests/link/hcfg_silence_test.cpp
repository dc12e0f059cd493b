// The start-up against a modem silent on parameter reads: once a read got
// no answer through its whole horizon and the next read got none either, the
// start-up asks nothing more on that byte and the settings not read are
// unknown; a modem that drops one setting's reads, or answers late, still
// has every other setting read. Parameter reads run on a scaled clock.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "hcfg_bench.h"
#include "link/silencewatch.h"

namespace {

using hcfgtest::Bench;
using hcfgtest::ScratchCwd;
using hostframe::CommandByte;

constexpr uint8_t kParamRead = CommandByte(2, 2);
constexpr uint32_t kDivisor = 50;  // a parameter read's try: 140 ms at 115200

enum class Modem : uint8_t {
  SilentOnParameterReads,  // answers no parameter read
  DropsTheNetworkId,       // answers every parameter read but table 2 index 81
  LateByATry,              // answers every parameter read a try and a half late
};

struct Case {
  const char* name;
  Modem modem;
  uint32_t baud;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class StartUpSilence : public ::testing::TestWithParam<Case> {};

TEST_P(StartUpSilence, AsksNoMoreOfASilentByteAndReadsEveryOtherSetting) {
  const Case& c = GetParam();
  ScratchCwd cwd;
  sim::SimOptions options;
  options.generation = sim::Generation::Mirot;
  Bench bench(options, c.baud);
  ASSERT_TRUE(bench.Ok()) << bench.Error();
  bench.modem.WithState([](sim::SimState& s) {
    s.tables.Set(2, 81, 7);
    return s.tables.Set(2, 82, 9);
  });
  bench.hcmd->SetTestTimeoutDivisor(kDivisor, kParamRead);
  const sim::SimHandler read = bench.modem.GetHandler(kParamRead);
  switch (c.modem) {
    case Modem::SilentOnParameterReads:
      bench.modem.SetFault({sim::FaultMode::NoReply, 0, kParamRead});
      break;
    case Modem::DropsTheNetworkId:
      bench.modem.SetHandler(kParamRead, [read](sim::SimCall& call) {
        const auto p = call.request.payload;
        if (p.size() >= 3 && p[0] == 2 && p[1] == 81 && p[2] == 0) return sim::SimReply::Silent();
        return read(call);
      });
      break;
    case Modem::LateByATry: {
      const uint32_t tryMs = HCfg::kParamTimeoutMs / bench.hcmd->GetBaudDivisor() / kDivisor;
      bench.modem.SetFault({sim::FaultMode::LateReply, 0, kParamRead, tryMs * 3 / 2});
      break;
    }
  }
  HCfg& hcfg = bench.MakeHCfg();
  hcfg.StartModem(1, 1);

  NodeSettings s;
  NodeSettingsKnown known;
  hcfg.GetNodeSettings(&s, &known);
  const uint32_t reads = bench.Count(kParamRead);
  switch (c.modem) {
    case Modem::SilentOnParameterReads:
      EXPECT_EQ(known, NodeSettingsKnown{});
      // The reset type's five tries, then one more read of five tries once
      // they were past their horizon: nothing after it.
      EXPECT_EQ(reads, 2u * HCfg::kParamTries);
      break;
    case Modem::DropsTheNetworkId: {
      NodeSettingsKnown all = NodeSettingsKnown::All();
      all.networkId = false;
      EXPECT_EQ(known, all);
      EXPECT_EQ(s.nodeId, 9);
      break;
    }
    case Modem::LateByATry:
      EXPECT_EQ(known, NodeSettingsKnown::All());
      EXPECT_EQ(s.networkId, 7);
      EXPECT_EQ(s.nodeId, 9);
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modems, StartUpSilence,
    ::testing::Values(Case{"SilentOnParameterReads_115200", Modem::SilentOnParameterReads, 115200},
                      Case{"SilentOnParameterReads_921600", Modem::SilentOnParameterReads, 921600},
                      Case{"DropsTheNetworkId_115200", Modem::DropsTheNetworkId, 115200},
                      Case{"DropsTheNetworkId_921600", Modem::DropsTheNetworkId, 921600},
                      Case{"LateByATry_115200", Modem::LateByATry, 115200},
                      Case{"LateByATry_921600", Modem::LateByATry, 921600}),
    [](const auto& tp) { return std::string(tp.param.name); });

// A Mirot modem that answers no parameter read, on the scaled clock.
class StartUpSilenceAgain : public ::testing::Test {
 protected:
  static sim::SimOptions Mirot() {
    sim::SimOptions options;
    options.generation = sim::Generation::Mirot;
    return options;
  }
  void SetUp() override {
    ASSERT_TRUE(bench.Ok()) << bench.Error();
    bench.hcmd->SetTestTimeoutDivisor(kDivisor, kParamRead);
    bench.modem.SetFault({sim::FaultMode::NoReply, 0, kParamRead});
  }

  ScratchCwd cwd;
  Bench bench{Mirot()};
};

// The next start-up asks again: a modem that answers once more is read. A
// request outside a start-up is sent whatever a start-up found.
TEST_F(StartUpSilenceAgain, TheNextStartUpAsksAgain) {
  HCfg& hcfg = bench.MakeHCfg();
  hcfg.StartModem(1, 1);
  ASSERT_EQ(bench.Count(kParamRead), 2u * HCfg::kParamTries) << "the modem was not found silent";
  bench.modem.SetFault({});
  hcfg.StartModem(1, 1);
  NodeSettingsKnown known;
  hcfg.GetNodeSettings(nullptr, &known);
  EXPECT_EQ(known, NodeSettingsKnown::All());
  uint16_t value = 0;
  EXPECT_EQ(bench.hcmd->GetParam(2, 82, &value, 1, HCfg::kParamTimeoutMs, 0, 1), 1);
}

// A byte found silent while an owner's run wires its links stays silent
// through the start-up inside that run: the start-up asks nothing on it.
TEST_F(StartUpSilenceAgain, ARunAroundTheStartUpKeepsWhatItFound) {
  const SilenceWatch::Scope run;
  uint16_t value = 0;
  EXPECT_EQ(bench.hcmd->GetParam(6, 773, &value, 1, HCfg::kParamTimeoutMs, 0, HCfg::kParamTries), 0);
  EXPECT_EQ(bench.hcmd->GetParam(6, 95, &value, 1, HCfg::kParamTimeoutMs, 0, HCfg::kParamTries), 0);
  ASSERT_EQ(bench.Count(kParamRead), 2u * HCfg::kParamTries);
  HCfg& hcfg = bench.MakeHCfg();
  hcfg.StartModem(1, 1);
  EXPECT_EQ(bench.Count(kParamRead), 2u * HCfg::kParamTries) << "the start-up asked a silent byte";
  NodeSettingsKnown known;
  hcfg.GetNodeSettings(nullptr, &known);
  EXPECT_EQ(known, NodeSettingsKnown{});
}

}  // namespace
