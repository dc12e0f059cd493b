// The remote download window: set-up, enabling rules, mode and stage lists,
// and the engine's reports on the GUI thread. Operations: userremotedownload_ops.cpp.
#include "firmware/userremotedownload.h"

#include <atomic>

#include "firmware/firmware_forms.h"
#include "link/hcmd.h"

using firmware::RdlList;
using firmware::RdlMode;

namespace {

// Runs the remote download window on top of the engine that Init creates. The engine's reports
// arrive through the Rdl callbacks, which post the work on to the controls; the list and tree
// handlers then fetch the current picture from the engine. mode_ remembers the mode last applied
// and decides which controls may be enabled and whether the stage list must be exchanged.
// item_of_node_ links node ids to tree items and is valid only for the tree as last built by
// ShowTree. Init must come first, since ShowList and ShowTree do nothing without an engine.
constexpr const char* kPeerEdits[] = {"nodeid", "nodeidselect", "gain", "priority"};
// Indexed by the value of RdlList in ShowList, so the order must match that enum.
constexpr const char* kListBoxes[] = {"devices", "erasenc", "uploadnc", "swapnc"};
// These fill entries 1 to 5 of the stage list, while entry 0 stays in place. Both stage tables
// need five texts, because the exchange deletes exactly those entries.
constexpr const char* kStandardStages[] = {"Erase", "Erase and Upload", "Upload", "Upload and Swap", "Swap"};
constexpr const char* kManagerStages[] = {"Transfer Image", "Transfer and Start", "Start Download",
                                          "Start and Activate", "Activate Image"};
constexpr const char* kLevelHidden[] = {"export", "savelists", "loadlist", "encrypted"};

// Names the edit of one serial number byte: 0 gives "sn0" and 15 gives "sn15".
std::string SerialEdit(int byte) { return "sn" + std::to_string(byte); }

}  // namespace

UserRemoteDownload::UserRemoteDownload(ui::Ui& ui, firmware::RdlTiming timing, std::string logPath)
    : Form(firmware::RemoteDownloadForm()),
      ui_(ui),
      timing_(timing),
      log_path_(std::move(logPath)),
      poster_(ui),
      worker_(ui) {
  Bind<UserRemoteDownload>({{"nodeidselect", ui::Event::Clicked, &UserRemoteDownload::OnNodeIdSelect},
                            {"getstatus", ui::Event::Clicked, &UserRemoteDownload::OnGetStatus},
                            {"loadfw", ui::Event::Clicked, &UserRemoteDownload::OnLoadFirmware},
                            {"add", ui::Event::Clicked, &UserRemoteDownload::OnAddToDeviceList},
                            {"remove", ui::Event::Clicked, &UserRemoteDownload::OnRemoveFromDeviceList},
                            {"start", ui::Event::Clicked, &UserRemoteDownload::OnStart},
                            {"mode", ui::Event::SelChanged, &UserRemoteDownload::OnModeChange},
                            {"stage", ui::Event::SelChanged, &UserRemoteDownload::OnStageChange},
                            {"retry", ui::Event::Clicked, &UserRemoteDownload::OnRetry},
                            {"abort", ui::Event::Clicked, &UserRemoteDownload::OnAbort},
                            {"refresh", ui::Event::Clicked, &UserRemoteDownload::OnRefresh},
                            {"clearlist", ui::Event::Clicked, &UserRemoteDownload::OnClearList},
                            {"skip", ui::Event::Clicked, &UserRemoteDownload::OnSkip},
                            {"loadlist", ui::Event::Clicked, &UserRemoteDownload::OnLoadNodeList},
                            {"savelists", ui::Event::Clicked, &UserRemoteDownload::SaveNotCompletedLists},
                            {"export", ui::Event::Clicked, &UserRemoteDownload::OnExportStatus}});
  // The legend takes its colours from the table that also colours the tree, so the two agree.
  for (int i = 0; i < 5; ++i) {
    const firmware::RdlRgb c = firmware::kRdlColours[i];
    Ctl("legend" + std::to_string(i)).SetColors(ui::kNoColor, ui::Rgb(c.r, c.g, c.b));
  }
  for (int byte = 0; byte < 16; ++byte) Enable(SerialEdit(byte), false);
  for (const char* name : kPeerEdits) Enable(name, false);
}

// Stops the work while the members it uses still exist.
UserRemoteDownload::~UserRemoteDownload() { Stop(); }

