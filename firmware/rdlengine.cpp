// The remote download engine: settings, image, topology, lists, log, flags
// and pauses. The steps and runs are in rdlsteps.cpp.
#include "firmware/rdlengine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>

#include "link/hcfg.h"
#include "link/hcmd.h"
#include "link/nodesettings.h"
#include "link/remotehcmd.h"
#include "platform/filereplace.h"
#include "platform/strprintf.h"

namespace firmware {

namespace {

// Time limit and try count shared by the parameter reads in Init and LoadTopology.
constexpr uint32_t kParamMs = 7000;
constexpr uint8_t kParamTries = 5;
constexpr uint8_t kBandTable = 6;
constexpr uint16_t kBandIndex = 95;
constexpr uint16_t kSerialLengthIndex = 58;
constexpr uint16_t kNodeLimitIndex = 91;
// These choose how QueryNode reads its second argument: LoadTopology walks the table by position,
// AddressOf asks for one node id.
constexpr uint8_t kQueryByIndex = 0;
constexpr uint8_t kQueryById = 1;

}  // namespace

// The three stage tests are independent, and a stage may pass several: Full passes all three,
// EraseUpload passes erase and upload but not swap, Swap passes only the last.
bool StageErases(RdlStage s) { return s == RdlStage::Full || s == RdlStage::Erase || s == RdlStage::EraseUpload; }
bool StageUploads(RdlStage s) {
  return s == RdlStage::Full || s == RdlStage::EraseUpload || s == RdlStage::Upload || s == RdlStage::UploadSwap;
}
bool StageSwaps(RdlStage s) { return s == RdlStage::Full || s == RdlStage::UploadSwap || s == RdlStage::Swap; }

// Embedded Manager stages: 0 all, 1 transfer, 2 transfer and start, 3 start,
// 4 start and activate, 5 activate.
bool EmbeddedTransfers(RdlStage s) { return static_cast<int>(s) <= 2; }
// Written by exclusion, so 0, 2, 3 and 4 start. Position 4 thus fails the transfer test but passes
// both start and activate.
bool EmbeddedStarts(RdlStage s) { return static_cast<int>(s) != 1 && static_cast<int>(s) != 5; }
bool EmbeddedActivates(RdlStage s) { const int k = static_cast<int>(s); return k == 0 || k == 4 || k == 5; }

std::string RdlTree::Summary() const {
  return "Active Remotes #: " + std::to_string(activeRemotes) + ", Max Hops: " + std::to_string(maxHops);
}

// Sends nothing and sets no hook; until Init runs, the band factor keeps its initial 2.0.
RemoteDownload::RemoteDownload(HCmd* cmd, RemoteHCmd* remote, HCfg* cfg, RdlObserver& observer,
                               RdlTiming timing, std::string logPath)
    : cmd_(cmd), remote_(remote), cfg_(cfg), observer_(observer), timing_(timing), log_path_(std::move(logPath)) {}

// The hook holds a raw pointer to this object, so it must be gone before the members are
// destroyed.
RemoteDownload::~RemoteDownload() { Unhook(); }

// Once the setter returns the hook no longer runs.
void RemoteDownload::Unhook() {
  // Stop and the destructor both come here; the exchange lets only the first one clear the hook.
  // hooked_ goes up only with a non-null cmd_, so no null test is needed.
  if (hooked_.exchange(false)) cmd_->SetT2Op18Hook(nullptr, nullptr);
}

void RemoteDownload::Init() {
  uint16_t value = 0;
  // The read counts as good only with a result above 0. Without a modem, or on a failed read,
  // BandDelayFactor gets false and the value 0.
  const bool ok = cmd_ != nullptr && cmd_->GetParam(kBandTable, kBandIndex, &value, 1, kParamMs, 0, kParamTries) > 0;
  band_factor_.store(BandDelayFactor(ok, value));
  // The null test comes first so that hooked_ stays false without a modem. A second Init finds it
  // true and does not hook again.
  if (cmd_ != nullptr && !hooked_.exchange(true)) cmd_->SetT2Op18Hook(this, &RemoteDownload::OnIndication);
}

void RemoteDownload::SetSettings(const RdlSettings& settings) {
  std::lock_guard guard(state_mutex_);
  settings_ = settings;
}

RdlSettings RemoteDownload::Settings() const {
  std::lock_guard guard(state_mutex_);
  return settings_;
}

// The file is read into a local image before the lock is taken, so callers of Settings, Tree or
// List don't wait on the disk. Errors other than TooBig keep the image loaded before.
ImageError RemoteDownload::LoadImage(const std::string& path, std::string* reason) {
  RdlImage image;
  const ImageError error = LoadImageFile(path, image, reason);
  std::lock_guard guard(state_mutex_);
  if (error == ImageError::TooBig) image_ = RdlImage{};  // a too-big file leaves no image
  if (error == ImageError::None) image_ = std::move(image);
  return error;
}

// Differs from LoadImage on failure: any error here, TooBig included, leaves the earlier image in
// place.
ImageError RemoteDownload::SetImage(std::span<const uint8_t> bytes) {
  RdlImage image;
  const ImageError error = MakeImage(bytes, image);
  std::lock_guard guard(state_mutex_);
  if (error == ImageError::None) image_ = std::move(image);
  return error;
}

void RemoteDownload::DropImage() {
  std::lock_guard guard(state_mutex_);
  image_ = RdlImage{};
}

bool RemoteDownload::HasImage() const {
  std::lock_guard guard(state_mutex_);
  return image_.Loaded();
}

// Returns a copy, so the caller's image stays the same when another one is loaded or dropped
// meanwhile.
RdlImage RemoteDownload::Image() const {
  std::lock_guard guard(state_mutex_);
  return image_;
}

// ----- Topology -----

bool RemoteDownload::LoadTopology() {
  SetProgress(0);
  {
    std::lock_guard guard(state_mutex_);
    table_.clear();
    // With every entry at -1, SetNodeColour ignores all nodes until the new tree is in place.
    item_of_.assign(kRdlMaxNodes, -1);
  }
  uint16_t maxSize = 0, count = 0;
  if (cmd_ == nullptr || cmd_->QueryRoutingPair(1, &maxSize, &count) != CmdStatus::Done) {
    observer_.RdlTreeChanged();
    return false;
  }
  std::vector<NodeTableEntry> table(count);
  Serial16 own{};
  cmd_->GetParam(5, 0, own.data(), 1, kParamMs, 0, kParamTries);
  for (uint16_t i = 0; i < count; ++i) {
    // Percent of the entries asked for: with 8 entries, i = 3 gives 37. The loop body runs only
    // when count is above 0, so the division is defined.
    SetProgress(i * 100 / count);
    NodeTableEntry e;
    // The reply goes into a local entry and is copied only on success, so a failed query leaves
    // slot i default-constructed rather than half filled.
    if (cmd_->QueryNode(kQueryByIndex, i, &e.nodeId, &e.parentId, e.serial.data(), &e.age, &e.linkQuality)) {
      table[i] = e;
    }
  }
  uint16_t limit = 0, length = 0;
  const bool limitOk = cmd_->GetParam(6, kNodeLimitIndex, &limit, 1, kParamMs, 0, kParamTries) > 0;
  const bool lengthOk = cmd_->GetParam(6, kSerialLengthIndex, &length, 1, kParamMs, 0, kParamTries) > 0;
  if (!lengthOk) {
    // Without the serial length no label or reply match can be trusted.
    Show("Can't read the serial number length");
    std::lock_guard guard(state_mutex_);
    tree_ = RdlTree{};
    observer_.RdlTreeChanged();
    return false;
  }
  if (remote_ != nullptr) remote_->SetSerialCompareLength(length);
  NodeSettings settings{};
  settings.nodeId = 1;
  if (cfg_ != nullptr) {
    cfg_->RefreshAddress();
    cfg_->GetNodeSettings(&settings);
  }
  if (settings.nodeId >= kRdlMaxNodes) {
    // The tree and the node records are indexed by node id.
    Show(StrPrintf("Own node id %u is out of range (1 to %u): no tree", static_cast<unsigned>(settings.nodeId),
                   kRdlMaxNodes - 1u));
    std::lock_guard guard(state_mutex_);
    tree_ = RdlTree{};
    observer_.RdlTreeChanged();
    return false;
  }
  {
    // Table, own serial, ids and tree change under one lock, after all modem traffic is done, so a
    // snapshot never mixes the new table with the old tree.
    std::lock_guard guard(state_mutex_);
    table_ = std::move(table);
    own_serial_ = own;
    own_node_ = settings.nodeId;
    net_id_ = settings.networkId;
    // An unread limit keeps the value of the previous load, or 0 when there was none.
    if (limitOk) node_limit_ = limit;
    serial_length_ = length;
    tree_ = RdlTree{};
    tree_.title = "Remote Download, (Net ID: " + std::to_string(net_id_) + ")";
    RdlTreeItem root;
    root.node = own_node_;
    root.label = std::to_string(own_node_) + " " + SerialText(own_serial_, serial_length_);
    root.tip = FormatNodeTip(1, records_[1]);
    tree_.items.push_back(root);
    if (own_node_ < kRdlMaxNodes) item_of_[own_node_] = 0;
    // Marks ids already in the tree. The root is marked first, so a table entry naming it as a son
    // cannot add it again.
    std::vector<bool> placed(kRdlMaxNodes, false);
    if (own_node_ < kRdlMaxNodes) placed[own_node_] = true;
    BuildSubtree(own_node_, 0, 0, placed);
  }
  observer_.RdlTreeChanged();
  return true;
}

// Called with state_mutex_ held.
void RemoteDownload::BuildSubtree(uint16_t parent, int parentItem, uint16_t depth, std::vector<bool>& placed) {
  // Adds the sons of `parent` depth first, scanning the whole table at each level. A node's hop
  // count is depth + 1, and the call made for it raises maxHops to that count. With root 1, son 5
  // and grandson 9, node 5 has 1 hop, node 9 has 2, and maxHops ends at 2.
  if (parent == 0) return;
  if (depth > tree_.maxHops) tree_.maxHops = depth;
  for (const NodeTableEntry& e : table_) {
    // Entries with age 0 are left out. A limit of 50 admits ids up to 51. The kRdlMaxNodes test
    // must stand before placed[], which it keeps in bounds.
    if (e.parentId != parent || e.age == 0 || e.nodeId > node_limit_ + 1u || e.nodeId >= kRdlMaxNodes ||
        placed[e.nodeId]) {
      continue;
    }
    // Marked before the recursion: if two entries name each other as parent, the walk would
    // otherwise never end. A duplicate id is likewise taken once, at its first place.
    placed[e.nodeId] = true;
    ++tree_.activeRemotes;
    RdlTreeItem item;
    item.node = e.nodeId;
    item.parent = parentItem;
    item.label = FormatNodeLabel(e, serial_length_);
    records_[e.nodeId].hops = static_cast<uint8_t>(depth + 1);
    item.tip = FormatNodeTip(e.nodeId, records_[e.nodeId]);
    const int index = static_cast<int>(tree_.items.size());
    tree_.items.push_back(std::move(item));
    // The parent is reached by index, since the push_back above may move the items and would leave
    // a reference to it dangling.
    tree_.items[parentItem].children.push_back(index);
    item_of_[e.nodeId] = index;
    BuildSubtree(e.nodeId, index, static_cast<uint16_t>(depth + 1), placed);
  }
}

// Turns the tree into the breadth-first order, the list of nodes that have sons, and the parent
// and sons of each record. LoadTopology does not call it, so it must run after each load; until
// then Order, Parents and InTree answer from the previous tree.
void RemoteDownload::BuildNodeOrder() {
  std::lock_guard guard(state_mutex_);
  order_.clear();
  parents_.clear();
  for (RemoteNodeRecord& r : records_) {
    r.sons.clear();
    r.parent = 0;
  }
  if (tree_.items.empty()) return;
  std::vector<int> queue{0};
  // Breadth first over item indexes. The queue grows inside the loop, hence the index instead of
  // an iterator. Root 1 with sons 5 and 7, and 9 under 5, is stored as 1, 5, 9, 7; the queue
  // visits 1, 5, 7, 9, and parents_ becomes 1, 5.
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const RdlTreeItem& item = tree_.items[queue[head]];
    const uint16_t id = NodeIdOfLabel(item.label);
    order_.push_back(id);
    if (item.children.empty()) continue;
    parents_.push_back(id);
    for (int child : item.children) {
      const uint16_t childId = NodeIdOfLabel(tree_.items[child].label);
      if (id < kRdlMaxNodes) records_[id].sons.push_back(childId);
      if (childId < kRdlMaxNodes) records_[childId].parent = id;
      queue.push_back(child);
    }
  }
}

