// CDlg_CCP: the modal dialog "CCP". The channel characterisation procedure
// measures the links of a powerline network: the tested node transmits a set
// number of packets at each selected power level and rate, and every node
// that hears it records a frame success rate per power level and rate.
//
// The dialog edits the main window's CcpSettings in place (the close box
// gathers the controls into them), sends the CCP sub-commands to one node at
// a time ("Node ID": 1 is the attached modem, any other id a remote node),
// appends a node's data base to a CSV file ("Get DB"), and runs the network
// CCP over the "Nodes Tested" list ("Start Net. CCP", "Abort Net. CCP",
// "Get Net. DB"; see RunNetCcp and GatherNetDb).
//
// Threads: every modem command runs on a worker of the dialog, never on the
// GUI thread; the settings, the lists and the file are taken on the GUI
// thread before a worker starts, and the worker posts its texts back. Single
// commands and the network run each disable the button set; "Get CCP
// Status" has a worker of its own and stays usable during a run. The finish
// hook (type 0 op 18) is held only while the dialog runs; it wakes the run's
// wait. The dialog cannot be closed while a worker runs.
//
// Network run, per tested node: start (3 tries); when it started, wait for
// the finish until a deadline of (delay + 5000) x packets x cells + 300000 ms
// (64-bit, monotonic clock) or an abort; a start that failed is not waited
// for. Stop once after a time-out, three times after an abort or a failed
// start (which ends the run with "Failure").
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tools/ccplink.h"
#include "tools/ccpsettings.h"
#include "tools/jobrunner.h"
#include "ui/form.h"
#include "ui/ui.h"

namespace ccp {

inline constexpr std::size_t kMaxListedNodes = 128;

// The waits of the network run (ms); tests pass short ones.
struct CcpWaits {
  uint32_t perPacketMs = 5000;   // added to the delay for each packet of the time-out
  uint32_t extraMs = 300000;     // added to the time-out
  uint32_t abortPollMs = 1000;   // the finish wait looks at the abort flag this often
  uint32_t failurePauseMs = 3000;  // after a node that could not be cleared or read
  uint32_t settleMs = 3000;      // after the clears
  emb::PauseFn pause;            // null: the real clock
};

// The time-out of one node's transmission (ms).
uint64_t FinishTimeoutMs(const CcpSettings& settings, const CcpWaits& waits);

}  // namespace ccp

class CDlg_CCP : public ui::Form {
 public:
  static constexpr const char* kNodesUnreadText = "Failure - the nodes in use could not all be read";
  CDlg_CCP(ui::Ui& ui, HCmd* local, RemoteHCmd* remote, CcpSettings* settings,
           ccp::CcpWaits waits = {});
  ~CDlg_CCP() override;

  // Registers the finish hook, runs the dialog modally, removes the hook.
  int DoModal();

  bool Busy() const { return commands_.Busy() || net_.Busy() || status_.Busy(); }
  bool RunBusy() const { return net_.Busy(); }
  const std::vector<uint16_t>& Tested() const { return tested_; }
  const std::vector<uint16_t>& NotTested() const { return not_tested_; }

  // The finish hook (context: the dialog).
  static void OnCcpFinished(void* ctx, const uint8_t* frame, uint16_t count);

 protected:
  void OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 private:
  enum class Wait : uint8_t { Finished, TimedOut, Aborted };

  // Controls to a copy of the settings; nullopt after a refusal (shown).
  std::optional<CcpSettings> GatherSettings();
  std::optional<uint16_t> GatherNodeId();
  void ShowSettings();
  void FillNodeLists();
  void EnableSet(bool enabled);
  void SetStatus(const std::string& text) { SetText("status", text); }
  void Post(std::function<void()> fn) { poster_.Post(std::move(fn)); }
  void PostStatus(std::string text);
  bool CloseAllowed();

  // Single commands.
  void OnStartCcp();
  void OnStopCcp();
  void OnClearDb();
  void OnGetDb();
  void OnGetCcpStatus();
  void OnMoveToNotTested();
  void OnMoveToTested();
  void SingleCommand(bool (ccp::CcpLink::*command)(uint16_t) const);

  // Network run (dlgccp_net.cpp).
  void OnStartNetCcp();
  void OnAbortNetCcp();
  void OnGetNetDb();
  std::optional<std::string> AskStatsFile();
  // Worker; `fileError` says why the statistics file could not be opened
  // or written ("Failed to open file <path>: <reason>"), else which nodes'
  // data bases did not come ("Failure - no DB from node(s) 3, 5": their
  // cells are empty).
  bool RunNetCcp(const CcpSettings& settings, const std::vector<uint16_t>& nodes,
                 const std::string& path, std::stop_token stop, std::string& fileError);
  bool GatherNetDb(const CcpSettings& settings, const std::vector<uint16_t>& tested,
                   const std::vector<uint16_t>& notTested, const std::string& path,
                   std::stop_token stop, std::string& fileError);
  Wait WaitForFinish(uint64_t timeoutMs, std::stop_token stop);
  bool Pause(uint32_t ms, std::stop_token stop) const;

  ui::Ui& ui_;
  ccp::CcpLink link_;
  HCmd* local_;
  CcpSettings* settings_;
  ccp::CcpWaits waits_;
  std::vector<uint16_t> tested_, not_tested_;
  bool hooked_ = false;

  // Finish signal (auto-reset) and abort flag; the hook and Abort wake the wait.
  std::mutex finish_mutex_;
  std::condition_variable_any finish_cv_;
  bool finished_ = false;
  std::atomic<bool> abort_{false};

  GuiPoster poster_;
  emb::JobRunner commands_;  // single commands and the node lists
  emb::JobRunner net_;       // the network run and Get Net. DB
  emb::JobRunner status_;    // Get CCP Status
};
