// RemoteDownload: the engine of the remote firmware download. It holds the
// picture of the network (node records, the tree read from the attached
// modem's node table, the breadth-first order), the image, the four id lists
// (Device List and the Erase, Upload and Swap Not Completed lists) and the
// download log, and runs the per-node steps and the download modes.
//
// Road of a Unicast run: RunStart clears the flags and the Not Completed
// lists, creates the log, then for each Device List node DownloadToNode:
//   EraseNode        RdlErase (type 2 op 4), up to R attempts
//   WriteImageToNode per sector: chunk map (op 7), the missing chunks (op 6,
//                    unacknowledged on remote nodes, each followed by the
//                    chunk pause), again until the map is full or R attempts
//                    are used up; then finalize (op 8), up to R attempts
//   SwapNode         RdlSwap (op 9), up to R attempts; the restart wait
//                    (30 x 6000 ms); the version check
// R is 5 ("Normal") or 10 ("Robust"). The attached modem (node 1) has its
// map, chunks and finalize through HCmd; everything else goes through
// RemoteHCmd.
//
// Threads. The steps and runs block and belong on one worker thread (never
// the GUI thread). Abort, Skip and Stop may be called from any thread: they
// set their flag and wake every pause of the engine at once; a remote
// command in flight ends with its own time-out, or at once when the thread
// that runs it is stopped (the window's worker: platform/threadstop.h). Everything the user
// sees goes out through RdlObserver on the worker's thread; the window
// carries it to the GUI thread. Snapshots (Tree, List, Record) may be taken
// from any thread.
//
// Time. Every pause of the engine (chunk pause, the waits after erase and
// swap, the restart and recovery waits) is timing.scale x its nominal
// length of real time; tests run with a small scale, and PausedMs() adds up
// the nominal lengths asked for.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "firmware/rdlimage.h"
#include "link/cmdresult.h"

class HCmd;
class HCfg;
class RemoteHCmd;

namespace firmware {

// Progress colours of tree items, in legend order.
enum class RdlColour : uint8_t { Erased, Uploading, Uploaded, Swapping, Finished };
struct RdlRgb {
  uint8_t r, g, b;
};
inline constexpr RdlRgb kRdlColours[] = {
    {221, 160, 221}, {255, 165, 0}, {0, 0, 255}, {165, 42, 42}, {0, 255, 0}};
inline constexpr const char* kRdlColourNames[] = {"Erased", "Uploading", "Uploaded", "Swapping", "Finished"};

// Download modes, in the order of the mode list.
enum class RdlMode : int { Unicast = 0, Network = 1, PeerToPeer = 2, Multicast = 3, EmbeddedManager = 4 };
// Stages, in the order of the stage list.
enum class RdlStage : int { Full = 0, Erase = 1, EraseUpload = 2, Upload = 3, UploadSwap = 4, Swap = 5 };
bool StageErases(RdlStage stage);
bool StageUploads(RdlStage stage);
bool StageSwaps(RdlStage stage);
// The Embedded Manager mode reads the stage list's positions as its own
// stages: 0 full, 1 transfer, 2 transfer and start, 3 start, 4 start and
// activate, 5 activate.
bool EmbeddedTransfers(RdlStage stage);
bool EmbeddedStarts(RdlStage stage);
bool EmbeddedActivates(RdlStage stage);

enum class RdlList : int { Device = 0, Erase = 1, Upload = 2, Swap = 3 };

// The dialog's choices, read when an operation starts.
struct RdlSettings {
  RdlMode mode = RdlMode::Network;
  RdlStage stage = RdlStage::Full;
  bool robust = false;
  NetworkLoad load = NetworkLoad::Low;
  bool swapBaseDisable = false;
  bool encrypted = false;
  uint8_t gain = 7;      // Peer to Peer: 1..7
  uint8_t priority = 0;  // Peer to Peer: 0 normal, 1 high
  bool bySerial = false; // Peer to Peer target given by serial number
  Serial16 serial{};     // byte 0 first
  uint16_t peerNode = 0;
};

struct RdlTreeItem {
  uint16_t node = 0;
  int parent = -1;  // index of the parent item; -1 for the root
  std::vector<int> children;
  std::string label, tip;
  int colour = -1;  // RdlColour, -1 the normal text colour
};

struct RdlTree {
  std::vector<RdlTreeItem> items;  // items[0] the root when not empty
  std::string title;
  uint16_t activeRemotes = 0, maxHops = 0;
  std::string Summary() const;
};

class RdlObserver {
 public:
  virtual void RdlStatus(const std::string& text) = 0;
  virtual void RdlNodeColour(uint16_t node, RdlColour colour) = 0;
  virtual void RdlListChanged(RdlList list) = 0;
  virtual void RdlProgress(int position, int range) = 0;
  virtual void RdlTreeChanged() = 0;  // a load, or a tooltip text changed
  // A log line could not be written ("<path>: <reason>"); said once per run.
  virtual void RdlLogFailed(const std::string& error) = 0;

