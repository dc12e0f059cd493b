// The main window's Embedded Applications and CCP commands against the
// simulated modem: the sheet opens on its controller page after the
// coherent-rates read (this modem's flag word is 0), and the CCP settings outlive the dialog.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "app/hostcfg.h"
#include "resources/main_window.h"
#include "sim/sim_embedded.h"
#include "sim_window_fixture.h"
#include "tools/dlgccp.h"
#include "tools/propsheetsubband.h"

namespace sim {
inline void PrintTo(Generation g, std::ostream* os) { *os << (g == Generation::Novar ? "Novar" : "Mirot"); }
}  // namespace sim

namespace {

namespace cmd = resources::cmd;

// Embedded Applications is offered on Novar modems, CCP on Mirot modems.
class EmbeddedCommands : public SimWindowFixture, public ::testing::WithParamInterface<sim::Generation> {
 public:
  EmbeddedCommands() : SimWindowFixture("embedded_commands", sim::SimOptions{GetParam()}) {}
  void SetUp() override {
    SimWindowFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(HostCfg(P("Host.cfg")).SaveUserLevel(3, kCom, 115200));
    sim::AttachEmbeddedApps(modem_);
  }
};

TEST_P(EmbeddedCommands, OpensFromTheMenu) {
  const bool novar = GetParam() == sim::Generation::Novar;
  window_ = std::make_unique<CQelDlg>(ui_, CQelDlg::Environment{*settings_, *ports_, P("Host.cfg")});
  CQelDlg& w = *window_;
  ui_.ScriptModal("", [&](ui::Form& f) {
    ASSERT_TRUE(RunUntil([&] { return w.Startup() == StartupState::Done && !w.LinkBusy(); }));
    ui_.DrainPosted();

    int sheets = 0;
    if (novar) {
    ui_.ScriptModal("Channel Monitor and Analysis", [&](ui::Form& sheet) {
      ++sheets;
      auto& page = dynamic_cast<emb::EmbPage&>(dynamic_cast<ui::PropertySheet&>(sheet).Page(0));
      ASSERT_TRUE(RunUntil([&] { return !page.Busy(); }));
      // This modem's table 6 is too short to carry table 18: the read fails.
      EXPECT_EQ(page.Text("status"), "Failure");
      sheet.UserClicks("cancel");
    });
    ASSERT_TRUE(f.UserChoosesMenu(cmd::kEmbeddedApplications));
    ASSERT_TRUE(RunUntil([&] { return sheets == 1; }));
    EXPECT_TRUE(f.UserChoosesMenu(cmd::kQuit));
    return;
    }

    int ccps = 0;
    ui_.ScriptModal("CCP", [&](ui::Form& d) {
      ++ccps;
      ASSERT_TRUE(RunUntil([&] { return !dynamic_cast<CDlg_CCP&>(d).Busy(); }));  // the node lists
      EXPECT_EQ(d.Text("packets"), "10");
      d.UserTypes("packets", "25");
      d.UserCloses();
    });
    ASSERT_TRUE(f.UserChoosesMenu(cmd::kCcp));
    ASSERT_TRUE(RunUntil([&] { return ccps == 1; }));
    ui_.ScriptModal("CCP", [&](ui::Form& d) {
      ++ccps;
      ASSERT_TRUE(RunUntil([&] { return !dynamic_cast<CDlg_CCP&>(d).Busy(); }));
      EXPECT_EQ(d.Text("packets"), "25");
      d.UserCloses();
    });
    ASSERT_TRUE(f.UserChoosesMenu(cmd::kCcp));
    ASSERT_TRUE(RunUntil([&] { return ccps == 2; }));
    EXPECT_TRUE(f.UserChoosesMenu(cmd::kQuit));
  });
  ScriptPort();
  EXPECT_EQ(ui_.RunModal(w), ui::IDCANCEL);
}

INSTANTIATE_TEST_SUITE_P(Generations, EmbeddedCommands,
                         ::testing::Values(sim::Generation::Mirot, sim::Generation::Novar),
                         [](const auto& generation) {
                           return generation.param == sim::Generation::Novar ? std::string("Novar")
                                                                       : std::string("Mirot");
                         });

}  // namespace
