// DlgZVLMain: the console of the modem's ZVL network layer ("Management").
// It shows the local node's network-layer state, owns the network-layer
// tool windows and the data they share (admission list, parameter block,
// counters) and wires them to the link objects.
//
// Road through it:
//   Init (start-up thread, once a modem answered): store the link objects,
//     take the network-layer hook, start the parameter transfer and the
//     title worker, read the encryption flag (table 6 index 773) into
//     RemoteHCmd. The start-up waits for Init, so these reads go out before
//     its first configuration read.
//   Refresh (GUI, auto-refresh thread, configuration updates): once the
//     console has been shown, ask for the title and a read pass; the pass's
//     end fills the console.
//   OnManagementIndication (network-layer thread): log the frame, act on
//     type 5 ops 20..31, answer admission requests from the list.
//   Stop (GUI, at shut-down, before the link objects go): release the hook,
//     stop and join every thread of the console and its windows.
//
// Threads and locks: controls change on the GUI thread only; the other
// threads post. Counters are atomics; the admission list is under
// admission_mutex_, the link pointers under links_mutex_, the parameter block
// inside ZvlParamTransfer.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "netlayer/admission.h"
#include "netlayer/dlgzvlcnc.h"
#include "netlayer/dlgzvlconfig.h"
#include "netlayer/dlgzvlconfig_user.h"
#include "netlayer/dlgzvllogger.h"
#include "netlayer/dlgzvlnetworks.h"
#include "netlayer/zvlconsole.h"
#include "netlayer/zvltools.h"
#include "netlayer/zvltransfer.h"
#include "platform/jos.h"
#include "ui/form.h"
#include "ui/guiposter.h"
#include "ui/ui.h"

class IRec;
class HTx;
class HCfg;
class HCmd;
class RemoteHCmd;

// The console's debug counters, in the order the debug-counters window shows them.
enum class ZvlCounter : uint8_t { kStateChanges, kConnections, kDisconnections, kErrors };

class DlgZVLMain : public ui::Form, private ZvlTransferSink {
 public:
  using InitCallback = void (*)(void* ctx);
  static constexpr uint32_t kAutoRefreshMs = 2000;

  explicit DlgZVLMain(ui::Ui& ui);
  ~DlgZVLMain() override;

  // Any thread, once per run (later calls are ignored).
  void Init(IRec* rec, HTx* tx, HCfg* cfg, HCmd* cmd, int* userLevel, RemoteHCmd* remote);
  void SetInitCallback(void* ctx, InitCallback fn);
  // After each successful configuration update (any thread).
  void RefreshAfterUpdate() { Refresh(); }
  // GUI thread, at shut-down before the link objects are deleted.
  void Stop();
  // GUI thread: the main window's ZVL Manager command. Moves the console to
  // `corner` and shows it (in front) once the modem's network-layer
  // interface (table 3 item 8) reads enabled, or the user chooses to go on
  // without it: a read of 0 asks kDisabledQuestion. A read that failed is
  // never taken for "disabled": it asks the same question in its own words
  // (kUnreadQuestion), and the status sink says that the state was not read
  // and why (kEnableUnreadText, with ": not connected" when the port is
  // closed). When the console does not open, the status sink says why
  // (kNotOpenedText, kNotOpenedUnreadText). Both questions: caption "Error",
  // Yes and No.
  void OpenFromMenu(ui::Point corner);
  static constexpr const char* kDisabledQuestion = "NLMng Interface is Disabled\nContinue Anyway?";
  static constexpr const char* kUnreadQuestion = "The network-layer state could not be read\nContinue Anyway?";
  static constexpr const char* kEnableUnreadText = "ZVL Manager: NLMng interface state not read";
  static constexpr const char* kNotOpenedText = "ZVL Manager not opened: NLMng Interface is Disabled";
  static constexpr const char* kNotOpenedUnreadText = "ZVL Manager not opened: NLMng interface state not read";
  // GUI thread: where the console tells the owner's status log what the
  // user would not see in the console itself (null: nowhere).
  void SetStatusSink(std::function<void(const std::string&)> sink) { status_sink_ = std::move(sink); }

  // The network-layer hook.
  static void IndicationCallback(void* ctx, const uint8_t* frame, uint16_t count, uint32_t extra);
  void OnManagementIndication(const uint8_t* frame, uint16_t count, uint16_t extra);

