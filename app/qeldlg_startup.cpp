// CQelDlg: the initialization thread. It reads Host.cfg, logs the user in,
// chooses and opens the port, finds the modem, creates and wires the link
// objects and runs the first configuration update. Its modal dialogs and
// message boxes run on the GUI thread while it waits for them.
#include <cstdio>
#include <functional>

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
#include "link/versions.h"
#include "platform/dbgconsole.h"
#include "platform/jcomport.h"
#include "resources/main_window.h"
#include "ui/control.h"

namespace cmd = resources::cmd;

// The two port questions name the port and its device on a line of their
// own, so that the user sees which device was tried and why it failed.
std::string PortNotFoundText(const std::string& reason) {
  return "Selected Communication Port not found.\n" + (reason.empty() ? "" : reason + "\n") +
         "Please press OK and choose another port";
}

namespace {
constexpr const char* kNoAccessText = "You have no access right to Lintrova\nDo you want to try changing user again?";
std::string PlatformNotFoundText(const std::string& port) {
  return "Platform not found in the selected Communication Port.\n" + (port.empty() ? "" : port + "\n") +
         "Try Another Port?";
}
constexpr const char* kCannotStartText = "Cannot start device\n,The system will shut down";
}  // namespace

std::optional<int> CQelDlg::AskFromWorker(const std::string& text, const std::string& caption, ui::MsgIcon icon,
                                          ui::MsgButtons buttons, std::stop_token stop) {
  if (stop.stop_requested()) return std::nullopt;  // closing: no more questions
  return ui_.RunOnGui(
      [this, text, caption, icon, buttons] {
        startup_box_open_ = true;
        const int answer = ui_.MessageBox(text, caption, icon, buttons);
        startup_box_open_ = false;
        // A close while the box was up ends the program now that it is answered.
        if (close_pending_) poster_.Post([this] { Shutdown(); });
        return answer;
      },
      std::move(stop));
}

std::optional<int> CQelDlg::RunStartupModal(ui::Form& form, std::stop_token stop) {
  if (stop.stop_requested()) return std::nullopt;
  return ui_.RunOnGui([this, &form] { return ShowStartupModal(form); }, std::move(stop));
}

int CQelDlg::ShowStartupModal(ui::Form& form) {
  startup_modal_ = &form;
  const int result = ui_.RunModal(form);
  startup_modal_ = nullptr;
  return result;
}

void CQelDlg::InitializationThread(std::stop_token stop) {
  StartupState state = StartupState::ReadLevel;
  while (!stop.stop_requested()) {
    startup_state_ = state;
    switch (state) {
      case StartupState::ReadLevel: state = StepReadLevel(stop); break;
      case StartupState::Login: state = StepLogin(stop); break;
      case StartupState::ChoosePort: state = StepChoosePort(stop); break;
      case StartupState::CreateLinks: state = StepCreateLinks(stop); break;
      case StartupState::FirstUpdate: state = StepFirstUpdate(); break;
      case StartupState::Finish: state = StepFinish(stop); break;
      case StartupState::NotStarted:
      case StartupState::Done:
      case StartupState::Closed:
        init_run_.reset();
        startup_state_ = state;
        return;
    }
  }
  init_run_.reset();  // its stop scope is this thread's
  startup_state_ = StartupState::Closed;
}

StartupState CQelDlg::StepReadLevel(std::stop_token stop) {
  port_opened_ = false;
  modem_ready_ = false;
  int level = UserLevel();  // kept when Host.cfg holds no valid level
  std::string error;
  host_cfg_.LoadUserLevel(level, &error);
  StoreShared(user_level_, level);
  UpdateTitle();  // the title names the level from now on, not the one before Host.cfg
  // A Host.cfg that cannot be taken is said, not mistaken for a first run;
  // it stays as it is (the saves leave it alone).
  if (!error.empty() && !AskFromWorker(error, "Host.cfg", ui::MsgIcon::Warning, ui::MsgButtons::Ok, stop)) {
    return StartupState::Closed;
  }
  if (UserLevel() == userlevel::kNoAccess || UserLevel() == userlevel::kAmr) poster_.Post([this] { Hide(); });
  return UserLevel() == userlevel::kNoAccess ? StartupState::Login : StartupState::ChoosePort;
}

