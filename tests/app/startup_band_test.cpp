// A modem without a band, every new modem's first start: the main window's
// start-up (on its initialization thread) and a reset indication while
// connected (on the link worker) ask the band through "Error - Band not set",
// which is built, run and destroyed on the GUI thread, for each generation.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <utility>
#include <vector>
#include <string>
#include <thread>

#include "app/hostcfg.h"
#include "app/qeldlg.h"
#include "config/catalogue.h"
#include "config/factorydefaultband.h"
#include "sim/sim_startup.h"
#include "tests/app/sim_window_fixture.h"
#include "ui/control.h"

namespace {

using namespace ui;

enum class BandAsk : uint8_t { Restart0x42, GoOnline2, GoOnline3, ResetIndication };

struct BandStart {
  std::string name;
  sim::Generation generation;
  BandAsk ask;
};
void PrintTo(const BandStart& c, std::ostream* os) { *os << c.name; }

std::vector<BandStart> BandStarts() {
  const std::pair<const char*, sim::Generation> generations[] = {
      {"Kavel", sim::Generation::Kavel}, {"Mirot", sim::Generation::Mirot}, {"Novar", sim::Generation::Novar}};
  const std::pair<const char*, BandAsk> asks[] = {{"Restart0x42", BandAsk::Restart0x42},
                                                  {"GoOnline2", BandAsk::GoOnline2},
                                                  {"GoOnline3", BandAsk::GoOnline3},
                                                  {"ResetIndication", BandAsk::ResetIndication}};
  std::vector<BandStart> cases;
  for (const auto& [g, generation] : generations) {
    for (const auto& [a, ask] : asks) cases.push_back({std::string(g) + a, generation, ask});
  }
  return cases;
}

sim::SimOptions Modem(const BandStart& c) {
  sim::SimOptions options{c.generation};
  if (c.ask == BandAsk::Restart0x42) options.startFlags = 0x42;  // safe mode, not all parameters set
  return options;
}

class StartupBand : public SimWindowFixture, public ::testing::WithParamInterface<BandStart> {
 public:
  StartupBand() : SimWindowFixture("startupband", Modem(GetParam())) {}
  // A start-up that wrote the defaults configures nothing: it read no node
  // setting (the band it did), and says so in place of "OK Update". One
  // that only asked the band configures the modem and reads everything. A
  // restart while connected runs one update more, of the first kind.
  static std::vector<std::string> ExpectedOutcomes(BandAsk ask) {
    const std::string defaults = "Update incomplete - not read: Address, Repeats, Retries, Rx Type, Tx Mode";
    switch (ask) {
      case BandAsk::Restart0x42: return {defaults};
      case BandAsk::GoOnline2:
      case BandAsk::GoOnline3: return {"OK Update"};
      case BandAsk::ResetIndication: return {"OK Update", defaults};
    }
    return {};
  }
};

// The working directory, moved for the scope.
class InDirectory {
 public:
  explicit InDirectory(const std::filesystem::path& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~InDirectory() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

TEST_P(StartupBand, TheBandDialogRunsOnTheGuiThreadAndSetContinues) {
  const BandStart& c = GetParam();
  const uint8_t gen = static_cast<uint8_t>(c.generation);
  const cfg::BandEntry entry = cfg::BandList(gen)[1];
  const std::string phyFile = c.generation == sim::Generation::Mirot ? *cfg::PhyFilePath(entry, false) : "";
  // The PHY file is looked for relative to the working directory: the test's
  // own folder.
  const InDirectory cwd(dir_);
  if (!phyFile.empty()) {
    std::filesystem::create_directories(std::filesystem::path(phyFile).parent_path());
    std::ofstream(phyFile) << ".WORD 00001H\n.WORD 00002H\n";
  }
  if (c.ask == BandAsk::GoOnline2 || c.ask == BandAsk::GoOnline3) {
    modem_.WithState([&](sim::SimState& s) {
      s.tables.Set(6, sim::kBandWord, c.ask == BandAsk::GoOnline2 ? sim::kBandWordUnset : 0x70);
    });
  }
  CQelDlg& w = MakeWindow(2);
  const std::thread::id gui = std::this_thread::get_id();
  int asked = 0;
  ui_.ScriptModal("", [&](Form& f) {
    if (c.ask == BandAsk::ResetIndication) {
      ASSERT_TRUE(StartedUp(w))
          << f.Text("status");
      const uint8_t restart[] = {0x02};  // restart flags: not all parameters set
      modem_.SendFrame(1, 1, 4, restart);
    }
    ASSERT_TRUE(RunUntil([&] { return asked == 1; })) << f.Text("status");
    const std::size_t updates = ExpectedOutcomes(c.ask).size();  // the restart runs one more
    ASSERT_TRUE(RunUntil([&] {
      return w.Startup() == StartupState::Done && !w.LinkBusy() && Outcomes(w.StatusLines()).size() == updates;
    })) << w.StatusLines();
    EXPECT_EQ(Outcomes(w.StatusLines()), ExpectedOutcomes(c.ask)) << w.StatusLines();
    f.UserCloses();
  });
  ScriptPort();
  ui_.ScriptModal("Error - Band not set", [&](Form& f) {
    ++asked;
    EXPECT_EQ(std::this_thread::get_id(), gui);
    f.UserSelects("band", 1);
    f.UserClicks("set");
    const auto& dialog = dynamic_cast<const cfg::DlgFactoryDefaultBand&>(f);
    ASSERT_TRUE(RunUntil([&] { return !dialog.Loading(); })) << f.Text("status");
    // At a restart the generation is not known yet: the list may be another
    // generation's, so only the outcome is checked.
    EXPECT_EQ(f.Text("status").find("failure"), std::string::npos) << f.Text("status");
    f.UserCloses();
  });
  ui_.RunModal(w);
  EXPECT_EQ(asked, 1);
  const auto [word, band] = modem_.WithState([](sim::SimState& s) {
    return std::pair(s.tables.Get(8, 95), s.tables.Get(6, sim::kBandWord));
  });
  if (c.ask == BandAsk::Restart0x42 || c.ask == BandAsk::ResetIndication) {
    // The factory image carries the chosen band.
    EXPECT_EQ(word, entry.code == 1 ? 0x80u : uint32_t{entry.code});
  } else {
    EXPECT_EQ(band, entry.code);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, StartupBand, ::testing::ValuesIn(BandStarts()),
                         [](const auto& p) { return p.param.name; });

}  // namespace
