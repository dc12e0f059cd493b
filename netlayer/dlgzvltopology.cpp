/*
 * Reads the network's node records from the modem on a build thread and shows them as a tree, with
 * manual and timed saving. Refresh claims busy_ and starts the build; its result is published
 * under mutex_, waiters on built_ are woken, and ShowBuild is posted to fill the tree and release
 * busy_. The two timer threads do not build by themselves but post Refresh to the GUI thread. Both
 * kinds of save copy the published snapshot under the lock and format it outside, so file work
 * does not hold up a build.
 */
#include "netlayer/dlgzvltopology.h"

#include <algorithm>
#include <chrono>
#include <ctime>

#include "link/hcfg.h"
#include "link/hcmd.h"
#include "netlayer/zvlparams.h"
#include "netlayer/zvltoolforms.h"
#include "netlayer/zvltransfer.h"
#include "platform/filereplace.h"

namespace {

constexpr uint8_t kSourceRouting = 1;
constexpr uint8_t kErmState = 2;

// Uses localtime_r with a local buffer because the GUI thread and the auto-save thread can both be
// here at once.
std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return tm;
}

}  // namespace

DlgZVLTopology::DlgZVLTopology(ui::Ui& ui) : Form(netlayer::ZvlTopologyForm()), ui_(ui), poster_(ui) {
  Bind<DlgZVLTopology>({{"", ui::Event::Show, &DlgZVLTopology::Refresh},
                        {"refresh", ui::Event::Clicked, &DlgZVLTopology::Refresh},
                        {"save", ui::Event::Clicked, &DlgZVLTopology::OnSave},
                        {"autorefresh", ui::Event::Clicked, &DlgZVLTopology::OnAutoRefresh},
                        {"autosave", ui::Event::Clicked, &DlgZVLTopology::OnAutoSave}});
}

// The threads work on members through this, so they have to end before the members are destroyed.
DlgZVLTopology::~DlgZVLTopology() { Stop(); }

void DlgZVLTopology::Stop() {
  // This thread may be waiting on built_ for a build to end, so its stop comes with a wake-up.
  auto_save_thread_.Stop([this] { built_.notify_all(); });
  auto_refresh_thread_.Stop();
  build_thread_.Stop();
}

void DlgZVLTopology::Init(HCmd* cmd, HCfg* cfg) {
  cmd_ = cmd;
  cfg_ = cfg;
}

uint64_t DlgZVLTopology::BuildsEnded() const {
  std::lock_guard guard(mutex_);
  return builds_ended_;
}

void DlgZVLTopology::Refresh() {
  // The pointers are tested before the exchange, so a call before Init does not leave busy_ set.
  // The exchange returns the old value: the first caller gets false and goes on, a second gets
  // true and returns.
  if (cmd_ == nullptr || cfg_ == nullptr || busy_.exchange(true)) return;
  Enable("refresh", false);
  SetText("status", kReadingText);
  build_thread_.Stop();  // the last build has ended: only its return is left
  build_thread_.Start(
      [this](std::stop_token stop) {
        Build build = RunBuild(stop);
        {
          // The count changes under the mutex together with the snapshot, so a waiting auto save
          // sees both or neither. A failed or stopped build clears the snapshot, which keeps a
          // later save from writing older records.
          std::lock_guard guard(mutex_);
          if (build.complete) {
            last_ = build.snapshot;
          } else {
            last_.reset();
          }
          ++builds_ended_;
        }
        built_.notify_all();
        // Comes last because it moves the build away; the snapshot was copied above for the saves.
        poster_.Post([this, build = std::move(build)] { ShowBuild(build); });
      },
      JosPriority::Normal, "zvl-topology");
}