 protected:
  virtual ~RdlObserver() = default;
};

struct RdlTiming {
  double scale = 1.0;      // real ms per nominal ms of a pause
  double waitScale = 1.0;  // real ms per nominal ms of a wait for a son report
};

enum class ParentOp : uint8_t { Erase = 1, Upload = 2, Swap = 3 };

class RemoteDownload {
 public:
  static constexpr const char* kLogName = "RemoteDownloadLog.txt";
  static constexpr uint32_t kSwapValue = 2000;
  static constexpr uint32_t kRestartWaits = 30;
  static constexpr uint32_t kRestartWaitMs = 6000;
  static constexpr uint32_t kAfterStepMs = 1000;
  static constexpr uint32_t kRecoveryWaits = 3;  // after the swaps of the tree modes
  static constexpr uint32_t kRecoveryWaitMs = 60000;

  // The link objects must outlive the engine; `cfg` may be null (net id 0,
  // own node id 1).
  RemoteDownload(HCmd* cmd, RemoteHCmd* remote, HCfg* cfg, RdlObserver& observer, RdlTiming timing = {},
                 std::string logPath = kLogName);
  RemoteDownload(const RemoteDownload&) = delete;
  RemoteDownload& operator=(const RemoteDownload&) = delete;

  ~RemoteDownload();

  // Reads the band delay factor (table 6 word 95) and hooks the attached
  // modem's progress indication (type 2 op 18) of the Embedded Manager mode.
  void Init();
  double BandFactor() const { return band_factor_.load(); }

  void SetSettings(const RdlSettings& settings);
  RdlSettings Settings() const;

  // See LoadImageFile: `reason` names the file when it cannot be read.
  ImageError LoadImage(const std::string& path, std::string* reason = nullptr);
  ImageError SetImage(std::span<const uint8_t> bytes);
  void DropImage();
  bool HasImage() const;
  RdlImage Image() const;

  // ----- Topology -----
  // Reads the node table and rebuilds the tree; false when the table's size
  // or the serial length could not be read (the tree is then empty).
  bool LoadTopology();
  void BuildNodeOrder();
  RdlTree Tree() const;
  std::vector<uint16_t> Order() const;
  std::vector<uint16_t> Parents() const;
  RemoteNodeRecord Record(uint16_t node) const;
  bool InTree(uint16_t node) const;
  // The entry of the last load for `node` (node 1: the own serial number).
  bool TableSerial(uint16_t node, Serial16& serial) const;
  uint16_t SerialLength() const;
  std::string StatusReport() const;

  // ----- Steps (worker thread) -----
  bool ReadNodeVersion(uint16_t node, bool toTree);
  bool EraseNode(uint16_t node);
  bool WriteImageToNode(uint16_t node);
  bool SwapNode(uint16_t node);
  void DownloadToNode(uint16_t node);
  void SetNodeColour(uint16_t node, RdlColour colour);

  // ----- Operations (worker thread) -----
  void RunStart();
  void RunGetStatus(uint16_t selectedNode);
  // ----- Network download through parents (rdlnetwork.cpp) -----
  void RunNetworkDownload();
  void EraseBase();
  void SwapBase();
  void EraseAllThroughParents();
  void UploadAllThroughParents();
  void SwapAllThroughParents();
  // `son` 0: all sons of the parent, in parts of 30.
  bool ThroughParent(ParentOp op, uint16_t parent, uint16_t son, uint32_t delayMs, const Serial16& address);
  void AbortParent(uint16_t parent, const Serial16& address);
  // Reads every node's versions, deepest first; returns the nodes whose
  // Software version is not their Update version (or that did not answer).
  std::vector<uint16_t> CheckVersions();

