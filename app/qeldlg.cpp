// CQelDlg: construction, window set-up, the connection commands, the title
// and the shut-down.
#include "app/qeldlg.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "app/dlgdrvsw.h"
#include "app/nodeinfo.h"
#include "app/titletext.h"
#include "app/uistate.h"
#include "app/userlevel.h"
#include "config/dlgv2dparuser.h"
#include "config/propsheetconfig.h"
#include "link/hcmd.h"
#include "link/hdebug.h"
#include "link/hcfg.h"
#include "link/htx.h"
#include "link/txsettings.h"
#include "link/irec.h"
#include "link/remotehcmd.h"
#include "link/storagectl.h"
#include "platform/datafiles.h"
#include "platform/dbgconsole.h"
#include "platform/jcomport.h"
#include "resources/main_window.h"
#include "tools/dlgtestaccess.h"
#include "ui/control.h"

namespace cmd = resources::cmd;

namespace {
// HCfg's message boxes, handed to the window.
class WindowMessages : public MessageSink {
 public:
  explicit WindowMessages(std::function<void(std::string_view, std::string_view)> show) : show_(std::move(show)) {}
  void ShowInformation(std::string_view text, std::string_view caption) override { show_(text, caption); }

 private:
  std::function<void(std::string_view, std::string_view)> show_;
};
}  // namespace

const char* StartupStateName(StartupState state) {
  switch (state) {
    case StartupState::NotStarted: return "not started";
    case StartupState::ReadLevel: return "read level";
    case StartupState::Login: return "login";
    case StartupState::ChoosePort: return "choose port";
    case StartupState::CreateLinks: return "create links";
    case StartupState::FirstUpdate: return "first update";
    case StartupState::Finish: return "finish";
    case StartupState::Done: return "done";
    case StartupState::Closed: return "closed";
  }
  return "?";
}

CQelDlg::CQelDlg(ui::Ui& ui, Environment env)
    : Form(resources::MainWindowForm()),
      ui_(ui),
      env_(std::move(env)),
      host_cfg_(env_.hostCfgPath),
      access_codes_(env_.settings),
      poster_(ui),
      menu_(resources::MainMenu()),
      base_menu_(resources::MainMenu()),
      accelerators_(resources::MainAccelerators()),
      tray_(*this, resources::TrayMenu()),
      login_(access_codes_),
      status_log_(poster_, Ctl("status"), env_.clock),
      indicators_(env_.indicators,
                  {[this](bool v) { poster_.Post([this, v] { Ctl("txled").SetVisible(v); }); },
                   [this](bool v) { poster_.Post([this, v] { Ctl("rxled").SetVisible(v); }); },
                   [this](const std::string& text) {
                     poster_.PostCoalesced("main-elapsed", [this, text] {
                       if (!IsChecked("freeze")) SetText("elapsed", text);
                     });
                   }}),
      data_log_(ui),
      zvl_main_(ui),
      noise_pattern_(ui, &env_.settings) {
  BindCommands<CQelDlg>({{cmd::kConnect, &CQelDlg::OnConnect},
                         {cmd::kDisconnect, &CQelDlg::OnDisconnect},
                         {cmd::kInit, &CQelDlg::OnInit},
                         {cmd::kLocalFirmwareUpdate, &CQelDlg::OnLocalFirmwareUpdate},
                         {cmd::kBsp, &CQelDlg::OnBsp},
                         {cmd::kSystemParameters, &CQelDlg::OnSystemParameters},
                         {cmd::kTrayInit, &CQelDlg::OnInit},
                         {cmd::kQuit, &CQelDlg::Shutdown},
                         {cmd::kTxSettings, &CQelDlg::OnTxSettings},
                         {cmd::kMultisessionStatistics, &CQelDlg::OnMultisessionStatistics},
                         {cmd::kRxMore, &CQelDlg::OnRxMore},
                         {cmd::kRxStatistics, &CQelDlg::OnRxStatistics},
                         {cmd::kVersions, &CQelDlg::OnVersions},
                         {cmd::kTrayExit, &CQelDlg::Shutdown}});
  BindMenuCommands();
  // ZVL Manager: the console, at the window's top-left corner.
  OnCommand(cmd::kZvlManager, [this] { zvl_main_.OpenFromMenu(Position()); });
  OnCommand(cmd::kRemoteFirmwareUpdate, [this] { remote_download_.ShowAndLoadTopology(); });
  // The test tool windows created hidden at start-up.
  OnCommand(cmd::kDataLogger, [this] {
    data_log_.MoveTo(Position());  // its own size kept
    data_log_.Show();
  });
  OnCommand(cmd::kRf, [this] { rf_.Show(); });
  OnCommand(cmd::kDebug, [this] {
    if (!debug_window_) return;
    debug_window_->Restore();
    debug_window_->Show();
  });
  OnCommand(cmd::kSendFile, [this] {
    if (!file_transfer_) return;
    file_transfer_->MoveTo(Position());
    file_transfer_->Show();
  });
  // The newest chip's test tools: the noise window, and test access as a modal.
  OnCommand(cmd::kNoisePattern, [this] { noise_pattern_.Show(); });
  OnCommand(cmd::kTestAccess, [this] {
    HCmd* link = nullptr;
    {
      std::lock_guard guard(link_mutex_);
      link = hcmd_.get();
    }
    CDlg_TestAccessNovar dialog(ui_);
    dialog.DoModal(link);
  });
  BindConfigCommands();
  BindEmbeddedCommands();
  message_sink_ = std::make_unique<WindowMessages>(
      [this](std::string_view text, std::string_view caption) { ShowInformation(text, caption); });
}

