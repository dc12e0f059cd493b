// CQelDlg: the initialization thread. It reads Host.cfg, logs the user in,
// chooses and opens the port, finds the modem, creates and wires the link
// objects and runs the first configuration update. Its modal dialogs and
// message boxes run on the GUI thread while it waits for them.
#include <cstdio>

#include "app/dlgdrvsw.h"
#include "app/qeldlg.h"
#include "app/userlevel.h"
#include "link/entermode.h"
#include "link/hcmd.h"
#include "link/hdebug.h"
#include "link/hcfg.h"
#include "link/irec.h"
#include "link/remotehcmd.h"
#include "link/storagectl.h"
#include "platform/dbgconsole.h"
#include "platform/jcomport.h"
#include "resources/main_window.h"
#include "ui/control.h"

namespace cmd = resources::cmd;

namespace {
constexpr const char* kNoAccessText = "You have no access right to Lintrova\nDo you want to try changing user again?";
constexpr const char* kPortNotFoundText =
    "Selected Communication Port not found.\nPlease press OK and choose another port";
constexpr const char* kPlatformNotFoundText =
    "Platform not found in the selected Communication Port.\nTry Another Port?";
constexpr const char* kCannotStartText = "Cannot start device\n,The system will shut down";
}  // namespace

std::optional<int> CQelDlg::AskFromWorker(const std::string& text, const std::string& caption, ui::MsgIcon icon,
                                          ui::MsgButtons buttons, std::stop_token stop) {
  if (stop.stop_requested()) return std::nullopt;  // closing: no more questions
  return ui_.CallFromWorker([this, text, caption, icon, buttons] { return ui_.MessageBox(text, caption, icon, buttons); },
                            std::move(stop));
}

std::optional<int> CQelDlg::RunStartupModal(ui::Form& form, std::stop_token stop) {
  if (stop.stop_requested()) return std::nullopt;
  return ui_.CallFromWorker(
      [this, &form] {
        startup_modal_ = &form;
        const int result = ui_.RunModal(form);
        startup_modal_ = nullptr;
        return result;
      },
      std::move(stop));
}

void CQelDlg::InitializationThread(std::stop_token stop) {
  StartupState state = StartupState::ReadLevel;
  while (!stop.stop_requested()) {
    startup_state_ = state;
    switch (state) {
      case StartupState::ReadLevel: state = StepReadLevel(); break;
      case StartupState::Login: state = StepLogin(stop); break;
      case StartupState::ChoosePort: state = StepChoosePort(stop); break;
      case StartupState::CreateLinks: state = StepCreateLinks(); break;
      case StartupState::FirstUpdate: state = StepFirstUpdate(); break;
      case StartupState::Finish: state = StepFinish(stop); break;
      case StartupState::NotStarted:
      case StartupState::Done:
      case StartupState::Closed: startup_state_ = state; return;
    }
  }
  startup_state_ = StartupState::Closed;
}

StartupState CQelDlg::StepReadLevel() {
  port_opened_ = false;
  modem_ready_ = false;
  host_cfg_.LoadUserLevel(user_level_);
  if (user_level_ == userlevel::kNoAccess || user_level_ == userlevel::kAmr) poster_.Post([this] { Hide(); });
  return user_level_ == userlevel::kNoAccess ? StartupState::Login : StartupState::ChoosePort;
}

StartupState CQelDlg::StepLogin(std::stop_token stop) {
  while (user_level_ == userlevel::kNoAccess) {
    int level = user_level_;
    login_.SetLevel(&level);
    if (!RunStartupModal(login_, stop)) return StartupState::Closed;
    login_.SetLevel(nullptr);
    user_level_ = level;
    if (user_level_ != userlevel::kNoAccess) break;
    const auto answer = AskFromWorker(kNoAccessText, "Access Denied", ui::MsgIcon::Question, ui::MsgButtons::YesNo, stop);
    if (!answer) return StartupState::Closed;
    if (*answer != ui::IDYES) {
      CloseApplication();
      return StartupState::Closed;
    }
  }
  // A failed write is not reported: the level holds for this run.
  host_cfg_.SaveUserLevel(user_level_, port_number_, baud_);
  UpdateUiState();
  return StartupState::ChoosePort;
}

