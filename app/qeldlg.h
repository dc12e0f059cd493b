// CQelDlg: the main window. It owns the link objects and the long-lived tool
// windows for the whole run and keeps the state that dialogs consult (user
// level, chip generation, connection flags). The jobs it delegates:
//   start-up sequence    qeldlg_startup.cpp (StartupState, the initialization thread)
//   configuration update and link callbacks   qeldlg_link.cpp (one link worker thread)
//   status log           StatusLog
//   title and tray tip   MakeTitle
//   node information     ComputeNodeInfo
//   indicators           Indicators (Tx, Rx, elapsed time)
//   reset indications    DecodeReset
//   menu gating          ApplyUiState (app/uistate.h)
//
// Threads: the GUI thread runs the window, its commands and the shut-down.
// The initialization thread runs the start-up; it asks the GUI thread for
// its modal dialogs and message boxes and waits for them. The link worker
// runs configuration updates and the reset handling one after the other.
// Link threads call the callbacks, which hand control updates to the GUI
// thread without waiting. Shut-down stops and joins every thread before it
// deletes what they use.
//
// A start-up (the first connect's, from the port's opening to its first
// update; every later update) runs as a StartupRun on its thread: Disconnect
// stops it, and the commands it waits on end at once. Its outcome line, and
// "stopped by Disconnect" once when it was stopped, come after its last
// read. The update after a port's return reads the modem without restarting
// it, once no dialog's job runs on the link (ui::DialogJobs).
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "app/dlgaclv.h"
#include "app/dlgsessionstatistics.h"
#include "app/dlgtxbnryfile.h"
#include "ui/guiposter.h"
#include "app/hostcfg.h"
#include "app/accesscodes.h"
#include "app/indicators.h"
#include "app/statuslog.h"
#include "app/panes_console.h"  // received-packet view and statistics panes
#include "app/uistate.h"        // menu gating
#include "config/factorydefaultband.h"  // the band question of the start-up
#include "firmware/userremotedownload.h"
#include "netlayer/dlgzvlmain.h"
#include "platform/jos.h"
#include "platform/shared.h"
#include "link/silencewatch.h"
#include "platform/threadstop.h"
#include "tools/dlgdb.h"
#include "ui/form.h"
#include "ui/menu.h"
#include "ui/ui.h"
#include "ui/workkeeper.h"
#include "tools/ccpsettings.h"

class HCfg;
class HCmd;
class HDebug;
class HTx;
class TxSettings;
class IRec;
class PortMap;
class RemoteHCmd;
class StorageCtl;
class SettingsStore;
class jcomport_c;
struct RxPacketRecord;


// The steps of the initialization thread, in their order.
enum class StartupState : uint8_t {
  NotStarted,
  ReadLevel,    // user level from Host.cfg; hide the window for levels 0 and 8
  Login,        // the login dialog while the level is 0
  ChoosePort,   // port dialog, open, enter-mode request, ping
  CreateLinks,  // link objects, their hooks, the tool windows' Init calls
  FirstUpdate,  // the first configuration update
  Finish,       // elapsed-time thread, menu state, level 8 close
  Done,         // ended normally
  Closed,       // ended by asking the application to close
};
const char* StartupStateName(StartupState state);

// The message of a port that did not open: `reason` names the port, its
// device and the cause.
std::string PortNotFoundText(const std::string& reason);

class CQelDlg : public ui::Form {
 public:
  struct Environment {
    SettingsStore& settings;
    const PortMap& ports;
    std::string hostCfgPath = "Host.cfg";
    // A port number the port dialog starts on in place of Host.cfg's.
    std::optional<uint8_t> preselectPort;
    Indicators::Config indicators;
    StatusLog::Clock clock;
    // The debug console's text reaches the terminal (medrana --trace);
    // otherwise the Console command says how to see it.
    bool traceShown = false;
    // For a test on a scaled clock: the link of every connect divides its
    // time-outs by this from its first command on (1: the program's own).
    uint32_t linkTimeoutDivisor = 1;
  };

  CQelDlg(ui::Ui& ui, Environment env);
  ~CQelDlg() override;