StartupState CQelDlg::StepLogin(std::stop_token stop) {
  while (UserLevel() == userlevel::kNoAccess) {
    int level = UserLevel();
    login_.SetLevel(&level);
    if (!RunStartupModal(login_, stop)) return StartupState::Closed;
    login_.SetLevel(nullptr);
    StoreShared(user_level_, level);
    if (UserLevel() != userlevel::kNoAccess) break;
    const auto answer = AskFromWorker(kNoAccessText, "Access Denied", ui::MsgIcon::Question, ui::MsgButtons::YesNo, stop);
    if (!answer) return StartupState::Closed;
    if (*answer != ui::IDYES) {
      if (!access_codes_.AnyConfigured() &&
          !AskFromWorker(DlgAcLv::kSetUpCodes, "Information", ui::MsgIcon::Information, ui::MsgButtons::Ok, stop)) {
        return StartupState::Closed;
      }
      CloseApplication();
      return StartupState::Closed;
    }
  }
  SaveHostCfgLevel(port_number_, baud_);
  UpdateUiState();
  UpdateTitle();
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
  // The dialog is built, run and destroyed on the GUI thread, which alone
  // touches controls; this thread waits for the answer.
  if (stop.stop_requested()) return 0;
  const int level = UserLevel();
  const auto result = ui_.RunOnGui(
      [&] {
        DlgDrvSw dialog(ui_, env_.settings, env_.ports);
        dialog.SetInputs({&port, &baud, &reset, &parity, &enter, level});
        return ShowStartupModal(dialog);
      },
      stop);
  if (!result || *result != ui::IDOK) return 0;
  port_number_ = port;
  baud_ = baud;
  reset_on_start_ = reset;
  enter_mode_ = enter;
  auto opened = std::make_unique<jcomport_c>(env_.ports);
  const bool ok = opened->Open(port_number_, baud_, parity);
  SaveHostCfgPort();
  if (!ok) {
    last_port_error_ = opened->LastError();
    DbgPrintf("%s\n", last_port_error_.c_str());
    return 1;
  }
  std::lock_guard guard(link_mutex_);
  port_ = std::move(opened);
  return 2;
}

StartupState CQelDlg::StepChoosePort(std::stop_token stop) {
  if (UserLevel() != userlevel::kAmr) poster_.Post([this] { Show(); });
  const StartupState next = PortLoop(stop);
  // After the port loop, whatever its outcome, the level's own grants (the
  // expert level may load firmware through the boot loader).
  if (next != StartupState::Closed) ApplyStartupGrants();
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
      if (!AskFromWorker(PortNotFoundText(last_port_error_), "Error", ui::MsgIcon::Error, ui::MsgButtons::Ok, stop)) {
        return StartupState::Closed;
      }
      continue;
    }
    // The port is open: the title says so, and Disconnect ends the start-up
    // from here to its first update, however long the modem keeps it waiting.
    init_run_.emplace(*this);
    UpdateTitle();
    SetMenuState(cmd::kDisconnect, ui::MenuItemState::Enabled);
    std::unique_ptr<HCmd> link;
    {
      std::lock_guard guard(link_mutex_);
      link = std::make_unique<HCmd>(port_.get(), &send_rx_ack_, &chip_generation_);
    }
    if (env_.linkTimeoutDivisor > 1) link->SetTestTimeoutDivisor(env_.linkTimeoutDivisor);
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
      UpdateTitle();  // the modem found, its ids not read yet
      return StartupState::CreateLinks;
    }
    // The command layer gives the port its previous consumer back as it goes;
    // the port stays open with nobody listening.
    link.reset();
    StoreShared(chip_generation_, uint8_t{kChipNoPlatform});
    PublishLinkState();
    UpdateTitle();
    // Disconnect ended the start-up: no question, the window as after it,
    // and the start-up's end says why.
    if (init_run_->Stopped()) return StartupState::Finish;
    init_run_.reset();
    SetMenuState(cmd::kDisconnect, ui::MenuItemState::Grayed);
    const auto answer = AskFromWorker(PlatformNotFoundText(PortDescription()), "Error", ui::MsgIcon::Error,
                                      ui::MsgButtons::YesNo, stop);
    if (!answer) return StartupState::Closed;
    if (*answer != ui::IDYES) return StartupState::Finish;
  }
}

