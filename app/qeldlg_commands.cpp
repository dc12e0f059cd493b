// CQelDlg: the command handlers of the General, Node Configuration,
// Transmitter and Receiver menus, the More Functions commands that need no
// tool window of their own, the tray and the receiver panel's buttons.
//
// Host commands go to the link worker, one after another with the
// configuration updates, so that a silent modem never holds the window for a
// command's time-out; each reports its outcome as a status line. A command
// that needs the modem link while none exists says "No comport selected".
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "app/dlgaclv.h"
#include "app/qeldlg.h"
#include "link/hcfg.h"
#include "link/hcmd.h"
#include "link/htx.h"
#include "link/irec.h"
#include "platform/dbgconsole.h"
#include "platform/jcomport.h"
#include "resources/main_window.h"
#include "ui/control.h"
#include "ui/valuex.h"

namespace cmd = resources::cmd;

namespace {
constexpr const char* kNoComport = "No comport selected";
constexpr const char* kConsoleOpenedNote =
    "The debug console is open. Its text goes to the terminal when medrana is started with --trace.";
constexpr const char* kConsoleClosedNote = "The debug console is closed.";
constexpr const char* kNoTransmitter = "No transmitter";
constexpr const char* kNoTransmitterCaption = "Lintrova";
}  // namespace

void CQelDlg::BindMenuCommands() {
  BindCommands<CQelDlg>({{cmd::kGoOnline, &CQelDlg::OnGoOnline},
                         {cmd::kGoOffline, &CQelDlg::OnGoOffline},
                         {cmd::kClearAll, &CQelDlg::OnClearAll},
                         {cmd::kSetDefaultParameters, &CQelDlg::OnSetDefaultParameters},
                         {cmd::kClearRestoreFlag, &CQelDlg::OnClearRestoreFlag},
                         {cmd::kRefreshAddress, &CQelDlg::OnRefreshAddress},
                         {cmd::kSend, &CQelDlg::OnSend},
                         {cmd::kSendAllLength, &CQelDlg::OnSendAllLength},
                         {cmd::kBreak, &CQelDlg::OnBreak},
                         {cmd::kTxClear, &CQelDlg::OnTxClear},
                         {cmd::kRxClear, &CQelDlg::OnRxClear},
                         {cmd::kConsole, &CQelDlg::OnConsole},
                         {cmd::kUserMode, &CQelDlg::OnUserMode},
                         {cmd::kEnterLintrovaMode, &CQelDlg::OnEnterLintrovaMode},
                         {cmd::kTrayRestore, &CQelDlg::OnTrayRestore}});
  Bind<CQelDlg>({{"txmode", ui::Event::SelChanged, &CQelDlg::OnTxModeChange},
                 {"setcur", ui::Event::Clicked, &CQelDlg::OnSetCurrentPackets},
                 {"setnum", ui::Event::Clicked, &CQelDlg::OnSetPacketCounter},
                 {"calculate", ui::Event::Clicked, &CQelDlg::OnCalculate},
                 {"", ui::Event::Minimized, &CQelDlg::OnMinimize}});
  tray_.OnDoubleClick([this] { OnTrayRestore(); });
}

bool CQelDlg::RunOnLink(const char* what, std::function<void(HCmd&)> job) {
  if (Link() == nullptr) {
    ui_.MessageBox(kNoComport, "Error", ui::MsgIcon::Error, ui::MsgButtons::Ok);
    return false;
  }
  PostLinkJob(
      [this, what, job = std::move(job)] {
        HCmd* link = Link();
        if (link == nullptr) return;
        DbgPrintf("%s\n", what);
        job(*link);
      });
  return true;
}

// ---- General

std::string CQelDlg::GoOnlineText(uint8_t result, bool connected) {
  if (result == HCmd::kOnlineNoResponse && !connected) return "Go online: NOT CONNECTED";
  switch (result) {
    case HCmd::kOnlineNoResponse: return "Go online: TIMED OUT";
    case HCmd::kOnlineFailed: return "Go online: FAILURE";
    // The modem stays offline without a usable band: a failure, not a success.
    case HCmd::kOnlineBandNotSet: return "Go online: FAILURE, band not set";
    case HCmd::kOnlineBadBand: return "Go online: FAILURE, invalid band set";
    default: break;
  }
  return "Go online: success";
}

