// The menu gating's five layouts and busy overlay, checked item by item
// against the layout tables for every user level and chip generation: which
// items a layout writes, with which state, and that it leaves every other
// item as it found it.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <optional>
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
using resources::gating::Layout;
using ui::MenuItemState;

// ---- The tables, one row per item; one cell per column (a group of levels).
// Cells: E enabled, G grayed, d disabled-not-grayed, D deleted, . not written,
// EN / EM enabled on Novar / Mirot (else not written), END enabled on Novar
// (else deleted).
struct Row {
  int command;
  // Cells are separated by whitespace and matched to the columns by position, so a row needs one
  // token for every column of its table. The Routed table has nine columns and so nine tokens in
  // each row; the other four tables have four. A row that is too short throws from tokens.at once
  // a level in an uncovered column is looked up.
  const char* cells;
};
struct Expected {
  Layout layout;
  // Each inner list holds the user levels that share one cell, and its index is the index of the
  // token to read. Every level from 0 to 10 has to appear in one of them, because the test walks
  // all eleven; the first list that holds the level decides.
  std::vector<std::vector<int>> columns;
  std::vector<Row> rows;
};

// Built once, on the first call, and handed out by reference. The position of an entry is the
// parameter of LayoutTable, so adding a table means widening the range at the instantiation as
// well. A command left out of a table is not ignored: it is expected to stay untouched in that
// layout.
const std::vector<Expected>& Tables() {
  static const std::vector<Expected> tables = {
      {Layout::Routed,
       {{0, 4, 8}, {1}, {2}, {3}, {5}, {6}, {7}, {9}, {10}},
       {
           {cmd::kGoOnline, "E E E E E E E . E"},
           {cmd::kGoOffline, "E E E E E E E . E"},
           {cmd::kSettings, "G G G G D G G . D"},
           {cmd::kSystemParameters, ". E E E E E E . E"},
           {cmd::kZvlManager, ". G . E E G E . E"},
           {cmd::kSetDefaultParameters, "E E E E E E E . E"},
           {cmd::kFactoryDefaultsUser, ". . . E D . E . D"},
           {cmd::kUpdateParamByIndex, ". . . E E . E . E"},
           {cmd::kClearRestoreFlag, ". . . E D . E . D"},
           {cmd::kTblRoute, "E E E E D E E . D"},
           {cmd::kSrcRoute, "E E E E D E E . D"},
           {cmd::kInit, "E E E E E E E . E"},
           {cmd::kRefreshAddress, ". G . E E E E . E"},
           {cmd::kTxSettings, "E E E E E E E G E"},
           {cmd::kSend, "E E E E E E E G E"},
           {cmd::kBreak, "G G G G G G G G G"},
           // The combo box shows "Single Session" and 6/259 reads 0.
           {cmd::kMultisessionStatistics, "G G G G G G G . G"},
           {cmd::kSendFile, ". . . . D . . . D"},
           {cmd::kSendAllLength, "E E E E D E E G D"},
           {cmd::kRxMore, "E E E E E E E E E"},
           {cmd::kRxStatistics, "E E E E E E E . E"},
           {cmd::kDataLogger, "E E E E E E E . E"},
           {cmd::kSendRxAck, ". G . E D E E . D"},
           {cmd::kLocalFirmwareUpdate, "E E E E E E E G E"},
           {cmd::kRemoteFirmwareUpdate, "G G G E E E E . E"},
           {cmd::kConsole, ". G . E D E E . D"},
           {cmd::kDebug, ". G G E D G E . D"},
           {cmd::kEeprom, ". G E E D E E . D"},
           {cmd::kEncryption, ". G . E D E E . D"},
           {cmd::kVersions, "E E E E E E E . E"},
           {cmd::kRf, "D D D D D D D E D"},
           {cmd::kBsp, ". . . E D . E . D"},
           {cmd::kNoisePattern, ". . . EN D . EN . D"},
           {cmd::kEmbeddedApplications, ". . . EN D . EN . EN"},
           {cmd::kRtc, ". . . EN END . EN . END"},
           {cmd::kCcp, ". . . EM D . EM . D"},
           {cmd::kTestAccess, ". . . EN END . EN . END"},
           {cmd::kEnterLintrovaMode, ". . . E . . . . ."},
           {cmd::kFactoryDefaults, ". . . . D . . . D"},
           {cmd::kDisconnect, "E E E E E E E E E"},
       }},
      {Layout::Normal,
       {{0, 4, 8, 9}, {1, 5, 10}, {2}, {3, 6, 7}},
       {
           {cmd::kGoOnline, "G G G G"},          {cmd::kGoOffline, "G G G G"},
           {cmd::kSettings, "E E E E"},          {cmd::kSystemParameters, "G G G G"},
           {cmd::kZvlManager, "G G G G"},        {cmd::kTblRoute, "G G G G"},
           {cmd::kSrcRoute, "G G G G"},          {cmd::kInit, "E E E E"},
           {cmd::kRefreshAddress, "G G G G"},    {cmd::kTxSettings, "E E E E"},
           {cmd::kSend, "E E E E"},              {cmd::kBreak, "G G G G"},
           {cmd::kMultisessionStatistics, "G G G G"},
           {cmd::kSendAllLength, "E E E E"},     {cmd::kRxMore, "E E E E"},
           {cmd::kRxStatistics, "E E E E"},      {cmd::kDataLogger, "E E E E"},
           {cmd::kSendRxAck, ". G . E"},         {cmd::kLocalFirmwareUpdate, "G G G G"},
           {cmd::kConsole, ". G . E"},           {cmd::kDebug, "G G G G"},
           {cmd::kEeprom, ". G E G"},            {cmd::kEncryption, "G G G G"},
           {cmd::kDisconnect, "E E E E"},
       }},
      {Layout::PhyRates,
       {{0, 4, 8, 9}, {1, 5, 10}, {2}, {3, 6, 7}},
       {
           {cmd::kGoOnline, "G G G G"},          {cmd::kGoOffline, "G G G G"},
           {cmd::kSettings, ". G . G"},          {cmd::kSystemParameters, ". E . E"},
           {cmd::kZvlManager, "G G G G"},        {cmd::kTblRoute, "G G G G"},
           {cmd::kSrcRoute, "G G G G"},          {cmd::kInit, "E E E E"},
           {cmd::kTxSettings, "E E E E"},        {cmd::kSend, "E E E E"},
           {cmd::kBreak, "G G G G"},             {cmd::kMultisessionStatistics, "G G G G"},
           {cmd::kSendAllLength, "E E E E"},     {cmd::kRxMore, "E E E E"},
           {cmd::kRxStatistics, "E E E E"},      {cmd::kDataLogger, "E E E E"},
           {cmd::kSendRxAck, ". G . E"},         {cmd::kLocalFirmwareUpdate, ". E . E"},
           {cmd::kConsole, ". G . E"},           {cmd::kDebug, "G G G G"},
           {cmd::kEeprom, ". . E E"},            {cmd::kEncryption, ". . . E"},
           {cmd::kDisconnect, "E E E E"},
       }},
      {Layout::NotReady,
       {{0, 2, 4, 8, 9}, {1, 5}, {3, 6, 7}, {10}},
       {
           {cmd::kGoOnline, "G G G G"},          {cmd::kGoOffline, "G G G G"},
           {cmd::kSettings, "G G G G"},          {cmd::kSystemParameters, "G G G G"},
           {cmd::kZvlManager, "G G G G"},        {cmd::kSetDefaultParameters, "G G G G"},
           {cmd::kClearRestoreFlag, "d d d d"},  {cmd::kTblRoute, "G G G G"},
           {cmd::kSrcRoute, "G G G G"},          {cmd::kInit, "E E E E"},
           {cmd::kTxSettings, "G G G G"},        {cmd::kSend, "G G G G"},
           {cmd::kBreak, "G G G G"},             {cmd::kMultisessionStatistics, "G G G G"},
           {cmd::kSendAllLength, "G G G G"},     {cmd::kRxMore, "G G G G"},
           {cmd::kRxStatistics, "G G G G"},      {cmd::kDataLogger, "G G G G"},
           {cmd::kLocalFirmwareUpdate, ". G E G"},
           {cmd::kDebug, "G G G G"},             {cmd::kEeprom, "G G G G"},
           {cmd::kEncryption, "G G G G"},
           {cmd::kVersions, "G G G G"},          {cmd::kRf, "G G G G"},
           {cmd::kBsp, ". . E ."},               {cmd::kNoisePattern, ". . EN ."},
           {cmd::kEmbeddedApplications, ". . EN EN"},
           {cmd::kRtc, ". EN EN EN"},            {cmd::kCcp, ". . EM ."},
           {cmd::kTestAccess, ". EN EN EN"},     {cmd::kEnterLintrovaMode, "G G G G"},
       }},
      {Layout::NoPort,
       {{0, 2, 4, 8, 9}, {1, 5}, {3, 6, 7}, {10}},
       {
           {cmd::kGoOnline, "G G G G"},          {cmd::kGoOffline, "G G G G"},
           {cmd::kSettings, "G G G G"},          {cmd::kSystemParameters, "G G G G"},
           {cmd::kClearRestoreFlag, "G G G G"},  {cmd::kTblRoute, "G G G G"},
           {cmd::kInit, "G G G G"},              {cmd::kTxSettings, "G G G G"},
           {cmd::kSend, "G G G G"},              {cmd::kBreak, "G G G G"},
           {cmd::kMultisessionStatistics, "G G G G"},
           {cmd::kSendAllLength, "G G G G"},     {cmd::kRxMore, "G G G G"},
           {cmd::kRxStatistics, "G G G G"},      {cmd::kDataLogger, "G G G G"},
           {cmd::kLocalFirmwareUpdate, "E E E E"},
           {cmd::kDebug, "G G G G"},             {cmd::kEeprom, "G G G G"},
           {cmd::kEncryption, "G G G G"},
           {cmd::kBsp, ". . E ."},               {cmd::kNoisePattern, ". . EN ."},
           {cmd::kEmbeddedApplications, ". . EN EN"},
           {cmd::kRtc, ". EN EN EN"},            {cmd::kCcp, ". . EM ."},
           {cmd::kTestAccess, ". EN EN EN"},     {cmd::kEnterLintrovaMode, ". . E ."},
       }},
  };
  return tables;
}