  // ----- Embedded Manager (rdlembedded.cpp) -----
  // The image goes into the attached modem, whose download manager then
  // brings it to the Device List nodes; false when the run stopped.
  bool RunEmbeddedManager();
  static constexpr std::size_t kEmbeddedBlockBytes = 128;
  void PruneErased() { Prune(RdlList::Erase); }
  void PruneUploaded() { Prune(RdlList::Upload); }
  void Prune(RdlList list);
  // Position of a node in the breadth-first order, 4096 when absent.
  int TreeOrderOf(uint16_t node) const;
  void SortByTreeOrder(RdlList list, bool reverse);

  // Works the Not Completed lists off, stage after stage (also the engine
  // of the Multicast mode).
  void RetryNotCompleted();

  // ----- Flags (any thread) -----
  void Abort();
  void Skip();
  // Abort for good, and unhook the progress indication: the window is
  // going away (before the link objects do).
  void Stop();
  bool AbortSet() const { return abort_.load(); }
  bool SkipSet() const { return skip_.load(); }
  void ClearFlags();

  // ----- Lists (any thread) -----
  std::vector<uint16_t> List(RdlList list) const;
  bool AddToList(RdlList list, uint16_t id);  // false when it holds 2048
  void RemoveFromList(RdlList list, std::size_t index);
  void ClearList(RdlList list);
  void ClearNotCompletedLists();
  bool IsNotCompleted(uint16_t id) const;
  // Nodes in any Not Completed list, each counted once.
  std::size_t NotCompletedCount() const;
  void SetList(RdlList list, std::vector<uint16_t> ids);
  // Adds the ids of a node-list file's text to the Device List, skipping
  // those it holds; stops at the first id that is out of range or not in the
  // tree and returns the message naming it (empty when all were taken).
  std::string LoadNodeList(const std::string& text);
  std::string LoadNodeList(const NodeListRead& read);
  // The three Not Completed lists as a node-list file's text.
  std::string NotCompletedListsText() const;

  // ----- Log -----
  bool StartLog();
  void LogLine(const std::string& text);

  uint64_t PausedMs() const { return paused_ms_.load(); }
  int ProgressPosition() const { return progress_.load(); }

