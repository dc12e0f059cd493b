// Menu gating over time and through every way a command is invoked:
// a change of user level (the new level's menus, deletions that outlive it,
// the tool windows it reaches), the busy overlay and Break around a
// transmission, the transmit-mode lock, and menu clicks, accelerators and
// tray choices on items a layout grayed, disabled or deleted.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/uistate.h"
#include "resources/main_window.h"
#include "resources/menus.h"
#include "ui/control.h"
#include "ui/form.h"
#include "ui/menu.h"

namespace {

namespace cmd = resources::cmd;
using ui::CommandSource;
using ui::MenuItemState;

ui::FormSpec WindowSpec() {
  using namespace ui::lay;
  return {"Gated", Col({Combo("txmode", 1261).Items({"Single Session", "Multiple Session"}),
                        Group("Routed Statistics", Stretch()).Id(1784)})};
}

std::vector<int> CommandsOf(const std::vector<ui::Menu::Node>& nodes) {
  std::vector<int> ids;
  for (const auto& n : nodes) {
    if (n.id != 0) ids.push_back(n.id);
    for (int id : CommandsOf(n.children)) ids.push_back(id);
  }
  return ids;
}

// A window wired as the main window is: its menu, accelerators and tray
// pop-up, every command bound, and the gate in RouteCommand.
class GatedWindow : public ui::Form {
 public:
  GatedWindow()
      : Form(WindowSpec()),
        menu(resources::MainMenu()),
        accelerators(resources::MainAccelerators()),
        tray(*this, resources::TrayMenu()) {
    SetMenu(&menu);
    SetAccelerators(&accelerators);
    std::vector<int> ids = CommandsOf(menu.Items());
    for (int id : CommandsOf(tray.Popup().Items())) ids.push_back(id);
    for (int id : ids) OnCommand(id, [this, id] { ran.push_back(id); });
    Get<ui::ListBox>("txmode").SetCurSel(0);
    // The start-up configuration attempt has finished: the tray's own Init
    // item is enabled, so only the window's gate can hold it back.
    tray.Popup().Enable(cmd::kTrayInit);
    tray.Add("tip");
  }

  bool RouteCommand(int command, CommandSource source) override {
    return CommandAllowed(menu, command, source) && Form::RouteCommand(command, source);
  }

  void Apply(int level, uint8_t generation, resources::gating::Layout layout, bool transmitting = false,
             std::optional<uint16_t> lock = 0) {
    UiStateInputs in;
    in.userLevel = level;
    in.chipGeneration = generation;
    in.portOpened = layout != resources::gating::Layout::NoPort;
    in.modemReady = in.portOpened && layout != resources::gating::Layout::NotReady;
    in.statisticsView = layout == resources::gating::Layout::Routed || layout == resources::gating::Layout::PhyRates;
    in.phyRatesView = layout == resources::gating::Layout::PhyRates;
    in.transmitterExists = true;
    in.transmitting = transmitting;
    UiStateControls controls;
    controls.txMode = &Get<ui::ListBox>("txmode");
    controls.statsGroup = &Ctl(1784);
    controls.readTxModeLock = [lock] { return lock; };
    ApplyUiState(in, menu, controls);
  }

  ui::ListBox& TxMode() { return Get<ui::ListBox>("txmode"); }