CQelDlg::~CQelDlg() {
  // A window that was never shut down (its modal run was not started, or
  // ended by other means) still ends its threads before its members go, and
  // takes its link down in order: the command layer's threads stop before
  // the objects they feed.
  stopping_.request_stop();
  init_thread_.Stop();
  link_worker_.Stop();
  if (!shut_down_) TakeDownLinks();
  keeper_.Join();
  indicators_.Stop();
  data_log_.DetachReceiver();  // the reception engine may outlive the data logger's window
  ui_.DetachTray(tray_);
  if (tools_created_) {
    for (ui::Form* f : std::initializer_list<ui::Form*>{&data_log_, &zvl_main_, &remote_download_,
                                                          &test_remote_download_, &rf_, &noise_pattern_}) {
      ui_.DestroyModeless(*f);
    }
    if (debug_window_) ui_.DestroyModeless(*debug_window_);
    if (file_transfer_) ui_.DestroyModeless(*file_transfer_);
    ui_.DestroyModeless(binary_file_);
    ui_.DestroyModeless(session_statistics_);
  }
}

HCmd* CQelDlg::Link() const {
  std::lock_guard guard(link_mutex_);
  return hcmd_.get();
}

HCfg* CQelDlg::NodeConfig() const {
  std::lock_guard guard(link_mutex_);
  return hcfg_.get();
}

HTx* CQelDlg::Transmitter() const {
  std::lock_guard guard(link_mutex_);
  return htx_.get();
}

IRec* CQelDlg::Receiver() const {
  std::lock_guard guard(link_mutex_);
  return irec_.get();
}

std::string CQelDlg::TrayTip() const { return tray_tip_; }

void CQelDlg::OnInitDialog() {
  if (Initialized() && tools_created_) return;  // a second modal run starts nothing again
  port_opened_ = false;
  modem_ready_ = false;
  DbgOpenConsole();
  SetMenu(&menu_);
  SetAccelerators(&accelerators_);
  StoreShared(user_level_, 1);
  baud_ = HostCfg::kDefaultBaud;
  configure_on_update_ = 1;
  StoreShared(chip_generation_, uint8_t{0});
  chip_view_ = 0;
  dll_mode_ = 2;
  phy_rates_view_ = true;
  debug_counters_ = std::make_unique<HDebug>(10);
  // Show Rx Window and Send Rx Ack start ticked in the menu and are toggled
  // once each, so both start off.
  send_rx_ack_ = 0;
  menu_.Check(cmd::kShowRxWindow, false);
  menu_.Check(cmd::kSendRxAck, false);
  console_.Initialize();  // Show Rx Window, Hexadecimal View, Accumulate, Send Rx Ack: off
  for (ui::Menu* menu : {&menu_, &base_menu_}) {
    GrayUnavailable(*menu, [this](int command) { return HasCommand(command); });
  }
  Get<ui::ListBox>("txmode").SetCurSel(0);
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  ui_.AttachTray(tray_);
  indicators_.StartTxLed();
  indicators_.StartRxLed();
  InitNodeInfoList();
  CreateToolWindows();
  ApplyTitle();
  link_worker_.Start([this](std::stop_token stop) { LinkWorkerLoop(stop); }, JosPriority::Normal, "link-worker");
  init_thread_.Start([this](std::stop_token stop) { InitializationThread(stop); }, JosPriority::AboveNormal,
                     "init");
  BootBurnerInit();
}