void CQelDlg::OnGoOnline() {
  RunOnLink("Go online", [this](HCmd& link) {
    const uint8_t result = link.GoOnline();
    AddStatusLine(GoOnlineText(result, link.IsConnected()), true);
    if (result == HCmd::kOnlineFailed) {
      uint8_t code = 0;
      if (link.GetErrorCode(&code) == CmdStatus::Done) ShowStatusText(std::to_string(static_cast<int>(code)));
    }
  });
}

void CQelDlg::OnGoOffline() {
  RunOnLink("Go offline", [this](HCmd& link) {
    switch (link.GoOffline()) {
      case CmdStatus::NoResponse:
        AddStatusLine(link.IsConnected() ? "Go offline: TIMED OUT" : "Go offline: NOT CONNECTED", true);
        break;
      case CmdStatus::Refused: AddStatusLine("Go offline: FAILURE", true); break;
      case CmdStatus::Done: AddStatusLine("Go offline: success", true); break;
    }
  });
}

void CQelDlg::OnClearAll() {
  OnTxClear();
  OnRxClear();
  status_log_.Clear();  // the status pane then shows the (empty) log
  if (IRec* rec = Receiver()) rec->Clear();
  EnableAll({"calculate", "txsession"}, false);
  SetText("rateresult", "");
}

// ---- Node Configuration

void CQelDlg::OnSetDefaultParameters() {
  if (Link() == nullptr) {
    ui_.MessageBox(kNoComport, "Error", ui::MsgIcon::Error, ui::MsgButtons::Ok);
    return;
  }
  if (ui_.MessageBox("Default Configuration will be Loaded\nContinue?", "Information", ui::MsgIcon::Question,
                     ui::MsgButtons::YesNo) != ui::IDYES) {
    return;
  }
  RunOnLink("Set default parameters", [](HCmd& link) { link.ParamControl(0xFF, 0xFF); });
}

void CQelDlg::OnClearRestoreFlag() {
  RunOnLink("Clear restore flag", [](HCmd& link) { link.ClearRestoreFlag(); });
}

void CQelDlg::OnRefreshAddress() {
  RunOnLink("Refresh address", [this](HCmd&) {
    // The node-information callback refreshes the display.
    if (hcfg_) hcfg_->RefreshAddress();
  });
}

// ---- Transmitter

void CQelDlg::StartTransmit(bool keepStatistics, bool single, bool allLengths) {
  HTx* tx = Transmitter();
  if (tx == nullptr) {
    ui_.MessageBox(kNoTransmitter, kNoTransmitterCaption, ui::MsgIcon::None, ui::MsgButtons::Ok);
  } else {
    indicators_.BeginSession();  // transmitting, session start, elapsed time 0
    tx->StartSession(keepStatistics, single, allLengths);
    UpdateUiState();
    EnableAll({"setcur", "curpackets"}, false);
  }
  AddStatusLine("Send Packets", true);
}

void CQelDlg::OnSend() { StartTransmit(console_.Accumulate(), tx_single_session_, false); }

void CQelDlg::OnSendAllLength() { StartTransmit(false, true, true); }

void CQelDlg::OnBreak() {
  if (HTx* tx = Transmitter()) {
    tx->Stop(true);
    UpdateUiState();
    SetMenuState(cmd::kBreak, ui::MenuItemState::Grayed);
  } else {
    ui_.MessageBox(kNoTransmitter, kNoTransmitterCaption, ui::MsgIcon::None, ui::MsgButtons::Ok);
  }
  AddStatusLine("Break", true);
}

void CQelDlg::OnTxClear() {
  if (HTx* tx = Transmitter()) {
    tx->ClearStatistics();
    tx->RefreshSummary(tx_single_session_);
  }
}

void CQelDlg::OnTxModeChange() {
  tx_single_session_ = Get<ui::ListBox>("txmode").CurSel() <= 0;
  RefreshTxSummary();
  SetMenuState(cmd::kMultisessionStatistics,
               tx_single_session_ ? ui::MenuItemState::Grayed : ui::MenuItemState::Enabled);
}

// ---- Receiver

void CQelDlg::OnRxClear() {
  indicators_.ResetElapsed();
  SetText("elapsed", "");
  if (IRec* rec = Receiver()) rec->Clear();
  console_.ClearView();
}

// ---- More Functions

