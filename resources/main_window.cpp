/*
 * Describes the main window as data: its layout, menu bar, keyboard shortcuts and tray menu, each
 * built anew and returned by value. Menu items and shortcuts meet in the command ids of the cmd
 * namespace, so a menu choice and its key lead to the same command. The item states given here are
 * only the starting ones; whatever makes a grayed command available has to change its state later.
 * The statistics panes are built elsewhere and only placed here.
 */
#include "resources/main_window.h"

#include "resources/menus_panes.h"

namespace resources {

using namespace ui::lay;
using ui::MenuItemState;
using ui::menu::Item;
using ui::menu::Popup;
using ui::menu::Separator;

namespace {
// Short names for the starting states, so that an item of the menu tables below fits on a line.
constexpr MenuItemState E = MenuItemState::Enabled;
constexpr MenuItemState G = MenuItemState::Grayed;
}  // namespace

namespace {
// Gives the "Received Packets" group the name "rxgroup", as Group is passed only a caption and its
// content.
ui::LayoutNode Named(ui::LayoutNode node, const char* name) {
  node.control.name = name;
  return node;
}
}  // namespace

// The numbers after the control names are the template ids. They are unique only within one
// dialog: 1414 is "freeze" here but "advanced" in the "Session Statistics" form, and 1520 is
// "curpackets" here but "max" there. "rxled" and "txled" start hidden, and "txsession" and
// "calculate" start disabled, so the window has to show or enable them when they are needed.
ui::FormSpec MainWindowForm() {
  // Three bands that fit a 1366 x 768 screen: the status log, node
  // information, transmitter summary and receiver settings side by side;
  // the statistics panes; the received packets, which take the free height.
  // Values that line up with blanks use the fixed-pitch font.
  return {"Lintrova",
          Col({Row({Group("Status", MultiEdit("status", 1015).ReadOnly().Width(40).Lines(9).FixedLines()).Grow(3),
                    Group("Node", Report("nodeinfo", 1283).Width(34).Lines(8)).Grow(2),
                    Group("Transmitter",
                          Col({Row({Combo("txmode", 1261).Items({"Single Session", "Multiple Session"}), Stretch()}),
                               Text("", "txtext", 1183).Width(30).Lines(7).FixedPitch()}))
                        .Grow(2),
                    Group("Advanced Receiver Statistics",
                          Col({Grid(3, {Text("Session Duration"), Edit("elapsed", 1519).ReadOnly().Width(9),
                                        Check("freeze", "Freeze", 1414), Text("# of Current Packets"),
                                        Edit("curpackets", 1520).Width(9), Button("setcur", "Set", 1372),
                                        Text("# of Numbering Bytes"), Edit("numbytes", 1524).Width(9),
                                        Button("setnum", "Set", 1374), Text("Tx Session (Sec)"),
                                        Edit("txsession", 1523).Width(9).Disabled(),
                                        Button("calculate", "Calculate", 1373).Disabled()}),
                               Row({Text("", "ratelabels", 1525).Lines(2).Width(14),
                                    Text("", "rateresult", 1526).Lines(2).Width(14).FixedPitch()}),
                               Stretch()}))}),
               Row({Text("Rx", "rxled", 1130).Hidden(), Text("Tx", "txled", 1131).Hidden(),
                    ProgressBar("progress", 1014).Grow(1)}),
               StatisticsPanes(),
               Named(Group("Received Packets",
                           MultiEdit("rxview", 1341).ReadOnly().Width(80).Lines(5).FixedPitch().NewestFirst()),
                     "rxgroup")
                   .Grow(4)})};
}

ui::MenuSpec MainMenu() {
  // The text after a tab only names the shortcut; the key itself is bound in MainAccelerators, so
  // the two are changed together. Two items read "Factory Defaults": kFactoryDefaultsUser under
  // "Node Configuration" starts grayed, while kFactoryDefaults under "More Functions" is enabled
  // from the start. Code that changes states must therefore go by id and not by caption.
  return {{
      Popup("&General", {Item(cmd::kDisconnect, "Disconnect", G), Item(cmd::kConnect, "&Connect\tCtrl+C", G),
                         Item(cmd::kGoOnline, "Go O&nline", G), Item(cmd::kGoOffline, "Go o&ffline", G),
                         Item(cmd::kClearAll, "Clear &All\tCtrl+L", E), Item(cmd::kQuit, "&Quit\tAlt+X", E)}),
      Popup("&Node Configuration",
            {Item(cmd::kSettings, "&Settings\tCtrl+S", G), Separator(),
             Item(cmd::kSystemParameters, "System &Parameters\tCtrl+D", G),
             Item(cmd::kZvlManager, "Z&VL Manager\tCtrl+A", G),
             Item(cmd::kSetDefaultParameters, "Set Default Parameters", G),
             Item(cmd::kFactoryDefaultsUser, "Factory Defaults", G),
             Item(cmd::kUpdateParamByIndex, "Update Parameter By Index", G),
             Item(cmd::kClearRestoreFlag, "Clear Restore to Default Flag", G), Separator(),
             Item(cmd::kTblRoute, "&Tbl Route", G), Item(cmd::kSrcRoute, "S&rc Route", G), Separator(),
             Item(cmd::kInit, "&Init\tCtrl+I", G), Item(cmd::kRefreshAddress, "Refresh Address", G)}),
      Popup("&Transmitter",
            {Item(cmd::kTxSettings, "&TX Settings\tCtrl+E", G), Item(cmd::kSend, "&Send\tCtrl+N", G),
             Item(cmd::kBreak, "&Break\tCtrl+B", G),
             Item(cmd::kMultisessionStatistics, "&Multisession Statistics", G),
             Item(cmd::kSendFile, "Send &File", G), Item(cmd::kSendAllLength, "Send &All &Length", G),
             Separator(), Item(cmd::kTxClear, "&Clear", E), Item(cmd::kAccumulate, "&Accumulate", E)}),
      Popup("&Receiver",
            {Item(cmd::kRxMore, "&More\tCtrl+M", G), Item(cmd::kRxStatistics, "&Statistics", G),
             Item(cmd::kDataLogger, "&Data Logger", E), Item(cmd::kRxClear, "&Clear", E),
             Item(cmd::kHexView, "&Hexadecimal View", E), Separator(),
             Item(cmd::kShowRxWindow, "Show Rx Window", E, true), Item(cmd::kSendRxAck, "Send Rx Ack", E, true)}),
      Popup("&More Functions",
            {Item(cmd::kLocalFirmwareUpdate, "&Local Firmware Update\tCtrl+R", G),
             Item(cmd::kRemoteFirmwareUpdate, "Remote Firmware Update", G), Separator(),
             Item(cmd::kConsole, "&Console", G), Item(cmd::kUserMode, "&User Mode", E),
             Item(cmd::kDebug, "&Debug", G), Item(cmd::kEeprom, "&EEPROM\tCtrl+P", G),
             Item(cmd::kEncryption, "E&ncryption", E), Item(cmd::kVersions, "Versions", G),
             Item(cmd::kRf, "RF", G), Item(cmd::kBsp, "BSP", G), Item(cmd::kNoisePattern, "Noise Pattern", G),
             Item(cmd::kEmbeddedApplications, "Embedded Applications", G), Item(cmd::kRtc, "RTC", G),
             Item(cmd::kCcp, "CCP", G), Item(cmd::kTestAccess, "Test Access", G),
             Item(cmd::kEnterLintrovaMode, "Enter Lintrova Mode", E),
             Item(cmd::kFactoryDefaults, "Factory Defaults", E)}),
  }};
}

// Holds one entry for each of the 13 menu items that show a shortcut. An entry carries the id of
// its menu item, so one handler serves both. Ctrl+C and Ctrl+A are taken for Connect and the Z VL
// Manager here, not for copying and selecting text.
ui::AcceleratorTable MainAccelerators() {
  return ui::AcceleratorTable{
      {"Ctrl+C", cmd::kConnect},  {"Ctrl+L", cmd::kClearAll},          {"Alt+X", cmd::kQuit},
      {"Ctrl+S", cmd::kSettings}, {"Ctrl+D", cmd::kSystemParameters},  {"Ctrl+A", cmd::kZvlManager},
      {"Ctrl+I", cmd::kInit},     {"Ctrl+E", cmd::kTxSettings},        {"Ctrl+N", cmd::kSend},
      {"Ctrl+B", cmd::kBreak},    {"Ctrl+M", cmd::kRxMore},            {"Ctrl+R", cmd::kLocalFirmwareUpdate},
      {"Ctrl+P", cmd::kEeprom},
  };
}

// The tray commands have ids of their own: kTrayInit is not kInit and kTrayExit is not kQuit, so
// the window must bind them separately. Init starts grayed like its counterpart in the menu bar,
// while Restore and Exit can be used at once.
ui::MenuSpec TrayMenu() {
  // Menu 196 holds one pop-up, "Tray Menu"; the icon shows that pop-up, so
  // its items stand here directly, as in every other pop-up menu.
  return {{Item(cmd::kTrayInit, "Init", G), Item(cmd::kTrayRestore, "Restore", E), Item(cmd::kTrayExit, "Exit", E)}};
}

}  // namespace resources