  // ---- State the dialogs and tools read
  int UserLevel() const { return LoadShared(user_level_); }
  uint8_t ChipGeneration() const { return chip_view_.load(); }
  bool PortOpened() const { return port_opened_.load(); }
  bool ModemReady() const { return modem_ready_.load(); }
  bool EverConnected() const { return ever_connected_.load(); }
  StartupState Startup() const { return startup_state_.load(); }
  bool LinkBusy() const { return link_busy_.load(); }
  // The update after a port's return waits for the windows' jobs on the link.
  bool UpdateWaitsForWindows() const { return waiting_for_windows_.load(); }
  std::string StatusLines() const { return status_log_.Lines(); }
  // GUI thread: the tray tip the title builder made last (shown once the
  // window is in the notification area).
  std::string TrayTip() const;
  ui::Menu& MainMenu() { return menu_; }
  ui::TrayIcon& Tray() { return tray_; }
  HCmd* Link() const;
  HCfg* NodeConfig() const;
  HTx* Transmitter() const;
  IRec* Receiver() const;
  bool TransmitSingleSession() const { return tx_single_session_.load(); }

  // ---- Commands (the menu handlers in qeldlg_commands.cpp)
  void OnConnect();
  void OnDisconnect();
  void OnInit();
  void OnGoOnline();
  void OnGoOffline();
  void OnClearAll();
  void OnSetDefaultParameters();
  void OnClearRestoreFlag();
  void OnRefreshAddress();
  void OnSend();
  void OnSendAllLength();
  void OnBreak();
  void OnTxClear();
  void OnTxModeChange();
  void OnRxClear();
  void OnConsole();
  void OnUserMode();
  void OnEnterLintrovaMode();
  void OnTrayRestore();
  void OnSetCurrentPackets();
  void OnSetPacketCounter();
  void OnCalculate();
  // The status line of a go-online result (HCmd::GoOnline); a command that
  // got no answer because the port is closed reads "NOT CONNECTED".
  static std::string GoOnlineText(uint8_t result, bool connected = true);
  // More Functions: the boot-strap tools (app/qeldlg_firmware.cpp).
  void OnLocalFirmwareUpdate();
  void OnBsp();
  void OnSystemParameters();
  // Transmitter and receiver dialogs (qeldlg_txrx.cpp).
  void OnTxSettings();
  void OnMultisessionStatistics();
  void OnRxMore();
  void OnRxStatistics();
  void OnVersions();
  static void InitCallback(void* ctx) { static_cast<CQelDlg*>(ctx)->OnInit(); }
  // Asks the GUI thread to close the window; returns at once.
  void CloseApplication();

  // ---- Status log, title, node information (any thread)
  void AddStatusLine(const std::string& text, bool timeStamped);
  void SaveHostCfgLevel(uint8_t port, uint32_t baud);
  void SaveHostCfgPort();
  void ShowStatusText(const std::string& text);
  void UpdateTitle();
  void UpdateUiState();

  // ---- Indicators (any thread)
  void TriggerRxLed() { indicators_.TriggerRx(); }
  static void TriggerTxLed(void* ctx) { static_cast<CQelDlg*>(ctx)->indicators_.TriggerTx(); }

  // ---- Menu gating: every menu click, accelerator and tray choice passes
  // the layout's item state (app/uistate.h).
  bool RouteCommand(int command, ui::CommandSource source) override {
    return CommandAllowed(menu_, command, source) && ui::Form::RouteCommand(command, source);
  }

 protected:
  void OnInitDialog() override;
  void OnCancel() override { Shutdown(); }
  // Minimising puts the window into the notification area where the desktop
  // has one; elsewhere it stays minimised in the task bar.
  void OnMinimize();
  // Enter in the window ends it too, on the same path.
  void OnOK() override { Shutdown(); }