// What an item looks like after a layout: a state, deleted, or untouched.
enum class Seen : uint8_t { Kept, Enabled, Grayed, DisabledNoGray, Deleted };

const char* SeenName(Seen s) {
  switch (s) {
    case Seen::Kept: return "not written";
    case Seen::Enabled: return "enabled";
    case Seen::Grayed: return "grayed";
    case Seen::DisabledNoGray: return "disabled-not-grayed";
    case Seen::Deleted: return "deleted";
  }
  return "?";
}

// Turns one cell into the expected outcome for a chip generation, where 2 is Novar and 1 is Mirot.
// On generations 0 and 3 both EN and EM mean untouched, while END means deleted on everything but
// 2. Any token not listed here, the dot included, reads as not written, so a mistyped cell shows
// up only as a mismatch with what the layout did.
Seen FromCell(const std::string& cell, uint8_t generation) {
  if (cell == "E") return Seen::Enabled;
  if (cell == "G") return Seen::Grayed;
  if (cell == "d") return Seen::DisabledNoGray;
  if (cell == "D") return Seen::Deleted;
  if (cell == "EN") return generation == 2 ? Seen::Enabled : Seen::Kept;
  if (cell == "EM") return generation == 1 ? Seen::Enabled : Seen::Kept;
  if (cell == "END") return generation == 2 ? Seen::Enabled : Seen::Deleted;
  return Seen::Kept;
}

