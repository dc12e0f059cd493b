/*
 * Shows the modem's node table in a list and deletes entries from it. RefreshList hands one
 * reading pass to the runner; the pass gathers its rows off the GUI thread and posts them back in
 * a single closure that refills the list. Deletes take the same route and then start a refresh,
 * with after_read_ carrying their success text until that pass ends. The flags refreshing_ and
 * refresh_again_ belong to the GUI thread and need no lock, while stopping_ is atomic because the
 * running pass reads it. SetCommandChannel must come first, since refreshes and deletes do nothing
 * without a channel and a runner.
 */
#include "netlayer/dlgnodeinfolist.h"

#include <algorithm>
#include <utility>

#include "link/hcmd.h"
#include "netlayer/zvlcodecs.h"
#include "netlayer/zvlparams.h"
#include "netlayer/zvltoolforms.h"
#include "netlayer/zvltransfer.h"

namespace {

constexpr uint8_t kSnLengthTable = 4;
constexpr uint16_t kSnLengthWord = 47;
constexpr uint8_t kDeleteByIndex = 0;
constexpr uint8_t kDeleteAll = 3;
constexpr const char* kConfirmCaption = "Confirm Delete Operation";
// Position of the serial number in the row that NodeInfoRow builds; a pass blanks this cell when
// the serial length could not be read.
constexpr std::size_t kSerialColumn = 3;

}  // namespace

DlgNodeInfoList::DlgNodeInfoList(ui::Ui& ui) : Form(netlayer::ZvlNodeInfoForm()), ui_(ui), poster_(ui) {
  Bind<DlgNodeInfoList>({{"refresh", ui::Event::Clicked, &DlgNodeInfoList::RefreshList},
                         {"deleteitem", ui::Event::Clicked, &DlgNodeInfoList::OnDeleteItem},
                         {"deleteall", ui::Event::Clicked, &DlgNodeInfoList::OnDeleteAll},
                         {"autorefresh", ui::Event::Clicked, &DlgNodeInfoList::OnAutoRefresh}});
}

DlgNodeInfoList::~DlgNodeInfoList() { Stop(); }

void DlgNodeInfoList::Stop() {
  // Set before the timer thread is stopped so that a running pass ends at its next entry. It is
  // not set back, so a later pass queries no entries.
  stopping_.store(true);
  auto_thread_.Stop();
}

void DlgNodeInfoList::SetCommandChannel(HCmd* cmd, ZvlRunner run) {
  cmd_ = cmd;
  run_ = std::move(run);
}

void DlgNodeInfoList::RefreshList() {
  if (cmd_ == nullptr || !run_) return;
  // Passes never overlap. Several requests during one pass collapse into a single further pass.
  if (refreshing_) {
    refresh_again_ = true;  // after a delete the list must show the table as it is now
    return;
  }
  refreshing_ = true;
  SetText("status", kReadingText);
  // The channel pointer is copied here on the GUI thread, so the pass doesn't read cmd_ while it
  // could be changed.
  run_([this, cmd = cmd_] {
    uint16_t count = 0, length = 0;
    std::vector<std::vector<std::string>> rows;
    // One word is asked for, so a result of exactly 1 counts as success. If this read fails, no
    // entry is queried and the list ends up empty.
    bool read = cmd->GetParam(6, zvlword::kNetworkSize, &count, 1, ZvlParamTransfer::kReadMs, 0,
                              ZvlParamTransfer::kTries) == 1;
    if (read) {
      // A failure here doesn't end the pass: the rows are still gathered, but the pass is reported
      // as failed.
      const bool lengthRead = cmd->GetParam(kSnLengthTable, kSnLengthWord, &length, 1, ZvlParamTransfer::kReadMs, 0,
                                            ZvlParamTransfer::kTries) == 1;
      for (uint16_t index = 0; index < count && !stopping_.load(); ++index) {
        NodeTableEntry e;
        // A refused index is skipped without renumbering: if entry 1 doesn't answer, the rows show
        // indexes 0 and 2.
        if (!cmd->QueryNode(static_cast<uint8_t>(NodeKey::ByIndex), index, &e.nodeId, &e.parentId, e.serial, &e.state,
                            &e.extra)) {
          continue;
        }
        // The length is limited to the 16 serial bytes, so a reported 200 is treated as 16.
        rows.push_back(zvlcodec::NodeInfoRow(index, e, std::min<uint16_t>(length, 16)));
        if (!lengthRead) rows.back()[kSerialColumn] = "";  // no serial shown in a length not read
      }
      // Queries that failed for want of the port were not refusals.
      read = lengthRead && cmd->IsConnected();
    }
    // Sampled on the runner and carried along, so the message reflects the port at the end of the
    // pass and not when the GUI gets to it.
    const bool connected = cmd->IsConnected();
    poster_.Post([this, read, connected, rows = std::move(rows)] {
      auto& list = Get<ui::ListView>("list");
      list.DeleteAllItems();
      for (const auto& row : rows) {
        const int at = list.InsertItem(-1, row[0]);
        for (std::size_t c = 1; c < row.size(); ++c) list.SetItemText(at, static_cast<int>(c), row[c]);
      }
      // Taken out even when the pass failed, so an old delete result can't appear after a later
      // refresh.
      const std::string deleted = std::exchange(after_read_, std::string());
      SetText("status", read ? deleted : std::string(kReadFailText) + (connected ? "" : ": not connected"));
      // Must be cleared before the call below; otherwise RefreshList would only set refresh_again_
      // once more and no pass would start.
      refreshing_ = false;
      if (std::exchange(refresh_again_, false)) RefreshList();
    });
  });
}

