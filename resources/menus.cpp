/*
 * Works out which menu items to enable, gray, disable or delete for a layout, a user level and a
 * chip generation. The tables are written with one column per group of levels, and the Table
 * constructor spreads each row to one cell per level on first use. LayoutGates picks the table,
 * takes the level's cell from each line, resolves it for the generation and returns the cells that
 * write something. LevelGatedCommands walks the same tables together with the busy overlay and the
 * start-up grants. No menu is touched here: the functions return data, and the tables stay
 * constant once built.
 */
#include "resources/menus.h"

#include <array>
#include <initializer_list>
#include <iterator>
#include <set>

#include "resources/main_window.h"

namespace resources::gating {

namespace {

namespace c = resources::cmd;

// One cell of a layout table: `gate`, or `otherwise` when `onlyOn` names a
// chip generation the modem is not.
struct Cell {
  // Both gates default to Keep, so a default cell writes nothing. Table relies on this for a level
  // that none of its columns names.
  Gate gate = Gate::Keep;
  Gate otherwise = Gate::Keep;
  // An int rather than a uint8_t, so that -1 cannot equal a generation value.
  int onlyOn = -1;  // chip generation, -1: any

  // Resolves the cell for one modem. EN gives Enable for generation 2 and falls back to Keep for
  // generation 1; with onlyOn at -1 the generation plays no part.
  Gate For(uint8_t generation) const {
    return onlyOn < 0 || onlyOn == generation ? gate : otherwise;
  }
};

// Cell names as the tables read: E enabled, G grayed, d disabled but not
// grayed, D deleted, _ not written; EN / EM enabled on a Novar / Mirot modem
// and not written on others; ENorD enabled on Novar, deleted on others.
constexpr Cell _{};
constexpr Cell E{Gate::Enable};
constexpr Cell G{Gate::Gray};
constexpr Cell d{Gate::DisableNoGray};
constexpr Cell D{Gate::Delete};
constexpr Cell EN{Gate::Enable, Gate::Keep, kGenNovar};
constexpr Cell EM{Gate::Enable, Gate::Keep, kGenMirot};
// Differs from EN in the fallback: generation 1 gets a Delete step here, where EN would produce no
// step at all.
constexpr Cell ENorD{Gate::Enable, Gate::Delete, kGenNovar};

// Levels 0 to 10 make 11 cells, so a level serves directly as the index.
constexpr int kLevels = kMaxLevel + 1;
using LevelGroups = std::initializer_list<std::initializer_list<int>>;

// Input form of a table line. An initializer_list does not own its elements, so a Row is good for
// handing to the Table constructor, which copies the cells, and not for storing.
struct Row {
  int command;
  std::initializer_list<Cell> cells;  // one per column (level group)
};

// A layout table expanded to one cell per level.
struct Table {
  struct Line {
    int command;
    std::array<Cell, kLevels> byLevel;
  };
  std::vector<Line> lines;