// Ends in one of three ways: complete, with a failure text, or with neither when a stop was
// requested.
DlgZVLTopology::Build DlgZVLTopology::RunBuild(std::stop_token stop) {
  Build b;
  uint16_t maxSize = 0, slots = 0;
  // A build that ends early says why: the port gone, or the read that failed.
  const auto fail = [this, &b](const char* text) {
    b.failure = cmd_->IsConnected() ? text : kNotConnectedText;
    return b;
  };
  if (cmd_->QueryRoutingPair(kSourceRouting, &maxSize, &slots) != CmdStatus::Done) return fail(kRouteSizeFailText);
  uint16_t networkSize = 0, length = 0;
  if (cmd_->GetParam(6, zvlword::kNetworkSize, &networkSize, 1, ZvlParamTransfer::kReadMs, 0,
                     ZvlParamTransfer::kTries) != 1 ||
      cmd_->GetParam(6, zvlword::kSerialBytes, &length, 1, ZvlParamTransfer::kReadMs, 0, ZvlParamTransfer::kTries) !=
          1) {
    return fail(kNetSizeFailText);
  }
  // Keeps the low byte and caps it at the 16 bytes a serial array holds: 0x0108 gives 8, 0x0120
  // gives 32 and is cut to 16.
  b.snapshot.serialLength = std::min<uint16_t>(length & 0xFF, 16);
  std::array<uint8_t, 16> ownSerial{};
  // All 16 bytes, or the serial number was not read.
  if (cmd_->GetParam(5, 0, ownSerial.data(), 1, ZvlParamTransfer::kReadMs, 0, ZvlParamTransfer::kTries) ==
      static_cast<int>(ownSerial.size())) {
    b.ownSerial = ownSerial;
  }
  // No more slots than node ids: each empty slot costs a query's time-out.
  slots = std::min<uint16_t>(slots, kMaxNodeId);
  b.snapshot.records.resize(slots);
  for (uint16_t s = 0; s < slots; ++s) {
    if (stop.stop_requested()) return b;
    TopologyNodeRecord& r = b.snapshot.records[s];
    if (!cmd_->QueryNode(static_cast<uint8_t>(NodeKey::ByIndex), s, &r.nodeId, &r.parentId, r.serial.data(), &r.state,
                         &r.linkToBs)) {
      // The slot stays in the vector as a zeroed record, so a record's position remains its slot
      // number.
      r = {};
      continue;
    }
    // An entry the modem does not hold leaves the age 0 (the node is not
    // placed); one not read at all would hide the node as if it had none.
    if (r.nodeId != 0 && r.nodeId < kMaxNodeId &&
        !cmd_->ReadSnEntry(r.nodeId, r.serial.data(), b.snapshot.serialLength, &r.snAge)) {
      // A failure caused while the window is stopping is returned without a text, so it is not
      // reported as a read error.
      return stop.stop_requested() ? b : fail(kSnEntryFailText);
    }
    r.erm = r.state == kErmState ? 1 : 0;
  }
  if (!cmd_->IsConnected()) return fail(kNotConnectedText);
  cfg_->RefreshAddress();
  const NodeIds ids = cfg_->GetNodeIds();
  // The tree hangs from the own node id: without it nothing can be placed.
  if (!ids.nodeId) return fail(kNodeIdFailText);
  b.netId = ids.networkId;
  b.nodeId = *ids.nodeId;
  // The plan refers to records by position, so the vector must not be reordered or resized after
  // this.
  b.plan = PlaceTopology(b.snapshot.records, b.nodeId);
  b.complete = true;
  return b;
}

void DlgZVLTopology::ShowBuild(const Build& b) {
  auto& tree = Get<ui::CTreeCtrlX>("tree");
  tree.DeleteAllItems();
  if (!b.complete) {
    SetText("statistics", "");
    // A build that was stopped has no text and leaves the status line as it was.
    if (b.failure != nullptr) SetText("status", b.failure);
  } else {
    SetTitle("Network  Topology (Net ID: " + IdText(b.netId) + ")");
    // Maps a node id to its tree item. The plan must list a parent before its children, with ids
    // below kMaxNodeId: with base 1, node 5 under 1 and node 9 under 5, the root fills entry 1,
    // node 5 hangs from it and fills entry 5, and node 9 then finds its parent there.
    std::vector<ui::HTREEITEM> items(kMaxNodeId, ui::kNoItem);
    const uint16_t length = b.snapshot.serialLength;
    const ui::HTREEITEM root = tree.InsertItem(BaseItemText(b.nodeId, b.ownSerial, length));
    tree.SetItemColor(root, kBaseColour);
    if (b.nodeId < kMaxNodeId) items[b.nodeId] = root;
    for (const TopologyPlacement& p : b.plan.order) {
      const TopologyNodeRecord& r = b.snapshot.records[p.record];
      const ui::HTREEITEM parent = items[p.parentId];
      const ui::HTREEITEM item = tree.InsertItem(RemoteItemText(r, length), parent);
      items[r.nodeId] = item;
      tree.Expand(parent, true);
      tree.SetItemColor(item, RemoteColour(r));
    }
    tree.Expand(root, true);
    SetText("statistics", StatisticsText(b.plan));
    SetText("status", "Status: OK");
  }
  // Released on both paths and after the tree is filled, so a new build cannot start while this
  // one is still being shown.
  busy_.store(false);
  Enable("refresh", true);
}

