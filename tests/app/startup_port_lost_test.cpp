// A first connect whose port is lost (the adapter pulled) while it reads
// the modem, headless, on the simulated modem: whatever step it was in (the
// links' wiring, the update), the start-up ends with "ERROR Update" and the
// port's loss as its last lines, never with a later step's time-out or with
// no verdict at all. Plugged back, the modem is read again as after any
// return of the port.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "app/hostcfg.h"
#include "app/qeldlg.h"
#include "link/hostframe.h"
#include "sim/simfault.h"
#include "tests/app/sim_window_fixture.h"

namespace {

using namespace ui;

constexpr uint8_t kParamRead = hostframe::CommandByte(2, 2);

struct LossCase {
  const char* name;
  // The parameter read under which the adapter is pulled: the first whose
  // payload begins so (empty: the first of all).
  std::vector<uint8_t> read;
};
void PrintTo(const LossCase& c, std::ostream* os) { *os << c.name; }

class StartupPortLost : public SimWindowFixture, public ::testing::WithParamInterface<LossCase> {
 public:
  StartupPortLost() : SimWindowFixture("startup_port_lost") {}
};

TEST_P(StartupPortLost, TheStartUpEndsWithErrorUpdateAndThePortsLoss) {
  const LossCase& c = GetParam();
  ASSERT_TRUE(HostCfg(P("Host.cfg")).SaveUserLevel(3, kCom, 115200));
  CQelDlg::Environment env{*settings_, *ports_, P("Host.cfg")};
  // The read the loss cut stays owed: the update after the port's return
  // waits one horizon for it, 5 s on this clock.
  env.linkTimeoutDivisor = 10;
  window_ = std::make_unique<CQelDlg>(ui_, env);
  CQelDlg& w = *window_;
  modem_.SetFault({sim::FaultMode::RemovedDevice, 1, kParamRead, 0, 0, c.read});
  const std::string lost = "Port COM7 (" + pty_->LinkPath() + ") lost";
  ui_.ScriptModal("", [&](Form& f) {
    ASSERT_TRUE(RunUntil([&] { return w.Startup() == StartupState::Done && !w.LinkBusy(); })) << w.StatusLines();
    const std::vector<std::string> shown = PaneLines(w.StatusLines());
    ASSERT_GE(shown.size(), 2u);
    const std::vector<std::string> last(shown.end() - 2, shown.end());
    EXPECT_EQ(last, (std::vector<std::string>{"ERROR Update", lost})) << w.StatusLines();
    EXPECT_FALSE(w.ModemReady());

    modem_.PlugBack();
    ASSERT_TRUE(RunUntil([&] {
      const std::vector<std::string> outcomes = Outcomes(w.StatusLines());
      return w.ModemReady() && !w.LinkBusy() && !outcomes.empty() && outcomes.back() == "OK Update";
    })) << w.StatusLines();
    f.UserCloses();
  });
  ScriptPort();
  ui_.RunModal(w);
}

// The tool windows wired before the update read the modem first; table 6
// index 517 (the reset type) is the update's first read.
INSTANTIATE_TEST_SUITE_P(Steps, StartupPortLost,
                         ::testing::Values(LossCase{"InTheLinksWiring", {}},
                                           LossCase{"InTheUpdate", {6, 0x05, 0x02}}),
                         [](const auto& tp) { return std::string(tp.param.name); });

}  // namespace