  ui::Menu menu;
  ui::AcceleratorTable accelerators;
  ui::TrayIcon tray;
  std::vector<int> ran;
};

using L = resources::gating::Layout;

TEST(GatingSequence, ItemsDeletedForOneLevelStayDeletedAfterTheUserChangesLevel) {
  GatedWindow w;
  w.Apply(5, 2, L::Routed);
  w.Apply(3, 2, L::Routed);
  for (int id : {cmd::kSettings, cmd::kTblRoute, cmd::kSrcRoute, cmd::kFactoryDefaultsUser, cmd::kFactoryDefaults,
                 cmd::kClearRestoreFlag, cmd::kSendFile, cmd::kSendAllLength, cmd::kSendRxAck, cmd::kConsole,
                 cmd::kDebug, cmd::kEeprom, cmd::kEncryption, cmd::kBsp, cmd::kNoisePattern, cmd::kCcp, cmd::kRf,
                 cmd::kEmbeddedApplications}) {
    EXPECT_TRUE(w.menu.IsDeleted(id)) << id;
    EXPECT_FALSE(w.menu.Enable(id)) << id;
  }
  // On a Novar modem these two survive level 5 and level 3 enables them.
  EXPECT_EQ(w.menu.State(cmd::kRtc), MenuItemState::Enabled);
  EXPECT_EQ(w.menu.State(cmd::kTestAccess), MenuItemState::Enabled);
}

// ---- A change of user level: the new level's menus are those a start at it
// shows, less what the level before deleted. Every pair of levels with a
// main window, on each chip generation, in each state of the link.

constexpr int kWindowLevels[] = {1, 2, 3, 5, 6, 7, 9, 10};

struct LevelChange {
  int from;
  int to;
  uint8_t generation;
  L layout;
};
void PrintTo(const LevelChange& c, std::ostream* os) {
  *os << "level " << c.from << " to " << c.to << " on generation " << int{c.generation} << ", "
      << resources::gating::LayoutName(c.layout) << " layout";
}

// The items whose state differs between `changed` and `fresh`, and those
// deleted in `changed` that neither `fresh` nor `before` deleted.
std::string MenuDifferences(const ui::Menu& changed, const ui::Menu& fresh, const std::set<int>& before) {
  std::ostringstream out;
  for (int id : CommandsOf(changed.Items())) {
    if (changed.IsDeleted(id)) {
      if (!fresh.IsDeleted(id) && !before.contains(id)) out << id << " deleted; ";
    } else if (changed.State(id) != fresh.State(id)) {
      out << id << " " << static_cast<int>(*changed.State(id)) << " where a start has "
          << (fresh.State(id) ? static_cast<int>(*fresh.State(id)) : -1) << "; ";
    }
  }
  return out.str();
}

TEST(GatingLevelChange, EveryChangeLeavesTheMenusOfAStartAtTheNewLevelLessWhatTheLevelBeforeDeleted) {
  const ui::Menu base(resources::MainMenu());  // no handler wrote: the resource states
  for (L layout : resources::gating::kAllLayouts) {
    for (uint8_t generation : {0, 1, 2}) {
      for (int from : kWindowLevels) {
        for (int to : kWindowLevels) {
          if (from == to) continue;
          const LevelChange c{from, to, generation, layout};
          SCOPED_TRACE(::testing::PrintToString(c));
          GatedWindow fresh;
          fresh.Apply(to, generation, layout);
          GatedWindow changed;
          changed.Apply(from, generation, layout);
          std::set<int> before;
          for (int id : CommandsOf(changed.menu.Items())) {
            if (changed.menu.IsDeleted(id)) before.insert(id);
          }
          UiStateControls controls;
          controls.txMode = &changed.TxMode();
          ResetLevelGated(changed.menu, base, controls);
          changed.Apply(to, generation, layout);
          EXPECT_EQ(MenuDifferences(changed.menu, fresh.menu, before), "");
          EXPECT_EQ(changed.TxMode().Enabled(), fresh.TxMode().Enabled());
        }
      }
    }
  }
}

// The road: level 3 on each generation, then level 1; the expert
// tools are shut by menu, key and tray alike, and level 3 opens them again.
TEST(GatingLevelChange, LevelOneAfterLevelThreeRunsNoExpertTool) {
  const ui::Menu base(resources::MainMenu());
  for (uint8_t generation : {0, 1, 2}) {
    SCOPED_TRACE(int{generation});
    GatedWindow w;
    w.Apply(3, generation, L::Routed);
    ASSERT_TRUE(w.UserChoosesMenu(cmd::kBsp));
    UiStateControls controls;
    controls.txMode = &w.TxMode();
    ResetLevelGated(w.menu, base, controls);
    w.Apply(1, generation, L::Routed);
    w.ran.clear();
    for (int id : {cmd::kBsp, cmd::kCcp, cmd::kFactoryDefaultsUser, cmd::kUpdateParamByIndex, cmd::kClearRestoreFlag,
                   cmd::kNoisePattern, cmd::kEmbeddedApplications, cmd::kRtc, cmd::kTestAccess, cmd::kConsole,
                   cmd::kDebug, cmd::kEeprom, cmd::kRemoteFirmwareUpdate}) {
      EXPECT_FALSE(w.UserChoosesMenu(id)) << id;
    }
    for (const char* keys : {"Ctrl+A", "Ctrl+P"}) EXPECT_FALSE(w.UserPressesKey(keys)) << keys;
    EXPECT_TRUE(w.ran.empty());
    EXPECT_TRUE(w.UserChoosesMenu(cmd::kSystemParameters));
    EXPECT_TRUE(w.tray.UserChooses(cmd::kTrayInit));

    ResetLevelGated(w.menu, base, controls);
    w.Apply(3, generation, L::Routed);
    EXPECT_TRUE(w.UserChoosesMenu(cmd::kBsp));
  }
}

// The tool windows a level keeps open across a change: those whose command
// some state of the link lets the level run.
TEST(GatingLevelChange, ALevelReachesTheToolsSomeLayoutOpensForIt) {
  struct Case {
    int command;
    int level;
    uint8_t generation;
    bool reaches;
  } cases[] = {
      {cmd::kZvlManager, 1, 1, false},         {cmd::kZvlManager, 5, 1, true},
      {cmd::kDebug, 2, 0, false},              {cmd::kDebug, 3, 0, true},
      {cmd::kDebug, 6, 2, false},              {cmd::kRemoteFirmwareUpdate, 1, 2, false},
      {cmd::kRemoteFirmwareUpdate, 6, 2, true}, {cmd::kRf, 9, 1, true},
      {cmd::kRf, 3, 1, false},                 {cmd::kNoisePattern, 3, 2, true},
      {cmd::kNoisePattern, 3, 1, false},       {cmd::kNoisePattern, 1, 2, false},
      // Not written by level 9's routed layout: enabled as the resource has it.
      {cmd::kDataLogger, 9, 0, true},          {cmd::kSendFile, 3, 1, false},
  };
  const ui::Menu base(resources::MainMenu());
  const ui::Menu menu(resources::MainMenu());
  for (const Case& c : cases) {
    EXPECT_EQ(LevelReaches(menu, base, c.level, c.generation, c.command), c.reaches)
        << c.command << " at level " << c.level << " on generation " << int{c.generation};
  }
  // A deleted item is reached by no level.
  GatedWindow w;
  w.Apply(3, 1, L::Routed);
  EXPECT_FALSE(LevelReaches(w.menu, base, 9, 1, cmd::kRf));
}

TEST(GatingSequence, RfDeletedByAnotherLevelDoesNotComeBackForTheRfLevel) {
  GatedWindow w;
  w.Apply(3, 0, L::Routed);
  w.Apply(9, 0, L::Routed);
  EXPECT_TRUE(w.menu.IsDeleted(cmd::kRf));
  EXPECT_EQ(w.menu.State(cmd::kRxMore), MenuItemState::Enabled);
}

TEST(GatingSequence, LevelTenKeepsEmbeddedApplicationsAsItWasOnOtherChips) {
  GatedWindow w;
  w.menu.Enable(cmd::kEmbeddedApplications);
  w.Apply(10, 1, L::Routed);
  EXPECT_EQ(w.menu.State(cmd::kEmbeddedApplications), MenuItemState::Enabled);
  EXPECT_TRUE(w.menu.IsDeleted(cmd::kRtc));
  EXPECT_TRUE(w.menu.IsDeleted(cmd::kTestAccess));
}

TEST(GatingSequence, TransmissionGraysSendingAndConfiguringAndOnlyBreakStaysUsable) {
  const int grayed[] = {cmd::kSend,     cmd::kSendAllLength, cmd::kTxSettings, cmd::kSystemParameters,
                        cmd::kTblRoute, cmd::kSrcRoute,      cmd::kEeprom,     cmd::kSettings,
                        cmd::kInit,     cmd::kMultisessionStatistics,          cmd::kLocalFirmwareUpdate,
                        cmd::kGoOffline, cmd::kGoOnline};
  for (L layout : {L::Routed, L::Normal, L::PhyRates, L::NotReady}) {
    SCOPED_TRACE(resources::gating::LayoutName(layout));
    GatedWindow w;
    w.TxMode().SetCurSel(1);
    w.Apply(3, 1, layout, /*transmitting=*/true);
    for (int id : grayed) EXPECT_EQ(w.menu.State(id), MenuItemState::Grayed) << id;
    EXPECT_EQ(w.menu.State(cmd::kBreak), MenuItemState::Enabled);
    EXPECT_FALSE(w.TxMode().Enabled());

    // The session ends: the layout alone decides again, Break grayed.
    w.Apply(3, 1, layout, /*transmitting=*/false);
    EXPECT_EQ(w.menu.State(cmd::kBreak), MenuItemState::Grayed);
    EXPECT_EQ(w.menu.State(cmd::kInit), MenuItemState::Enabled);
  }
}

TEST(GatingSequence, NoOverlayWithoutATransmitter) {
  GatedWindow w;
  UiStateInputs in;
  in.portOpened = in.modemReady = in.statisticsView = true;
  in.phyRatesView = false;
  in.userLevel = 3;
  in.transmitting = true;  // a stale flag without an engine gates nothing
  ApplyUiState(in, w.menu);
  EXPECT_EQ(w.menu.State(cmd::kSend), MenuItemState::Enabled);
  EXPECT_EQ(w.menu.State(cmd::kBreak), MenuItemState::Grayed);
}

TEST(GatingSequence, TransmitModeLockDecidesComboBoxAndMultisessionStatistics) {
  struct Case {
    const char* name;
    std::optional<uint16_t> lock;  // nullopt: the read fails
    int selection;
    bool comboEnabled;
    int selectionAfter;
    MenuItemState multisession;  // starts Enabled
  } cases[] = {
      {"locked", 1, 1, false, 0, MenuItemState::Enabled},
      {"open, single session", 0, 0, true, 0, MenuItemState::Grayed},
      {"open, multiple sessions", 0, 1, true, 1, MenuItemState::Enabled},
      {"read failed counts as open", std::nullopt, 1, true, 1, MenuItemState::Enabled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GatedWindow w;
    w.menu.Enable(cmd::kMultisessionStatistics);
    w.TxMode().SetCurSel(c.selection);
    w.Apply(3, 0, L::Routed, false, c.lock);
    EXPECT_EQ(w.TxMode().Enabled(), c.comboEnabled);
    EXPECT_EQ(w.TxMode().CurSel(), c.selectionAfter);
    EXPECT_EQ(w.menu.State(cmd::kMultisessionStatistics), c.multisession);
  }
}

TEST(GatingSequence, RoutedCaptionNamesPhyRatesOnNovarOnlyAndLevelNineLeavesIt) {
  struct Case {
    int level;
    uint8_t generation;
    const char* caption;
  } cases[] = {{3, 2, "PHY Rates"}, {3, 1, "Routed Statistics"}, {1, 0, "Routed Statistics"}, {9, 2, "untouched"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    GatedWindow w;
    w.Ctl(1784).SetText("untouched");
    w.TxMode().SetEnabled(false);
    w.Apply(c.level, c.generation, L::Routed);
    EXPECT_EQ(w.Ctl(1784).Text(), c.caption);
    EXPECT_EQ(w.TxMode().Enabled(), c.level != 9);
  }
}

TEST(GatingSequence, LayoutsOtherThanRoutedDisableTheTransmitMode) {
  for (L layout : {L::Normal, L::PhyRates, L::NotReady, L::NoPort}) {
    GatedWindow w;
    w.Apply(3, 0, layout);
    EXPECT_FALSE(w.TxMode().Enabled()) << resources::gating::LayoutName(layout);
  }
}

// ---- One gate for menu clicks, accelerators and tray choices.

struct Invocation {
  const char* scenario;
  int level;
  L layout;
  bool transmitting;
  CommandSource source;
  const char* keys;  // accelerators
  int command;       // menu and tray
  bool runs;
};

class CommandGate : public ::testing::TestWithParam<Invocation> {};

TEST_P(CommandGate, RunsOnlyWhatTheLayoutLeavesEnabled) {
  const Invocation& c = GetParam();
  GatedWindow w;
  w.Apply(c.level, 1, c.layout, c.transmitting);
  bool ran = false;
  switch (c.source) {
    case CommandSource::Menu: ran = w.UserChoosesMenu(c.command); break;
    case CommandSource::Accelerator: ran = w.UserPressesKey(c.keys); break;
    case CommandSource::Tray: ran = w.tray.UserChooses(c.command); break;
    case CommandSource::Code: ran = w.RouteCommand(c.command, CommandSource::Code); break;
  }
  EXPECT_EQ(ran, c.runs);
  EXPECT_EQ(w.ran.size(), c.runs ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Invocations, CommandGate,
    ::testing::Values(
        // Deleted items: neither their accelerators nor the menu reach them.
        Invocation{"CtrlSOnDeletedSettings", 5, L::Routed, false, CommandSource::Accelerator, "Ctrl+S", 0, false},
        Invocation{"CtrlPOnDeletedEeprom", 10, L::Routed, false, CommandSource::Accelerator, "Ctrl+P", 0, false},
        Invocation{"MenuOnDeletedConsole", 5, L::Routed, false, CommandSource::Menu, nullptr, cmd::kConsole, false},
        Invocation{"CtrlDOnEnabledSystemParameters", 5, L::Routed, false, CommandSource::Accelerator, "Ctrl+D", 0,
                   true},
        // Grayed and disabled-not-grayed items.
        Invocation{"CtrlNOnGrayedSend", 3, L::NotReady, false, CommandSource::Accelerator, "Ctrl+N", 0, false},
        Invocation{"MenuOnDisabledNotGrayed", 3, L::NotReady, false, CommandSource::Menu, nullptr,
                   cmd::kClearRestoreFlag, false},
        Invocation{"CtrlIOnEnabledInit", 3, L::NotReady, false, CommandSource::Accelerator, "Ctrl+I", 0, true},
        // A transmission: Break only.
        Invocation{"CtrlNDuringTransmission", 3, L::Routed, true, CommandSource::Accelerator, "Ctrl+N", 0, false},
        Invocation{"CtrlBDuringTransmission", 3, L::Routed, true, CommandSource::Accelerator, "Ctrl+B", 0, true},
        Invocation{"TrayInitDuringTransmission", 3, L::Routed, true, CommandSource::Tray, nullptr, cmd::kTrayInit,
                   false},
        Invocation{"TrayInitWithoutPort", 3, L::NoPort, false, CommandSource::Tray, nullptr, cmd::kTrayInit, false},
        Invocation{"TrayInitWhenReady", 3, L::Routed, false, CommandSource::Tray, nullptr, cmd::kTrayInit, true},
        Invocation{"TrayExitAlways", 3, L::NoPort, false, CommandSource::Tray, nullptr, cmd::kTrayExit, true},
        Invocation{"TrayRestoreAlways", 3, L::NoPort, false, CommandSource::Tray, nullptr, cmd::kTrayRestore, true},
        Invocation{"AltXQuitsWithoutPort", 1, L::NoPort, false, CommandSource::Accelerator, "Alt+X", 0, true},
        // The program's own calls (the network console's Init request) pass.
        Invocation{"CodeCallOfGrayedInit", 3, L::NoPort, false, CommandSource::Code, nullptr, cmd::kInit, true}),
    [](const ::testing::TestParamInfo<Invocation>& param) { return std::string(param.param.scenario); });

}  // namespace
