// The firmware tools as far as the main window holds them: the remote
// download window (dialog 271), the test remote download window (269), the
// remote firmware update object (228), and the boot burner's start-up and
// shut-down.
//
// UserRemoteDownload: the window of the remote download engine
// (firmware/rdlengine.h). The main window creates it hidden, calls Init on
// its initialization thread once the link objects exist (Init reads the band
// factor there, before the first configuration update, and hands the
// control set-up to the GUI thread), AddEmbeddedManagerMode after the first
// good configuration update and ShowAndLoadTopology from its menu.
//
// One worker runs the topology load, Get Status, Start and Retry, one at a
// time; the operation buttons are disabled meanwhile, Abort and Skip stay
// usable. The engine reports on the worker's thread; the window carries each
// report to the GUI thread (status and progress coalesced). Closing only
// hides the window; the destructor aborts the engine and joins the worker,
// so no worker outlives it.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "firmware/rdlengine.h"
#include "ui/dialogworker.h"
#include "ui/form.h"
#include "ui/guiposter.h"
#include "ui/ui.h"

class IRec;
class HTx;
class HCmd;
class HCfg;
class RemoteHCmd;

class UserRemoteDownload : public ui::Form, private firmware::RdlObserver {
 public:
  static constexpr const char* kStartQuestion =
      "This Operation will Run the Start Sequence. All Lists and Log Will be Cleared?";
  static constexpr const char* kRetryQuestion = "This Operation will Retry the Process on any not Completed Device?";
  static constexpr const char* kAbortQuestion = "This Operation will Abort the Process?";
  static constexpr const char* kSkipQuestion = "This Operation will Skip Updating the Device?";

  explicit UserRemoteDownload(ui::Ui& ui, firmware::RdlTiming timing = {},
                              std::string logPath = firmware::RemoteDownload::kLogName);
  ~UserRemoteDownload() override;

  // Any thread (the main window's initialization thread): stores the link
  // objects, reads the band factor, and sets the controls up on the GUI
  // thread. Once only.
  void Init(IRec* rec, HTx* tx, HCmd* cmd, HCfg* cfg, RemoteHCmd* remote, int userLevel);
  // GUI thread: the controls of `userLevel` (levels 5 and 10 see no
  // export, node lists or encryption), after a change of level too.
  void SetUserLevel(int userLevel);
  // GUI thread. Adds "Embedded Manager" to the mode list.
  void AddEmbeddedManagerMode();
  // GUI thread: shows the window after (re)loading the topology; while an
  // operation runs the window is shown as it is.
  void ShowAndLoadTopology();

  // GUI thread: aborts the running operation and waits until its worker has
  // ended (before the link objects go).
  void Stop();

  // Where a log that could not be written is also said (the main window's
  // status log); called on the GUI thread.
  void SetStatusSink(std::function<void(const std::string&)> sink) { status_sink_ = std::move(sink); }

  bool Initialized() const { return engine_ != nullptr; }
  bool HasEmbeddedManagerMode() const;
  bool Busy() const { return worker_.Busy(); }
  firmware::RemoteDownload* Engine() { return engine_.get(); }

 protected:
  void OnCancel() override { Hide(); }

 private:
  // RdlObserver (worker thread)
  void RdlStatus(const std::string& text) override;
  void RdlNodeColour(uint16_t node, firmware::RdlColour colour) override;
  void RdlListChanged(firmware::RdlList list) override;
  void RdlProgress(int position, int range) override;
  void RdlTreeChanged() override;
  void RdlLogFailed(const std::string& error) override;

  void SetUpControls(int userLevel);
  void ShowTree();
  void ShowList(firmware::RdlList list);
  void DisableControls();
  void EnableControls();
  void ApplySwapBaseRule();
  void PeerControlsOff();
  void OnNodeIdSelect();
  void OnModeChange();
  void OnStageChange();
  void SetEmbeddedManagerStages();
  void SetStandardStages();
  // The dialog's choices; false (after the message) when the Peer to Peer
  // target cannot be read.
  bool GatherSettings(firmware::RdlSettings& settings, bool peerTarget);
  uint16_t SelectedTreeNode() const;
  bool Run(std::function<void()> work);

  void OnAddToDeviceList();
  void OnRemoveFromDeviceList();
  void OnGetStatus();
  void OnStart();
  void OnRetry();
  void OnAbort();
  void OnSkip();
  void OnRefresh() { ShowAndLoadTopology(); }
  void OnClearList();
  void OnLoadFirmware();
  void OnLoadNodeList();
  void SaveNotCompletedLists();
  void OnExportStatus();
  void SaveFile(const std::string& path, const std::string& text);
  bool Confirm(const char* text, const char* caption);

  ui::Ui& ui_;
  const firmware::RdlTiming timing_;
  const std::string log_path_;
  GuiPoster poster_;
  RemoteHCmd* remote_ = nullptr;
  std::unique_ptr<firmware::RemoteDownload> engine_;
  firmware::RdlMode mode_ = firmware::RdlMode::Network;
  std::function<void(const std::string&)> status_sink_;  // GUI thread
  std::vector<ui::HTREEITEM> item_of_node_ = std::vector<ui::HTREEITEM>(firmware::kRdlMaxNodes, ui::kNoItem);
  ui::DialogWorker worker_;  // last: joined before the members above go
};

class TestRemoteDownloadDlg : public ui::Form {
 public:
  TestRemoteDownloadDlg();
};

// Constructed with the main window and never created as a window.
class DlgRemoteFirmwareUpdate {};

// Clears the boot burner's state; true when it is ready.
bool BootBurnerInit();
// Frees what the boot burner holds.
void BootBurnerCleanup();