// Tells the engine to stop before the worker is stopped. The engine may still be null when the
// window closes before Init.
void UserRemoteDownload::Stop() {
  if (engine_) engine_->Stop();
  worker_.Stop();
}

// Takes effect once: a later call returns at once and keeps the first engine and its links.
void UserRemoteDownload::Init(IRec*, HTx*, HCmd* cmd, HCfg* cfg, RemoteHCmd* remote, int userLevel) {
  if (engine_) return;
  remote_ = remote;
  firmware::RdlObserver& observer = *this;
  engine_ = std::make_unique<firmware::RemoteDownload>(cmd, remote, cfg, observer, timing_, log_path_);
  engine_->Init();
  // The controls are set up through the poster, as in the engine reports. The level is captured by
  // value because the call may run after Init has returned.
  poster_.Post([this, userLevel] { SetUpControls(userLevel); });
}

// Hides the list export, the list files and the encryption choice for user levels 5 and 10, and
// shows them for other levels.
void UserRemoteDownload::SetUserLevel(int userLevel) {
  const bool shown = userLevel != 5 && userLevel != 10;
  for (const char* name : kLevelHidden) ShowControl(name, shown);
}

void UserRemoteDownload::SetUpControls(int userLevel) {
  SetUserLevel(userLevel);
  Get<ui::ListBox>("load").SetCurSel(0);
  Get<ui::ListBox>("stage").SetCurSel(0);
  Get<ui::ListBox>("robust").SetCurSel(0);
  Get<ui::ListBox>("mode").SetCurSel(static_cast<int>(RdlMode::Network));
  Get<ui::ListBox>("gain").SetCurSel(6);
  Get<ui::ListBox>("priority").SetCurSel(0);
  PeerControlsOff();
  // Must agree with the mode selected above and be set before ApplySwapBaseRule, which reads it.
  mode_ = RdlMode::Network;
  ApplySwapBaseRule();
}

void UserRemoteDownload::AddEmbeddedManagerMode() {
  if (!HasEmbeddedManagerMode()) Get<ui::ListBox>("mode").AddString("Embedded Manager");
}

// Four entries are the standard modes, so a fifth means that the manager mode was added. The cast
// is needed because Get is not const; the list is only read.
bool UserRemoteDownload::HasEmbeddedManagerMode() const {
  return const_cast<UserRemoteDownload*>(this)->Get<ui::ListBox>("mode").Count() > 4;
}

// ----- Enabling -----

void UserRemoteDownload::PeerControlsOff() {
  for (int byte = 0; byte < 16; ++byte) Enable(SerialEdit(byte), false);
  for (const char* name : kPeerEdits) Enable(name, false);
}

// Locks the settings and start buttons. Abort and skip are not in the list, so their state does
// not change here.
void UserRemoteDownload::DisableControls() {
  PeerControlsOff();
  EnableAll({"getstatus", "start", "retry", "remove", "refresh", "loadlist", "clearlist", "loadfw", "add",
             "savelists", "nodeidselect", "uploadnc", "load", "stage", "robust", "mode", "export", "encrypted",
             "swapbase"},
            false);
}

// Reverses DisableControls, except that the first four controls stay as they are in manager mode
// and the peer edits other than nodeidselect are not turned on.
void UserRemoteDownload::EnableControls() {
  if (mode_ != RdlMode::EmbeddedManager) EnableAll({"getstatus", "retry", "encrypted", "robust"}, true);
  EnableAll({"start", "remove", "refresh", "loadlist", "clearlist", "loadfw", "add", "savelists", "nodeidselect",
             "uploadnc", "load", "stage", "mode", "export"},
            true);
  ApplySwapBaseRule();
}

void UserRemoteDownload::ApplySwapBaseRule() {
  const int stage = Get<ui::ListBox>("stage").CurSel();
  // In network mode, stage 3 ("Upload") leaves the box off, while 4 ("Upload and Swap") and 5
  // ("Swap") turn it on. With no selection it is off too.
  Enable("swapbase", mode_ == RdlMode::Network && (stage == 0 || stage == 4 || stage == 5));
}

void UserRemoteDownload::OnStageChange() { ApplySwapBaseRule(); }

// Makes either the node id or the 16 serial bytes editable, not both, so the target is given in
// one way.
void UserRemoteDownload::OnNodeIdSelect() {
  EnableAll({"nodeidselect", "gain", "priority"}, true);
  const bool byId = IsChecked("nodeidselect");
  Enable("nodeid", byId);
  for (int byte = 0; byte < 16; ++byte) Enable(SerialEdit(byte), !byId);
}