  // Pairs columns and cells by position. In Routed the eighth cell of kRf, E, belongs to the
  // eighth column {9}, so it lands in byLevel[9], while the first cell, D, is copied to levels 0,
  // 4 and 8. A row needs a cell for each column, because the iterator moves on without looking for
  // the end of the row.
  Table(LevelGroups columns, std::initializer_list<Row> rows) {
    for (const Row& row : rows) {
      Line line{row.command, {}};
      auto cell = row.cells.begin();
      for (const auto& levels : columns) {
        // The index is unchecked, so column lists may hold only levels 0 to 10. A level named in
        // two columns would take the later cell.
        for (int level : levels) line.byLevel[static_cast<std::size_t>(level)] = *cell;
        ++cell;
      }
      // Lines keep the order of the rows, and LayoutGates hands out its steps in that same order.
      lines.push_back(line);
    }
  }
};

// Columns:            0,4,8     1   2   3      5      6   7      9   10
const Table& Routed() {
  // Built once, on the first call. The column of level 9 writes just seven items: it enables kRf
  // and kRxMore and grays kTxSettings, kSend, kBreak, kSendAllLength and kLocalFirmwareUpdate. The
  // generation matters too: at level 5 kRtc is enabled on generation 2 and deleted on generation
  // 1, while at level 3 generation 1 gets no step for it.
  static const Table t(
      {{0, 4, 8}, {1}, {2}, {3}, {5}, {6}, {7}, {9}, {10}},
      {
          {c::kRf,                   {D, D, D, D, D, D, D, E, D}},  // deleted first, then the rest
          {c::kGoOnline,             {E, E, E, E, E, E, E, _, E}},
          {c::kGoOffline,            {E, E, E, E, E, E, E, _, E}},
          {c::kSettings,             {G, G, G, G, D, G, G, _, D}},
          {c::kSystemParameters,     {_, E, E, E, E, E, E, _, E}},
          {c::kZvlManager,           {_, G, _, E, E, G, E, _, E}},
          {c::kSetDefaultParameters, {E, E, E, E, E, E, E, _, E}},
          {c::kFactoryDefaultsUser,  {_, _, _, E, D, _, E, _, D}},
          {c::kUpdateParamByIndex,   {_, _, _, E, E, _, E, _, E}},
          {c::kClearRestoreFlag,     {_, _, _, E, D, _, E, _, D}},
          {c::kTblRoute,             {E, E, E, E, D, E, E, _, D}},
          {c::kSrcRoute,             {E, E, E, E, D, E, E, _, D}},
          {c::kInit,                 {E, E, E, E, E, E, E, _, E}},
          {c::kRefreshAddress,       {_, G, _, E, E, E, E, _, E}},
          {c::kTxSettings,           {E, E, E, E, E, E, E, G, E}},
          {c::kSend,                 {E, E, E, E, E, E, E, G, E}},
          {c::kBreak,                {G, G, G, G, G, G, G, G, G}},
          // Multisession Statistics follows the transmit-mode check (app/uistate.cpp).
          {c::kSendFile,             {_, _, _, _, D, _, _, _, D}},
          {c::kSendAllLength,        {E, E, E, E, D, E, E, G, D}},
          {c::kRxMore,               {E, E, E, E, E, E, E, E, E}},
          {c::kRxStatistics,         {E, E, E, E, E, E, E, _, E}},
          {c::kDataLogger,           {E, E, E, E, E, E, E, _, E}},
          {c::kSendRxAck,            {_, G, _, E, D, E, E, _, D}},
          {c::kLocalFirmwareUpdate,  {E, E, E, E, E, E, E, G, E}},
          {c::kRemoteFirmwareUpdate, {G, G, G, E, E, E, E, _, E}},
          {c::kConsole,              {_, G, _, E, D, E, E, _, D}},
          {c::kDebug,                {_, G, G, E, D, G, E, _, D}},
          {c::kEeprom,               {_, G, E, E, D, E, E, _, D}},
          {c::kEncryption,           {_, G, _, E, D, E, E, _, D}},
          {c::kVersions,             {E, E, E, E, E, E, E, _, E}},
          {c::kBsp,                  {_, _, _, E, D, _, E, _, D}},
          {c::kNoisePattern,         {_, _, _, EN, D, _, EN, _, D}},
          {c::kEmbeddedApplications, {_, _, _, EN, D, _, EN, _, EN}},
          {c::kRtc,                  {_, _, _, EN, ENorD, _, EN, _, ENorD}},
          {c::kCcp,                  {_, _, _, EM, D, _, EM, _, D}},
          {c::kTestAccess,           {_, _, _, EN, ENorD, _, EN, _, ENorD}},
          {c::kEnterLintrovaMode,    {_, _, _, E, _, _, _, _, _}},
          {c::kFactoryDefaults,      {_, _, _, _, D, _, _, _, D}},
      });
  return t;
}

// Columns:             0,4,8,9  1,5,10  2  3,6,7
const Table& Normal() {
  // Holds no Delete and no generation-dependent cell, so the result is the same for both chips and
  // no item is lost by passing through this layout. Level 2 stands alone because of kEeprom, which
  // it enables while levels 1, 3, 5, 6, 7 and 10 gray it.
  static const Table t(
      {{0, 4, 8, 9}, {1, 5, 10}, {2}, {3, 6, 7}},
      {
          {c::kGoOnline,               {G, G, G, G}},
          {c::kGoOffline,              {G, G, G, G}},
          {c::kSettings,               {E, E, E, E}},
          {c::kSystemParameters,       {G, G, G, G}},
          {c::kZvlManager,             {G, G, G, G}},
          {c::kTblRoute,               {G, G, G, G}},
          {c::kSrcRoute,               {G, G, G, G}},
          {c::kInit,                   {E, E, E, E}},
          {c::kRefreshAddress,         {G, G, G, G}},
          {c::kTxSettings,             {E, E, E, E}},
          {c::kSend,                   {E, E, E, E}},
          {c::kBreak,                  {G, G, G, G}},
          {c::kMultisessionStatistics, {G, G, G, G}},
          {c::kSendAllLength,          {E, E, E, E}},
          {c::kRxMore,                 {E, E, E, E}},
          {c::kRxStatistics,           {E, E, E, E}},
          {c::kDataLogger,             {E, E, E, E}},
          {c::kSendRxAck,              {_, G, _, E}},
          {c::kLocalFirmwareUpdate,    {G, G, G, G}},
          {c::kConsole,                {_, G, _, E}},
          {c::kDebug,                  {G, G, G, G}},
          {c::kEeprom,                 {_, G, E, G}},
          {c::kEncryption,             {G, G, G, G}},
      });
  return t;
}

// Columns:             0,4,8,9  1,5,10  2  3,6,7
const Table& PhyRates() {
  // Uses the columns of Normal, but its cells differ where it counts: kSystemParameters and
  // kLocalFirmwareUpdate are enabled for levels 1, 3, 5, 6, 7 and 10, and kSettings is grayed for
  // them. kRefreshAddress has no row, so it keeps its earlier state.
  static const Table t(
      {{0, 4, 8, 9}, {1, 5, 10}, {2}, {3, 6, 7}},
      {
          {c::kGoOnline,               {G, G, G, G}},
          {c::kGoOffline,              {G, G, G, G}},
          {c::kSettings,               {_, G, _, G}},
          {c::kSystemParameters,       {_, E, _, E}},
          {c::kZvlManager,             {G, G, G, G}},
          {c::kTblRoute,               {G, G, G, G}},
          {c::kSrcRoute,               {G, G, G, G}},
          {c::kInit,                   {E, E, E, E}},
          {c::kTxSettings,             {E, E, E, E}},
          {c::kSend,                   {E, E, E, E}},
          {c::kBreak,                  {G, G, G, G}},
          {c::kMultisessionStatistics, {G, G, G, G}},
          {c::kSendAllLength,          {E, E, E, E}},
          {c::kRxMore,                 {E, E, E, E}},
          {c::kRxStatistics,           {E, E, E, E}},
          {c::kDataLogger,             {E, E, E, E}},
          {c::kSendRxAck,              {_, G, _, E}},
          {c::kLocalFirmwareUpdate,    {_, E, _, E}},
          {c::kConsole,                {_, G, _, E}},
          {c::kDebug,                  {G, G, G, G}},
          {c::kEeprom,                 {_, _, E, E}},
          {c::kEncryption,             {_, _, _, E}},
      });
  return t;
}

// Columns:             0,2,4,8,9  1,5  3,6,7  10
const Table& NotReady() {
  // Level 2 shares the first column here and level 10 has its own, unlike in Normal, so cells
  // cannot be copied between the two tables by position. kInit is enabled for all levels. The
  // generation still counts although no modem is ready: kRtc gets a step on generation 2 and none
  // on generation 1.
  static const Table t(
      {{0, 2, 4, 8, 9}, {1, 5}, {3, 6, 7}, {10}},
      {
          {c::kGoOnline,               {G, G, G, G}},
          {c::kGoOffline,              {G, G, G, G}},
          {c::kSettings,               {G, G, G, G}},
          {c::kSystemParameters,       {G, G, G, G}},
          {c::kZvlManager,             {G, G, G, G}},
          {c::kSetDefaultParameters,   {G, G, G, G}},
          {c::kClearRestoreFlag,       {d, d, d, d}},
          {c::kTblRoute,               {G, G, G, G}},
          {c::kSrcRoute,               {G, G, G, G}},
          {c::kInit,                   {E, E, E, E}},
          {c::kTxSettings,             {G, G, G, G}},
          {c::kSend,                   {G, G, G, G}},
          {c::kBreak,                  {G, G, G, G}},
          {c::kMultisessionStatistics, {G, G, G, G}},
          {c::kSendAllLength,          {G, G, G, G}},
          {c::kRxMore,                 {G, G, G, G}},
          {c::kRxStatistics,           {G, G, G, G}},
          {c::kDataLogger,             {G, G, G, G}},
          {c::kLocalFirmwareUpdate,    {_, G, E, G}},
          {c::kDebug,                  {G, G, G, G}},
          {c::kEeprom,                 {G, G, G, G}},
          // Without a modem the key has nowhere to go.
          {c::kEncryption,             {G, G, G, G}},
          {c::kVersions,               {G, G, G, G}},
          {c::kRf,                     {G, G, G, G}},
          {c::kBsp,                    {_, _, E, _}},
          {c::kNoisePattern,           {_, _, EN, _}},
          {c::kEmbeddedApplications,   {_, _, EN, EN}},
          {c::kRtc,                    {_, EN, EN, EN}},
          {c::kCcp,                    {_, _, EM, _}},
          {c::kTestAccess,             {_, EN, EN, EN}},
          {c::kEnterLintrovaMode,      {G, G, G, G}},
      });
  return t;
}

// Columns:             0,2,4,8,9  1,5  3,6,7  10
const Table& NoPort() {
  // Same columns as NotReady, but kInit is grayed. Rows that NotReady has and this table lacks,
  // such as kRf and kVersions, produce no step, so those items stay as the layout before left
  // them.
  static const Table t(
      {{0, 2, 4, 8, 9}, {1, 5}, {3, 6, 7}, {10}},
      {
          {c::kGoOnline,               {G, G, G, G}},
          {c::kGoOffline,              {G, G, G, G}},
          {c::kSettings,               {G, G, G, G}},
          {c::kSystemParameters,       {G, G, G, G}},
          {c::kClearRestoreFlag,       {G, G, G, G}},
          {c::kTblRoute,               {G, G, G, G}},
          {c::kInit,                   {G, G, G, G}},
          {c::kTxSettings,             {G, G, G, G}},
          {c::kSend,                   {G, G, G, G}},
          {c::kBreak,                  {G, G, G, G}},
          {c::kMultisessionStatistics, {G, G, G, G}},
          {c::kSendAllLength,          {G, G, G, G}},
          {c::kRxMore,                 {G, G, G, G}},
          {c::kRxStatistics,           {G, G, G, G}},
          {c::kDataLogger,             {G, G, G, G}},
          // Firmware can be loaded through the boot loader without a modem.
          {c::kLocalFirmwareUpdate,    {E, E, E, E}},
          {c::kDebug,                  {G, G, G, G}},
          {c::kEeprom,                 {G, G, G, G}},
          {c::kEncryption,             {G, G, G, G}},
          {c::kBsp,                    {_, _, E, _}},
          {c::kNoisePattern,           {_, _, EN, _}},
          {c::kEmbeddedApplications,   {_, _, EN, EN}},
          {c::kRtc,                    {_, EN, EN, EN}},
          {c::kCcp,                    {_, _, EM, _}},
          {c::kTestAccess,             {_, EN, EN, EN}},
          {c::kEnterLintrovaMode,      {_, _, E, _}},
      });
  return t;
}

// Maps a layout to its table. The switch has no default, which lets a compiler warn about an
// enumerator without a case. A new layout also has to be added to kAllLayouts, or
// LevelGatedCommands will miss its rows.
const Table& TableOf(Layout layout) {
  switch (layout) {
    case Layout::Routed: return Routed();
    case Layout::Normal: return Normal();
    case Layout::PhyRates: return PhyRates();
    case Layout::NotReady: return NotReady();
    case Layout::NoPort: return NoPort();
  }
  // Reached only with a value outside the enumerators; it then gets the table for a closed port.
  return NoPort();
}

// The order carries no meaning, as LevelGatedCommands sorts the ids. kBreak is absent because the
// overlay enables it instead of graying it.
constexpr int kBusyGrayed[] = {
    c::kSend,     c::kSendAllLength, c::kTxSettings, c::kSystemParameters,       c::kTblRoute,
    c::kSrcRoute, c::kEeprom,        c::kSettings,   c::kInit,                   c::kMultisessionStatistics,
    c::kLocalFirmwareUpdate,         c::kGoOffline,  c::kGoOnline,
};

// StartupGrants returns a view of this array, so it needs static storage; a local array would
// leave the span dangling.
constexpr int kRndExpertGrants[] = {c::kLocalFirmwareUpdate};
constexpr int kRndExpertLevel = 3;

}  // namespace

// The result is a string literal and stays valid for the whole run; a value outside the
// enumerators gives "?".
const char* LayoutName(Layout layout) {
  switch (layout) {
    case Layout::Routed: return "routed";
    case Layout::Normal: return "normal";
    case Layout::PhyRates: return "PHY rates";
    case Layout::NotReady: return "not ready";
    case Layout::NoPort: return "no port";
  }
  return "?";
}

// Collects the steps for one level and chip. With Routed, level 3 and generation 1, the EN row of
// kTestAccess resolves to Keep and is left out, while the EM row of kCcp yields an Enable step.
std::vector<GateStep> LayoutGates(Layout layout, int level, uint8_t generation) {
  // Has to come before the lookup: a level of -1 would turn into a huge index and 11 would read
  // past the array.
  if (level < kMinLevel || level > kMaxLevel) level = 0;
  std::vector<GateStep> steps;
  for (const auto& line : TableOf(layout).lines) {
    const Gate gate = line.byLevel[static_cast<std::size_t>(level)].For(generation);
    // Dropping Keep here means a caller can apply each step it receives without a test of its own.
    if (gate != Gate::Keep) steps.push_back({line.command, gate});
  }
  return steps;
}

// The span views a constant with static storage, so callers may hold on to it.
std::span<const int> BusyOverlayGrayed() { return kBusyGrayed; }

// Any level other than 3 gets an empty span, levels out of range included, so callers can loop
// over the result without a check.
std::span<const int> StartupGrants(int level) {
  if (level == kRndExpertLevel) return kRndExpertGrants;
  return {};
}

// Built on the first call and then shared; the reference stays valid until the program ends. A row
// counts by its presence, whatever its cells hold.
const std::vector<int>& LevelGatedCommands() {
  static const std::vector<int> commands = [] {
    // The set removes duplicates: kSend stands in the overlay and in all five tables but ends up
    // in the list once.
    std::set<int> ids(std::begin(kBusyGrayed), std::end(kBusyGrayed));
    // The overlay already brings this id in; the insert keeps it listed for the routed rule even
    // if the overlay changes.
    ids.insert(c::kMultisessionStatistics);  // the routed layout's transmit-mode rule
    for (Layout layout : kAllLayouts) {
      for (const auto& line : TableOf(layout).lines) ids.insert(line.command);
    }
    // Asks for each level in turn, so a grant added for another level is picked up without a
    // change here.
    for (int level = kMinLevel; level <= kMaxLevel; ++level) {
      for (int id : StartupGrants(level)) ids.insert(id);
    }
    // A set iterates in ascending order, which makes the vector sorted.
    return std::vector<int>(ids.begin(), ids.end());
  }();
  return commands;
}

}  // namespace resources::gating
