// The remote download window's operations: Device List, Get Status, Start,
// Retry, Abort, Skip, Clear List, the firmware choice and the list files.
#include "firmware/userremotedownload.h"
#include "link/remotehcmd.h"
#include "platform/filereader.h"
#include "platform/filereplace.h"
#include "ui/valuex.h"

using firmware::RdlList;
using firmware::RdlMode;

namespace {

// Shared by the node list load and the save of the not completed lists, so both dialogs offer the
// same kind of file.
constexpr const char* kLstFilter = "Lst Files (*.lst)|*.lst||";

}  // namespace

// Only an explicit Yes counts; any other answer is taken as a refusal.
bool UserRemoteDownload::Confirm(const char* text, const char* caption) {
  return ui_.MessageBox(text, caption, ui::MsgIcon::Question, ui::MsgButtons::YesNo) == ui::IDYES;
}

// Reads the controls into `s` on the calling thread, so the worker later uses the engine's
// settings and not the window. Only the Peer to Peer target can fail. After a false return `s` is
// partly filled, and the callers drop it.
bool UserRemoteDownload::GatherSettings(firmware::RdlSettings& s, bool peerTarget) {
  s.mode = mode_;
  // CurSel is negative when no row is selected; the clamp turns that into row 0 before the cast.
  s.stage = static_cast<firmware::RdlStage>(std::max(0, Get<ui::ListBox>("stage").CurSel()));
  s.robust = Get<ui::ListBox>("robust").SelectedText() != "Normal";
  const int load = Get<ui::ListBox>("load").CurSel();
  // Here a missing selection has its own meaning, NetworkLoad::None, instead of falling back to
  // row 0.
  s.load = load < 0 ? firmware::NetworkLoad::None : static_cast<firmware::NetworkLoad>(load);
  s.swapBaseDisable = IsChecked("swapbase");
  s.encrypted = IsChecked("encrypted");
  // Gain counts from 1 and priority from 0: row 3 gives gain 4 but priority 3, and no selection
  // gives gain 1 and priority 0.
  s.gain = static_cast<uint8_t>(std::max(0, Get<ui::ListBox>("gain").CurSel()) + 1);
  s.priority = static_cast<uint8_t>(std::max(0, Get<ui::ListBox>("priority").CurSel()));
  s.bySerial = false;
  if (!peerTarget || mode_ != RdlMode::PeerToPeer) return true;
  if (IsChecked("nodeidselect")) {
    const auto id = ui::GatherUnsigned(ui_, *this, "nodeid", 1, firmware::kRdlMaxNodeId);
    if (!id) return false;
    s.peerNode = static_cast<uint16_t>(*id);
    return true;
  }
  // The fields "sn0" to "sn15" fill serial[0] to serial[15] in that order; "1F" in "sn2" makes
  // serial[2] 31. The first unreadable field ends the loop with one message.
  for (int byte = 0; byte < 16; ++byte) {
    // One or two hexadecimal digits.
    const auto v = ui::ReadNumber(Text("sn" + std::to_string(byte)), {0, 0xFF, 16, {}, 2});
    if (!v) {
      ui_.MessageBox("Wrong S/N Format", "");
      return false;
    }
    s.serial[byte] = static_cast<uint8_t>(*v);
  }
  // Set only once all sixteen bytes have been read, so a half-read serial number is never marked
  // as the target.
  s.bySerial = true;
  return true;
}

// Starts `work` on the worker, or returns false when there is no engine or another operation runs.
// The controls are disabled before the start and enabled again by the completion callback. The
// stop token is not handed to `work`, so ending it early goes through the engine, as OnAbort does.
bool UserRemoteDownload::Run(std::function<void()> work) {
  if (!engine_ || worker_.Busy()) return false;
  DisableControls();
  return worker_.Start([work = std::move(work)](std::stop_token) { work(); }, [this] { EnableControls(); });
}

// ----- Device List -----

