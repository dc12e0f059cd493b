// The main window's resources: its layout (dialog 102), menu bar (186),
// accelerator table (187) and notification-area menu (196), with the
// command ids of every item.
#pragma once

#include "ui/layout.h"
#include "ui/menu.h"

namespace resources {

// Command ids of the main window (menu 186, tray menu 196).
namespace cmd {
// General
inline constexpr int kDisconnect = 32887;
inline constexpr int kConnect = 32818;
inline constexpr int kGoOnline = 32820;
inline constexpr int kGoOffline = 32821;
inline constexpr int kClearAll = 32822;
inline constexpr int kQuit = 32824;
// Node Configuration
inline constexpr int kSettings = 32825;
inline constexpr int kSystemParameters = 32819;
inline constexpr int kZvlManager = 32848;
inline constexpr int kSetDefaultParameters = 32889;
inline constexpr int kFactoryDefaultsUser = 32896;
inline constexpr int kUpdateParamByIndex = 32901;
inline constexpr int kClearRestoreFlag = 32897;
inline constexpr int kTblRoute = 32827;
inline constexpr int kSrcRoute = 32828;
inline constexpr int kInit = 32829;
inline constexpr int kRefreshAddress = 32852;
// Transmitter
inline constexpr int kTxSettings = 32830;
inline constexpr int kSend = 32831;
inline constexpr int kBreak = 32832;
inline constexpr int kMultisessionStatistics = 32833;
inline constexpr int kSendFile = 32834;
inline constexpr int kSendAllLength = 32903;
inline constexpr int kTxClear = 32835;
inline constexpr int kAccumulate = 32841;
// Receiver
inline constexpr int kRxMore = 32836;
inline constexpr int kRxStatistics = 32837;
inline constexpr int kDataLogger = 32838;
inline constexpr int kRxClear = 32839;
inline constexpr int kHexView = 32840;
inline constexpr int kShowRxWindow = 32853;
inline constexpr int kSendRxAck = 32902;
// More Functions
inline constexpr int kLocalFirmwareUpdate = 32843;
inline constexpr int kRemoteFirmwareUpdate = 32876;
inline constexpr int kConsole = 32844;
inline constexpr int kUserMode = 32845;
inline constexpr int kDebug = 32846;
inline constexpr int kEeprom = 32847;
inline constexpr int kEncryption = 32849;
inline constexpr int kVersions = 32890;
inline constexpr int kRf = 32892;
inline constexpr int kBsp = 32893;
inline constexpr int kNoisePattern = 32904;
inline constexpr int kEmbeddedApplications = 32905;
inline constexpr int kRtc = 32907;
inline constexpr int kCcp = 32906;
inline constexpr int kTestAccess = 32910;
inline constexpr int kEnterLintrovaMode = 32898;
inline constexpr int kFactoryDefaults = 32900;
// Commands no menu offers, bound by the window all the same.
inline constexpr int kRestartSending = 32862;
inline constexpr int kBinaryFile = 32868;
// Tray menu
inline constexpr int kTrayInit = 32854;
inline constexpr int kTrayExit = 32855;
inline constexpr int kTrayRestore = 32856;
}  // namespace cmd

// Dialog 102. Named controls (template ids in brackets): "status" (1015,
// status log), "progress" (1014), "txtext" (1183), "rxled" (1130), "txled"
// (1131), "txmode" (1261), "nodeinfo" (1283), "rxview" (1341), "freeze"
// (1414), "elapsed" (1519), "curpackets" (1520) with "setcur" (1372),
// "numbytes" (1524) with "setnum" (1374), "txsession" (1523) with
// "calculate" (1373), "ratelabels" (1525) and "rateresult" (1526) of the
// "Advanced Receiver Statistics" panel, "rxgroup" (the frame of the packet
// view), and the statistics panes of resources/menus_panes.h.
ui::FormSpec MainWindowForm();
ui::MenuSpec MainMenu();
ui::AcceleratorTable MainAccelerators();
// The notification-area icon's pop-up: Init, Restore and Exit.
ui::MenuSpec TrayMenu();

}  // namespace resources
