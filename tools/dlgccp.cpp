/*
 * Drives the CCP dialog: its controls, its single-node commands and the lists that a network run
 * works through. DoModal installs the finish hook and shows the form, and OnInitDialog then fills
 * the controls and starts reading the node list. A command handler copies what it needs on the GUI
 * thread and starts a job on commands_ or status_; the job's completion shows the outcome. The
 * finish flag set by the hook and the abort flag are shared with the network run, whose buttons
 * are bound here too.
 */
#include "tools/dlgccp.h"

#include <cstdio>
#include <memory>

#include "link/hcmd.h"
#include "platform/filereplace.h"
#include "resources/embapp_forms.h"
#include "ui/valuex.h"

namespace ccp {

// For example, a delay of 10 ms, 100 packets and 4 cells with the default waits give (10 + 5000) *
// 100 * 4 + 300000 = 2304000 ms. The delay is widened before the addition because it may be as
// large as 0xFFFFFFFF, where a 32-bit sum would wrap.
uint64_t FinishTimeoutMs(const CcpSettings& s, const CcpWaits& waits) {
  const uint64_t cells = static_cast<uint64_t>(CellsPerNode(s.powerMask, s.rateMask));
  return (uint64_t{s.delayMs} + waits.perPacketMs) * s.packets * cells + waits.extraMs;
}

}  // namespace ccp

namespace {

// The buttons switched off while a job runs. "abortnet" is left out because the network run
// switches it by itself, the opposite way.
constexpr const char* kButtonSet[] = {"cleardb",     "getdb",    "startccp", "stopccp", "startnet",
                                      "tonottested", "totested", "getnetdb", "ccpstatus"};
constexpr std::size_t kEditChars = 15;
constexpr uint32_t kSourceRouting = 1;
constexpr uint16_t kMinPayload = 5, kMaxPayload = 1500;

std::string PowerBox(int level) { return "power" + std::to_string(level); }
std::string RateBox(int bit) { return "rate" + std::to_string(bit); }
// A rate bit with an empty caption has no check box, so each use of RateBox is guarded by this
// test.
bool HasRateBox(int bit) { return resources::CcpRateCaption(bit)[0] != '\0'; }

}  // namespace

CDlg_CCP::CDlg_CCP(ui::Ui& ui, HCmd* local, RemoteHCmd* remote, CcpSettings* settings,
                   ccp::CcpWaits waits)
    : Form(resources::CcpForm()),
      ui_(ui),
      link_(local, remote),
      local_(local),
      settings_(settings),
      waits_(std::move(waits)),
      poster_(ui),
      commands_(ui),
      net_(ui),
      status_(ui) {
  Bind<CDlg_CCP>({{"startccp", ui::Event::Clicked, &CDlg_CCP::OnStartCcp},
                  {"stopccp", ui::Event::Clicked, &CDlg_CCP::OnStopCcp},
                  {"cleardb", ui::Event::Clicked, &CDlg_CCP::OnClearDb},
                  {"getdb", ui::Event::Clicked, &CDlg_CCP::OnGetDb},
                  {"ccpstatus", ui::Event::Clicked, &CDlg_CCP::OnGetCcpStatus},
                  {"tonottested", ui::Event::Clicked, &CDlg_CCP::OnMoveToNotTested},
                  {"totested", ui::Event::Clicked, &CDlg_CCP::OnMoveToTested},
                  {"startnet", ui::Event::Clicked, &CDlg_CCP::OnStartNetCcp},
                  {"abortnet", ui::Event::Clicked, &CDlg_CCP::OnAbortNetCcp},
                  {"getnetdb", ui::Event::Clicked, &CDlg_CCP::OnGetNetDb}});
}

// The abort flag is raised and the finish wait woken before the runners are stopped, so a network
// run waiting for a node can leave without sitting out its time-out. hooked_ is still set here
// only if DoModal did not get as far as removing the hook.
CDlg_CCP::~CDlg_CCP() {
  abort_.store(true);
  finish_cv_.notify_all();
  net_.Stop();
  commands_.Stop();
  status_.Stop();
  if (hooked_) local_->SetT0Op18Hook(nullptr, nullptr);
}