void UserRemoteDownload::OnAddToDeviceList() {
  const uint16_t node = SelectedTreeNode();
  if (node == 0) {
    ui_.MessageBox("Please Select an Item from the Tree", "Error", ui::MsgIcon::Error);
    return;
  }
  auto& box = Get<ui::ListBox>("devices");
  // The whole text must match, so node 1 is not mistaken for a listed 12.
  if (box.FindStringExact(std::to_string(node)) != ui::ListBox::kNone) {
    ui_.MessageBox("Node Number " + std::to_string(node) + " is Already in the List", "Error", ui::MsgIcon::Error);
    return;
  }
  if (engine_) engine_->AddToList(RdlList::Device, node);
  ShowList(RdlList::Device);
}

void UserRemoteDownload::OnRemoveFromDeviceList() {
  if (!engine_) return;
  const std::vector<int> selected = Get<ui::ListBox>("devices").GetSelItems();
  // Goes from the last selected row to the first, because each removal moves the later rows up.
  // With rows 1 and 3 selected, removing 1 first would turn row 3 into row 2. This relies on the
  // box rows and the engine's list having the same order.
  for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
    engine_->RemoveFromList(RdlList::Device, static_cast<std::size_t>(*it));
  }
  ShowList(RdlList::Device);
}

void UserRemoteDownload::OnClearList() {
  if (engine_) engine_->ClearList(RdlList::Device);
  Get<ui::ListBox>("devices").ResetContent();
}

// ----- Operations -----

void UserRemoteDownload::ShowAndLoadTopology() {
  if (!engine_ || worker_.Busy()) {
    if (engine_) SetText("status", "The topology is not reloaded while an operation runs");
    Show();
    BringToFront();
    return;
  }
  static constexpr const char* kLoading = "Please wait a moment while loading information";
  SetText("status", kLoading);
  // The load runs on the worker, so the window appears only when the posted step reaches the GUI
  // thread after both engine calls.
  Run([this] {
    engine_->LoadTopology();
    engine_->BuildNodeOrder();
    poster_.Post([this] {
      // The note goes with the load; a message the load left stays.
      if (Text("status") == kLoading) SetText("status", "");
      Show();
      BringToFront();
    });
  });
}

void UserRemoteDownload::OnGetStatus() {
  firmware::RdlSettings s;
  if (!engine_ || !GatherSettings(s, true)) return;
  if (remote_ != nullptr) remote_->SetEncrypted(s.encrypted ? 1 : 0);
  // Node 0 stands for no selection; modes other than Unicast and Multicast pass it on and need no
  // tree item.
  uint16_t node = 0;
  if (mode_ == RdlMode::Unicast || mode_ == RdlMode::Multicast) {
    node = SelectedTreeNode();
    if (node == 0) {
      ui_.MessageBox("Please Select an Item from the Tree", "Error", ui::MsgIcon::Error);
      return;
    }
  }
  engine_->SetSettings(s);
  Run([this, node] { engine_->RunGetStatus(node); });
}

void UserRemoteDownload::OnStart() {
  // The answer is acted on only further down: the encryption choice is passed on and the firmware
  // check is made whatever was answered.
  const bool yes = Confirm(kStartQuestion, "Confirm Start Operation");
  if (remote_ != nullptr) remote_->SetEncrypted(IsChecked("encrypted") ? 1 : 0);
  if (!engine_) return;
  // The stage in row 5 is the one that can start without a loaded image.
  if (!engine_->HasImage() && Get<ui::ListBox>("stage").CurSel() != 5) {
    ui_.MessageBox("Please Select a Firmware File", "Firmware Error");
    return;
  }
  if (!yes) return;
  firmware::RdlSettings s;
  if (!GatherSettings(s, true)) {
    EnableControls();
    if (mode_ == RdlMode::PeerToPeer) OnNodeIdSelect();
    return;
  }
  engine_->SetSettings(s);
  // Copied here so that the worker does not read mode_, which the GUI thread may change.
  const bool peer = mode_ == RdlMode::PeerToPeer;
  Run([this, peer] {
    engine_->RunStart();
    if (peer) poster_.Post([this] { OnNodeIdSelect(); });
  });
}