 private:
  void Show(const std::string& text);
  void ShowEnd();  // the last text of a Start run
  void ShowLog(const std::string& text);
  void SetProgress(int position);
  void SetRange(int range);
  void AddProgress(int n) { SetProgress(progress_.load() + n); }
  // Sleeps timing.scale x ms unless aborted; false when the abort flag is set.
  bool Pause(uint32_t ms);
  int Attempts() const;
  // The serial number a node is reached by: node 0 the typed one, node 1 the
  // own one, others from the node table (false when not found).
  bool AddressOf(uint16_t node, Serial16& serial);
  std::string NodeText(uint16_t node) const;  // the id, or the S/N text in serial mode
  void BuildSubtree(uint16_t parent, int parentItem, uint16_t depth, std::vector<bool>& placed);
  bool TakeSkip();
  // Network, Multicast and Embedded Manager runs (rdlnetwork.cpp).
  bool RunTreeModes(const RdlSettings& settings);
  // Waits `ms` (times timing.waitScale) for the report of a part of `sons`.
  bool WaitReport(uint32_t ms, ParentOp op, uint16_t parent, const Serial16& address, std::size_t sons,
                  CmdResult& report);
  // A part whose request went out `sends` times (resends) may bring as
  // many son reports; the first answers it. The others are owed until
  // `until` (the horizon): each that comes from the parent for the
  // operation is dropped, and the next request of the operation to the
  // parent first drains them (WaitOutOwedReports), so that none of them
  // answers a later part or son.
  void OweReports(ParentOp op, uint16_t parent, int sends, std::chrono::steady_clock::time_point until);
  // Returns once no report of `parent` for `op` is owed, or on abort or
  // skip. Asks the parent's agent for its state: idle, the reports still
  // owed were lost and are given up at once; working (or silent), one more
  // report wait (`reportWaitMs`, times timing.waitScale) for them, then it
  // asks again. The horizon of the owed reports bounds it all. Each way it
  // ends says so in the status line and the log.
  void WaitOutOwedReports(ParentOp op, uint16_t parent, const Serial16& address, uint32_t reportWaitMs);
  // True (and one fewer owed) when a report of `parent` for `op` is owed.
  bool TakeOwedReport(ParentOp op, uint16_t parent);
  // Reports of `parent` for `op` owed now, and their horizon in `until`.
  int OwedCount(ParentOp op, uint16_t parent, std::chrono::steady_clock::time_point& until);
  // Gives up every report of `parent` for `op` still owed; how many.
  int ForgetOwedReports(ParentOp op, uint16_t parent);
  // Waits up to `ms` for a report of `parent`; true when it was an owed one
  // (dropped and logged).
  bool DropOwedReport(ParentOp op, uint16_t parent, const Serial16& address, uint16_t ms);
  bool SendPart(ParentOp op, uint16_t parent, const std::vector<uint16_t>& part, uint32_t delayMs,
                const uint8_t* address, int& attempts, bool resend);
  void FileRest(ParentOp op, const std::vector<uint16_t>& sons, std::size_t from, bool single);
  // Logs a parent's agent state; false (nothing logged) when the reply holds
  // fewer data bytes than its state reports.
  bool ShowParentStatus(const CmdResult& reply, uint16_t node);
  bool ParentAddress(uint16_t parent, Serial16& serial, ParentOp op);
  bool topology_used_ = false;
  // Embedded Manager: the progress indication and its waits.
  static void OnIndication(void* ctx, const uint8_t* frame, uint16_t count);
  void ClearIndication();
  // Waits up to `ms` (times timing.waitScale) for an indication; false on a
  // time-out, an abort or a skip. With `step` (the byte that ends the step
  // awaited) an indication that ends another step is dropped and the wait
  // goes on.
  bool WaitIndication(uint32_t ms, std::optional<uint8_t> step);
  // True when `result` names the end of a step other than the one whose
  // indication carries `expected`: such an indication is a late one.
  static bool EndsAnotherStep(uint8_t result, uint8_t expected);
  uint8_t IndicationResult();
  // Waits up to `waits` x `waitMs` for the indication that ends a step;
  // after each wait without one `quiet` runs and may end the step (false).
  // True when the indication came with `expected` as its result byte.
  bool AwaitIndication(uint32_t waits, uint32_t waitMs, uint8_t expected, const std::function<bool()>& quiet);
  // One status request while the manager works: colours the node it names
  // and shows `text` of it; false when no reply came or the user cancelled.
  bool PollManager(RdlColour colour,
                   const std::function<std::string(uint8_t state, uint16_t node, uint8_t retries)>& text);
  // Three 60 s waits, progress +1 each; false (at once) on an abort.
  bool RecoveryWait();
  // Abort or Skip pressed: says "Operation Canceled" and takes the skip.
  bool Cancelled();
  bool EmbeddedTransfer();
  bool EmbeddedStart();
  bool EmbeddedActivate();
  void Unhook();
  bool indicated_ = false;               // wake_mutex_
  std::array<uint8_t, 2> indication_{};  // wake_mutex_; the last indication's bytes
  std::atomic<bool> hooked_{false};

  HCmd* const cmd_;
  RemoteHCmd* const remote_;
  HCfg* const cfg_;
  RdlObserver& observer_;
  const RdlTiming timing_;
  const std::string log_path_;

  std::atomic<double> band_factor_{2.0};
  std::atomic<bool> abort_{false}, skip_{false}, stopping_{false};
  std::atomic<bool> log_failed_{false};
  std::atomic<uint64_t> paused_ms_{0};
  std::atomic<int> progress_{0}, range_{0};

  std::mutex command_lock_;  // one download command at a time

  // Son reports still owed by parents (see OweReports), under owed_mutex_.
  struct OwedReports {
    ParentOp op;
    uint16_t parent;
    int count;
    std::chrono::steady_clock::time_point until;
  };
  std::mutex owed_mutex_;
  std::vector<OwedReports> owed_;

  std::mutex wake_mutex_;
  std::condition_variable wake_;

  // Image, settings, records, tree and lists.
  mutable std::mutex state_mutex_;
  RdlSettings settings_;
  RdlImage image_;
  std::vector<RemoteNodeRecord> records_ = std::vector<RemoteNodeRecord>(kRdlMaxNodes);
  std::vector<NodeTableEntry> table_;
  std::vector<int> item_of_ = std::vector<int>(kRdlMaxNodes, -1);
  RdlTree tree_;
  std::vector<uint16_t> order_, parents_;
  Serial16 own_serial_{};
  uint16_t own_node_ = 1, net_id_ = 0;
  uint16_t serial_length_ = 0, node_limit_ = 0;
  std::array<std::vector<uint16_t>, 4> lists_;
};

}  // namespace firmware