int CDlg_CCP::DoModal() {
  if (local_ != nullptr) {
    local_->SetT0Op18Hook(this, &CDlg_CCP::OnCcpFinished);
    hooked_ = true;
  }
  {
    // A finish or an abort left from an earlier showing must not end the first wait of this one.
    std::lock_guard guard(finish_mutex_);
    finished_ = false;
  }
  abort_.store(false);
  const int result = ui_.RunModal(*this);
  if (hooked_) {
    local_->SetT0Op18Hook(nullptr, nullptr);
    hooked_ = false;
  }
  return result;
}

// The hook takes a plain function, so the dialog comes in as ctx. The flag is set under the mutex
// so that a waiter cannot miss it between testing the condition and going to sleep; it then stays
// set until WaitForFinish consumes it or a new start clears it. The status text is posted because
// this does not run on the GUI thread.
void CDlg_CCP::OnCcpFinished(void* ctx, const uint8_t*, uint16_t) {
  auto* dlg = static_cast<CDlg_CCP*>(ctx);
  {
    std::lock_guard guard(dlg->finish_mutex_);
    dlg->finished_ = true;
  }
  dlg->finish_cv_.notify_all();
  dlg->PostStatus("Tested node finished transmitting");
}

void CDlg_CCP::PostStatus(std::string text) {
  Post([this, text = std::move(text)] { SetStatus(text); });
}

void CDlg_CCP::OnInitDialog() {
  ShowSettings();
  FillNodeLists();
}

void CDlg_CCP::ShowSettings() {
  SetTextF("nodeid", "%u", settings_->nodeId);
  SetTextF("delay", "%u", settings_->delayMs);
  SetTextF("packets", "%u", settings_->packets);
  SetTextF("payload", "%u", settings_->payloadSize);
  // Power levels count from 1 but mask bits from 0: level 3 is bit 2, mask 0x04. Rate boxes are
  // named by the bit itself.
  for (int level = 1; level <= ccp::kPowerLevels; ++level) {
    SetCheck(PowerBox(level), (settings_->powerMask & (1u << (level - 1))) != 0);
  }
  for (int bit = 0; bit < ccp::kRateBits; ++bit) {
    if (HasRateBox(bit)) SetCheck(RateBox(bit), (settings_->rateMask & (1u << bit)) != 0);
  }
}

// Stores the node id alone. The other controls stay ungathered, and testedNode still names the
// node last started.
std::optional<uint16_t> CDlg_CCP::GatherNodeId() {
  const auto node = ui::GatherUnsigned(ui_, *this, "nodeid", 0, 0xFFFF, {}, kEditChars);
  if (!node) return std::nullopt;
  settings_->nodeId = static_cast<uint16_t>(*node);
  return settings_->nodeId;
}

std::optional<CcpSettings> CDlg_CCP::GatherSettings() {
  // Works on a copy, so a value refused halfway leaves the stored settings untouched, and fields
  // without a control, such as testedNode and statsPath, carry over.
  CcpSettings s = *settings_;
  const auto node = ui::GatherUnsigned(ui_, *this, "nodeid", 0, 0xFFFF, {}, kEditChars);
  if (!node) return std::nullopt;
  const auto packets = ui::GatherUnsigned(ui_, *this, "packets", 0, 0xFFFF, {}, kEditChars);
  if (!packets) return std::nullopt;
  const auto payload =
      ui::GatherUnsigned(ui_, *this, "payload", kMinPayload, kMaxPayload, {}, kEditChars);
  if (!payload) return std::nullopt;
  const auto delay = ui::GatherUnsigned(ui_, *this, "delay", 0, 0xFFFFFFFF, {}, kEditChars);
  if (!delay) return std::nullopt;
  s.nodeId = static_cast<uint16_t>(*node);
  s.packets = static_cast<uint16_t>(*packets);
  s.payloadSize = static_cast<uint16_t>(*payload);
  s.delayMs = static_cast<uint32_t>(*delay);
  // Both masks are rebuilt from zero: levels 1 and 3 checked give 0x05, and a rate bit without a
  // box always ends up clear.
  s.powerMask = 0;
  for (int level = 1; level <= ccp::kPowerLevels; ++level) {
    if (IsChecked(PowerBox(level))) s.powerMask |= static_cast<uint8_t>(1u << (level - 1));
  }
  s.rateMask = 0;
  for (int bit = 0; bit < ccp::kRateBits; ++bit) {
    if (HasRateBox(bit) && IsChecked(RateBox(bit))) s.rateMask |= 1u << bit;
  }
  return s;
}