// Finds the command's row, then the column that holds the level, and reads the token at that
// column's index. For kZvlManager in the Routed table at level 5, the level is in column 4 of the
// cells ". G . E E G E . E", which gives E and so Enabled.
Seen ExpectedFor(const Expected& table, int command, int level, uint8_t generation) {
  for (const Row& row : table.rows) {
    if (row.command != command) continue;
    std::istringstream cells(row.cells);
    // The stream iterator splits on any run of blanks, so the spacing inside a cell string carries
    // no meaning.
    std::vector<std::string> tokens{std::istream_iterator<std::string>(cells), {}};
    for (std::size_t col = 0; col < table.columns.size(); ++col) {
      for (int l : table.columns[col]) {
        // The checked access makes a row with too few cells fail the test with an exception
        // instead of reading past the end.
        if (l == level) return FromCell(tokens.at(col), generation);
      }
    }
    // Reached only when the row exists but no column lists the level, which is a gap in the table
    // and not in the gating.
    ADD_FAILURE() << "level " << level << " is in no column";
  }
  // A command without a row must be left as it was found. This is what lets the test catch a
  // layout that writes an item its table does not mention.
  return Seen::Kept;
}

// Walks the tree depth first. A node with id 0 adds nothing to the list, but its children are
// still visited, so commands nested below it are found.
void CollectIds(const std::vector<ui::Menu::Node>& nodes, std::vector<int>& ids) {
  for (const auto& n : nodes) {
    if (n.id != 0) ids.push_back(n.id);
    CollectIds(n.children, ids);
  }
}