void UserRemoteDownload::OnRetry() {
  const bool yes = Confirm(kRetryQuestion, "Confirm Retry Operation");
  if (remote_ != nullptr) remote_->SetEncrypted(IsChecked("encrypted") ? 1 : 0);
  if (!yes || !engine_) return;
  firmware::RdlSettings s;
  // Without the peer target GatherSettings cannot fail, so its result is not looked at.
  GatherSettings(s, false);
  engine_->SetSettings(s);
  Run([this] { engine_->RetryNotCompleted(); });
}

void UserRemoteDownload::OnAbort() {
  // Called directly and not through Run, which would refuse it while the worker is busy. The
  // operation goes on while the question is open.
  if (Confirm(kAbortQuestion, "Confirm Abort Operation") && engine_) engine_->Abort();
}

void UserRemoteDownload::OnSkip() {
  if (Confirm(kSkipQuestion, "Confirm Skip Operation") && engine_) engine_->Skip();
}

// ----- Files -----

void UserRemoteDownload::OnLoadFirmware() {
  ui::FileDialogRequest request;
  request.kind = ui::FileDialogKind::Open;
  request.filter = "Bin Files (*.bin)|*.bin||";
  const std::optional<std::string> path = ui_.FileDialog(request);
  if (!path || !engine_) return;
  std::string reason;
  const firmware::ImageError error = engine_->LoadImage(*path, &reason);
  if (error == firmware::ImageError::None) {
    SetText("fwpath", *path);
    return;
  }
  // A file that could not be read is named with the reason; one that was
  // read but holds no image is named with the image's own text.
  ui_.MessageBox(reason.empty() ? FileRefusal(*path, firmware::ImageErrorText(error)) : reason, "Error",
                 ui::MsgIcon::Error);
  // The shown path is cleared only when the engine holds no image; otherwise the earlier path
  // stays.
  if (!engine_->HasImage()) SetText("fwpath", "");
}

void UserRemoteDownload::OnLoadNodeList() {
  ui::FileDialogRequest request;
  request.kind = ui::FileDialogKind::Open;
  request.filter = kLstFilter;
  const std::optional<std::string> path = ui_.FileDialog(request);
  if (!path || !engine_) return;
  const std::string error = engine_->LoadNodeList(firmware::ReadNodeListFile(*path));
  // Redrawn whatever the result and before the message, so the box already shows the engine's list
  // while the error is open.
  ShowList(RdlList::Device);
  if (!error.empty()) ui_.MessageBox(error, "Error", ui::MsgIcon::Error);
}

void UserRemoteDownload::SaveNotCompletedLists() {
  ui::FileDialogRequest request;
  request.kind = ui::FileDialogKind::Save;
  request.defaultName = "*.lst";
  request.filter = kLstFilter;
  const std::optional<std::string> path = ui_.FileDialog(request);
  if (!path || !engine_) return;
  // The text is built after the dialog closes, so it holds the lists as they are then, not as they
  // were when the dialog opened.
  SaveFile(*path, engine_->NotCompletedListsText());
}

void UserRemoteDownload::OnExportStatus() {
  ui::FileDialogRequest request;
  request.kind = ui::FileDialogKind::Save;
  request.defaultName = "*.txt";
  request.filter = "Txt Files (*.txt)|*.txt||";
  const std::optional<std::string> path = ui_.FileDialog(request);
  if (!path || !engine_) return;
  SaveFile(*path, engine_->StatusReport());
}

// The lists and the report are a few kilobytes: written whole on the GUI
// thread, where a FIFO or a device is refused by name before any open.
void UserRemoteDownload::SaveFile(const std::string& path, const std::string& text) {
  const FileReplaceResult result = ReplaceFile(path, text);
  if (!result.ok()) ui_.MessageBox(FileWriteError(path, result), "Error", ui::MsgIcon::Error);
}