RdlTree RemoteDownload::Tree() const {
  std::lock_guard guard(state_mutex_);
  return tree_;
}

std::vector<uint16_t> RemoteDownload::Order() const {
  std::lock_guard guard(state_mutex_);
  return order_;
}

std::vector<uint16_t> RemoteDownload::Parents() const {
  std::lock_guard guard(state_mutex_);
  return parents_;
}

RemoteNodeRecord RemoteDownload::Record(uint16_t node) const {
  std::lock_guard guard(state_mutex_);
  return node < kRdlMaxNodes ? records_[node] : RemoteNodeRecord{};
}

// Searches the breadth-first order, not the tree items, so it is false for every node until
// BuildNodeOrder has run.
bool RemoteDownload::InTree(uint16_t node) const {
  std::lock_guard guard(state_mutex_);
  return std::find(order_.begin(), order_.end(), node) != order_.end();
}

// Node 1 is answered from the own serial, without the table. When nothing matches, `serial` is
// left untouched.
bool RemoteDownload::TableSerial(uint16_t node, Serial16& serial) const {
  std::lock_guard guard(state_mutex_);
  if (node == 1) {
    serial = own_serial_;
    return true;
  }
  for (const NodeTableEntry& e : table_) {
    if (e.nodeId == node) {
      serial = e.serial;
      return true;
    }
  }
  return false;
}