 private:
  // ---- Start-up (qeldlg_startup.cpp)
  void InitializationThread(std::stop_token stop);
  StartupState StepReadLevel(std::stop_token stop);
  StartupState StepLogin(std::stop_token stop);
  StartupState StepChoosePort(std::stop_token stop);
  StartupState PortLoop(std::stop_token stop);
  StartupState StepCreateLinks(std::stop_token stop);
  StartupState StepFirstUpdate();
  StartupState StepFinish(std::stop_token stop);
  // 0 cancelled, 1 port not opened, 2 port opened.
  int ChooseComPort(std::stop_token stop);
  // Runs a start-up dialog modally on the GUI thread and waits for it.
  std::optional<int> RunStartupModal(ui::Form& form, std::stop_token stop);
  // GUI thread: runs a dialog a link thread waits for, so that closing the
  // window ends it.
  int ShowStartupModal(ui::Form& form);
  std::optional<int> AskFromWorker(const std::string& text, const std::string& caption, ui::MsgIcon icon,
                                   ui::MsgButtons buttons, std::stop_token stop);
  void InitNodeInfoList();
  void CreateToolWindows();
  // "COM9 (/dev/ttyUSB0)": the chosen port and its device.
  std::string PortDescription() const;
  // Logs once per run that an optional data file was not found, with the
  // folders looked in.
  void ReportMissingDataFile(const std::string& name);

  // ---- Link side (qeldlg_link.cpp)
  // What a configuration update is for.
  enum class UpdateKind : uint8_t {
    Asked,       // Connect, Init, a write, the modem's restart: StartModem with reset-on-start
    PortReturn,  // the port came back: the modem is read again, never restarted, once no
                 // dialog's job runs on the link
  };
  // A start-up on the calling thread: the first connect's (the initialization
  // thread, from the port's opening to its first update) or an update on the
  // link worker. While it lives, the commands of the thread end at once when
  // Disconnect stops it (platform/threadstop.h), and a modem found silent on
  // a command byte is asked nothing more on it (link/silencewatch.h): the
  // links' wiring, the update and its reads after the node configuration's.
  class StartupRun {
   public:
    explicit StartupRun(CQelDlg& window)
        : window_(window),
          losses_(window.port_losses_.load()),
          disconnect_(window.DisconnectToken()),
          stop_(disconnect_),
          scope_(stop_.Token()) {}
    StartupRun(const StartupRun&) = delete;
    StartupRun& operator=(const StartupRun&) = delete;
    // Disconnect stopped it.
    bool Stopped() const { return disconnect_.stop_requested(); }
    // The port was lost while it ran: what the status log said of the loss
    // (every later step failed for it, not for the modem); nullopt when not.
    std::optional<std::string> PortLost() const;
    // True the first time it is asked once Disconnect stopped the run, then
    // never again: the run's stop is told once, at whatever step it came.
    bool FirstToTellStopped() { return Stopped() && !std::exchange(told_stopped_, true); }
    // The lines a run ends with ("OK Update", or what it could not read;
    // "ERROR Update" and why), told once its last read is over
    // (EndStartupRun).
    std::vector<std::string> outcome;