std::string CQelDlg::PortDescription() const {
  std::string name;
  {
    std::lock_guard guard(link_mutex_);
    if (port_) port_->GetPortName(name);
  }
  if (name.empty()) name = "COM" + std::to_string(port_number_);
  const std::string device = env_.ports.DevicePath(port_number_);
  return device.empty() ? name : name + " (" + device + ")";
}

void CQelDlg::ReportMissingDataFile(const std::string& name) {
  if (!FindDataFile(name).empty()) return;
  {
    std::lock_guard guard(reported_mutex_);
    if (!reported_missing_.insert(name).second) return;
  }
  std::error_code error;
  std::string places = std::filesystem::current_path(error).string();
  if (const auto dir = ProgramDir(); !dir.empty() && dir != std::filesystem::current_path(error)) {
    places += " or " + dir.string();
  }
  AddStatusLine(name + " not found in " + places, true);
}

void CQelDlg::InitNodeInfoList() { ShowNodeInfo(Get<ui::ListView>("nodeinfo"), InitialNodeInfoRows()); }

void CQelDlg::CreateToolWindows() {
  debug_window_ = std::make_unique<DlgDb>(ui_);
  ui_.CreateModeless(*debug_window_);
  debug_window_->SetHostCounters(debug_counters_.get());
  ui_.CreateModeless(data_log_);
  // A log that stops writing by itself is said in the status log too.
  data_log_.SetStatusSink([this](const std::string& text) { AddStatusLine(text, true); });
  zvl_main_.Logger().SetStatusSink([this](const std::string& text) { AddStatusLine(text, true); });
  zvl_main_.SetStatusSink([this](const std::string& text) { AddStatusLine(text, true); });
  remote_download_.SetStatusSink([this](const std::string& text) { AddStatusLine(text, true); });
  file_transfer_ = std::make_unique<DlgFT>(ui_);
  file_transfer_->SetKeeper(&keeper_);  // received files still to save when it goes: told in the status log
  ui_.CreateModeless(*file_transfer_);
  for (ui::Form* f : std::initializer_list<ui::Form*>{&zvl_main_, &remote_download_, &test_remote_download_, &rf_,
                                                        &noise_pattern_}) {
    ui_.CreateModeless(*f);
  }
  // Created hidden; nothing shows them.
  ui_.CreateModeless(binary_file_);
  ui_.CreateModeless(session_statistics_);
  tools_created_ = true;
}

// ---- Status log and title

void CQelDlg::AddStatusLine(const std::string& text, bool timeStamped) { status_log_.Add(text, timeStamped); }

// A Host.cfg that cannot be written is said in the status log; the level,
// port and baud rate hold for this run.
void CQelDlg::SaveHostCfgLevel(uint8_t port, uint32_t baud) {
  std::string error;
  if (!host_cfg_.SaveUserLevel(UserLevel(), port, baud, &error)) AddStatusLine(error, true);
}

void CQelDlg::SaveHostCfgPort() {
  std::string error;
  if (!host_cfg_.SavePortSettings(port_number_, baud_, &error) && !error.empty()) AddStatusLine(error, true);
}

void CQelDlg::ShowStatusText(const std::string& text) {
  poster_.Post([this, text] { SetText("status", text); });
}

void CQelDlg::UpdateTitle() {
  if (ui_.IsGuiThread()) {
    ApplyTitle();
  } else {
    poster_.PostCoalesced("main-title", [this] { ApplyTitle(); });
  }
}