uint16_t RemoteDownload::SerialLength() const {
  std::lock_guard guard(state_mutex_);
  return serial_length_;
}

std::string RemoteDownload::StatusReport() const {
  std::string text;
  // Each getter locks state_mutex_ by itself. The mutex is not recursive, so this method must not
  // hold it around them.
  for (uint16_t node : Order()) {
    Serial16 serial{};
    const bool found = TableSerial(node, serial);
    text += FormatStatusLine(node, found ? &serial : nullptr, SerialLength(), Record(node));
  }
  return text;
}

void RemoteDownload::SetNodeColour(uint16_t node, RdlColour colour) {
  {
    std::lock_guard guard(state_mutex_);
    if (node >= kRdlMaxNodes || item_of_[node] < 0) return;
    tree_.items[item_of_[node]].colour = static_cast<int>(colour);
  }
  // Called after the lock is released, so an observer may take a Tree snapshot from inside the
  // callback.
  observer_.RdlNodeColour(node, colour);
}

// ----- Flags and pauses -----

void RemoteDownload::Abort() {
  abort_.store(true);
  // The flag is set first, then the mutex taken. Without the lock, the notify could fall between
  // Pause testing the flag and going to sleep, and the pause would run its full length.
  std::lock_guard guard(wake_mutex_);
  wake_.notify_all();
}

