// The main window's title against the simulated modem: the node's ids are
// shown only while they are the modem's. A start-up (Init) that fails on
// mangled replies says they are unknown instead of keeping the earlier
// link's; the next start-up that succeeds shows them again.
#include <gtest/gtest.h>

#include <string>

#include "app/hostcfg.h"
#include "app/qeldlg.h"
#include "link/hcfg.h"
#include "resources/main_window.h"
#include "tests/app/sim_window_fixture.h"

namespace {

namespace cmd = resources::cmd;
using namespace ui;

class StartupTitle : public SimWindowFixture {
 public:
  StartupTitle() : SimWindowFixture("startup_title") {}
};

TEST_F(StartupTitle, AFailedStartUpShowsTheNodeIdsAsUnknownUntilOneSucceeds) {
  ASSERT_TRUE(HostCfg(P("Host.cfg")).SaveUserLevel(3, kCom, 115200));
  window_ = std::make_unique<CQelDlg>(ui_, CQelDlg::Environment{*settings_, *ports_, P("Host.cfg")});
  CQelDlg& w = *window_;
  ui_.ScriptModal("", [&](Form& f) {
    const auto updated = [&](const char* line) {
      return RunUntil([&] {
        return w.Startup() == StartupState::Done && !w.LinkBusy() && w.StatusLines().find(line) != std::string::npos;
      });
    };
    ASSERT_TRUE(updated("OK Update")) << w.StatusLines();
    NodeSettings node;
    w.NodeConfig()->GetNodeSettings(&node);
    const std::string ids = " NID:" + std::to_string(node.networkId) + " SID:" + std::to_string(node.nodeId);
    ASSERT_TRUE(RunUntil([&] { return f.Title().find(ids) != std::string::npos; })) << f.Title();

    // Every reply mangled: the update fails, and the ids of the link before
    // are not shown as the modem's.
    modem_.SetFault({sim::FaultMode::ShortReply, 0, std::nullopt, 0, 0});
    ui_.ExpectMessageBox({"Version is not compatible", IDOK, "Version Error"});  // no ROM version came back
    ASSERT_TRUE(f.UserChoosesMenu(cmd::kInit));
    ASSERT_TRUE(updated("ERROR Update")) << w.StatusLines();
    EXPECT_FALSE(w.ModemReady());
    ASSERT_TRUE(RunUntil([&] { return f.Title().find(" NID:unknown SID:unknown") != std::string::npos; }))
        << f.Title();
    EXPECT_EQ(f.Title().find(ids), std::string::npos) << f.Title();
    EXPECT_EQ(f.Title().rfind("Lintrova  COM7 115200 bps NID:unknown SID:unknown      User Mode: R&D Expert", 0), 0u)
        << f.Title();

    // The modem answers again: the next Init shows its ids.
    modem_.SetFault({});
    ASSERT_TRUE(f.UserChoosesMenu(cmd::kInit));
    ASSERT_TRUE(updated("OK Update")) << w.StatusLines();
    ASSERT_TRUE(RunUntil([&] { return f.Title().find(ids) != std::string::npos; })) << f.Title();
    EXPECT_EQ(f.Title().find("unknown"), std::string::npos) << f.Title();
    f.UserCloses();
  });
  ScriptPort();
  ui_.RunModal(w);
}

}  // namespace