   private:
    CQelDlg& window_;
    const uint32_t losses_;  // the port's losses when it began
    bool told_stopped_ = false;
    std::stop_token disconnect_;
    CallStop stop_;  // Disconnect's, or the thread's own
    ThreadStopScope scope_;
    SilenceWatch::Scope silence_;
  };
  // Any thread: the token the next Disconnect requests.
  std::stop_token DisconnectToken();
  void LinkWorkerLoop(std::stop_token stop);
  void PostLinkJob(std::function<void()> job);
  void RequestUpdate(UpdateKind kind = UpdateKind::Asked);
  // The configuration dialogs' commands (qeldlg_config.cpp).
  void BindConfigCommands();
  // The embedded-applications sheet and the CCP dialog (qeldlg_embedded.cpp).
  void BindEmbeddedCommands();
  void RunEmbeddedApplications(bool coherentRates);
  void UpdateModemConfiguration(UpdateKind kind);
  // On the thread that ran the link step: copies the values the link objects
  // wrote into what other threads read.
  void PublishLinkState();
  // Reads the transmit-mode lock (table 6 index 259) into tx_mode_lock_ when
  // the routed layout applies. Runs on the link worker and the initialization
  // thread, never on the GUI thread: a silent modem holds the caller for the
  // read's time-out. The layout uses the value read last.
  void RefreshTxModeLock();
  void ApplyStatisticsView();
  // A start-up that succeeded: its outcome line goes to `run`, for its end.
  void AfterSuccessfulUpdate(bool first, StartupRun& run);
  // A start-up that failed: its reason goes to `run`, for its end (none when
  // Disconnect stopped it: the end says so; the port's loss when the port
  // went while it ran), and the Node pane goes back to "N/A" (what it showed
  // came from the modem before).
  void AfterFailedUpdate(StartupRun& run);
  // "stopped by Disconnect" in the status log when Disconnect stopped the
  // run and it was not said yet.
  void ReportStopped(StartupRun& run);
  // A start-up's end, after its last read: its outcome lines, then its stop
  // (ReportStopped). So a wait for answers owed that one of its reads told
  // is never the run's last word. A run that the port's loss cut before its
  // update ends with "ERROR Update" and the loss.
  void EndStartupRun(StartupRun& run);
  void HandleReset(uint8_t status, uint8_t kind);
  void WriteDefaultParameterImage(uint8_t band);
  void FillNodeInfoList(const struct NodeStatus& status);
  void OnTxSessionEnd();
  void OnRemoteConfigSet(const uint8_t* frame, uint16_t count);
  void OnFirmwareFinalized(const uint8_t* frame, uint16_t count);
  // Runs "Load ROM" on a boot-strap channel of the open port.
  void RunLoadRom(uint32_t newLoader, uint32_t resetType);
  static void ResetIndicationCallback(void* ctx, uint8_t status, uint8_t kind);
  // A request has waited long for answers the modem still owes on its
  // command byte: the status pane says so.
  static void WaitNoticeCallback(void* ctx, uint8_t command);
  static void RemoteConfigSetCallback(void* ctx, const uint8_t* frame, uint16_t count);
  static void FirmwareFinalizedCallback(void* ctx, const uint8_t* frame, uint16_t count);
  static void NodeInfoCallback(void* ctx, uint16_t networkId, uint16_t nodeId, uint32_t repeats,
                               uint32_t retries, uint32_t mine, uint32_t otherDevice, uint32_t otherNet,
                               uint32_t imposter, uint32_t malformed, uint32_t repeated,
                               uint16_t freeMemory, uint32_t zero, uint32_t band, uint32_t rom1,
                               uint32_t rom2, uint32_t rom3, uint32_t txMode, uint32_t safeMode);
  static void OnTxSessionEndCallback(void* ctx) { static_cast<CQelDlg*>(ctx)->OnTxSessionEnd(); }
  // The port's device went away (any thread): said in the status log and the
  // title; the modem is no longer ready and Connect is offered.
  static void PortLostCallback(void* ctx, const std::string& port, const std::string& device);
  void OnPortLost(const std::string& port, const std::string& device);
  // The lost port opened again, by its watch or by a command (of any thread:
  // the link worker, a dialog's worker): said in the status log and the
  // title, then the modem is read again (UpdateKind::PortReturn).
  static void PortFoundCallback(void* ctx, const std::string& port, const std::string& device);
  void OnPortFound(const std::string& port, const std::string& device);
  // True while the port object exists and is open.
  bool PortIsOpen() const;
  static void PacketReceivedCallback(void* ctx, uint8_t event);
  static void StorageLogCallback(void* ctx, const char* text);
  // HCfg's information boxes, shown from its calling thread.
  void ShowInformation(std::string_view text, std::string_view caption);

  // ---- The transmit engine (qeldlg_link.cpp)
  void CreateTransmitter(HCmd* link, HCfg* cfg);
  void RefreshTxSummary();
  void SendProfileOnce();
  void UnhookTransmitter();

  // ---- Commands (qeldlg_commands.cpp)
  void BindMenuCommands();
  // Runs `job` on the link worker with the command channel; without one
  // says "No comport selected" and returns false. GUI thread.
  bool RunOnLink(const char* what, std::function<void(HCmd&)> job);
  void StartTransmit(bool keepStatistics, bool single, bool allLengths);