StartupState CQelDlg::StepCreateLinks(std::stop_token stop) {
  HCmd* link = hcmd_.get();  // set by this thread; the GUI thread only reads it
  std::string portName;
  {
    std::lock_guard guard(link_mutex_);
    if (port_) port_->GetPortName(portName);
  }
  // The link objects and the tool windows that use them, wired in this
  // order; each step is traced as it runs. Steps on tool windows run on the
  // GUI thread (they are GUI objects) while this thread waits.
  struct WiringStep {
    const char* name;
    bool onGui;
    std::function<void()> run;
  };
  const WiringStep steps[] = {
      {"command hooks", false,
       [&] {
         link->SetResetIndicationHook(this, &CQelDlg::ResetIndicationCallback);
         link->SetWaitNoticeHook(this, &CQelDlg::WaitNoticeCallback);
         link->AddPortLostListener(this, &CQelDlg::PortLostCallback);
         link->SetT2Op12Hook(this, &CQelDlg::RemoteConfigSetCallback);
         link->SetT2Op21Hook(this, &CQelDlg::FirmwareFinalizedCallback);
         link->SetOwnerValue(debug_counters_.get());
         std::lock_guard guard(link_mutex_);
         port_->AddFoundListener(this, &CQelDlg::PortFoundCallback);
       }},
      {"storage", false,
       [&] {
         auto storage = std::make_unique<StorageCtl>(link, this, &CQelDlg::StorageLogCallback);
         std::lock_guard guard(link_mutex_);
         storage_ = std::move(storage);
       }},
      {"configuration", false,
       [&] {
         auto cfg = std::make_unique<HCfg>(link, &chip_generation_, &dll_mode_, &embedded_manager_);
         cfg->SetStatusHook(&CQelDlg::NodeInfoCallback, this);
         cfg->SetMessageSink(message_sink_.get());
         band_chooser_ = std::make_unique<cfg::DialogBandChooser>(
             ui_, stopping_.get_token(), [this](ui::Form& form) { return ShowStartupModal(form); });
         cfg->SetBandChooser(band_chooser_.get());
         AddStatusLine(cfg->IsVersionsIniLoaded() ? " Versions source:\r\n\tversions.Ini"
                                                  : " Versions source:\r\n\thost defaults",
                       true);
         ReportMissingDataFile(kVersionsIniName);
         std::lock_guard guard(link_mutex_);
         hcfg_ = std::move(cfg);
       }},
      {"transmitter", false, [&] { CreateTransmitter(link, hcfg_.get()); }},
      // The defaults: node 1, levels 5 to 7, rates 4 to 7, 500 ms, 10 x 10 bytes.
      {"ccp settings", false, [&] { ccp_ = CcpSettings{}; }},
      {"receiver", false,
       [&] {
         auto rec = std::make_unique<IRec>(link, &rx_tail_flag_, &chip_generation_);
         console_.AttachReceiver(rec.get());  // received-packet view and receive panes
         std::lock_guard guard(link_mutex_);
         irec_ = std::move(rec);
       }},
      {"data logger", true,
       [&] { data_log_.SetReceiver(irec_.get(), portName.c_str(), &rx_tail_flag_, &chip_generation_, &user_level_); }},
      {"file transfer", true,
       [&] {
         if (!file_transfer_) return;
         file_transfer_->AttachTransfer(link);
         file_transfer_->SetTxSettings(htx_.get());
         file_transfer_->OnLinkData(this, &CQelDlg::TriggerTxLed);
       }},
      {"remote commands", false,
       [&] {
         auto remote = std::make_unique<RemoteHCmd>(link, hcfg_.get(), irec_.get(), htx_.get());
         std::lock_guard guard(link_mutex_);
         remote_ = std::move(remote);
       }},
      // The console reads its start-up words here, on this thread, before
      // the first configuration update.
      {"network layer", false,
       [&] {
         zvl_main_.Init(irec_.get(), htx_.get(), hcfg_.get(), link, &user_level_, remote_.get());
         zvl_main_.SetInitCallback(this, &CQelDlg::InitCallback);
       }},
      {"rf", true, [&] { rf_.Initialize(irec_.get(), htx_.get(), hcfg_.get(), link); }},
      {"session statistics", true, [&] { session_statistics_.SetLocalStatistics(htx_.get(), irec_.get()); }},
      {"binary file", true, [&] { binary_file_.AttachEngine(*htx_); }},
      {"receiver panel", true,
       [&] {
         SetTextF("curpackets", "%u", static_cast<unsigned>(irec_->GetCurrentPacketsCount() & 0xFF));
         SetTextF("numbytes", "%u", static_cast<unsigned>(irec_->GetPacketCounterDigits() & 0xFF));
       }},
      // The remote download reads its band factor here, before the first
      // configuration update; it sets up its controls on the GUI thread.
      {"remote download", false,
       [&] { remote_download_.Init(irec_.get(), htx_.get(), link, hcfg_.get(), remote_.get(), UserLevel()); }},
      {"debug window", true,
       [&] {
         if (!debug_window_) return;
         debug_window_->AddLogLine("started successfully");
         debug_window_->SetCommandChannels(link, remote_.get());
       }},
  };
  for (const auto& step : steps) {
    if (step.onGui) {
      const bool ran = ui_.CallFromWorker(
                              [&] {
                                DbgPrintf("Link wiring: %s\n", step.name);
                                step.run();
                                return 0;
                              },
                              stop)
                           .has_value();
      if (!ran) return StartupState::Closed;
    } else {
      DbgPrintf("Link wiring: %s\n", step.name);
      step.run();
    }
  }
  UpdateTitle();
  return modem_ready_ ? StartupState::FirstUpdate : StartupState::Finish;
}