void CDlg_CCP::EnableSet(bool enabled) {
  for (const char* name : kButtonSet) Enable(name, enabled);
}

bool CDlg_CCP::CloseAllowed() {
  if (!Busy()) return true;
  ui_.MessageBox("An operation is still running. Please wait until it ends.", "Information",
                 ui::MsgIcon::Information);
  return false;
}

// Closes without gathering, so edits not yet stored by a command are dropped; OnCancel is the path
// that keeps them.
void CDlg_CCP::OnOK() {
  if (CloseAllowed()) EndDialog(ui::IDOK);
}

void CDlg_CCP::OnCancel() {
  if (!CloseAllowed()) return;
  const auto s = GatherSettings();
  // A refused value keeps the dialog open.
  if (!s) return;
  *settings_ = *s;
  EndDialog(ui::IDCANCEL);
}

void CDlg_CCP::FillNodeLists() {
  // tested_ and the "tested" list box run in parallel: item i of the box is tested_[i]. The same
  // holds for not_tested_, and the move handlers rely on it.
  tested_.assign(1, ccp::kLocalNode);
  not_tested_.clear();
  Get<ui::ListBox>("tested").SetItems({"1"});
  Get<ui::ListBox>("nottested").ResetContent();
  if (local_ == nullptr) return;
  // Shared by the worker, which fills it, and the completion, which reads it after the worker has
  // finished; the list boxes are touched only in the completion.
  auto found = std::make_shared<std::vector<uint16_t>>();
  HCmd* local = local_;
  EnableSet(false);
  commands_.Start(
      [local, found](std::stop_token stop) {
        uint16_t capacity = 0, entries = 0;
        // Without the number of entries nothing can be read, so only the local node stays listed.
        if (local->QueryRoutingPair(kSourceRouting, &capacity, &entries) != CmdStatus::Done) {
          return false;
        }
        bool all = true;
        for (uint16_t i = 0; i < entries && !stop.stop_requested(); ++i) {
          uint16_t node = 0;
          uint8_t state = 0;
          if (!local->QueryNode(static_cast<uint8_t>(NodeKey::ByIndex), i, &node, nullptr, nullptr, &state,
                                nullptr)) {
            all = false;  // the nodes read are listed; the list may lack some
          } else if (state != 0) {
            found->push_back(node);
          }
        }
        return all;
      },
      [this, found](bool ok) {
        // A list that could not be read whole is said, never shown as if complete.
        if (!ok) SetStatus(kNodesUnreadText);
        auto& list = Get<ui::ListBox>("tested");
        for (uint16_t node : *found) {
          // The limit of 128 includes the local node, so at most 127 others are added.
          if (tested_.size() >= ccp::kMaxListedNodes) break;
          // Skips repeated entries and the local node, which is already listed.
          if (std::find(tested_.begin(), tested_.end(), node) != tested_.end()) continue;
          tested_.push_back(node);
          list.AddString(std::to_string(node));
        }
        EnableSet(true);
      });
}

// Clear and Stop share this path through a member pointer. The node id is captured by value, so
// editing the box during the command does not redirect it.
void CDlg_CCP::SingleCommand(bool (ccp::CcpLink::*command)(uint16_t) const) {
  if (commands_.Busy()) return;
  const auto node = GatherNodeId();
  if (!node) return;
  SetStatus("Please wait...");
  EnableSet(false);
  commands_.Start([this, command, n = *node](std::stop_token) { return (link_.*command)(n); },
                  [this](bool ok) {
                    EnableSet(true);
                    SetStatus(ok ? "Success" : "Failure");
                  });
}

void CDlg_CCP::OnClearDb() { SingleCommand(&ccp::CcpLink::Clear); }
void CDlg_CCP::OnStopCcp() { SingleCommand(&ccp::CcpLink::Stop); }

