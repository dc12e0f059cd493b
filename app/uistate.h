// The menu gating of the main window: which commands the current link
// state, user level and transmit activity leave available.
//
// ApplyUiState picks one of five layouts (resources/menus.h) and then lays
// the busy overlay over it while a transmission runs:
//   1. no port opened                      -> no-port layout
//   2. port open, modem ready              -> Disconnect enabled; normal layout
//      without the statistics view, else PHY-rates layout while the PHY-rates
//      view flag is set, else routed layout
//   3. port open, modem not ready          -> not-ready layout
//   4. a transmitter exists and a session or a binary-file send runs: the
//      overlay grays the sending and configuring commands and enables Break
//   5. commands whose window this build does not hold stay grayed
// The layouts are the program's access control besides the login: a command
// whose item is grayed, disabled or deleted does not run, whichever way it is
// invoked (CommandAllowed).
//
// A layout writes only its own items, so the state one level's layout left
// would stay under the next level's. A change of user level therefore starts
// from the menu without any layout (the resource states and the handlers'
// writes, kept by the owner): ResetLevelGated sets every level-gated item
// back to it, deleted items staying deleted, and the new level's layout
// follows. The menus are then those a start at the new level shows, less
// what the levels before deleted. Tool windows the new level cannot open in
// any state of the link (LevelReaches) are closed by the owner.
//
// GUI thread only: the menu and the controls belong to it. The owner hands a
// request from another thread to the GUI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "resources/menus.h"
#include "ui/form.h"

class HTx;
namespace ui {
class Control;
class ListBox;
class Menu;
}  // namespace ui

struct UiStateInputs {
  bool portOpened = false;
  bool modemReady = false;
  bool statisticsView = false;
  bool phyRatesView = true;
  int userLevel = 0;
  uint8_t chipGeneration = 0;
  // A transmission runs: the transmitter's session or the binary-file
  // window's send. Counts only while a transmitter exists.
  bool transmitting = false;
  bool transmitterExists = false;
};

// The controls and the one parameter read that the layouts use besides the
// menu; each may be absent (then left alone, or the read counts as 0).
struct UiStateControls {
  ui::ListBox* txMode = nullptr;     // transmit-mode combo box (1261)
  ui::Control* statsGroup = nullptr;  // statistics group box (1784)
  // Reads table 6 index 259 (one item, 7000 ms); nullopt when the read fails.
  std::function<std::optional<uint16_t>()> readTxModeLock;
  // Whether the window runs a command (its tool window exists in this
  // build); empty: every command runs.
  std::function<bool(int command)> available;
};

resources::gating::Layout ChooseLayout(const UiStateInputs& in);

// True while `htx` (may be null) runs a transmit session.
bool TransmitterRunning(const HTx* htx);

// GUI thread. Applies the layout for `in`, then the busy overlay.
void ApplyUiState(const UiStateInputs& in, ui::Menu& menu, const UiStateControls& controls);
void ApplyUiState(const UiStateInputs& in, ui::Menu& menu);

// Grays every item of `menu` whose command `available` refuses, so that no
// enabled item does nothing. Last step of every layout.
void GrayUnavailable(ui::Menu& menu, const std::function<bool(int command)>& available);

// Writes one gate to the menu (Keep writes nothing).
void ApplyGate(ui::Menu& menu, int command, resources::gating::Gate gate);

// Multisession Statistics follows the transmit-mode combo box: grayed while
// it shows "Single Session", else enabled.
void ApplyTxModeGate(ui::Menu& menu, const ui::ListBox& txMode);

// A change of user level: every item of resources::gating::LevelGatedCommands
// takes its state in `base` again (the menu as the resource and the handlers
// left it, without any layout or start-up grant); an item deleted in `menu`
// stays deleted. The transmit-mode combo box is enabled again (its start
// state: every layout but the routed one of level 9 writes it). The owner
// then applies the new level's layout (ApplyUiState) and its start-up grants.
void ResetLevelGated(ui::Menu& menu, const ui::Menu& base, const UiStateControls& controls);

// Whether `level` can run `command` in some state of the link on a modem of
// `generation`: its item is not deleted in `menu`, and some layout enables
// it or leaves it as `base` has it, enabled.
bool LevelReaches(const ui::Menu& menu, const ui::Menu& base, int level, uint8_t generation, int command);

// The one gate of every menu click, accelerator and tray choice: a command
// runs only while its item in `menu` is enabled and not deleted. Tray items
// that run a menu command (tray Init) are also held to that command's item.
// Commands the program invokes itself (CommandSource::Code) pass.
bool CommandAllowed(const ui::Menu& menu, int command, ui::CommandSource source);
