// The band question at start-up: the dialog's Set per generation against the
// simulated modem, and the start-up's default image written only with the
// band the user chose.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cfg_bench.h"
#include "config/factorydefaultband.h"
#include "link/hcfg.h"

namespace {

using cfgtest::Bench;
using R = sim::ParamRequest;

struct BandCase {
  const char* name;
  sim::Generation generation;
  int entry;            // -1: no selection
  bool sixtyHz = false;
  bool bandNotSet = true;
  const char* file = nullptr;  // PHY file present in the working directory
  uint8_t band;                // what comes back
  std::vector<R> requests;
  std::string status;
  bool setEnabledAfter = true;
};
void PrintTo(const BandCase& c, std::ostream* os) { *os << c.name; }

const BandCase kBandCases[] = {
    {"KavelCa2SendsCode3", sim::Generation::Kavel, 4, false, true, nullptr, 3,
     {R::Control(2, 3), R::Commit(2)}, "Saving to NVM"},
    {"KavelCa3SendsCode4", sim::Generation::Kavel, 5, false, false, nullptr, 4,
     {R::Control(2, 4), R::Commit(2)}, "Saving to NVM"},
    {"NoSelection", sim::Generation::Kavel, -1, false, true, nullptr, 0xFF, {},
     "Please Select Settings: failure"},
    {"NovarCenelecB", sim::Generation::Novar, 3, false, true, nullptr, 3,
     {R::Control(2, 3), R::Commit(2)}, "Saving to NVM"},
    {"MirotCa4BandNotSetLoadsTable12", sim::Generation::Mirot, 4, true, true,
     "PHY_params/ram_CA4_60.a30", 5, {R::Control(2, 5), R::Commit(2), R::Write(12, 0, 2)}, "Success",
     false},
    {"MirotAribInvalidBandLoadsFccFileIntoTable16", sim::Generation::Mirot, 1, false, false,
     "PHY_params/ram_FCC_50.a30", 1,
     {R::Control(2, 1), R::Commit(2), R::Write(16, 0, 2), R::Write(6, 1035, 1), R::Commit(0xFF)},
     "Success"},
    {"MirotMissingFileSendsNothing", sim::Generation::Mirot, 2, false, true, nullptr, 0xFF, {},
     "PHY Params directory not found: failure"},
};

class BandQuestion : public ::testing::TestWithParam<BandCase> {};

TEST_P(BandQuestion, SetSendsTheBandAndReturnsIt) {
  const BandCase& c = GetParam();
  cfgtest::ScratchCwd cwd;
  if (c.file != nullptr) cfgtest::WritePhyFile(cwd, c.file, cfgtest::A30Words(2));
  Bench bench({c.generation});
  ASSERT_TRUE(bench.Ok()) << bench.Error();
  cfg::DlgFactoryDefaultBand dialog(bench.ui, [&](uint32_t ms) { bench.pauses.push_back(ms); });
  dialog.SetChipGeneration(bench.generation);
  bench.ui.ScriptModal("Error - Band not set", [&](ui::Form& f) {
    EXPECT_EQ(f.Text("status"), "No Band Set. Select Default Band");
    EXPECT_EQ(f.Ctl("hz60").Visible(), c.generation == sim::Generation::Mirot);
    if (c.entry >= 0) f.UserSelects("band", c.entry);
    if (c.sixtyHz) f.UserChecks("hz60", true);
    f.UserClicks("set");
    ASSERT_TRUE(bench.DrainUntil([&] { return !dialog.Loading(); }));
    EXPECT_EQ(f.Text("status"), c.status);
    EXPECT_EQ(f.Ctl("set").Enabled(), c.setEnabledAfter);
    f.UserCloses();
  });
  uint8_t band = 0;
  dialog.DoModal(&band, bench.hcmd.get(), c.bandNotSet);
  EXPECT_EQ(band, c.band);
  EXPECT_EQ(bench.Requests(), c.requests);
  if (std::string(c.name) == "MirotMissingFileSendsNothing") {
    EXPECT_EQ(bench.pauses, (std::vector<uint32_t>{1000}));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BandQuestion, ::testing::ValuesIn(kBandCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(BandQuestion, ClosedAtOnceReturnsNoBand) {
  Bench bench({sim::Generation::Kavel});
  ASSERT_TRUE(bench.Ok()) << bench.Error();
  cfg::DlgFactoryDefaultBand dialog(bench.ui);
  bench.ui.ScriptModal("Error - Band not set", [](ui::Form& f) { f.UserCloses(); });
  uint8_t band = 0;
  dialog.DoModal(&band, bench.hcmd.get(), true);
  EXPECT_EQ(band, 0xFF);
  EXPECT_TRUE(bench.Requests().empty());
}

// ---- The start-up's "Not All Parameters set" path asks through the dialog.

struct StartCase {
  const char* name;
  int entry;            // -1: the user closes the question
  int32_t bandWord;     // table 8 word 95 afterwards; -1: no image written
};
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class StartUpBand : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartUpBand, DefaultImageCarriesTheChosenBandOrNothingIsWritten) {
  const StartCase& c = GetParam();
  cfgtest::ScratchCwd cwd;
  sim::SimOptions options{sim::Generation::Kavel};
  options.startFlags = 0x02;  // not all parameters set
  Bench bench(options);
  ASSERT_TRUE(bench.Ok()) << bench.Error();
  uint8_t dll = 0;
  uint32_t rvdMng = 0;
  HCfg hcfg(bench.hcmd.get(), &bench.generation, &dll, &rvdMng);
  std::stop_source stop;
  cfg::DialogBandChooser chooser(bench.ui, stop.get_token());
  hcfg.SetBandChooser(&chooser);
  bench.ui.ScriptModal("Error - Band not set", [&](ui::Form& f) {
    if (c.entry >= 0) {
      f.UserSelects("band", c.entry);
      f.UserClicks("set");
    }
    f.UserCloses();
  });
  hcfg.StartModem(1, 1);
  const auto [marker, word] = bench.modem.WithState([](sim::SimState& s) {
    return std::pair(s.tables.Get(9, 95), s.tables.Get(8, 95));
  });
  if (c.bandWord < 0) {
    EXPECT_EQ(marker, 0xFFu);
    for (const R& r : bench.Requests()) EXPECT_NE(r.table, 8) << sim::ToString(r);
  } else {
    EXPECT_NE(marker, 0xFFu);
    EXPECT_EQ(word, static_cast<uint32_t>(c.bandWord));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, StartUpBand,
                         ::testing::Values(StartCase{"CenelecAChosen", 2, 2},
                                           StartCase{"AribChosenStoredAs0x80", 1, 0x80},
                                           StartCase{"Cancelled", -1, -1}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