void CQelDlg::ApplyTitle() {
  TitleInputs in;
  {
    std::lock_guard guard(link_mutex_);
    in.havePort = port_ != nullptr;
    if (port_) {
      port_->GetPortName(in.portName);
      in.baud = port_->GetBaud();
    }
    std::lock_guard lost(lost_mutex_);
    in.lostPort = lost_port_;
    // A modem answered once the command layer exists (the start-up's ping).
    in.modemFound = hcmd_ != nullptr;
    // Each id as the modem gave it; none while the ids held may be those of
    // a link before (a loss, Disconnect or Connect since the last start-up).
    if (hcfg_ && NodeIdsCurrent()) in.ids = hcfg_->GetNodeIds();
  }
  in.userLevel = UserLevel();
  const TitleTexts texts = MakeTitle(in);
  tray_tip_ = texts.tip;
  if (tray_.Shown()) tray_.SetTip(texts.tip);
  SetTitle(texts.title);
}

UiStateInputs CQelDlg::CurrentUiStateInputs() const {
  UiStateInputs in;
  in.portOpened = port_opened_;
  in.modemReady = modem_ready_;
  in.statisticsView = statistics_view_;
  in.phyRatesView = phy_rates_view_;
  in.userLevel = UserLevel();
  in.chipGeneration = chip_view_.load();
  in.transmitting = indicators_.Transmitting();
  std::lock_guard guard(link_mutex_);
  in.transmitterExists = htx_ != nullptr;
  if (TransmitterRunning(htx_.get())) in.transmitting = true;
  return in;
}

void CQelDlg::RefreshTxModeLock() {
  // Only the routed layout (all levels but 9) consults the lock.
  UiStateInputs in;
  in.portOpened = port_opened_;
  in.modemReady = modem_ready_;
  in.statisticsView = statistics_view_;
  in.phyRatesView = phy_rates_view_;
  if (ChooseLayout(in) != resources::gating::Layout::Routed || UserLevel() == resources::gating::kRfLevel) return;
  HCmd* link = Link();
  uint16_t value = 0;
  if (link == nullptr ||
      link->GetParam(resources::gating::kTxModeLockTable, resources::gating::kTxModeLockIndex, &value, 1,
                     resources::gating::kTxModeLockTimeoutMs, 0, 1) <= 0) {
    value = 0;  // a failed read counts as 0: the transmit mode stays open
  }
  tx_mode_lock_ = value;
}

void CQelDlg::UpdateUiState() {
  auto apply = [this] {
    // While an update runs, its steps (the modem found, its node read, the
    // statistics view chosen) are not yet a state to show: the update
    // applies the menus once it has ended, so that they never keep what a
    // passing layout opened.
    if (link_busy_.load()) return;
    ApplyUiState(CurrentUiStateInputs(), menu_, CurrentUiStateControls());
    // The connection commands follow the port itself: whenever it is closed
    // (never opened, a failed open, the user's Disconnect, a lost device)
    // Connect is the way back.
    if (!PortIsOpen()) {
      if (HasCommand(cmd::kConnect)) menu_.Enable(cmd::kConnect);
      menu_.Gray(cmd::kDisconnect);
    }
  };
  if (ui_.IsGuiThread()) {
    apply();
  } else {
    // In order with the menu writes posted around it (not coalesced: a
    // coalesced layout would run before later writes that it must follow).
    poster_.Post(apply);
  }
}

UiStateControls CQelDlg::CurrentUiStateControls() {
  // Menu gating: the transmitter's session, the transmit-mode combo box, the
  // statistics caption and the transmit-mode lock (table 6 index 259).
  UiStateControls controls;
  controls.txMode = &Get<ui::ListBox>("txmode");
  if (Has(panes::kStatsGroup)) controls.statsGroup = &Ctl(panes::kStatsGroup);
  controls.readTxModeLock = [lock = tx_mode_lock_.load()]() -> std::optional<uint16_t> { return lock; };
  controls.available = [this](int command) { return HasCommand(command); };
  return controls;
}