  // ---- GUI thread
  void ApplyTitle();
  UiStateInputs CurrentUiStateInputs() const;
  // The layout's controls and the window's answers besides the menu.
  UiStateControls CurrentUiStateControls();
  // A handler's or the start-up's write of one item (any thread); kept in
  // base_menu_ too, unless it is a start-up grant of the current level.
  void SetMenuState(int id, ui::MenuItemState state);
  // The user level changed: the menus become those a start at the new level
  // shows (less what earlier levels deleted), and the tool windows it cannot
  // open close (ResetLevelGated, LevelReaches), as do the windows that are a
  // level's variant.
  void ApplyLevelChange();
  // The items the current level enables once the port was chosen
  // (resources::gating::StartupGrants).
  void ApplyStartupGrants();
  // The modeless windows the menu opens (null: none in this build), with
  // the command that opens each; a level's variant of a window closes at
  // every change of level.
  struct MenuToolWindow {
    int command;
    ui::Form* window;
    bool levelVariant = false;
  };
  std::vector<MenuToolWindow> MenuToolWindows();
  void Shutdown();
  // The tool windows' threads end, then the link objects go in order (users
  // before what they use; the command layer's threads before the objects
  // they feed) and the port closes. Shutdown, and a destructor that had none.
  void TakeDownLinks();

  ui::Ui& ui_;
  Environment env_;
  HostCfg host_cfg_;
  AccessCodes access_codes_;
  GuiPoster poster_;
  ui::Menu menu_;
  // The menu without any layout: the resource states and every write of a
  // handler or the start-up but its grants of a level. GUI thread.
  ui::Menu base_menu_;
  ui::AcceleratorTable accelerators_;
  ui::TrayIcon tray_;
  DlgAcLv login_;
  StatusLog status_log_;
  // Writes of closed windows that may not be cut (ui/workkeeper.h); joined
  // at shut-down while the link objects still exist.
  ui::WorkKeeper keeper_{[this](const std::string& line) { status_log_.Add(line, true); }};
  Indicators indicators_;
  // Received-packet view, statistics panes and their menu switches (app/panes_console.h).
  MainConsole console_{{ui_, *this, menu_,
                        [this] {
                          return RxLineContext{chip_view_.load(), UserLevel(), false, rx_tail_view_.load(),
                                               legacy_view_.load()};
                        },
                        {[this] { return chip_view_.load(); }, [this] { return statistics_view_.load(); },
                         [this] { return indicators_.Elapsed(); }, [this] { return indicators_.Transmitting(); }},
                        [this] { TriggerRxLed(); }, &send_rx_ack_}};

  // Run state, written by the initialization thread and read anywhere.
  std::atomic<bool> port_opened_{false};
  std::atomic<bool> modem_ready_{false};
  std::atomic<bool> ever_connected_{false};
  std::atomic<bool> init_allowed_{false};
  std::atomic<uint32_t> safe_mode_{0};
  std::atomic<uint32_t> reset_on_start_{0};
  std::atomic<uint32_t> configure_on_update_{1};
  std::atomic<bool> statistics_view_{false};
  std::atomic<bool> phy_rates_view_{true};
  std::atomic<bool> tx_single_session_{true};
  std::atomic<bool> noise_initialized_{false};
  std::atomic<uint32_t> band_code_{0};
  std::atomic<StartupState> startup_state_{StartupState::NotStarted};
  std::atomic<bool> link_busy_{false};
  std::atomic<bool> waiting_for_windows_{false};  // UpdateWaitsForWindows
  std::atomic<uint16_t> tx_mode_lock_{0};  // last read of table 6 index 259 (0: none)
  // The node configuration's ids are this link's when the last start-up
  // that read them began after the link's last loss, Disconnect or Connect
  // (the title shows no ids of a link before): each of those counts a new
  // link, and a start-up notes the link it began on.
  bool NodeIdsCurrent() const { return ids_link_.load() == link_count_.load(); }
  void NewLink() { ++link_count_; }
  std::atomic<uint32_t> link_count_{1};
  std::atomic<uint32_t> ids_link_{0};
  // Written on the GUI and start-up threads, read by the link worker and
  // the tool windows: every access goes through LoadShared / StoreShared.
  int user_level_ = userlevel_initial_;
  uint8_t port_number_ = 0;
  uint32_t baud_ = HostCfg::kDefaultBaud;
  uint32_t enter_mode_ = 0;
  uint32_t send_rx_ack_ = 0;
  uint32_t rx_tail_flag_ = 0;
  uint32_t legacy_data_link_ = 0;
  uint8_t chip_generation_ = 0;  // written by HCfg on the link threads: LoadShared / StoreShared
  uint32_t novar_rate_ = 0;  // the tone-mask rate the Novar Advanced page shows
  // What the GUI thread reads of the values above, which the link objects
  // write through pointers on the start-up and update threads. Published by
  // those threads after each step (PublishLinkState).
  std::atomic<uint8_t> chip_view_{0};
  std::atomic<bool> rx_tail_view_{false};
  std::atomic<bool> legacy_view_{false};
  uint8_t dll_mode_ = 2;
  uint32_t embedded_manager_ = 0;
  uint32_t tx_auto_start_ = 0;
  std::unique_ptr<TxSettings> profile_;
  CcpSettings ccp_;

