/*
 * Turns link state, user level and transmit activity into menu item states, and decides from the
 * resulting menu whether a command may run. ApplyUiState picks a layout, writes its gate table,
 * adjusts the transmit-mode controls, then lays the busy overlay and the availability check on
 * top; a later step overrides an earlier one, so their order matters. When the level changes,
 * ResetLevelGated has to run first, since a Keep gate leaves whatever the previous layout wrote.
 */
#include "app/uistate.h"

#include <algorithm>
#include <vector>

#include "link/htx.h"
#include "resources/main_window.h"
#include "ui/control.h"
#include "ui/menu.h"

namespace cmd = resources::cmd;
using resources::gating::Gate;
using resources::gating::Layout;

// The tests run from the outermost condition inwards: a closed port gives NoPort even if
// modemReady is still set, and phyRatesView counts only with the statistics view on.
Layout ChooseLayout(const UiStateInputs& in) {
  if (!in.portOpened) return Layout::NoPort;
  if (!in.modemReady) return Layout::NotReady;
  if (!in.statisticsView) return Layout::Normal;
  return in.phyRatesView ? Layout::PhyRates : Layout::Routed;
}

bool TransmitterRunning(const HTx* htx) { return htx != nullptr && htx->IsRunning(); }

void ApplyGate(ui::Menu& menu, int command, Gate gate) {
  switch (gate) {
    case Gate::Keep: break;
    case Gate::Enable: menu.Enable(command); break;
    case Gate::Gray: menu.Gray(command); break;
    case Gate::DisableNoGray: menu.DisableNoGray(command); break;
    case Gate::Delete: menu.Delete(command); break;
  }
}

void ApplyTxModeGate(ui::Menu& menu, const ui::ListBox& txMode) {
  if (txMode.Text() == resources::gating::kSingleSessionText) {
    menu.Gray(cmd::kMultisessionStatistics);
  } else {
    menu.Enable(cmd::kMultisessionStatistics);
  }
}

namespace {

void DisableTxMode(const UiStateControls& controls) {
  if (controls.txMode != nullptr) controls.txMode->SetEnabled(false);
}

// The routed layout's own steps besides its table (all levels but 9): the
// transmit-mode lock and the statistics caption.
void RoutedExtras(const UiStateInputs& in, ui::Menu& menu, const UiStateControls& controls) {
  uint16_t lock = 0;  // a failed read counts as 0: the mode stays open
  if (controls.readTxModeLock) lock = controls.readTxModeLock().value_or(0);
  if (controls.txMode != nullptr) {
    if (lock != 0) {
      controls.txMode->SetCurSel(0);
      controls.txMode->SetEnabled(false);
    } else {
      controls.txMode->SetEnabled(true);
      ApplyTxModeGate(menu, *controls.txMode);
    }
  } else if (lock == 0) {
    menu.Gray(cmd::kMultisessionStatistics);  // no combo box: single session
  }
  if (controls.statsGroup != nullptr) {
    controls.statsGroup->SetText(in.chipGeneration == resources::gating::kGenNovar
                                     ? resources::gating::kPhyRatesCaption
                                     : resources::gating::kRoutedStatisticsCaption);
  }
}

}  // namespace

void ApplyUiState(const UiStateInputs& in, ui::Menu& menu, const UiStateControls& controls) {
  const Layout layout = ChooseLayout(in);
  // Written before the table, so a gate that the layout holds for Disconnect wins over this.
  if (in.portOpened && in.modemReady) menu.Enable(cmd::kDisconnect);
  for (const auto& step : resources::gating::LayoutGates(layout, in.userLevel, in.chipGeneration)) {
    ApplyGate(menu, step.command, step.gate);
  }
  // The routed layout at kRfLevel takes neither branch, so the combo box keeps the state it had.
  if (layout == Layout::Routed && in.userLevel != resources::gating::kRfLevel) {
    RoutedExtras(in, menu, controls);
  } else if (layout != Layout::Routed) {
    DisableTxMode(controls);
  }

  // Break is enabled after the graying, so that neither the layout nor the overlay's own list
  // leaves it gray.
  if (in.transmitterExists && in.transmitting) {
    for (int command : resources::gating::BusyOverlayGrayed()) menu.Gray(command);
    DisableTxMode(controls);
    menu.Enable(cmd::kBreak);
  }
  if (controls.available) GrayUnavailable(menu, controls.available);
}

void GrayUnavailable(ui::Menu& menu, const std::function<bool(int command)>& available) {
  // The ids are collected first and grayed after the walk, so the menu is not written while its
  // node tree is being traversed.
  std::vector<int> unavailable;
  // The lambda takes itself as a parameter because it cannot name itself while its auto type is
  // being deduced. Children of a deleted node are still visited.
  auto walk = [&](const auto& self, const std::vector<ui::Menu::Node>& nodes) -> void {
    for (const auto& node : nodes) {
      if (node.id != 0 && !node.deleted && !available(node.id)) unavailable.push_back(node.id);
      self(self, node.children);
    }
  };
  walk(walk, menu.Items());
  for (int id : unavailable) menu.Gray(id);
}

void ApplyUiState(const UiStateInputs& in, ui::Menu& menu) { ApplyUiState(in, menu, UiStateControls{}); }

void ResetLevelGated(ui::Menu& menu, const ui::Menu& base, const UiStateControls& controls) {
  for (int command : resources::gating::LevelGatedCommands()) {
    // SetState leaves a deleted item deleted.
    if (const auto state = base.State(command)) menu.SetState(command, *state);
  }
  if (controls.txMode != nullptr) controls.txMode->SetEnabled(true);
}

bool LevelReaches(const ui::Menu& menu, const ui::Menu& base, int level, uint8_t generation, int command) {
  if (!menu.Contains(command) || menu.IsDeleted(command)) return false;
  for (Layout layout : resources::gating::kAllLayouts) {
    const auto steps = resources::gating::LayoutGates(layout, level, generation);
    const auto step = std::ranges::find(steps, command, &resources::gating::GateStep::command);
    // A layout without a step for the command leaves it alone, just like Keep. A command that is
    // gray in base and that no layout enables therefore ends in false.
    const Gate gate = step == steps.end() ? Gate::Keep : step->gate;
    if (gate == Gate::Enable) return true;
    if (gate == Gate::Keep && base.State(command) == ui::MenuItemState::Enabled) return true;
  }
  return false;
}

bool CommandAllowed(const ui::Menu& menu, int command, ui::CommandSource source) {
  if (source == ui::CommandSource::Code) return true;
  // The tray's Init runs the menu's Init; the tray's Exit runs Quit.
  int gated = command;
  // The mapping has to precede the Contains test: a tray id that the menu does not hold would
  // otherwise pass as ungated.
  if (command == cmd::kTrayInit) gated = cmd::kInit;
  if (command == cmd::kTrayExit) gated = cmd::kQuit;
  if (!menu.Contains(gated)) return true;  // not a menu command (tray Restore)
  return menu.CanRun(gated);
}