// Compares the new mode with mode_ to see whether the stage list must be exchanged. mode_
// therefore keeps the old value until the end, and ApplySwapBaseRule has to follow its update.
void UserRemoteDownload::OnModeChange() {
  const int selected = Get<ui::ListBox>("mode").CurSel();
  // Without a selection there is no valid mode to cast to.
  if (selected < 0) return;
  const auto m = static_cast<RdlMode>(selected);
  // Has to run before the branches below: it enables nodeidselect, which PeerControlsOff then
  // turns off again outside peer-to-peer mode. It still sees the old mode, so on leaving the
  // manager its four special controls are enabled by SetStandardStages.
  EnableControls();
  const bool fromManager = mode_ == RdlMode::EmbeddedManager;
  if (m == RdlMode::EmbeddedManager) {
    // Choosing the manager again must not repeat the exchange, or another load entry would be
    // deleted.
    if (!fromManager) SetEmbeddedManagerStages();
    PeerControlsOff();
  } else {
    if (fromManager) SetStandardStages();
    if (m == RdlMode::PeerToPeer) {
      OnNodeIdSelect();
    } else {
      PeerControlsOff();
    }
  }
  mode_ = m;
  ApplySwapBaseRule();
}

// Exchanges the stage texts, takes the fourth load entry away and disables what the manager mode
// does not offer. SetStandardStages is its counterpart, and the two must be called in turn.
void UserRemoteDownload::SetEmbeddedManagerStages() {
  Enable("robust", false);
  auto& stages = Get<ui::ListBox>("stage");
  // Deletes from the end, because each deletion moves later entries down. Removing entry 1 first
  // would turn the old entry 2 into entry 1, and the next index would miss it.
  for (int i = 5; i >= 1; --i) stages.DeleteString(i);
  Get<ui::ListBox>("load").DeleteString(3);
  for (const char* text : kManagerStages) stages.AddString(text);
  EnableAll({"encrypted", "skip", "getstatus", "retry"}, false);
}

void UserRemoteDownload::SetStandardStages() {
  Enable("robust", true);
  auto& stages = Get<ui::ListBox>("stage");
  for (int i = 5; i >= 1; --i) stages.DeleteString(i);
  // Puts back the load entry removed for the manager. AddString is expected to place it last, at
  // index 3 again.
  Get<ui::ListBox>("load").AddString("Very High");
  for (const char* text : kStandardStages) stages.AddString(text);
  EnableAll({"encrypted", "skip", "getstatus", "retry"}, true);
}

// ----- Reports of the engine -----

void UserRemoteDownload::RdlStatus(const std::string& text) {
  // The text is captured by value because the caller's string may be gone when the post runs.
  poster_.PostCoalesced("rdl-status", [this, text] { SetText("status", text); });
}

void UserRemoteDownload::RdlNodeColour(uint16_t node, firmware::RdlColour colour) {
  poster_.Post([this, node, colour] {
    // Looked up when the post runs, not when it is made, since ShowTree may have rebuilt the items
    // in between. The table is empty until the first tree is built.
    if (node >= item_of_node_.size() || item_of_node_[node] == ui::kNoItem) return;
    auto& tree = Get<ui::CTreeCtrlX>("tree");
    const firmware::RdlRgb c = firmware::kRdlColours[static_cast<int>(colour)];
    tree.SetItemColor(item_of_node_[node], ui::Rgb(c.r, c.g, c.b));
    tree.SelectItem(ui::kNoItem);
  });
}

void UserRemoteDownload::RdlListChanged(RdlList list) {
  // Each list has its own key, such as "rdl-list-2" for value 2, so a change to one list does not
  // replace that of another.
  poster_.PostCoalesced("rdl-list-" + std::to_string(static_cast<int>(list)), [this, list] { ShowList(list); });
}

void UserRemoteDownload::RdlProgress(int position, int range) {
  poster_.PostCoalesced("rdl-progress", [this, position, range] {
    auto& bar = Get<ui::RangeControl>("progress");
    // The range comes first, so that the position is set against the new limits.
    bar.SetRange(0, range);
    bar.SetPos(position);
  });
}

void UserRemoteDownload::RdlTreeChanged() {
  // ShowTree fetches the whole tree when it runs, so one post can serve several changes.
  poster_.PostCoalesced("rdl-tree", [this] { ShowTree(); });
}

