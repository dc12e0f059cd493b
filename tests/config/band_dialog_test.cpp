// The band question at start-up: the dialog's Set per generation against the
// simulated modem, and the start-up's default image written only with the
// band the user chose.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "cfg_bench.h"
#include "config/factorydefaultband.h"
#include "link/hcfg.h"
#include "sim/sim_startup.h"

namespace {

using cfgtest::Bench;
using R = sim::ParamRequest;

// One row drives the dialog and states the whole outcome: the band returned, the exact requests in
// order, the status text and whether Set stays enabled. Rows that end early keep setEnabledAfter
// true.
struct BandCase {
  const char* name;
  sim::Generation generation;
  int entry;            // -1: no selection
  bool sixtyHz = false;
  // Handed to DoModal as its third argument. In the two Mirot rows that have a file, true ends in
  // a write to table 12, false in writes to tables 16 and 6 and a second commit.
  bool bandNotSet = true;
  const char* file = nullptr;  // PHY file present in the working directory
  uint8_t band;                // what comes back
  std::vector<R> requests;
  std::string status;
  bool setEnabledAfter = true;
};
// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of its raw
// bytes.
void PrintTo(const BandCase& c, std::ostream* os) { *os << c.name; }

// The list position is not the band code, and the same position differs by generation: entry 4
// gives code 3 on Kavel but 5 on Mirot.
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
  // Comes before the file is written and the bench is built, because the rows name their PHY files
  // relative to the working directory.
  cfgtest::ScratchCwd cwd;
  if (c.file != nullptr) cfgtest::WritePhyFile(cwd, c.file, cfgtest::A30Words(2));
  Bench bench({c.generation});
  ASSERT_TRUE(bench.Ok()) << bench.Error();
  // The pause function only records the milliseconds, so the test can check a wait without sitting
  // through it.
  cfg::DlgFactoryDefaultBand dialog(bench.ui, [&](uint32_t ms) { bench.pauses.push_back(ms); });
  dialog.SetChipGeneration(bench.generation);
  // Registered before DoModal, since the script has to act on the form while that call is still
  // running.
  bench.ui.ScriptModal("Error - Band not set", [&](ui::Form& f) {
    EXPECT_EQ(f.Text("status"), "No Band Set. Select Default Band");
    EXPECT_EQ(f.Ctl("hz60").Visible(), c.generation == sim::Generation::Mirot);
    if (c.entry >= 0) f.UserSelects("band", c.entry);
    if (c.sixtyHz) f.UserChecks("hz60", true);
    f.UserClicks("set");
    // Set finishes in the background, so the status and the button are read only once Loading
    // turns false. A failed ASSERT here leaves the lambda, not the test.
    ASSERT_TRUE(bench.DrainUntil([&] { return !dialog.Loading(); }));
    EXPECT_EQ(f.Text("status"), c.status);
    EXPECT_EQ(f.Ctl("set").Enabled(), c.setEnabledAfter);
    f.UserCloses();
  });
  // No row expects 0, so a DoModal that left the band unwritten would show up as a failure.
  uint8_t band = 0;
  dialog.DoModal(&band, bench.hcmd.get(), c.bandNotSet);
  EXPECT_EQ(band, c.band);
  // Compares the full sequence, so an extra, missing or reordered request fails the row.
  EXPECT_EQ(bench.Requests(), c.requests);
  if (std::string(c.name) == "MirotMissingFileSendsNothing") {
    EXPECT_EQ(bench.pauses, (std::vector<uint32_t>{1000}));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BandQuestion, ::testing::ValuesIn(kBandCases),
                         [](const auto& p) { return std::string(p.param.name); });

// A plain TEST: the parameterized rows run under the suite name Cases/BandQuestion, so the two do
// not clash.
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

// ---- The start-up asks through the dialog. HCfg runs on a thread of its own,
// as in the program: the dialog is built, run and destroyed on the GUI
// thread while the start-up waits, and its Set runs on the dialog's worker.

enum class BandAsk : uint8_t { Restart0x42, GoOnline2, GoOnline3 };

struct StartCase {
  // Borrowed pointer into the static strings that StartCases keeps.
  const char* name;
  sim::Generation generation;
  BandAsk ask;
  bool set;  // the user picks the band list's second entry and presses Set; else closes
};
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

// Builds every combination: 3 generations x 3 ways of asking x Set or Closed = 18 cases, with
// names such as KavelGoOnline2Closed.
std::vector<StartCase> StartCases() {
  const std::pair<const char*, sim::Generation> generations[] = {
      {"Kavel", sim::Generation::Kavel}, {"Mirot", sim::Generation::Mirot}, {"Novar", sim::Generation::Novar}};
  const std::pair<const char*, BandAsk> asks[] = {
      {"Restart0x42", BandAsk::Restart0x42}, {"GoOnline2", BandAsk::GoOnline2}, {"GoOnline3", BandAsk::GoOnline3}};
  // Static because the returned cases hold c_str() pointers into these strings after the function
  // has returned.
  static std::vector<std::string> names;
  std::vector<StartCase> cases;
  // Must cover every case: growing past the reserved size would move the strings and could leave
  // earlier name pointers dangling. Another generation or way of asking needs a larger number.
  names.reserve(18);
  for (const auto& [g, generation] : generations) {
    for (const auto& [a, ask] : asks) {
      for (bool set : {true, false}) {
        names.push_back(std::string(g) + a + (set ? "Set" : "Closed"));
        cases.push_back({names.back().c_str(), generation, ask, set});
      }
    }
  }
  return cases;
}

class StartUpBand : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartUpBand, AskedFromTheStartUpThreadOnTheGuiThread) {
  const StartCase& c = GetParam();
  cfgtest::ScratchCwd cwd;
  const uint8_t gen = static_cast<uint8_t>(c.generation);
  // Index 1 is the entry the script selects below, so its code is the one expected at the end.
  const cfg::BandEntry entry = cfg::BandList(gen)[1];
  // Only Mirot gets a file; as the missing-file row above shows, its Set sends nothing without
  // one.
  if (c.generation == sim::Generation::Mirot) {
    cfgtest::WritePhyFile(cwd, *cfg::PhyFilePath(entry, false), cfgtest::A30Words(2));
  }
  sim::SimOptions options{c.generation};
  if (c.ask == BandAsk::Restart0x42) options.startFlags = 0x42;  // safe mode, not all parameters set
  Bench bench(options);
  ASSERT_TRUE(bench.Ok()) << bench.Error();
  // The Go Online cases change the band word in the simulator's state before the start-up runs:
  // the unset value for GoOnline2, 0x70 for GoOnline3.
  if (c.ask != BandAsk::Restart0x42) {
    bench.modem.WithState([&](sim::SimState& s) {
      s.tables.Set(6, sim::kBandWord, c.ask == BandAsk::GoOnline2 ? sim::kBandWordUnset : 0x70);
    });
  }
  uint8_t dll = 0;
  uint32_t rvdMng = 0;
  HCfg hcfg(bench.hcmd.get(), &bench.generation, &dll, &rvdMng);
  std::stop_source stop;
  cfg::DialogBandChooser chooser(bench.ui, stop.get_token());
  hcfg.SetBandChooser(&chooser);
  // A default id matches no running thread, so the comparison after the start-up also fails if the
  // dialog never opened.
  std::thread::id dialogThread;
  bench.ui.ScriptModal("Error - Band not set", [&](ui::Form& f) {
    dialogThread = std::this_thread::get_id();
    if (c.set) {
      f.UserSelects("band", 1);
      f.UserClicks("set");
      // The chooser creates the dialog itself, so the test reaches Loading through the form it is
      // given. A form of another type would throw std::bad_cast.
      const auto& dialog = dynamic_cast<const cfg::DlgFactoryDefaultBand&>(f);
      ASSERT_TRUE(bench.DrainUntil([&] { return !dialog.Loading(); })) << f.Text("status");
      EXPECT_EQ(f.Text("status"), c.generation == sim::Generation::Mirot ? "Success" : "Saving to NVM");
    }
    f.UserCloses();
  });
  bool started = false;
  // StartModem runs on the worker while this thread serves the dialog; started is read only after
  // the call returns.
  ASSERT_TRUE(bench.ui.RunOnWorker([&](std::stop_token) { started = hcfg.StartModem(1, 1); }));
  EXPECT_EQ(dialogThread, std::this_thread::get_id());
  // Copies the three words out in one visit to the simulator's state, so the checks below compare
  // values taken together.
  const auto [marker, word, band] = bench.modem.WithState([](sim::SimState& s) {
    return std::tuple(s.tables.Get(9, 95), s.tables.Get(8, 95), s.tables.Get(6, sim::kBandWord));
  });
  std::string status;
  hcfg.GetStatusText(status);
  if (c.set) {
    EXPECT_TRUE(started) << status;
    // Go Online asked: the band command set the band (the default image of
    // a restart resets the word afterwards).
    if (c.ask != BandAsk::Restart0x42) {
      EXPECT_EQ(band, entry.code);
    }
  } else {
    EXPECT_FALSE(started) << status;
  }
  if (c.ask == BandAsk::Restart0x42 && c.set) {
    EXPECT_NE(marker, 0xFFu);
    // Code 1 is stored as 0x80, any other code as itself. Mirot's second entry has code 1, as the
    // ARIB row shows, so 0x80 is expected there.
    EXPECT_EQ(word, entry.code == 1 ? 0x80u : uint32_t{entry.code});
  } else {
    // The factory table is written once, and only with the user's band.
    if (c.ask == BandAsk::Restart0x42) {
      EXPECT_EQ(marker, 0xFFu);
    }
    // Covers closed dialogs and also Go Online with Set, where the band is sent but table 8 must
    // stay untouched.
    for (const R& r : bench.Requests()) EXPECT_NE(r.table, 8) << sim::ToString(r);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, StartUpBand, ::testing::ValuesIn(StartCases()),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