  // Link objects, created once by the initialization thread.
  mutable std::mutex link_mutex_;  // the pointers below
  std::unique_ptr<HDebug> debug_counters_;
  std::unique_ptr<jcomport_c> port_;
  std::unique_ptr<HCmd> hcmd_;
  std::unique_ptr<HCfg> hcfg_;
  std::unique_ptr<cfg::DialogBandChooser> band_chooser_;  // asks the user through the GUI thread
  std::unique_ptr<HTx> htx_;
  std::unique_ptr<class MessageSink> message_sink_;
  std::unique_ptr<IRec> irec_;
  std::unique_ptr<StorageCtl> storage_;
  std::unique_ptr<RemoteHCmd> remote_;

  // Tool windows.
  std::unique_ptr<DlgDb> debug_window_;
  std::unique_ptr<DlgFT> file_transfer_;
  DlgDataLog data_log_;
  DlgZVLMain zvl_main_;
  DlgZVLPackets zvl_packets_;
  UserRemoteDownload remote_download_{ui_};
  TestRemoteDownloadDlg test_remote_download_;
  DlgRemoteFirmwareUpdate remote_firmware_update_;
  DlgRFMain rf_{ui_};
  DlgNoisePattern noise_pattern_;
  bool tools_created_ = false;
  // Hidden windows the menus never show; they take the engines' hooks.
  DlgTxBnryFile binary_file_;
  DlgSessionStatistics session_statistics_{ui_};

  // Link worker: configuration updates and reset handling, in order.
  std::mutex jobs_mutex_;
  std::deque<std::function<void()>> jobs_;
  bool update_queued_ = false;         // an Asked update waits
  bool return_update_queued_ = false;  // a PortReturn update waits
  // The port came back while an update ran: read again if it failed.
  bool returned_during_update_ = false;
  // The update's end (link worker or start-up thread): the link is free;
  // a port that came back under a failed update is read again.
  void EndUpdate();
  jos_signal_c jobs_signal_;
  // Requested by each Disconnect, then replaced: stops every start-up begun
  // before it.
  std::mutex disconnect_mutex_;
  std::stop_source disconnect_;
  // The first connect's start-up, on the initialization thread only.
  std::optional<StartupRun> init_run_;

  std::stop_source stopping_;  // ends the waits of the window's threads at shut-down
  bool shut_down_ = false;
  ui::Form* startup_modal_ = nullptr;  // GUI thread: the start-up dialog on screen
  bool console_shown_ = false;        // GUI thread: "&Console" toggled on
  uint32_t captured_packets_ = 0, captured_bits_ = 0;  // the receiver's captured counts ("Calculate")
  std::string tray_tip_;               // GUI thread: the tip the title builder made last
  bool startup_box_open_ = false;      // GUI thread: a start-up message box is on screen
  bool close_pending_ = false;         // GUI thread: closed while that box was up
  std::string last_port_error_;        // initialization thread: why the port did not open
  mutable std::mutex lost_mutex_;      // lost_port_, lost_line_ (never link_mutex_: a Close under it joins the reader that tells)
  std::string lost_port_;              // the port whose device went away; empty: none
  std::string lost_line_;              // what the status log said of the last loss
  std::atomic<uint32_t> port_losses_{0};  // losses of the port so far
  std::mutex reported_mutex_;
  std::set<std::string> reported_missing_;  // data files already reported missing
  std::mutex node_info_mutex_;
  std::vector<std::string> node_info_unread_;  // the Node pane's rows its last fill could not read
  static constexpr int userlevel_initial_ = 1;

  // Declared last: joined before anything above goes away.
  jos_thread_c init_thread_;
  jos_thread_c link_worker_;
};