void UserRemoteDownload::RdlLogFailed(const std::string& error) {
  poster_.Post([this, error] {
    // The sink is optional, and calling an empty std::function would throw.
    if (status_sink_) status_sink_("Remote Download: the log stopped: " + error);
    ui_.MessageBox("Cannot open file for writing\n" + error, "Data Logger Error", ui::MsgIcon::None,
                   ui::MsgButtons::Ok);
  });
}

void UserRemoteDownload::ShowList(RdlList list) {
  if (!engine_) return;
  auto& box = Get<ui::ListBox>(kListBoxes[static_cast<int>(list)]);
  std::vector<std::string> items;
  for (uint16_t id : engine_->List(list)) items.push_back(std::to_string(id));
  // An unchanged list is left alone, so the box is not refilled for nothing.
  if (items != box.Items()) box.SetItems(items);
}

// Rebuilds the tree from the engine's picture, keeping the selected node.
void UserRemoteDownload::ShowTree() {
  if (!engine_) return;
  const firmware::RdlTree tree = engine_->Tree();
  auto& ctl = Get<ui::CTreeCtrlX>("tree");
  // Must be read before DeleteAllItems. The id is kept, not the handle, because a rebuild gives
  // the node a new item.
  const uint16_t selected = SelectedTreeNode();
  // The item of a node id; none for an id beyond the table.
  const auto itemOf = [this](uint16_t node) {
    return node < item_of_node_.size() ? item_of_node_[node] : ui::kNoItem;
  };
  // The item count and every node's label must match for the existing items to be kept; then only
  // tips and colours are refreshed below.
  const bool sameShape = [&] {
    if (ctl.GetCount() != tree.items.size()) return false;
    for (const auto& item : tree.items) {
      if (itemOf(item.node) == ui::kNoItem || ctl.GetItemText(itemOf(item.node)) != item.label) return false;
    }
    return true;
  }();
  if (!sameShape) {
    ctl.DeleteAllItems();
    item_of_node_.assign(firmware::kRdlMaxNodes, ui::kNoItem);
    std::vector<ui::HTREEITEM> handles(tree.items.size(), ui::kNoItem);
    for (std::size_t i = 0; i < tree.items.size(); ++i) {
      const auto& item = tree.items[i];
      // A parent must stand before its children in tree.items, since its handle is read here. Item
      // 0 with parent -1 becomes a root, and item 1 with parent 0 is then placed under it.
      const ui::HTREEITEM parent = item.parent < 0 ? ui::kNoItem : handles[item.parent];
      handles[i] = ctl.InsertItem(item.label, parent);
      // An id beyond the table is still displayed but gets no entry, so it receives no tip or
      // colour.
      if (item.node < item_of_node_.size()) item_of_node_[item.node] = handles[i];
    }
    // Expanding waits until all children have been inserted.
    for (std::size_t i = 0; i < tree.items.size(); ++i) {
      if (!tree.items[i].children.empty()) ctl.Expand(handles[i], true);
    }
    if (!tree.title.empty()) SetTitle(tree.title);
    SetText("summary", tree.Summary());
    if (selected != 0 && itemOf(selected) != ui::kNoItem) ctl.SelectItem(itemOf(selected));
  }
  for (const auto& item : tree.items) {
    const ui::HTREEITEM h = itemOf(item.node);
    if (h == ui::kNoItem) continue;
    ctl.SetItemToolTip(h, item.tip);
    // A negative colour means none is set, and the item keeps its present look.
    if (item.colour >= 0) {
      const firmware::RdlRgb c = firmware::kRdlColours[item.colour];
      ctl.SetItemColor(h, ui::Rgb(c.r, c.g, c.b));
    }
  }
}

// Gives the node id parsed from the selected label, or 0 without a selection, which RunGetStatus
// takes as no node in unicast mode.
uint16_t UserRemoteDownload::SelectedTreeNode() const {
  auto& tree = const_cast<UserRemoteDownload*>(this)->Get<ui::CTreeCtrlX>("tree");
  const ui::HTREEITEM item = tree.GetSelectedItem();
  return item == ui::kNoItem ? 0 : firmware::NodeIdOfLabel(tree.GetItemText(item));
}

// ----- Test remote download and the boot burner -----

TestRemoteDownloadDlg::TestRemoteDownloadDlg() : Form(ui::FormSpec{"Test Remote Download", ui::lay::Col({})}) {}

namespace {
std::atomic<bool> g_burner_ready{false};
}

// Reports success in every case, and a repeated call changes nothing further.
bool BootBurnerInit() {
  g_burner_ready.store(true);
  return true;
}

void BootBurnerCleanup() { g_burner_ready.store(false); }