void DlgZVLTopology::OnSave() {
  ui::FileDialogRequest request;
  request.kind = ui::FileDialogKind::Save;
  request.defaultName = "*.tpg";
  request.filter = "Tpg Files (*.tpg)|*.tpg||";
  const std::optional<std::string> path = ui_.FileDialog(request);
  if (!path) return;
  // Copied after the dialog closes, so the file gets the latest snapshot at that moment. Without
  // one, nothing is written.
  std::optional<Snapshot> snapshot;
  {
    std::lock_guard guard(mutex_);
    snapshot = last_;
  }
  if (!snapshot) return;
  const std::string text = TpgFile(snapshot->records, snapshot->serialLength, LocalNow());
  if (const FileReplaceResult saved = ReplaceFile(*path, text); !saved.ok()) {
    SetText("status", "Status: Can't Save Topology");
    ui_.MessageBox(FileWriteError(*path, saved), "Error", ui::MsgIcon::Error);
  }
}

void DlgZVLTopology::OnAutoRefresh() {
  const bool on = IsChecked("autorefresh");
  // The auto-save thread reads this flag instead of the check box, which belongs to the GUI
  // thread.
  auto_refresh_.store(on);
  if (!on) {
    auto_refresh_thread_.Stop();  // the thread only sleeps and posts
    return;
  }
  if (auto_refresh_thread_.Running()) return;
  auto_refresh_thread_.Start(
      [this](std::stop_token stop) {
        do {
          // The test here just saves a needless post; Refresh decides for itself with its
          // exchange.
          if (!busy_.load()) poster_.PostCoalesced("zvl-topology-refresh", [this] { Refresh(); });
        } while (jos_sleep(kAutoRefreshMs, stop));
      },
      JosPriority::BelowNormal, "zvl-topo-auto");
}

void DlgZVLTopology::OnAutoSave() {
  if (!IsChecked("autosave")) {
    auto_save_thread_.Stop([this] { built_.notify_all(); });
    return;
  }
  if (auto_save_thread_.Running()) return;
  // Cleared on each new start, so a failure is reported again after the box was unticked and
  // ticked.
  auto_save_failed_.store(false);
  auto_save_thread_.Start(
      [this](std::stop_token stop) {
        // Zero makes the first pass save at once. A save sets 360, the next 360 passes count down,
        // and the pass after them saves, so 361 sleeps of 5 s lie between saves: 1805 s, plus the
        // time the save itself took.
        uint32_t countdown = 0;
        do {
          if (countdown == 0) {
            AutoSave(stop);
            countdown = kAutoSaveTicks;
          } else {
            --countdown;
          }
        } while (jos_sleep(kAutoRefreshMs, stop));
      },
      JosPriority::BelowNormal, "zvl-topo-save");
}

// Opens the file before asking for a build, so a file that cannot be opened costs no modem
// traffic.
void DlgZVLTopology::AutoSave(std::stop_token stop) {
  GrowingFile file;
  if (!file.Open(kAutoSaveFile, GrowingFile::Start::kAppend).ok()) {
    AutoSaveFailed(file.Error());
    return;
  }
  uint64_t seen = 0;
  {
    // The count is taken before Refresh is posted; taken later, it could already include the build
    // being waited for, and the wait would run on to the next one.
    std::lock_guard guard(mutex_);
    seen = builds_ended_;
  }
  // With auto refresh on, the next build comes by itself.
  if (!auto_refresh_.load()) poster_.Post([this] { Refresh(); });
  std::optional<Snapshot> snapshot;
  {
    std::unique_lock lock(mutex_);
    if (!built_.wait_for(lock, stop, std::chrono::milliseconds(kBuildWaitMs),
                         [&] { return builds_ended_ != seen; })) {
      return;  // stopped, or no build ended in time: nothing written
    }
    snapshot = last_;
  }
  // The build waited for may have failed and left no snapshot; an entry without records is then
  // appended.
  const Snapshot empty;
  const Snapshot& s = snapshot ? *snapshot : empty;
  file.Write(TpgAutoSave(s.records, s.serialLength, LocalNow()));
  if (!file.Close().ok()) AutoSaveFailed(file.Error());
}

// Said once while auto save stays ticked; the next auto save tries again.
void DlgZVLTopology::AutoSaveFailed(const std::string& error) {
  if (auto_save_failed_.exchange(true)) return;
  poster_.Post([this, error] { SetText("status", "Status: Can't Save Topology: " + error); });
}

// Closing the window ends the auto refresh but leaves the auto save running. With auto_refresh_
// now false, each auto save posts its own Refresh while the window is hidden.
void DlgZVLTopology::OnCancel() {
  SetCheck("autorefresh", false);
  auto_refresh_.store(false);
  auto_refresh_thread_.Stop();
  Hide();
}