void CQelDlg::ApplyLevelChange() {
  ResetLevelGated(menu_, base_menu_, CurrentUiStateControls());
  remote_download_.SetUserLevel(UserLevel());  // its controls are the level's
  UpdateUiState();
  // The start-up's grants of the level, as a start at it gives them once
  // the port has been chosen.
  const StartupState startup = startup_state_.load();
  if (startup == StartupState::CreateLinks || startup == StartupState::FirstUpdate ||
      startup == StartupState::Finish || startup == StartupState::Done) {
    ApplyStartupGrants();
  }
  // A tool window of another level goes as its close box takes it: a start
  // at this level could not have opened it.
  for (const MenuToolWindow& tool : MenuToolWindows()) {
    if (tool.window != nullptr && tool.window->Visible() &&
        (tool.levelVariant || !LevelReaches(menu_, base_menu_, UserLevel(), chip_view_.load(), tool.command))) {
      tool.window->UserCloses();
    }
  }
}

void CQelDlg::ApplyStartupGrants() {
  for (int id : resources::gating::StartupGrants(UserLevel())) SetMenuState(id, ui::MenuItemState::Enabled);
}

std::vector<CQelDlg::MenuToolWindow> CQelDlg::MenuToolWindows() {
  std::vector<MenuToolWindow> windows = {
      {cmd::kZvlManager, &zvl_main_},
      {cmd::kRemoteFirmwareUpdate, &remote_download_},
      {cmd::kDataLogger, &data_log_},
      {cmd::kRf, &rf_},
      {cmd::kDebug, debug_window_.get()},
      {cmd::kSendFile, file_transfer_.get()},
      {cmd::kNoisePattern, &noise_pattern_},
  };
  // The network-layer console's own windows are reached through it alone.
  ZvlToolWindows& tools = zvl_main_.Tools();
  for (ui::Form* owned : std::initializer_list<ui::Form*>{
           &zvl_main_.Logger(), &zvl_main_.DebugCounters(), &zvl_main_.Networks(), &zvl_main_.SnTableWindow(),
           &tools.Topology(), &tools.NodeInfo(), &tools.VirtualDistance(), &tools.NodeKey(), &tools.V3Params()}) {
    windows.push_back({cmd::kZvlManager, owned});
  }
  // Its configuration is the experts' window or the users' one by the level.
  for (ui::Form* variant : std::initializer_list<ui::Form*>{&zvl_main_.Config(), &zvl_main_.Config().DistParams(),
                                                             &zvl_main_.ConfigUser(),
                                                             &zvl_main_.ConfigUser().DistParams()}) {
    windows.push_back({cmd::kZvlManager, variant, true});
  }
  return windows;
}

void CQelDlg::SetMenuState(int id, ui::MenuItemState state) {
  // An item whose command has no window in this build stays grayed.
  if (!HasCommand(id)) state = ui::MenuItemState::Grayed;
  // A grant of the level is the level's, not the menu's before any layout.
  const auto grants = resources::gating::StartupGrants(UserLevel());
  const bool grant = state == ui::MenuItemState::Enabled && std::ranges::find(grants, id) != grants.end();
  auto apply = [this, id, state, grant] {
    menu_.SetState(id, state);
    if (!grant) base_menu_.SetState(id, state);
    // The tray menu's Init follows the window's Init.
    if (id == cmd::kInit) tray_.Popup().SetState(cmd::kTrayInit, state);
  };
  if (ui_.IsGuiThread()) {
    apply();
  } else {
    poster_.Post(apply);
  }
}

// ---- Connection commands

