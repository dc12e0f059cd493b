// The main window's menu gating as data: for each of the five layouts, the
// state each menu item gets per user level (0 to 10) and chip generation,
// and the items of the busy overlay that lies over any layout while a
// transmission runs. The command ids are those of resources/main_window.h.
//
// A layout writes only the items its table lists for the level; every other
// item keeps the state it had (the resource state at start, or what an
// earlier layout or handler left). A deleted item never comes back. A change
// of user level is the one exception to "keeps": the items of
// LevelGatedCommands take their state before any layout again, so that a
// level never keeps what another level's layout opened (app/uistate.h).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace resources::gating {

enum class Layout : uint8_t {
  Routed,    // modem ready, statistics view, first update done
  Normal,    // modem ready, legacy data link (no statistics view)
  PhyRates,  // modem ready, statistics view, before the first successful update
  NotReady,  // port open, modem not (yet) ready
  NoPort,    // no port opened
};
inline constexpr Layout kAllLayouts[] = {Layout::Routed, Layout::Normal, Layout::PhyRates, Layout::NotReady,
                                         Layout::NoPort};
const char* LayoutName(Layout layout);

// What a layout does to one item.
enum class Gate : uint8_t {
  Keep,           // not written
  Enable,         // enabled
  Gray,           // grayed and disabled
  DisableNoGray,  // disabled but drawn as enabled
  Delete,         // removed for the rest of the run
};

struct GateStep {
  int command;
  Gate gate;
};

inline constexpr int kMinLevel = 0;
inline constexpr int kMaxLevel = 10;
// Chip generations the cells depend on.
inline constexpr uint8_t kGenMirot = 1;
inline constexpr uint8_t kGenNovar = 2;
// The level whose routed layout writes only a handful of items and skips the
// transmit-mode check and the statistics caption.
inline constexpr int kRfLevel = 9;

// The items `layout` writes for `level` on a modem of `generation`, in table
// order, Keep cells left out. A level outside 0..10 gets level 0's column
// (no access).
std::vector<GateStep> LayoutGates(Layout layout, int level, uint8_t generation);

// Busy overlay: while a transmission runs these are grayed and Break enabled.
std::span<const int> BusyOverlayGrayed();

// What the start-up enables for `level` besides the layouts, once the port has
// been chosen (whether a modem answered or not) and again at its end with a
// modem: level 3 gets Local Firmware Update, so that firmware can be loaded
// through the boot loader.
std::span<const int> StartupGrants(int level);

// Every item whose state depends on the user level: what a layout, the
// transmit-mode rule of the routed layout, the busy overlay or a start-up
// grant writes for some level and chip generation. A change of level sets
// these back before the new level's layout runs. Sorted, each once.
const std::vector<int>& LevelGatedCommands();

// Transmit-mode combo box (1261): its first entry, which also decides the
// state of Multisession Statistics.
inline constexpr const char* kSingleSessionText = "Single Session";
// Caption of the statistics group box (1784) in the routed layout.
inline constexpr const char* kPhyRatesCaption = "PHY Rates";            // Novar
inline constexpr const char* kRoutedStatisticsCaption = "Routed Statistics";  // other generations
// Parameter that locks the transmit mode to a single session when non-zero:
// table 6 index 259, one item.
inline constexpr uint8_t kTxModeLockTable = 6;
inline constexpr uint16_t kTxModeLockIndex = 259;
inline constexpr uint32_t kTxModeLockTimeoutMs = 7000;

}  // namespace resources::gating