// Reads the ids from a newly built menu, before any layout has deleted something, so deleted items
// are still among those checked.
std::vector<int> AllCommands() {
  ui::Menu menu(resources::MainMenu());
  std::vector<int> ids;
  CollectIds(menu.Items(), ids);
  return ids;
}

// Works backwards from a layout to flags that make the gating choose it. NoPort sets none of the
// four, NotReady only the port, Normal the port and the modem, Routed adds the statistics view,
// and PhyRates needs all four. LayoutChoice tests that choice on its own.
UiStateInputs InputsFor(Layout layout, int level, uint8_t generation) {
  UiStateInputs in;
  in.userLevel = level;
  in.chipGeneration = generation;
  in.portOpened = layout != Layout::NoPort;
  in.modemReady = layout != Layout::NoPort && layout != Layout::NotReady;
  in.statisticsView = layout == Layout::Routed || layout == Layout::PhyRates;
  in.phyRatesView = layout == Layout::PhyRates;
  return in;
}

// Holds the two controls the layouts touch besides the menu.
struct Controls {
  Controls() : form({"t", ui::lay::Col({ui::lay::Combo("txmode", 1261).Items({"Single Session", "Multiple Session"}),
                                         ui::lay::Group("Routed Statistics", ui::lay::Stretch()).Id(1784)})}) {
    // The expected G for kMultisessionStatistics in the Routed table depends on this selection;
    // with "Multiple Session" selected that layout does not gray the item.
    form.Get<ui::ListBox>("txmode").SetCurSel(0);
  }
  // The returned struct points into this object's form, so the Controls must outlive every use of
  // it. An empty lock stands for a failed read, which the gating treats as an open lock. The
  // lambda keeps its own copy of the value, since the parameter is gone once this returns.
  UiStateControls Wiring(std::optional<uint16_t> lock = std::nullopt) {
    UiStateControls c;
    c.txMode = &form.Get<ui::ListBox>("txmode");
    c.statsGroup = &form.Ctl(1784);
    c.readTxModeLock = [lock] { return lock; };
    return c;
  }
  ui::Form form;
};

// Applies the layout to a menu whose items all start in `start`.
std::unique_ptr<ui::Menu> MenuAfter(Layout layout, int level, uint8_t generation, MenuItemState start) {
  auto menu = std::make_unique<ui::Menu>(resources::MainMenu());
  // Every item gets the same known state first, overriding what the resource gives it, so that a
  // later difference can only come from the layout.
  for (int id : AllCommands()) menu->SetState(id, start);
  // Has to stay alive until ApplyUiState returns, because the wiring holds pointers into it. Only
  // the menu is handed back.
  Controls controls;
  ApplyUiState(InputsFor(layout, level, generation), *menu, controls.Wiring());
  return menu;
}