void CQelDlg::OnConnect() {
  if (shut_down_) return;
  if (!ever_connected_) {
    // No modem answered yet: the whole start-up again.
    if (init_thread_.Running() && startup_state_ != StartupState::Done && startup_state_ != StartupState::Closed) {
      return;
    }
    init_thread_.Stop();  // joins the ended thread
    init_thread_.Start([this](std::stop_token stop) { InitializationThread(stop); }, JosPriority::AboveNormal,
                       "init");
    return;
  }
  host_cfg_.LoadPortSettings(port_number_, baud_);
  if (env_.preselectPort) port_number_ = *env_.preselectPort;
  uint32_t reset = reset_on_start_, parity = 0, enter = enter_mode_;
  DlgDrvSw dialog(ui_, env_.settings, env_.ports);
  dialog.SetInputs({&port_number_, &baud_, &reset, &parity, &enter, UserLevel()});
  bool opened = true;
  std::string error;
  if (ui_.RunModal(dialog) == ui::IDOK) {
    reset_on_start_ = reset;
    std::lock_guard guard(link_mutex_);
    if (port_) {
      port_->Close();
      opened = port_->Open(port_number_, baud_, parity);
      if (!opened) error = port_->LastError();
    }
  }
  if (opened && !PortIsOpen()) {
    // The dialog was cancelled while the port is closed (Enter Lintrova
    // Mode closes it, or its device went away): nothing to update, and
    // Connect stays the way back.
    modem_ready_ = false;
    UpdateUiState();
    UpdateTitle();
    return;
  }
  if (!opened) {
    // The port chosen is the one to reach: the modem is not looked for on
    // another one (the old port stays closed), and the user hears why.
    modem_ready_ = false;
    UpdateUiState();
    UpdateTitle();
    AddStatusLine("ERROR Connect", true);
    ui_.MessageBox(PortNotFoundText(error), "Error", ui::MsgIcon::Error, ui::MsgButtons::Ok);
    SetMenuState(cmd::kConnect, ui::MenuItemState::Enabled);
    SetMenuState(cmd::kDisconnect, ui::MenuItemState::Grayed);
    return;
  }
  SaveHostCfgPort();
  {
    std::lock_guard guard(lost_mutex_);
    lost_port_.clear();
  }
  NewLink();  // the port may hold another modem now
  UpdateTitle();
  SetMenuState(cmd::kDisconnect, ui::MenuItemState::Enabled);
  SetMenuState(cmd::kConnect, ui::MenuItemState::Grayed);
  RequestUpdate();
}

void CQelDlg::OnDisconnect() {
  {
    // A start-up that waits on the modem ends now; later ones are not stopped.
    std::lock_guard guard(disconnect_mutex_);
    disconnect_.request_stop();
    disconnect_ = std::stop_source();
  }
  NewLink();
  {
    std::lock_guard guard(link_mutex_);
    if (port_) port_->Close();
  }
  {
    std::lock_guard guard(lost_mutex_);
    lost_port_.clear();
  }
  modem_ready_ = false;
  UpdateUiState();
  SetMenuState(cmd::kConnect, ui::MenuItemState::Enabled);
  SetMenuState(cmd::kDisconnect, ui::MenuItemState::Grayed);
  UpdateTitle();
}

void CQelDlg::OnInit() {
  OnClearAll();
  reset_on_start_ = 1;
  safe_mode_ = 0;
  RequestUpdate();
}

void CQelDlg::OnSystemParameters() {
  // "System Configuration" for the expert levels; the pages set the flag
  // when they write, and the modem restarts once the sheet has closed.
  uint32_t restartNeeded = 0;
  if (UserLevel() != 3 && UserLevel() != 6 && UserLevel() != 7) {
    // Every other level gets the users' parameters dialog.
    DlgV2DPar_User dlg(ui_);
    dlg.SetKeeper(&keeper_);  // a write its close stopped is told in the status log
    dlg.DoModal(Link(), &restartNeeded, UserLevel(), LoadShared(chip_generation_));
    if (restartNeeded != 0) {
      reset_on_start_ = 1;
      RequestUpdate();
    }
    return;
  }
  cfg::PageContext context;
  context.link = Link();
  context.restartNeeded = &restartNeeded;
  context.chipGeneration = LoadShared(chip_generation_);
  context.userLevel = UserLevel();
  context.novarRate = &novar_rate_;
  context.keeper = &keeper_;  // a write the sheet's close stopped is told in the status log
  context.log = [this](const std::string& line) { AddStatusLine(line, true); };
  {
    std::lock_guard guard(link_mutex_);
    context.tx = htx_.get();
  }
  {
    cfg::SystemConfiguration sheet(ui_, context);
    sheet.Run();
  }
  if (restartNeeded != 0) {
    reset_on_start_ = 1;
    RequestUpdate();
  }
}

