// The test tool windows the main window creates hidden at start-up and
// shows from its menu, end to end against the simulated modem.
#include <gtest/gtest.h>

#include <string>

#include "app/hostcfg.h"
#include "app/qeldlg.h"
#include "resources/main_window.h"
#include "tests/app/sim_window_fixture.h"
#include "ui/testui.h"

namespace {

namespace cmd = resources::cmd;
using namespace ui;

// Runs the real main window with a script playing the user. MakeWindow prepares the configuration
// and builds the window, and the test registers its script before RunModal(w).
class ToolWindows : public SimWindowFixture {
 public:
  ToolWindows() : SimWindowFixture("toolwin") {}

  // The level is saved before the window is constructed, because the environment hands the window
  // that same Host.cfg. window_ owns the window, so the returned reference lasts only until
  // window_ is reset or replaced.
  CQelDlg& MakeWindow(int level) {
    EXPECT_TRUE(HostCfg(P("Host.cfg")).SaveUserLevel(level, kCom, 115200));
    CQelDlg::Environment env{*settings_, *ports_, P("Host.cfg")};
    window_ = std::make_unique<CQelDlg>(ui_, env);
    return *window_;
  }
  // Looks for the title among the recorded WindowShown events, so a match says the window was
  // shown at some point. The caller therefore checks for false just before choosing the menu
  // command.
  bool Shown(const std::string& title) const {
    for (const ShownRecord* r : ui_.Shown(ShownKind::WindowShown)) {
      if (r->title == title) return true;
    }
    return false;
  }
};

TEST_F(ToolWindows, MenuShowsTheWindowsThatWereCreatedHidden) {
  struct Case {
    int command;
    const char* title;
  };
  CQelDlg& w = MakeWindow(3);
  ui_.ScriptModal("", [&](Form& f) {
    // A failed ASSERT_ returns from this lambda only, which also skips the UserCloses at its end.
    ASSERT_TRUE(RunUntil([&] { return w.Startup() == StartupState::Done && w.ModemReady(); }));
    for (const Case& c : {Case{cmd::kDebug, "Debug Monitor"}, Case{cmd::kDataLogger, "Data Logger"}}) {
      SCOPED_TRACE(c.title);
      EXPECT_FALSE(Shown(c.title));
      ASSERT_EQ(w.MainMenu().State(c.command), MenuItemState::Enabled);
      EXPECT_TRUE(f.UserChoosesMenu(c.command));
      EXPECT_TRUE(Shown(c.title));
    }
    f.UserCloses();
  });
  ScriptPort();
  ui_.RunModal(w);
  EXPECT_TRUE(w.Ended());
}

}  // namespace