StartupState CQelDlg::StepFirstUpdate() {
  SetMenuState(cmd::kInit, ui::MenuItemState::Grayed);
  init_allowed_ = false;
  link_busy_ = true;
  const uint32_t link = link_count_.load();
  const bool ok = hcfg_->StartModem(reset_on_start_, 1);
  ids_link_ = link;
  PublishLinkState();
  StartupRun& run = *init_run_;  // from the port's opening to the start-up's end
  if (!ok || run.Stopped()) {
    modem_ready_ = false;
    for (int id : {cmd::kSend, cmd::kSendAllLength, cmd::kBreak}) SetMenuState(id, ui::MenuItemState::Grayed);
    AfterFailedUpdate(run);
  } else {
    for (int id : {cmd::kSend, cmd::kSendAllLength, cmd::kBreak}) SetMenuState(id, ui::MenuItemState::Enabled);
    AfterSuccessfulUpdate(true, run);
    modem_ready_ = true;
  }
  EndUpdate();
  SetMenuState(cmd::kInit, ui::MenuItemState::Enabled);
  init_allowed_ = true;
  return StartupState::Finish;
}

StartupState CQelDlg::StepFinish(std::stop_token stop) {
  RefreshTxModeLock();  // the start-up's last read
  // The update's outcome, then a Disconnect that stopped the start-up at
  // any step (the modem's ping, the links' wiring, the update, the read
  // above), told once, last.
  if (init_run_) EndStartupRun(*init_run_);
  init_run_.reset();  // the start-up has ended: a Disconnect from now on is a plain one
  UpdateTitle();
  UpdateUiState();
  if (!indicators_.ElapsedTimeRunning()) indicators_.StartElapsedTime();
  // Connected with the port open; a Disconnect (or a loss) during the
  // start-up leaves Connect as the way back.
  const bool linked = hcmd_ != nullptr && ever_connected_ && PortIsOpen();
  if (linked) {
    SetMenuState(cmd::kConnect, ui::MenuItemState::Grayed);
    ApplyStartupGrants();
  } else {
    SetMenuState(cmd::kConnect, ui::MenuItemState::Enabled);
    SetMenuState(cmd::kDisconnect, ui::MenuItemState::Grayed);
  }
  if (UserLevel() == userlevel::kAmr) {
    if (!linked) AskFromWorker(kCannotStartText, "Kavel Error", ui::MsgIcon::Error, ui::MsgButtons::Ok, stop);
    CloseApplication();
    return StartupState::Closed;
  }
  DbgPrintf("Initialization thread ended\n");
  return StartupState::Done;
}