int CQelDlg::ChooseComPort(std::stop_token stop) {
  {
    std::unique_ptr<jcomport_c> old;
    {
      std::lock_guard guard(link_mutex_);
      old = std::move(port_);
    }
    if (old) old->Close();
  }
  host_cfg_.LoadPortSettings(port_number_, baud_);
  if (env_.preselectPort) port_number_ = *env_.preselectPort;
  uint32_t reset = reset_on_start_, parity = 0, enter = enter_mode_;
  uint8_t port = port_number_;
  uint32_t baud = baud_;
  // The dialog's controls are built on the GUI thread, which alone changes controls.
  std::optional<DlgDrvSw> dialog;
  if (!ui_.CallFromWorker([&] {
        dialog.emplace(env_.settings, env_.ports);
        return 0;
      }, stop)) return 0;
  dialog->SetInputs({&port, &baud, &reset, &parity, &enter, user_level_});
  const auto result = RunStartupModal(*dialog, stop);
  if (!result || *result != ui::IDOK) return 0;
  port_number_ = port;
  baud_ = baud;
  reset_on_start_ = reset;
  enter_mode_ = enter;
  auto opened = std::make_unique<jcomport_c>(env_.ports);
  const bool ok = opened->Open(port_number_, baud_, parity);
  host_cfg_.SavePortSettings(port_number_, baud_);
  if (!ok) {
    DbgPrintf("%s\n", opened->LastError().c_str());
    return 1;
  }
  std::lock_guard guard(link_mutex_);
  port_ = std::move(opened);
  return 2;
}

StartupState CQelDlg::StepChoosePort(std::stop_token stop) {
  if (user_level_ != userlevel::kAmr) poster_.Post([this] { Show(); });
  const StartupState next = PortLoop(stop);
  // After the port loop, whatever its outcome, the expert level may load
  // firmware through the boot loader.
  if (next != StartupState::Closed && user_level_ == userlevel::kRndExpert) {
    SetMenuState(cmd::kLocalFirmwareUpdate, ui::MenuItemState::Enabled);
  }
  return next;
}

StartupState CQelDlg::PortLoop(std::stop_token stop) {
  for (;;) {
    port_opened_ = false;
    modem_ready_ = false;
    const int r = ChooseComPort(stop);
    if (stop.stop_requested()) return StartupState::Closed;
    if (r == 0) return StartupState::Finish;
    if (r == 1) {
      if (!AskFromWorker(kPortNotFoundText, "Error", ui::MsgIcon::Error, ui::MsgButtons::Ok, stop)) {
        return StartupState::Closed;
      }
      continue;
    }
    std::unique_ptr<HCmd> link;
    {
      std::lock_guard guard(link_mutex_);
      link = std::make_unique<HCmd>(port_.get(), &send_rx_ack_, &chip_generation_);
    }
    const EnterModeSetting enterMode = ReadEnterModeSetting(env_.settings);
    if (!enterMode.error.empty()) AddStatusLine(enterMode.error, true);
    link->SetEnterModeRequest(enterMode.bytes);
    if (enter_mode_ != 0) link->EnterLintrovaMode();
    if (link->Ping()) {
      {
        std::lock_guard guard(link_mutex_);
        hcmd_ = std::move(link);
      }
      port_opened_ = true;
      modem_ready_ = true;
      ever_connected_ = true;
      AddStatusLine("Modem found", true);
      return StartupState::CreateLinks;
    }
    // The command layer gives the port its previous consumer back as it goes;
    // the port stays open with nobody listening.
    link.reset();
    chip_generation_ = kChipNoPlatform;
    PublishLinkState();
    UpdateTitle();
    const auto answer =
        AskFromWorker(kPlatformNotFoundText, "Error", ui::MsgIcon::Error, ui::MsgButtons::YesNo, stop);
    if (!answer) return StartupState::Closed;
    if (*answer != ui::IDYES) return StartupState::Finish;
  }
}