void RemoteDownload::Skip() {
  skip_.store(true);
  std::lock_guard guard(wake_mutex_);
  wake_.notify_all();
}

void RemoteDownload::Stop() {
  // Raised before the abort flag, because ClearFlags spares the abort once it sees stopping_. In
  // the other order, a ClearFlags between the two would wipe the abort.
  stopping_.store(true);
  Abort();
  Unhook();
}

void RemoteDownload::ClearFlags() {
  if (!stopping_.load()) abort_.store(false);
  skip_.store(false);
}

// Reads and clears in one step, so one press of Skip is taken by one caller only.
bool RemoteDownload::TakeSkip() { return skip_.exchange(false); }

bool RemoteDownload::Pause(uint32_t ms) {
  // The nominal length is counted in full, even when the scale shortens the wait or an abort cuts
  // it.
  paused_ms_.fetch_add(ms);
  // Microseconds keep short pauses alive at small scales: 1 ms at scale 0.01 is 10 microseconds,
  // which whole milliseconds would round to 0.
  const auto real = std::chrono::microseconds(static_cast<int64_t>(ms * 1000.0 * timing_.scale));
  std::unique_lock lock(wake_mutex_);
  // The predicate is tested before sleeping too, so a pause begun after an abort returns at once.
  wake_.wait_for(lock, real, [this] { return abort_.load(); });
  return !abort_.load();
}

