// DlgZVLTopology ("Network  Topology"): the network seen from the local base
// station as a tree, the base at the root and each remote station under its
// parent, coloured by mode, with a statistics line; the node records can be
// saved as a .tpg file and appended to "AutoSave.tpg" every half hour.
//
// Build (Refresh: "Refresh", every show, the auto refresh), on its own
// thread, one at a time:
//   0. the status line says kReadingText while the build runs
//   1. slot count = current size of the source-routing table (type 3 op 5);
//      failure: "Status: Can't Read Source Route Table Size"
//   2. network size (table 6 word 91) and S/N length (word 58, low byte, at
//      most 16); failure: kNetSizeFailText
//   3. own serial (table 5; not read: the root shows kUnreadValue in its
//      place); per slot the node-information entry by index and the S/N
//      entry of its node id (age, serial); a failed query zeroes the slot, an
//      S/N entry that was not read fails the build (kSnEntryFailText)
//   4. own address (its node id not read: kNodeIdFailText), placement
//      (topology.h), then the tree is filled on the GUI thread: "Status:
//      OK"; a port lost meanwhile fails the build (kNotConnectedText): its
//      zeroed slots were never read
// While a build runs the last build's tree stays (the auto refresh would
// otherwise blank it every few seconds) beside kReadingText; a build that
// did not complete shows no tree and no statistics: the window never shows
// an earlier build beside a failure.
// The records of the last complete build are kept as a snapshot: Save
// Topology and the auto save write from it, never from a build in progress.
//
// Threads: the build thread, the auto-refresh thread (posts a refresh every
// 5000 ms) and the auto-save thread (an auto save at once, then every 361
// ticks of 5000 ms; it waits for the next build at most kBuildWaitMs). All
// three stop cooperatively and are joined (Stop, the boxes, the destructor).
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "netlayer/topology.h"
#include "platform/jos.h"
#include "ui/form.h"
#include "ui/guiposter.h"
#include "ui/ui.h"

class HCfg;
class HCmd;

class DlgZVLTopology : public ui::Form {
 public:
  static constexpr uint32_t kAutoRefreshMs = 5000;
  static constexpr uint32_t kAutoSaveTicks = 360;    // ticks of kAutoRefreshMs between auto saves
  static constexpr uint32_t kBuildWaitMs = 600000;  // an auto save gives up on a build after this
  static constexpr const char* kAutoSaveFile = "AutoSave.tpg";  // in the working directory
  static constexpr const char* kReadingText = "Status: Reading...";
  static constexpr const char* kRouteSizeFailText = "Status: Can't Read Source Route Table Size";
  static constexpr const char* kNetSizeFailText = "Status: Fail - Can't Read Net Size";
  static constexpr const char* kNotConnectedText = "Status: Fail - not connected";
  static constexpr const char* kSnEntryFailText = "Status: Fail - Can't Read SN Entry";
  static constexpr const char* kNodeIdFailText = "Status: Fail - Can't Read Node ID";

  explicit DlgZVLTopology(ui::Ui& ui);
  ~DlgZVLTopology() override;

  void Init(HCmd* cmd, HCfg* cfg);
  // GUI thread: starts a build unless one is running.
  void Refresh();
  // GUI thread: ends every thread of the window.
  void Stop();

  bool Building() const { return busy_.load(); }
  // Builds that have ended, complete or not.
  uint64_t BuildsEnded() const;

 private:
  struct Snapshot {
    std::vector<TopologyNodeRecord> records;
    uint16_t serialLength = 0;
  };
  struct Build {
    bool complete = false;
    const char* failure = nullptr;  // the status of a build that did not complete
    Snapshot snapshot;
    TopologyPlan plan;
    std::optional<uint16_t> netId;  // unknown when the modem did not give it
    uint16_t nodeId = 0;
    std::optional<std::array<uint8_t, 16>> ownSerial;  // unknown when it was not read
  };

  Build RunBuild(std::stop_token stop);
  void ShowBuild(const Build& build);
  void OnSave();
  void OnAutoRefresh();
  void OnAutoSave();
  void OnCancel() override;
  void AutoSave(std::stop_token stop);
  void AutoSaveFailed(const std::string& error);  // the auto-save thread

  ui::Ui& ui_;
  GuiPoster poster_;
  HCmd* cmd_ = nullptr;
  HCfg* cfg_ = nullptr;
  std::atomic<bool> busy_{false};
  std::atomic<bool> auto_refresh_{false};
  std::atomic<bool> auto_save_failed_{false};

  mutable std::mutex mutex_;  // guards the three below
  std::condition_variable_any built_;
  uint64_t builds_ended_ = 0;
  std::optional<Snapshot> last_;

  jos_thread_c build_thread_;
  jos_thread_c auto_refresh_thread_;
  jos_thread_c auto_save_thread_;
};