void CQelDlg::OnConsole() {
  console_shown_ = !console_shown_;
  if (console_shown_) {
    DbgOpenConsole();
  } else {
    DbgCloseConsole();
  }
  // This system has no console window of its own: the trace goes to the
  // terminal, and only when the program was started to show it.
  if (!env_.traceShown) {
    ui_.MessageBox(console_shown_ ? kConsoleOpenedNote : kConsoleClosedNote, "Console", ui::MsgIcon::Information,
                   ui::MsgButtons::Ok);
  }
}

void CQelDlg::OnUserMode() {
  const int before = UserLevel();
  int level = before;
  login_.SetLevel(&level);
  ui_.RunModal(login_);
  login_.SetLevel(nullptr);
  StoreShared(user_level_, level);
  // Saving keeps the stored port and baud rate and re-applies the menu.
  uint8_t port = port_number_;
  uint32_t baud = baud_;
  host_cfg_.LoadPortSettings(port, baud);
  SaveHostCfgLevel(port, baud);
  // A new level gets its own menus, not what the last one's layout opened.
  if (level != before) {
    ApplyLevelChange();
  } else {
    UpdateUiState();
  }
  UpdateTitle();
}

void CQelDlg::OnEnterLintrovaMode() {
  {
    std::lock_guard guard(link_mutex_);
    if (!port_) {
      ui_.MessageBox(kNoComport, "Error", ui::MsgIcon::Error, ui::MsgButtons::Ok);
      return;
    }
  }
  // The request goes out on the link worker; the answer comes back here.
  PostLinkJob(
      [this] {
        bool entered = false;
        if (HCmd* link = Link()) {
          entered = link->EnterLintrovaMode();
        } else {
          std::unique_ptr<HCmd> temporary;
          {
            std::lock_guard guard(link_mutex_);
            if (port_) temporary = std::make_unique<HCmd>(port_.get(), &send_rx_ack_, &chip_generation_);
          }
          if (temporary) entered = temporary->EnterLintrovaMode();
        }
        poster_.Post([this, entered] {
          ui_.MessageBox(entered ? "The modem is in Lintrova Mode" : "Can't Enter Lintrova Mode", "",
                         ui::MsgIcon::None, ui::MsgButtons::Ok);
          modem_ready_ = false;
          {
            std::lock_guard guard(link_mutex_);
            if (port_) port_->Close();
          }
          OnConnect();
        });
      });
}

// ---- Tray

void CQelDlg::OnMinimize() {
  // Without a notification area on the desktop (a plain window manager, a
  // stock GNOME session) an icon would hold nothing to click: the window
  // stays minimised as every window is and comes back from the task bar or
  // the window list (Restored needs nothing from the window).
  if (!ui_.HasNotificationArea()) return;
  tray_.Add(TrayTip());
  // The window goes into the tray in its normal state, so that Restore
  // brings it back as it was.
  Restore();
  Hide();
}

void CQelDlg::OnTrayRestore() {
  Show();
  if (tray_.Shown()) tray_.Remove();
}

// ---- Receiver panel

void CQelDlg::OnSetCurrentPackets() {
  const auto value = ui::GatherUnsigned(ui_, *this, "curpackets", 1, 100,
                                        "Wrong # of Current Packets Value Error\n" + ui::RangeMessage(1, 100));
  if (!value) return;
  if (IRec* rec = Receiver()) rec->SetCurrentPacketsCount(static_cast<uint8_t>(*value));
}

void CQelDlg::OnSetPacketCounter() {
  const auto value =
      ui::GatherUnsigned(ui_, *this, "numbytes", 1, 8, "Wrong # of Packet Counter\n" + ui::RangeMessage(1, 8));
  if (!value) return;
  if (IRec* rec = Receiver()) rec->SetPacketCounterDigits(static_cast<uint8_t>(*value));
}

void CQelDlg::OnCalculate() {
  // A duration in seconds: any number but 0.
  const auto typed = ui::ReadDecimal(Text("txsession"), -DBL_MAX, DBL_MAX);
  if (!typed || *typed == 0.0) {
    ui_.MessageBox("Wrong Duration Value", "Error", ui::MsgIcon::Error, ui::MsgButtons::Ok);
    return;
  }
  const double seconds = *typed;
  SetText("ratelabels", "Rx Packet Rate:\r\nRx Bit Rate:");
  SetTextF("rateresult", "%2.2f pps\r\n%2.2f bps", captured_packets_ / seconds, captured_bits_ / seconds);
}