StartupState CQelDlg::StepCreateLinks() {
  HCmd* link = hcmd_.get();  // set by this thread; the GUI thread only reads it
  link->SetResetIndicationHook(this, &CQelDlg::ResetIndicationCallback);
  link->SetT2Op12Hook(this, &CQelDlg::RemoteConfigSetCallback);
  link->SetT2Op21Hook(this, &CQelDlg::FirmwareFinalizedCallback);
  link->SetOwnerValue(debug_counters_.get());
  {
    auto storage = std::make_unique<StorageCtl>(link, this, &CQelDlg::StorageLogCallback);
    std::lock_guard guard(link_mutex_);
    storage_ = std::move(storage);
  }

  auto cfg = std::make_unique<HCfg>(link, &chip_generation_, &dll_mode_, &embedded_manager_);
  cfg->SetStatusHook(&CQelDlg::NodeInfoCallback, this);
  cfg->SetMessageSink(message_sink_.get());
  band_chooser_ = std::make_unique<cfg::DialogBandChooser>(ui_, stopping_.get_token());
  cfg->SetBandChooser(band_chooser_.get());
  AddStatusLine(cfg->IsVersionsIniLoaded() ? " Versions source:\r\n\tversions.Ini"
                                           : " Versions source:\r\n\thost defaults",
                true);


  ccp_ = CcpSettings{};  // the defaults: node 1, levels 5 to 7, rates 4 to 7, 500 ms, 10 x 10 bytes

  auto rec = std::make_unique<IRec>(link, &rx_tail_flag_, &chip_generation_);
  console_.AttachReceiver(rec.get());  // received-packet view and receive panes
  std::string portName;
  {
    std::lock_guard guard(link_mutex_);
    if (port_) port_->GetPortName(portName);
    hcfg_ = std::move(cfg);
    irec_ = std::move(rec);
  }
  CreateTransmitter(link, hcfg_.get());
  {
    auto remote = std::make_unique<RemoteHCmd>(link, hcfg_.get(), irec_.get(), htx_.get());
    std::lock_guard guard(link_mutex_);
    remote_ = std::move(remote);
  }
  RemoteHCmd* remote = remote_.get();
  IRec* rx = irec_.get();
  HTx* txp = htx_.get();
  HCfg* cfgp = hcfg_.get();
  // The console reads its start-up words here, before the first configuration update.
  zvl_main_.Init(rx, txp, cfgp, link, &user_level_, remote);
  zvl_main_.SetInitCallback(this, &CQelDlg::InitCallback);
  // The remote download reads its band factor here, before the first
  // configuration update; its controls are set up on the GUI thread.
  remote_download_.Init(rx, txp, link, cfgp, remote, user_level_);
  const uint8_t packets = rx->GetCurrentPacketsCount(), digits = rx->GetPacketCounterDigits();
  poster_.Post([this, portName, rx, txp, cfgp, link, remote, packets, digits] {
    // The tool windows are GUI objects: they take the link objects there.
    binary_file_.AttachEngine(*txp);
    session_statistics_.SetLocalStatistics(txp, rx);
    data_log_.SetReceiver(rx, portName.c_str(), &rx_tail_flag_, &chip_generation_, &user_level_);
    if (file_transfer_) {
      file_transfer_->AttachTransfer(link);
      file_transfer_->SetTxSettings(txp);
      file_transfer_->OnLinkData(this, &CQelDlg::TriggerTxLed);
    }
    rf_.Initialize(rx, txp, cfgp, link);
    SetTextF("curpackets", "%u", static_cast<unsigned>(packets));
    SetTextF("numbytes", "%u", static_cast<unsigned>(digits));
    if (debug_window_) {
      debug_window_->AddLogLine("started successfully");
      debug_window_->SetCommandChannels(link, remote);
    }
  });
  UpdateTitle();
  return modem_ready_ ? StartupState::FirstUpdate : StartupState::Finish;
}

StartupState CQelDlg::StepFirstUpdate() {
  SetMenuState(cmd::kInit, ui::MenuItemState::Grayed);
  init_allowed_ = false;
  link_busy_ = true;
  const bool ok = hcfg_->StartModem(reset_on_start_, 1);
  PublishLinkState();
  if (!ok) {
    modem_ready_ = false;
    for (int id : {cmd::kSend, cmd::kSendAllLength, cmd::kBreak}) SetMenuState(id, ui::MenuItemState::Grayed);
    std::string text;
    hcfg_->GetStatusText(text);
    AddStatusLine("ERROR Update", true);
    AddStatusLine(text, true);
  } else {
    for (int id : {cmd::kSend, cmd::kSendAllLength, cmd::kBreak}) SetMenuState(id, ui::MenuItemState::Enabled);
    AfterSuccessfulUpdate(true);
    modem_ready_ = true;
  }
  link_busy_ = false;
  SetMenuState(cmd::kInit, ui::MenuItemState::Enabled);
  init_allowed_ = true;
  return StartupState::Finish;
}

StartupState CQelDlg::StepFinish(std::stop_token stop) {
  UpdateTitle();
  RefreshTxModeLock();
  UpdateUiState();
  if (!indicators_.ElapsedTimeRunning()) indicators_.StartElapsedTime();
  const bool linked = hcmd_ != nullptr && ever_connected_;
  if (linked) {
    SetMenuState(cmd::kConnect, ui::MenuItemState::Grayed);
    if (user_level_ == userlevel::kRndExpert) {
      SetMenuState(cmd::kLocalFirmwareUpdate, ui::MenuItemState::Enabled);
    }
  } else {
    SetMenuState(cmd::kConnect, ui::MenuItemState::Enabled);
  }
  if (user_level_ == userlevel::kAmr) {
    if (!linked) AskFromWorker(kCannotStartText, "Kavel Error", ui::MsgIcon::Error, ui::MsgButtons::Ok, stop);
    CloseApplication();
    return StartupState::Closed;
  }
  DbgPrintf("Initialization thread ended\n");
  return StartupState::Done;
}