// One run cannot tell an item written as Enabled from one that was already enabled, so two runs
// with different starting states are compared. An item that ends the same in both was written:
// Grayed twice means the layout grayed it. An item that ends Enabled in one and DisabledNoGray in
// the other kept its start and was not written.
Seen Observe(const ui::Menu& fromEnabled, const ui::Menu& fromNoGray, int id) {
  if (fromEnabled.IsDeleted(id) && fromNoGray.IsDeleted(id)) return Seen::Deleted;
  if (fromEnabled.IsDeleted(id) || fromNoGray.IsDeleted(id)) return Seen::Kept;  // reported as a mismatch
  // State gives an optional, and it is dereferenced unchecked here, so the deletion tests above
  // have to come first.
  const auto a = *fromEnabled.State(id);
  const auto b = *fromNoGray.State(id);
  // The starting states differ, so a remaining difference means the layout left the item alone.
  if (a != b) return Seen::Kept;
  switch (a) {
    case MenuItemState::Enabled: return Seen::Enabled;
    case MenuItemState::Grayed: return Seen::Grayed;
    case MenuItemState::DisabledNoGray: return Seen::DisabledNoGray;
  }
  return Seen::Kept;
}

// The parameter is an index into Tables(), which also supplies the readable test name.
class LayoutTable : public ::testing::TestWithParam<std::size_t> {};

// Each table is checked for 11 levels and 4 generations, 44 combinations with two menus each, and
// in every one all commands of the main menu are compared, not just those with a row.
TEST_P(LayoutTable, EveryLevelAndGenerationWritesExactlyTheTablesItems) {
  const Expected& table = Tables()[GetParam()];
  const std::vector<int> commands = AllCommands();
  for (int level = 0; level <= 10; ++level) {
    // Generations 0 and 3 are neither Mirot nor Novar. They check that the chip-specific cells do
    // not take effect on other values.
    for (uint8_t generation : {0, 1, 2, 3}) {
      SCOPED_TRACE(std::string(resources::gating::LayoutName(table.layout)) + " layout, level " +
                   std::to_string(level) + ", generation " + std::to_string(generation));
      // Both menus are built anew for each combination, since a deleted item stays deleted and
      // would otherwise carry over into the next level or generation.
      const auto fromEnabled = MenuAfter(table.layout, level, generation, MenuItemState::Enabled);
      const auto fromNoGray = MenuAfter(table.layout, level, generation, MenuItemState::DisabledNoGray);
      for (int id : commands) {
        const Seen want = ExpectedFor(table, id, level, generation);
        const Seen got = Observe(*fromEnabled, *fromNoGray, id);
        EXPECT_EQ(got, want) << "command " << id << ": got " << SeenName(got) << ", want " << SeenName(want);
      }
    }
  }
}

// GoogleTest accepts only letters, digits and underscores in a parameter name, so the spaces of a
// layout name are replaced.
std::string LayoutParamName(const ::testing::TestParamInfo<std::size_t>& param) {
  std::string name = resources::gating::LayoutName(Tables()[param.param].layout);
  for (char& ch : name) {
    if (ch == ' ') ch = '_';
  }
  return name;
}

// The upper bound is exclusive, so this covers indexes 0 to 4. It does not follow the size of
// Tables(): a further table would go untested until the bound is raised.
INSTANTIATE_TEST_SUITE_P(FiveLayouts, LayoutTable, ::testing::Range<std::size_t>(0, 5), LayoutParamName);

// The cases pin the order in which the flags count: the port first, then the modem, then the
// statistics view, and the PHY rates view last. With no port, a ready modem still gives NoPort;
// with the statistics view off, a set PHY rates flag still gives Normal.
TEST(LayoutChoice, FollowsPortModemAndViewFlags) {
  struct Case {
    bool port, ready, stats, phy;
    Layout want;
  } cases[] = {
      {false, false, false, false, Layout::NoPort}, {false, true, true, false, Layout::NoPort},
      {true, false, true, false, Layout::NotReady}, {true, true, false, true, Layout::Normal},
      {true, true, true, true, Layout::PhyRates},   {true, true, true, false, Layout::Routed},
  };
  for (const Case& c : cases) {
    UiStateInputs in;
    in.portOpened = c.port;
    in.modemReady = c.ready;
    in.statisticsView = c.stats;
    in.phyRatesView = c.phy;
    // On failure the four flags print as digits in the order port, ready, statistics, PHY rates,
    // so 1101 is the Normal case.
    EXPECT_EQ(ChooseLayout(in), c.want) << c.port << c.ready << c.stats << c.phy;
  }
}

}  // namespace