void CDlg_CCP::OnStartCcp() {
  if (commands_.Busy()) return;
  auto s = GatherSettings();
  if (!s) return;
  // Remembered before the command is sent, so that "Get CCP Status" asks this node even while the
  // start is still under way.
  s->testedNode = s->nodeId;
  *settings_ = *s;
  SetStatus("Please wait...");
  EnableSet(false);
  // Has to follow EnableSet(false), which also switches this button off.
  Enable("ccpstatus", true);
  commands_.Start([this, s = *s](std::stop_token) { return link_.Start(s.testedNode, s); },
                  [this](bool ok) {
                    EnableSet(true);
                    SetStatus(ok ? "Success" : "Failure");
                  });
}

void CDlg_CCP::OnGetCcpStatus() {
  if (status_.Busy()) return;
  // Asks the node last started, not the one now in the "Node ID" box.
  const uint16_t node = settings_->testedNode;
  auto state = std::make_shared<ccp::CcpState>();
  SetStatus("Please wait...");
  status_.Start([this, node, state](std::stop_token) { return link_.Status(node, *state); },
                [this, node, state](bool ok) {
                  if (!ok) {
                    SetStatus("Failed to get status");
                    return;
                  }
                  char text[160];
                  std::snprintf(text, sizeof text,
                                "Node Tested ID %d, Current power %d, Current rate %d, Already "
                                "sent %d packet in current rate + power",
                                node, state->power, state->rate, state->sent);
                  SetStatus(text);
                });
}

void CDlg_CCP::OnGetDb() {
  if (commands_.Busy()) return;
  const auto path = AskStatsFile();
  if (!path) return;
  // A folder, FIFO or device is said before the data base is read.
  if (const FileReplaceResult target = CheckWriteTarget(*path); !target.ok()) {
    SetStatus("Failed to add stats to output file " + FileWriteError(*path, target));
    return;
  }
  const auto node = GatherNodeId();
  if (!node) return;
  // The masks come from the stored settings, not from the check boxes as they stand, and are
  // copied now so that header and cells are built from the same pair.
  const uint8_t power = settings_->powerMask;
  const uint32_t rates = settings_->rateMask;
  auto db = std::make_shared<ccp::NodeDb>();
  SetStatus("Please wait...");
  EnableSet(false);
  commands_.Start([this, n = *node, db](std::stop_token) { return link_.ReadDb(n, *db); },
                  [this, n = *node, db, power, rates, path = *path](bool ok) {
                    EnableSet(true);
                    if (!ok) {
                      SetStatus("Failure");
                      return;
                    }
                    // The file is opened only after a successful read, so a failed one adds
                    // nothing to it. The header cells are labelled with the node asked, while "Tx"
                    // is the transmitter its data base names.
                    GrowingFile file;
                    if (file.Open(path, GrowingFile::Start::kAppend).ok()) {
                      file.Write("\nNodes: ," + ccp::HeaderCells(n, power, rates) + "\nTx = " +
                                 std::to_string(db->transmitter) + ", " + ccp::FsrCells(*db, power, rates));
                    }
                    SetStatus(file.Close().ok() ? "Stats added to output file"
                                                : "Failed to add stats to output file " + file.Error());
                  });
}

void CDlg_CCP::OnMoveToNotTested() {
  auto& from = Get<ui::ListBox>("tested");
  const int sel = from.CurSel();
  if (sel == ui::ListBox::kNone) return;
  // Taken before the erase. Vector and list box are then changed at the same positions, which
  // keeps them parallel: selecting item 2 of {1, 5, 7} moves node 7 to the front of the other list
  // and leaves {1, 5}.
  const uint16_t node = tested_[static_cast<std::size_t>(sel)];
  not_tested_.insert(not_tested_.begin(), node);
  Get<ui::ListBox>("nottested").InsertString(0, std::to_string(node));
  tested_.erase(tested_.begin() + sel);
  from.DeleteString(sel);
}

void CDlg_CCP::OnMoveToTested() {
  auto& from = Get<ui::ListBox>("nottested");
  const int sel = from.CurSel();
  if (sel == ui::ListBox::kNone) return;
  const uint16_t node = not_tested_[static_cast<std::size_t>(sel)];
  // A network run tests nodes in the order of tested_, so a node moved back goes first: 7 returned
  // to {1, 5} gives {7, 1, 5}.
  tested_.insert(tested_.begin(), node);
  Get<ui::ListBox>("tested").InsertString(0, std::to_string(node));
  not_tested_.erase(not_tested_.begin() + sel);
  from.DeleteString(sel);
}
