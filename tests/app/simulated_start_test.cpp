// The simulated run's own Host.cfg, as `medrana --simulated [--level N]`
// leaves it before its window opens: level 1 on the simulated modem's port
// at the default rate the first time; a level from the command line changes
// the level only, the port and rate of the last simulated run stay; without
// one the file stays as it is. A kept rate that the chosen generation's
// modem cannot run at (a Kavel modem's UART word holds no 921600) becomes
// the rate every generation runs at, so that the first connect finds it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "app/hostcfg.h"
#include "app/simulated.h"

namespace {

namespace fs = std::filesystem;

struct Kept {
  int level;
  uint8_t port;
  uint32_t baud;
};

struct StartCase {
  const char* name;
  const char* generation;
  std::optional<Kept> before;  // the file the last simulated run left, if any
  int commandLineLevel;        // 0: no --level
  Kept after;
};
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class SimulatedRunHostCfg : public ::testing::TestWithParam<StartCase> {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("simstart_" + std::to_string(::getpid()) + "_" + GetParam().name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_P(SimulatedRunHostCfg, ALevelFromTheCommandLineChangesOnlyTheLevel) {
  const StartCase& c = GetParam();
  const HostCfg cfg((dir_ / SimulatedModem::kHostCfgName).string());
  if (c.before) {
    ASSERT_TRUE(cfg.SaveUserLevel(c.before->level, c.before->port, c.before->baud));
  }
  {
    SimulatedModem modem;
    std::string error;
    ASSERT_TRUE(modem.Start({c.generation, c.commandLineLevel}, error, dir_.string())) << error;
  }
  int level = -1;
  uint8_t port = 0;
  uint32_t baud = 0;
  cfg.LoadUserLevel(level);
  cfg.LoadPortSettings(port, baud);
  EXPECT_EQ(level, c.after.level);
  EXPECT_EQ(port, c.after.port);
  EXPECT_EQ(baud, c.after.baud);
}

constexpr uint8_t kSimPort = SimulatedModem::kComNumber;
constexpr uint32_t kEvery = SimulatedModem::kEveryGenerationBaud;
const StartCase kStarts[] = {
    {"FirstRun", "mirot", std::nullopt, 0, {1, kSimPort, HostCfg::kDefaultBaud}},
    {"FirstRunAtLevel3", "mirot", std::nullopt, 3, {3, kSimPort, HostCfg::kDefaultBaud}},
    {"NoLevelKeepsTheFile", "mirot", Kept{10, kSimPort, 115200}, 0, {10, kSimPort, 115200}},
    {"LevelKeepsTheRate", "mirot", Kept{1, kSimPort, 115200}, 3, {3, kSimPort, 115200}},
    {"LevelKeepsThePortAndRate", "mirot", Kept{2, 8, 460800}, 5, {5, 8, 460800}},
    {"KavelFirstRun", "kavel", std::nullopt, 3, {3, kSimPort, kEvery}},
    {"KavelKeepsARateItRunsAt", "kavel", Kept{3, kSimPort, 460800}, 0, {3, kSimPort, 460800}},
    {"KavelNoLevelTakesARateItRunsAt", "kavel", Kept{3, 8, 921600}, 0, {3, 8, kEvery}},
    {"KavelLevelTakesARateItRunsAt", "kavel", Kept{1, kSimPort, 921600}, 3, {3, kSimPort, kEvery}},
    {"NovarKeepsTheFastRate", "novar", Kept{1, kSimPort, 921600}, 0, {1, kSimPort, 921600}},
};
INSTANTIATE_TEST_SUITE_P(Starts, SimulatedRunHostCfg, ::testing::ValuesIn(kStarts),
                         [](const ::testing::TestParamInfo<StartCase>& c) { return std::string(c.param.name); });

}  // namespace