  // GUI thread: the windows it owns, created hidden with the console's own
  // window and destroyed with the console.
  DlgZVLLogger& Logger() { return logger_; }
  DlgZVLDebugCounters& DebugCounters() { return debug_; }
  DlgZVLNetworks& Networks() { return networks_; }
  DlgZVLCNC& SnTableWindow() { return cnc_; }
  DlgZVLConfig& Config() { return config_; }
  DlgZVLConfig_User& ConfigUser() { return config_user_; }
  ZvlToolWindows& Tools() { return tools_; }

  // State, for the owner and tests.
  bool LinkReady() const;
  uint16_t Counter(ZvlCounter c) const { return counters_[static_cast<std::size_t>(c)].load(); }
  uint16_t RxEchoCount() const { return rx_echo_.load(); }
  uint16_t TxEchoCount() const { return tx_echo_.load(); }
  const StationStatusView& StationStatusShown() const { return status_view_; }
  bool AutoRefreshRunning() const { return auto_thread_.Running(); }
  ZvlParamBlock Params() const;
  AdmissionTable Admission() const;
  void SetAdmission(const AdmissionTable& table);

 private:
  struct Links {
    IRec* rec = nullptr;
    HTx* tx = nullptr;
    HCfg* cfg = nullptr;
    HCmd* cmd = nullptr;
    RemoteHCmd* remote = nullptr;
  };
  Links GetLinks() const;

  // GUI handlers.
  void BindButtons();
  void OnInitDialog() override;
  void OnShowChange();
  void OnCancel() override;
  void OnAdmissionButton();
  void OnParsedPackets();
  void OnConfiguration();
  void OnClear();
  void OnInitButton();
  void OnLeaveNetwork();
  void OnNodeInfo();
  void OnAutoRefresh();
  void StopAutoRefresh();

  void Refresh();
  void Fill(const ZvlParamBlock& b);
  void ClearReadFields();
  void ShowEchoState();
  void ShowConnection(uint16_t ncAddress, uint16_t parentAddress, uint8_t distance);
  void ShowStationStatus(uint8_t state);
  void RequestTitle();
  void TitleLoop(std::stop_token stop);
  // Runs a short modem command off the GUI thread, in the order asked.
  void RunCommand(std::function<void()> command);
  void CommandLoop(std::stop_token stop);
  void AnswerAdmissionRequest(HCmd* cmd, const uint8_t* frame, uint16_t count);
  void Post(std::function<void()> fn) { poster_.Post(std::move(fn)); }
  void SetStatusLine(const std::string& text);
  std::function<void(const std::string&)> status_sink_;  // GUI thread

  // ZvlTransferSink (transfer threads).
  void OnStatusLine(const std::string& text) override { SetStatusLine(text); }
  void RefreshTitle() override { RequestTitle(); }
  void OnReadDone(bool complete) override;
  void OnWriteDone(bool ok) override;
  void OnSnTableDone(bool complete) override;
  void OnNndDone() override;

  ui::Ui& ui_;
  GuiPoster poster_;
  DlgZVLLogger logger_;
  DlgZVLDebugCounters debug_;
  DlgZVLNetworks networks_;
  DlgZVLCNC cnc_;
  DlgZVLConfig config_;
  DlgZVLConfig_User config_user_;
  // The write pass that serves each configuration window's request (0: none).
  std::atomic<uint64_t> config_write_pass_{0}, config_user_write_pass_{0};
  ZvlToolWindows tools_;
  bool windows_created_ = false;

  mutable std::mutex links_mutex_;
  Links links_;
  int* user_level_ = nullptr;
  void* init_ctx_ = nullptr;
  InitCallback init_fn_ = nullptr;
  bool initialized_ = false;
  std::unique_ptr<ZvlParamTransfer> transfer_;

  mutable std::mutex admission_mutex_;
  AdmissionTable admission_;

  std::atomic<uint16_t> rx_echo_{0}, tx_echo_{0};
  std::atomic<double> bit_rate_{0.0};
  DlgZVLDebugCounters::Counters counters_{};
  std::atomic<bool> shown_{false};
  std::atomic<bool> refresh_requested_{false};
  StationStatusView status_view_;  // GUI thread

  std::mutex title_mutex_;
  std::condition_variable_any title_wake_;
  bool title_requested_ = false;

  // Declared last: stopped and joined before the members above go.
  std::mutex command_mutex_;
  std::condition_variable_any command_wake_;
  std::deque<std::function<void()>> commands_;
  jos_thread_c command_thread_;
  jos_thread_c title_thread_;
  jos_thread_c auto_thread_;
};

// The packet list the main window holds beside the console.
class DlgZVLPackets : public ui::Form {
 public:
  DlgZVLPackets();
};
