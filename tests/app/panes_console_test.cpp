// The console's menu switches on a window with the main menu and its gate:
// each toggles its flag and check mark, Initialize turns all off, and a
// detached engine no longer reaches the view or the panes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/panes_console.h"
#include "app/uistate.h"
#include "link/irec.h"
#include "resources/main_window.h"
#include "resources/menus_panes.h"
#include "ui/control.h"
#include "ui/form.h"
#include "ui/menu.h"
#include "ui/testui_gtest.h"

namespace {

namespace cmd = resources::cmd;

// The control names are the ones the tests read back, such as "rxview" for the received text;
// StatisticsPanes adds "rxvalues" and the other pane boxes.
ui::FormSpec WindowSpec() {
  using namespace ui::lay;
  return {"Console", Col({MultiEdit("rxview", 1341).ReadOnly(), Check("freeze", "Freeze", 1414),
                          Text("", "txtext", 1183), ProgressBar("progress", 1014), resources::StatisticsPanes()})};
}

// The declaration order of the members matters: the console's wiring refers to menu and sendRxAck,
// so both must be constructed before console and outlive it.
class Window : public ui::Form {
 public:
  explicit Window(ui::Ui& ui) : Form(WindowSpec()), menu(resources::MainMenu()), console(Wiring(ui)) {
    SetMenu(&menu);
  }
  // The gate is asked first. A refused command returns false and doesn't get to the form's own
  // routing.
  bool RouteCommand(int command, ui::CommandSource source) override {
    return CommandAllowed(menu, command, source) && ui::Form::RouteCommand(command, source);
  }
  MainConsole::Wiring Wiring(ui::Ui& ui) {
    return {ui, *this, menu, [] { return RxLineContext{}; }, {}, {},
            &sendRxAck};
  }

  ui::Menu menu;
  // Starts at 1 so that the 0 expected after Initialize proves that Initialize cleared it.
  uint32_t sendRxAck = 1;
  MainConsole console;
};

TEST(ConsoleSwitches, EachMenuSwitchTogglesItsFlagAndCheckMark) {
  ui::GTestUi ui;
  Window w(ui);
  w.console.Initialize();
  for (int id : {cmd::kShowRxWindow, cmd::kHexView, cmd::kAccumulate, cmd::kSendRxAck}) {
    EXPECT_FALSE(w.menu.IsChecked(id)) << id;
  }
  EXPECT_EQ(w.sendRxAck, 0u);

  struct Case {
    int command;
    // A function and not a value, because the flag has to be read again after each menu choice.
    std::function<bool()> flag;
  } cases[] = {
      {cmd::kShowRxWindow, [&] { return w.console.View().Showing(); }},
      {cmd::kHexView, [&] { return w.console.View().HexView(); }},
      {cmd::kAccumulate, [&] { return w.console.Accumulate(); }},
      {cmd::kSendRxAck, [&] { return w.sendRxAck != 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // Two choices in a row: the first must switch on, the second off again, which leaves the
    // switch off for the next case.
    for (bool want : {true, false}) {
      ASSERT_TRUE(w.UserChoosesMenu(c.command));
      EXPECT_EQ(c.flag(), want);
      EXPECT_EQ(w.menu.IsChecked(c.command), want);
    }
  }
}

TEST(ConsoleSwitches, ShowRxWindowShowsAndHidesTheView) {
  ui::GTestUi ui;
  Window w(ui);
  w.console.Initialize();
  EXPECT_FALSE(w.Ctl("rxview").Visible());
  w.UserChoosesMenu(cmd::kShowRxWindow);
  EXPECT_TRUE(w.Ctl("rxview").Visible());
}

TEST(ConsoleSwitches, DetachedEngineReachesNeitherViewNorPanes) {
  ui::GTestUi ui;
  Window w(ui);
  w.console.Initialize();
  w.UserChoosesMenu(cmd::kShowRxWindow);
  uint32_t tail = 0;
  uint8_t generation = 0;
  // The receiver is given the addresses of tail and generation. They are declared before it and so
  // outlive it.
  auto irec = std::make_unique<IRec>(nullptr, &tail, &generation);
  w.console.AttachReceiver(irec.get());
  static const uint8_t kSerial[16] = {};
  const uint8_t payload[] = {'o', 'k'};
  auto feed = [&] {
    IRec::OnDataIndication(irec.get(), 0, 2, 0, 0, 10, 0, 0, 1, 2, 3, 4, 5, 0, 0, 0, 2, payload, kSerial, 0, 0, 0);
  };
  feed();
  EXPECT_EQ(ui.DrainPosted(), 2u);  // one view rebuild, one pane update
  EXPECT_NE(w.Text("rxview").find("ok"), std::string::npos);
  // Compares only the first line, the total. One indication makes it 1.
  EXPECT_EQ(w.Text("rxvalues").substr(0, 3), "1\r\n");

  w.console.DetachReceiver(irec.get());
  // The same indication again: had it got through, updates would be queued and the total would
  // read 2.
  feed();
  EXPECT_EQ(ui.DrainPosted(), 0u);
  EXPECT_EQ(w.Text("rxvalues").substr(0, 3), "1\r\n");
}

}  // namespace