// Reads the settings at each call, and takes state_mutex_ to do it, so it must not be called with
// that lock held.
int RemoteDownload::Attempts() const { return Settings().robust ? 10 : 5; }

// ----- Lists -----

std::vector<uint16_t> RemoteDownload::List(RdlList list) const {
  std::lock_guard guard(state_mutex_);
  return lists_[static_cast<int>(list)];
}

// Does not look for duplicates; LoadNodeList does that before calling. A full list returns false
// without telling the observer.
bool RemoteDownload::AddToList(RdlList list, uint16_t id) {
  {
    std::lock_guard guard(state_mutex_);
    auto& ids = lists_[static_cast<int>(list)];
    if (ids.size() >= kRdlMaxNodes) return false;
    ids.push_back(id);
  }
  observer_.RdlListChanged(list);
  return true;
}

void RemoteDownload::RemoveFromList(RdlList list, std::size_t index) {
  {
    std::lock_guard guard(state_mutex_);
    auto& ids = lists_[static_cast<int>(list)];
    // An index past the end, for instance one picked before the list shrank, changes nothing and
    // sends no notice.
    if (index >= ids.size()) return;
    ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(index));
  }
  observer_.RdlListChanged(list);
}

void RemoteDownload::ClearList(RdlList list) { SetList(list, {}); }

void RemoteDownload::ClearNotCompletedLists() {
  ClearList(RdlList::Erase);
  ClearList(RdlList::Upload);
  ClearList(RdlList::Swap);
}

bool RemoteDownload::IsNotCompleted(uint16_t id) const {
  std::lock_guard guard(state_mutex_);
  // Positions 1 to 3 are Erase, Upload and Swap; 0, the Device List, is left out.
  for (int l = 1; l <= 3; ++l) {
    if (std::find(lists_[l].begin(), lists_[l].end(), id) != lists_[l].end()) return true;
  }
  return false;
}

std::size_t RemoteDownload::NotCompletedCount() const {
  std::lock_guard guard(state_mutex_);
  // A node may stand in several lists, and the set counts it once: Erase {5, 9} with Upload {9}
  // gives 2.
  std::set<uint16_t> ids;
  for (int l = 1; l <= 3; ++l) ids.insert(lists_[l].begin(), lists_[l].end());
  return ids.size();
}

void RemoteDownload::SetList(RdlList list, std::vector<uint16_t> ids) {
  // Keeps the same cap as AddToList; ids beyond it are cut off the end.
  if (ids.size() > kRdlMaxNodes) ids.resize(kRdlMaxNodes);
  {
    std::lock_guard guard(state_mutex_);
    lists_[static_cast<int>(list)] = std::move(ids);
  }
  observer_.RdlListChanged(list);
}

