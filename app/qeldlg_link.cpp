// CQelDlg: configuration updates, the reset handling, the transmit engine
// and the callbacks of the link objects. Updates and reset handling run one after the other on
// the link worker thread; the callbacks run on the link threads and hand
// control updates to the GUI thread.
#include <cstdio>
#include <utility>
#include <vector>

#include "app/nodeinfo.h"
#include "app/qeldlg.h"
#include "app/resetindication.h"
#include "app/userlevel.h"
#include "link/hcmd.h"
#include "link/hcfg.h"
#include "link/htx.h"
#include "link/txsettings.h"
#include "link/irec.h"
#include "link/lebytes.h"
#include "platform/jcomport.h"
#include "resources/main_window.h"
#include "ui/control.h"
#include "ui/dialogworker.h"

namespace cmd = resources::cmd;

namespace {
constexpr uint32_t kParamTimeoutMs = 7000;
constexpr uint8_t kTable6 = 6, kTable8 = 8, kTable13 = 13;
}  // namespace

// ---- Link worker

void CQelDlg::LinkWorkerLoop(std::stop_token stop) {
  while (jobs_signal_.Wait(kJosForever, stop)) {
    for (;;) {
      std::function<void()> job;
      {
        std::lock_guard guard(jobs_mutex_);
        if (jobs_.empty()) break;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      if (stop.stop_requested()) return;
      job();
    }
  }
}

void CQelDlg::PostLinkJob(std::function<void()> job) {
  {
    std::lock_guard guard(jobs_mutex_);
    jobs_.push_back(std::move(job));
  }
  jobs_signal_.Set();
}

void CQelDlg::RequestUpdate(UpdateKind kind) {
  {
    std::lock_guard guard(jobs_mutex_);
    // One update of a kind waiting is enough: it reads the newest state when
    // it runs. A port's return needs none while an asked update waits (that
    // one reads the modem too); an asked update is queued even while a
    // port's return waits, for only it restarts the modem.
    bool& queued = kind == UpdateKind::PortReturn ? return_update_queued_ : update_queued_;
    if (queued || (kind == UpdateKind::PortReturn && update_queued_)) return;
    queued = true;
    jobs_.push_back([this, kind] {
      {
        std::lock_guard taken(jobs_mutex_);
        (kind == UpdateKind::PortReturn ? return_update_queued_ : update_queued_) = false;
      }
      UpdateModemConfiguration(kind);
    });
  }
  jobs_signal_.Set();
}

std::stop_token CQelDlg::DisconnectToken() {
  std::lock_guard guard(disconnect_mutex_);
  return disconnect_.get_token();
}

void CQelDlg::UpdateModemConfiguration(UpdateKind kind) {
  StartupRun run(*this);  // Disconnect ends it, and so does the shut-down
  const bool portReturn = kind == UpdateKind::PortReturn;
  if (portReturn) {
    // Behind every dialog's job on the link: nothing is read under a page
    // that reads or writes, and nothing runs beside it. Lost again, or
    // Disconnect, while it waited: nothing is read.
    waiting_for_windows_ = true;
    const bool none = ui::DialogJobs::Of(ui_).WaitNone(CurrentThreadStop());
    waiting_for_windows_ = false;
    if (!none || !PortIsOpen()) {
      ReportStopped(run);
      return;
    }
  }
  link_busy_ = true;
  SetMenuState(cmd::kInit, ui::MenuItemState::Grayed);
  modem_ready_ = false;
  const uint32_t link = link_count_.load();
  if (hcfg_) {
    for (int id : {cmd::kSend, cmd::kSendAllLength, cmd::kRestartSending}) {
      SetMenuState(id, ui::MenuItemState::Grayed);
    }
    // A port's return reads the modem again and never restarts it: what a
    // dialog wrote and has not saved stays, and answers still owed are not
    // dropped. Reset-on-start stays set for the next Init or Connect.
    const bool started =
        portReturn ? hcfg_->StartModem(0, 1) : hcfg_->StartModem(reset_on_start_, configure_on_update_);
    ids_link_ = link;
    PublishLinkState();
    if (started && !run.Stopped()) {
      for (int id : {cmd::kSend, cmd::kSendAllLength, cmd::kRestartSending}) {
        SetMenuState(id, ui::MenuItemState::Enabled);
      }
      SetMenuState(cmd::kBreak, ui::MenuItemState::Grayed);
      modem_ready_ = true;
      AfterSuccessfulUpdate(false, run);
    } else {
      for (int id : {cmd::kSend, cmd::kRestartSending, cmd::kSendAllLength, cmd::kBreak}) {
        SetMenuState(id, ui::MenuItemState::Grayed);
      }
      AfterFailedUpdate(run);
    }
  }
  if (!portReturn) configure_on_update_ = 1;  // the modem's restart asked for its one update
  SetMenuState(cmd::kInit, ui::MenuItemState::Enabled);
  init_allowed_ = true;
  RefreshTxModeLock();  // the update's last read: the link is busy until it ends
  EndStartupRun(run);
  EndUpdate();
  UpdateUiState();
  UpdateTitle();  // the node's ids, known again or not
}

void CQelDlg::PublishLinkState() {
  chip_view_ = LoadShared(chip_generation_);
  rx_tail_view_ = LoadShared(rx_tail_flag_) != 0;
  legacy_view_ = legacy_data_link_ != 0;
}

void CQelDlg::ApplyStatisticsView() {
  phy_rates_view_ = false;
  RefreshTxSummary();
  poster_.Post([this] {
    Enable("txmode", true);
    console_.ShowLabels();  // bit-rate and transmit-rate columns
  });
  SetMenuState(cmd::kMultisessionStatistics,
               tx_single_session_ ? ui::MenuItemState::Grayed : ui::MenuItemState::Enabled);
  RefreshTxModeLock();
  UpdateUiState();
}

std::optional<std::string> CQelDlg::StartupRun::PortLost() const {
  if (window_.port_losses_.load() == losses_) return std::nullopt;
  std::lock_guard guard(window_.lost_mutex_);
  return window_.lost_line_;
}

void CQelDlg::AfterFailedUpdate(StartupRun& run) {
  std::string text;
  hcfg_->GetStatusText(text);
  run.outcome = {"ERROR Update"};
  // A start-up that Disconnect stopped did not fail at the step it was cut
  // at: the status text would blame the modem. Its end says it was stopped.
  // One whose port went failed for that, whichever later step gave up
  // first.
  if (!run.Stopped()) run.outcome.push_back(run.PortLost().value_or(text));
  poster_.PostCoalesced("main-node-info", [this] { InitNodeInfoList(); });
}

void CQelDlg::ReportStopped(StartupRun& run) {
  if (run.FirstToTellStopped()) AddStatusLine("stopped by Disconnect", true);
}

void CQelDlg::EndStartupRun(StartupRun& run) {
  if (run.outcome.empty() && !run.Stopped()) {
    if (auto lost = run.PortLost()) run.outcome = {"ERROR Update", std::move(*lost)};
  }
  for (const std::string& line : std::exchange(run.outcome, {})) AddStatusLine(line, true);
  ReportStopped(run);
}

void CQelDlg::AfterSuccessfulUpdate(bool first, StartupRun& run) {
  ApplyStatisticsView();
  // "OK Update" only when the start-up read every setting the window shows:
  // the node configuration's, and the Node pane's own, which its status
  // hook filled before the start-up ended.
  NodeSettingsKnown known;
  hcfg_->GetNodeSettings(nullptr, &known);
  std::vector<std::string> unreadRows;
  {
    std::lock_guard guard(node_info_mutex_);
    unreadRows = node_info_unread_;
  }
  run.outcome = {UpdateOutcomeLine(known, unreadRows)};
  if (first && embedded_manager_ != 0) poster_.Post([this] { remote_download_.AddEmbeddedManagerMode(); });
  if (!first && tx_auto_start_ != 0) SendProfileOnce();
  if (!first && userlevel::RefreshesNetLayer(UserLevel()) && safe_mode_ == 0) {
    poster_.Post([this] { zvl_main_.RefreshAfterUpdate(); });
  }
  if (LoadShared(chip_generation_) == kChipNovar) {
    if (first && !noise_initialized_) {
      HCmd* link = hcmd_.get();
      HCfg* cfg = hcfg_.get();
      IRec* rec = irec_.get();
      noise_initialized_ = true;
      noise_pattern_.Initialize(link, cfg, rec);  // reads the band and region on this worker
    }
    uint32_t bandwidth = 0, rate = 0;
    hcmd_->GetParam(kTable13, 20, &bandwidth, 1, kParamTimeoutMs, 0, 1);
    hcmd_->GetParam(kTable13, 25, &rate, 1, kParamTimeoutMs, 0, 1);
    if (irec_) irec_->SetChipKind(static_cast<uint8_t>(bandwidth), static_cast<uint8_t>(rate));
  }
  if (first && tx_auto_start_ != 0) SendProfileOnce();
}

// ---- Long waits for owed answers

void CQelDlg::WaitNoticeCallback(void* ctx, uint8_t command) {
  char line[64];
  std::snprintf(line, sizeof line, "Waiting for answers owed on command 0x%02X", command);
  static_cast<CQelDlg*>(ctx)->AddStatusLine(line, true);
}

// ---- Reset indications

void CQelDlg::ResetIndicationCallback(void* ctx, uint8_t status, uint8_t kind) {
  auto* self = static_cast<CQelDlg*>(ctx);
  // On the command layer's dispatch thread, which alone delivers replies:
  // log here, hand everything that sends commands to the link worker.
  const ResetReaction reaction = DecodeReset(status, kind);
  self->safe_mode_ = 0;
  self->configure_on_update_ = 1;
  self->AddStatusLine("Hardware reset", true);
  for (const auto& line : reaction.lines) self->AddStatusLine(line, false);
  if (reaction.safeMode) self->safe_mode_ = 1;
  if (reaction.notAllParameters) self->configure_on_update_ = 0;
  self->PostLinkJob([self, reaction] {
    if (reaction.notAllParameters && self->hcmd_ && self->band_chooser_) {
      // The user chooses the band; without one the write-once default image
      // is left unwritten.
      self->WriteDefaultParameterImage(
          self->band_chooser_->ChooseBand(LoadShared(self->chip_generation_), *self->hcmd_, true));
    }
    if (reaction.restart) {
      self->reset_on_start_ = 0;
      self->RequestUpdate();
    }
  });
}

void CQelDlg::WriteDefaultParameterImage(uint8_t band) {
  // Table 8 is written once: without the user's band nothing is written.
  if (band == kNoBandChosen || band == kBandSkipsDefaultImage || !hcmd_) return;
  HCmd& link = *hcmd_;
  const uint16_t bandWord = band == 1 ? 0x80 : band;
  // Results are not checked: the next update reports the outcome.
  link.SetParam(kTable8, 0, kDefaultParamImage, kDefaultParamImageWords, kParamTimeoutMs, 1);
  link.SetParam(kTable8, 104, kDefaultParamOverrides, 8, kParamTimeoutMs, 1);
  link.SetParam(kTable8, 95, &bandWord, 1, kParamTimeoutMs, 1);
  link.SetParam(kTable8, 256, kDefaultFlags256, 16, kParamTimeoutMs, 1);
  link.SetParam(kTable8, 512, kDefaultFlags512, 16, kParamTimeoutMs, 1);
  link.ParamControl(0xFF, 0);
}

// ---- Frame hooks

void CQelDlg::RemoteConfigSetCallback(void* ctx, const uint8_t* frame, uint16_t count) {
  static_cast<CQelDlg*>(ctx)->OnRemoteConfigSet(frame, count);
}

void CQelDlg::FirmwareFinalizedCallback(void* ctx, const uint8_t* frame, uint16_t count) {
  static_cast<CQelDlg*>(ctx)->OnFirmwareFinalized(frame, count);
}

void CQelDlg::OnRemoteConfigSet(const uint8_t* frame, uint16_t count) {
  char line[256];
  if (count == 15) {
    std::snprintf(line, sizeof line,
                  "Rmt Cfg Set: \r\nSrc ID : %d\r\nTable: %d\r\nLength : %d\r\nFirst Idx: %d\r\nFirst Val: %d\r\n",
                  le::Get16(frame + 13), frame[5], le::Get16(frame + 8), le::Get16(frame + 6), le::Get16(frame + 10));
  } else if (count >= 12) {
    std::snprintf(line, sizeof line, "Rmt Cfg Set: \r\nInterSrv \r\nTable: %d\r\nLength : %d\r\nFirst Val: %d\r\n",
                  frame[5], le::Get16(frame + 8), le::Get16(frame + 10));
  } else {
    return;  // too short to hold the fields
  }
  AddStatusLine(line, true);
}

void CQelDlg::OnFirmwareFinalized(const uint8_t* frame, uint16_t count) {
  if (count < 8) return;
  char line[128];
  std::snprintf(line, sizeof line, "Finalized firmware \r\nVersion : %d.%d.%d\r\nFirmware ready to swap", frame[5],
                frame[6], frame[7]);
  AddStatusLine(line, true);
}

// ---- Node information

void CQelDlg::NodeInfoCallback(void* ctx, uint16_t networkId, uint16_t nodeId, uint32_t repeats, uint32_t retries,
                               uint32_t mine, uint32_t otherDevice, uint32_t otherNet, uint32_t imposter,
                               uint32_t malformed, uint32_t repeated, uint16_t freeMemory, uint32_t zero,
                               uint32_t band, uint32_t rom1, uint32_t rom2, uint32_t rom3, uint32_t txMode,
                               uint32_t safeMode) {
  NodeStatus s;
  s.netId = networkId;
  s.nodeId = nodeId;
  s.repeats = repeats;
  s.retries = retries;
  s.rxFlags = {mine, otherDevice, otherNet, imposter, malformed, repeated};
  s.freeMemory = freeMemory;
  s.zero = zero;
  s.band = band;
  s.firmware = {rom1, rom2, rom3};
  s.txMode = txMode;
  s.safeMode = safeMode;
  auto* self = static_cast<CQelDlg*>(ctx);
  {
    // The hook runs on the thread of the node configuration's own call.
    std::lock_guard guard(self->link_mutex_);
    if (self->hcfg_) self->hcfg_->GetNodeSettings(nullptr, &s.known);
  }
  self->FillNodeInfoList(s);
}

void CQelDlg::FillNodeInfoList(const NodeStatus& status) {
  // On the thread that runs the start-up or the node-settings change, where
  // host commands may be sent.
  NodeInfoInputs in;
  in.status = status;
  in.chipGeneration = LoadShared(chip_generation_);
  in.windowSafeMode = safe_mode_ != 0;
  in.dataLinkMode = dll_mode_;
  in.receiveTailBefore = LoadShared(rx_tail_flag_) != 0;
  in.legacyDataLinkBefore = legacy_data_link_ != 0;
  in.table6Read = false;
  if (hcmd_) {
    // Inside a start-up (its watch is on this thread), with the tries of
    // every other read of the start-up: "OK Update" depends on them, and a
    // modem a little slower than one try's wait still fills the list; a
    // modem found silent on the byte in this start-up is not asked again
    // (link/silencewatch.h). A window's refresh reads once: a modem that
    // does not answer leaves the row "N/A" without holding the byte for
    // every other window's reads.
    const uint8_t tries = SilenceWatch::Current() != nullptr ? HCfg::kParamTries : 1;
    in.table6Read = hcmd_->GetParam(kTable6, 1024, in.table6At1024.data(), 16, kParamTimeoutMs, 0, tries) >= 16;
    if (LoadShared(chip_generation_) == kChipNovar) {
      uint32_t toneMap = 0;
      if (hcmd_->GetParam(kTable13, 29, &toneMap, 1, kParamTimeoutMs, 0, tries) > 0) {
        in.toneMap = toneMap;
      }
    }
  }
  const NodeInfoResult result = ComputeNodeInfo(in);
  {
    std::lock_guard guard(node_info_mutex_);
    node_info_unread_ = result.unreadRows;
  }
  band_code_ = result.band;
  safe_mode_ = result.safeMode ? 1 : 0;
  StoreShared(rx_tail_flag_, result.receiveTail ? 1u : 0u);
  legacy_data_link_ = result.legacyDataLink ? 1 : 0;
  PublishLinkState();
  statistics_view_ = result.statisticsView;
  poster_.PostCoalesced("main-node-info",
                        [this, rows = result.rows] { ShowNodeInfo(Get<ui::ListView>("nodeinfo"), rows); });
  UpdateUiState();
  UpdateTitle();
}

// ---- The transmit engine and the window's own transmit profile

void CQelDlg::CreateTransmitter(HCmd* link, HCfg* cfg) {
  auto tx = std::make_unique<HTx>(link, cfg, &chip_generation_);
  tx->SetSessionEndHook(&CQelDlg::OnTxSessionEndCallback, this);
  tx->SetTxLedHook(&CQelDlg::TriggerTxLed, this);
  console_.AttachTransmitter(tx.get());  // transmit panes, text and progress
  tx->RefreshSummary(tx_single_session_);
  auto profile = std::make_unique<TxSettings>();
  tx->GetProfile(*profile);
  profile->SetHostDelayMs(0);
  profile->SetDestinationId(1);
  static constexpr uint8_t kHello[] = {'H', 'e', 'l', 'l', 'o', 0};
  profile->SetPayload(kHello);
  std::lock_guard guard(link_mutex_);
  htx_ = std::move(tx);
  profile_ = std::move(profile);
}

void CQelDlg::RefreshTxSummary() {
  if (htx_) htx_->RefreshSummary(tx_single_session_);
}

void CQelDlg::SendProfileOnce() {
  if (htx_ && profile_) htx_->SendOneAndWait(*profile_);
}

void CQelDlg::UnhookTransmitter() {
  if (!htx_) return;
  binary_file_.DetachEngine();
  htx_->SetSessionEndHook(nullptr, nullptr);
  htx_->SetTxLedHook(nullptr, nullptr);
  console_.DetachTransmitter(htx_.get());
}

// ---- Transmit and receive callbacks

void CQelDlg::OnTxSessionEnd() {
  // The session is over before the layout is posted: the layout reads the
  // indicators when the GUI thread runs it, which may be at once.
  indicators_.EndSession();
  console_.Panes().EmptyProgress();
  UpdateUiState();
  // A session whose port went away did not time out: it was not connected.
  AddStatusLine(PortIsOpen() ? "Tx Session End" : "Tx Session End: NOT CONNECTED", true);
  poster_.Post([this] { EnableAll({"setcur", "curpackets"}, true); });
}

void CQelDlg::StorageLogCallback(void* ctx, const char* text) {
  static_cast<CQelDlg*>(ctx)->AddStatusLine(text ? text : "", false);
}

void CQelDlg::PacketReceivedCallback(void* ctx, uint8_t event) {
  if (event == kRxEventRecord) static_cast<CQelDlg*>(ctx)->TriggerRxLed();
}

void CQelDlg::ShowInformation(std::string_view text, std::string_view caption) {
  const std::string t(text), c(caption);
  ui_.RunOnGui([this, t, c] { return ui_.MessageBox(t, c, ui::MsgIcon::Information, ui::MsgButtons::Ok); },
               stopping_.get_token());
}

// ---- The port

bool CQelDlg::PortIsOpen() const {
  std::lock_guard guard(link_mutex_);
  return port_ != nullptr && port_->IsOpen();
}

void CQelDlg::PortLostCallback(void* ctx, const std::string& port, const std::string& device) {
  static_cast<CQelDlg*>(ctx)->OnPortLost(port, device);
}

void CQelDlg::OnPortLost(const std::string& port, const std::string& device) {
  // Runs on the port's reader or a command's thread, possibly while another
  // thread closes the port under link_mutex_: only hands the news on.
  std::string line = "Port " + port + " (" + device + ") lost";
  {
    std::lock_guard guard(lost_mutex_);
    lost_port_ = port;
    lost_line_ = line;
  }
  ++port_losses_;  // after the line: a start-up that sees the count finds it
  modem_ready_ = false;
  NewLink();  // another modem may come back on the port
  AddStatusLine(line, true);
  UpdateUiState();
  UpdateTitle();
}

void CQelDlg::PortFoundCallback(void* ctx, const std::string& port, const std::string& device) {
  static_cast<CQelDlg*>(ctx)->OnPortFound(port, device);
}

void CQelDlg::OnPortFound(const std::string& port, const std::string& device) {
  // Runs on the port's watch or on the thread whose command opened the port,
  // under the port's own locks: only hands the news on.
  {
    std::lock_guard guard(lost_mutex_);
    lost_port_.clear();
  }
  AddStatusLine("Port " + port + " (" + device + ") back", true);
  SetMenuState(cmd::kDisconnect, ui::MenuItemState::Enabled);
  SetMenuState(cmd::kConnect, ui::MenuItemState::Grayed);
  // The return is shown before the modem hears of it: the GUI thread applies
  // the title (it takes link_mutex_), then asks the link worker to read the
  // modem again. An update that runs now (its command opened the port) tells
  // the outcome itself, and reads again at its end if it failed.
  poster_.Post([this] {
    ApplyTitle();
    {
      std::lock_guard guard(jobs_mutex_);
      if (link_busy_.load()) {
        returned_during_update_ = true;
        return;
      }
    }
    RequestUpdate(UpdateKind::PortReturn);
  });
}

void CQelDlg::EndUpdate() {
  bool returned = false;
  {
    std::lock_guard guard(jobs_mutex_);
    link_busy_ = false;
    returned = std::exchange(returned_during_update_, false);
  }
  if (returned && !modem_ready_.load() && PortIsOpen()) RequestUpdate(UpdateKind::PortReturn);
}