void CQelDlg::CloseApplication() {
  poster_.Post([this] { Shutdown(); });
}

// ---- Shut-down

void CQelDlg::Shutdown() {
  if (shut_down_) return;
  if (startup_box_open_) {
    // Closed while a start-up message box is up (this runs inside its loop):
    // no further start-up step runs, and the program ends once the box is
    // answered.
    close_pending_ = true;
    stopping_.request_stop();
    init_thread_.RequestStop();
    return;
  }
  if (startup_modal_) {
    // Closed while a start-up dialog is on screen (this runs inside its modal
    // loop): the initialization thread waits for that dialog, so end the
    // dialog, let the thread see the stop, and shut down once the loop is left.
    stopping_.request_stop();
    init_thread_.RequestStop();
    startup_modal_->EndDialog(ui::IDCANCEL);
    poster_.Post([this] { Shutdown(); });
    return;
  }
  shut_down_ = true;
  // Every thread of the window ends first: the initialization thread (its
  // waits for the GUI thread give up), the link worker after its current
  // update, and the indicators.
  stopping_.request_stop();
  init_thread_.Stop();
  link_worker_.Stop();
  TakeDownLinks();
  if (tray_.Shown()) tray_.Remove();
  ui_.DetachTray(tray_);
  BootBurnerCleanup();
  EndDialog(ui::IDCANCEL);
}

void CQelDlg::TakeDownLinks() {
  // The tool windows' threads and the writes of closed windows use the link
  // objects: they end before those go.
  keeper_.Join();
  zvl_main_.Stop();
  remote_download_.Stop();
  rf_.Stop();
  if (debug_window_) ui_.DestroyModeless(*debug_window_);
  if (file_transfer_) ui_.DestroyModeless(*file_transfer_);
  debug_window_.reset();
  // The file-transfer engine takes its packet listener back from the command
  // layer as it goes, so it goes while the command layer still stands.
  file_transfer_.reset();
  DbgCloseConsole();
  indicators_.Stop();
  if (LoadShared(chip_generation_) == kChipNovar && noise_initialized_) noise_pattern_.FreeRows();

  // The transmit engine calls its session-end hook under its own lock, and the
  // hook asks whether the port is open under link_mutex_: the hooks go before
  // that lock is taken here, or the two would wait on each other.
  UnhookTransmitter();
  {
    // Not under link_mutex_: the listener runs under the port's own locks.
    jcomport_c* open = nullptr;
    {
      std::lock_guard guard(link_mutex_);
      open = port_.get();
    }
    if (open != nullptr) open->RemoveFoundListener(this, &CQelDlg::PortFoundCallback);
  }
  std::unique_ptr<jcomport_c> port;
  {
    std::lock_guard guard(link_mutex_);
    // No callback may reach the window once it starts taking things down.
    if (hcmd_) {
      hcmd_->RemovePortLostListener(this, &CQelDlg::PortLostCallback);
      hcmd_->SetResetIndicationHook(nullptr, nullptr);
      hcmd_->SetWaitNoticeHook(nullptr, nullptr);
      hcmd_->SetT2Op12Hook(nullptr, nullptr);
      hcmd_->SetT2Op21Hook(nullptr, nullptr);
    }
    if (hcfg_) hcfg_->SetStatusHook(nullptr, nullptr);
    if (irec_) irec_->SetMainPacketHook(nullptr, nullptr);
    data_log_.DetachReceiver();
    console_.DetachReceiver(irec_.get());
    // The transmit engine unregisters from the command layer as it goes, so
    // it goes first; the command layer then stops its threads before the
    // objects it feeds (the reception engine) and the counters it counts in.
    // Users of other link objects go before what they use: remote commands
    // (transmit and reception engines), the storage jobs (command layer).
    remote_.reset();
    storage_.reset();
    htx_.reset();
    hcmd_.reset();
    hcfg_.reset();
    irec_.reset();
    debug_counters_.reset();
    port = std::move(port_);
  }
  if (port) {
    port->Close();
    jos_sleep(100);
    port.reset();
  }
}