std::string RemoteDownload::LoadNodeList(const std::string& text) { return LoadNodeList(ParseNodeList(text)); }

std::string RemoteDownload::LoadNodeList(const NodeListRead& read) {
  for (uint16_t id : read.ids) {
    // Ids taken before the refused one stay in the Device List. The test needs BuildNodeOrder to
    // have run.
    if (!InTree(id)) return "Node Number " + std::to_string(id) + " is not in the tree";
    // Fetched anew for each id, so a repeat within the same text is caught as well: 5, 7, 5 adds 5
    // once.
    const std::vector<uint16_t> devices = List(RdlList::Device);
    if (std::find(devices.begin(), devices.end(), id) != devices.end()) continue;
    AddToList(RdlList::Device, id);
  }
  return read.error;
}

std::string RemoteDownload::NotCompletedListsText() const {
  std::vector<uint16_t> ids;
  for (RdlList l : {RdlList::Erase, RdlList::Upload, RdlList::Swap}) {
    const std::vector<uint16_t> part = List(l);
    ids.insert(ids.end(), part.begin(), part.end());
  }
  return FormatNodeList(ids);
}

// ----- Log and status -----

// The log's lines end with a blank, CR, CR, LF: the layout the log has
// always had on disk.
bool RemoteDownload::StartLog() {
  // Lets a new run write again, and report a failure again, after an earlier run's log gave up.
  log_failed_.store(false);
  GrowingFile log;
  if (log.Open(log_path_, GrowingFile::Start::kNew).ok()) log.Write("Log Started \r\r\n");
  // Success is judged by Close alone, which is called even when Open failed.
  if (!log.Close().ok()) {
    log_failed_.store(true);
    observer_.RdlLogFailed(log.Error());
    return false;
  }
  return true;
}

// Opened, written and closed for each line, so the log on disk is whole
// whenever the run ends. The first line that cannot be written is said, and
// the log stops there for the rest of the run: what it holds stays whole.
void RemoteDownload::LogLine(const std::string& text) {
  if (log_failed_.load()) return;
  GrowingFile log;
  if (log.Open(log_path_, GrowingFile::Start::kAppend).ok()) log.Write(text + " \r\r\n");
  // The exchange lets only one caller report, even if two threads fail on a line at the same time.
  if (!log.Close().ok() && !log_failed_.exchange(true)) observer_.RdlLogFailed(log.Error());
}

void RemoteDownload::Show(const std::string& text) { observer_.RdlStatus(text); }

void RemoteDownload::ShowLog(const std::string& text) {
  observer_.RdlStatus(text);
  LogLine(text);
}

void RemoteDownload::SetProgress(int position) {
  progress_.store(position);
  observer_.RdlProgress(position, range_.load());
}

void RemoteDownload::SetRange(int range) {
  range_.store(range);
  // Resets the position after the new range is stored, so the observer gets 0 together with the
  // new range.
  SetProgress(0);
}

bool RemoteDownload::AddressOf(uint16_t node, Serial16& serial) {
  // Cleared first, so no serial from an earlier use of the caller's variable lingers.
  serial = Serial16{};
  if (node == 0) {
    serial = Settings().serial;
    return true;
  }
  if (node == 1) {
    std::lock_guard guard(state_mutex_);
    serial = own_serial_;
    return true;
  }
  if (cmd_ == nullptr) return false;
  uint16_t id = node, parent = 0;
  uint8_t age = 0;
  // Asks the modem now instead of searching table_, so the answer may be newer than the last load.
  // Only the serial is kept; id, parent and age are discarded.
  return cmd_->QueryNode(kQueryById, node, &id, &parent, serial.data(), &age, nullptr);
}

std::string RemoteDownload::NodeText(uint16_t node) const {
  const RdlSettings s = Settings();
  // Only node 0 stands for the typed serial number; other nodes show their id even in serial mode.
  if (s.bySerial && node == 0) {
    return SerialText(s.serial, SerialLength());
  }
  return std::to_string(node);
}

}  // namespace firmware