void DlgNodeInfoList::OnDeleteItem() {
  if (ui_.MessageBox("This Operation will Delete Node Info", kConfirmCaption, ui::MsgIcon::Question,
                     ui::MsgButtons::YesNo) != ui::IDYES) {
    return;
  }
  // The index as the list shows it and the edit takes it: decimal.
  const auto index = zvlcodec::ParseDecimal(Text("index"), 0xFFFF);
  if (!index) {
    SetText("status", "Wrong Index Value");
    return;
  }
  Delete(kDeleteByIndex, static_cast<uint16_t>(*index));
}

void DlgNodeInfoList::OnDeleteAll() {
  if (ui_.MessageBox("This Operation will Delete All Node Info", kConfirmCaption, ui::MsgIcon::Question,
                     ui::MsgButtons::YesNo) != ui::IDYES) {
    return;
  }
  Delete(kDeleteAll, 0);
}

void DlgNodeInfoList::Delete(uint8_t kind, uint16_t index) {
  if (cmd_ == nullptr || !run_) return;
  run_([this, cmd = cmd_, kind, index] {
    const bool deleted = cmd->DeleteNodeInfo(kind, index, nullptr);
    poster_.Post([this, deleted] {
      // A failed delete leaves the list as it is and starts no refresh, so its message stays in
      // the status line.
      if (!deleted) {
        SetText("status", "Can't Delete Node Info!");
        return;
      }
      // Said once the list shows the table without the entry.
      after_read_ = "Node Info Deleted";
      RefreshList();
    });
  });
}

void DlgNodeInfoList::OnAutoRefresh() {
  const bool on = IsChecked("autorefresh");
  // The button is disabled while the timer does its work and enabled again when the box is
  // cleared.
  Enable("refresh", !on);
  if (!on) {
    auto_thread_.Stop();  // the thread only sleeps and posts
    return;
  }
  // A thread that is already running is kept, so there is one timer at a time.
  if (auto_thread_.Running()) return;
  // The loop sleeps before it posts, so the first automatic refresh comes after 5000 ms and not
  // when the box is checked. It ends when jos_sleep returns false.
  auto_thread_.Start(
      [this](std::stop_token stop) {
        while (jos_sleep(kAutoRefreshMs, stop)) poster_.PostCoalesced("zvl-nodeinfo-refresh", [this] { RefreshList(); });
      },
      JosPriority::BelowNormal, "zvl-nodeinfo-auto");
}

void DlgNodeInfoList::OnCancel() {
  // The window is only hidden, so box and button are reset to match the stopped thread when it is
  // shown again.
  if (IsChecked("autorefresh")) {
    SetCheck("autorefresh", false);
    Enable("refresh", true);
  }
  auto_thread_.Stop();
  Hide();
}
