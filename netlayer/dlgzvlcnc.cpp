/*
 * Shows the modem's table of serial numbers in a list, and clears it or deletes one entry on
 * request. Refresh reads two sizes through requests_.run, passes them back to the GUI thread with
 * poster_ and starts the table read there. ShowTable or ShowFailure must then follow, since they
 * clear in_progress_ and enable the buttons again. Clearing and deleting take the same way out and
 * back and end in a Refresh. Init has to come first: without the command object or callbacks they
 * need, these actions return at once.
 */
#include "netlayer/dlgzvlcnc.h"

#include <algorithm>
#include <cstdio>

#include "link/hcmd.h"
#include "netlayer/zvlcodecs.h"
#include "netlayer/zvlforms.h"
#include "netlayer/zvlparams.h"

namespace {

constexpr uint8_t kSnLengthTable = 4;
constexpr uint16_t kSnLengthWord = 47;
constexpr uint32_t kClearSettleMs = 100;

ui::MenuSpec RowMenu() { return {{ui::menu::Item(DlgZVLCNC::kDeleteEntryCommand, "Delete SN Entry")}}; }

}  // namespace

std::string SnText(const std::array<uint8_t, 16>& serial, uint16_t length) {
  return zvlcodec::SerialText(serial.data(), length);
}

DlgZVLCNC::DlgZVLCNC(ui::Ui& ui) : Form(netlayer::ZvlSnTableForm()), ui_(ui), poster_(ui), popup_(RowMenu()) {
  Bind<DlgZVLCNC>({{"", ui::Event::Show, &DlgZVLCNC::OnShow},
                   {"refresh", ui::Event::Clicked, &DlgZVLCNC::Refresh},
                   {"cleartable", ui::Event::Clicked, &DlgZVLCNC::OnClearTable},
                   {"list", ui::Event::RightClick, &DlgZVLCNC::OnRowMenu},
                   {"autorefresh", ui::Event::Clicked, &DlgZVLCNC::OnAutoRefresh}});
}

DlgZVLCNC::~DlgZVLCNC() { Stop(); }

void DlgZVLCNC::Stop() { auto_thread_.Stop(); }

void DlgZVLCNC::Init(HCmd* cmd, Requests requests) {
  cmd_ = cmd;
  requests_ = std::move(requests);
}

void DlgZVLCNC::SetNodeTitle(const NodeIds& ids) { SetTitle(NodeTitle("S/N Table", ids)); }

void DlgZVLCNC::Busy(bool busy) { EnableAll({"refresh", "cleartable"}, !busy); }

void DlgZVLCNC::Refresh() {
  // A call during a running request is dropped, not queued, so a slow read simply loses the
  // auto-refresh ticks that fall into it.
  if (cmd_ == nullptr || !requests_.run || in_progress_) return;
  Busy(true);
  in_progress_ = true;
  HCmd* cmd = cmd_;
  requests_.run([this, cmd] {
    uint16_t size = 0, length = 0;
    const bool sized = cmd->GetParam(6, zvlword::kNetworkSize, &size, 1, ZvlParamTransfer::kReadMs, 0,
                                     ZvlParamTransfer::kTries) == 1;
    // Skipped when the first read failed, so the two flags tell which size to name in the status.
    const bool lengthRead = sized && cmd->GetParam(kSnLengthTable, kSnLengthWord, &length, 1,
                                                   ZvlParamTransfer::kReadMs, 0, ZvlParamTransfer::kTries) == 1;
    poster_.Post([this, sized, lengthRead, size, length] {
      if (!sized || !lengthRead) {
        SetText("status", sized ? "Status: Fail - Can't Read SN Size" : "Status: Fail - Can't Read Net Size");
        // readTable was not started, so neither ShowTable nor ShowFailure will come to end this
        // request.
        in_progress_ = false;
        Busy(false);
        return;
      }
      size_ = size;
      // A serial holds 16 bytes and ShowTable scans length_ of them; a length of 20 read from the
      // modem becomes 16 and keeps that scan inside the array.
      length_ = std::min<uint16_t>(length, 16);
      requests_.readTable();  // ShowTable or ShowFailure ends the request
    });
  });
}

void DlgZVLCNC::ShowTable() {
  if (!in_progress_) return;
  auto& list = Get<ui::ListView>("list");
  list.DeleteAllItems();
  const std::shared_ptr<const SnTable> table = requests_.table ? requests_.table() : nullptr;
  // Only the entries the table holds: it may be smaller than the size read before.
  const std::size_t n = table ? std::min<std::size_t>(size_, table->entries.size()) : 0;
  for (std::size_t i = 0; i < n; ++i) {
    const SnTable::Entry& e = table->entries[i];
    // Skipped entries leave gaps in the numbering: with entries 0 and 2 in use the rows read 1 and
    // 3. With length_ 0 the range is empty, all_of is true and no row appears.
    if (std::all_of(e.serial.begin(), e.serial.begin() + length_, [](uint8_t b) { return b == 0; })) continue;
    const int row = list.InsertItem(-1, std::to_string(i + 1));
    list.SetItemText(row, 1, SnText(e.serial, length_));
    list.SetItemText(row, 2, std::to_string(e.age));
  }
  in_progress_ = false;
  SetText("status", "Status: OK");
  Busy(false);
}

void DlgZVLCNC::ShowFailure() {
  in_progress_ = false;
  // Unticked and stopped, so that a failed table read is not retried every 5 seconds.
  SetCheck("autorefresh", false);
  auto_thread_.Stop();
  SetText("status", "Status: Fail");
  Busy(false);
}

void DlgZVLCNC::OnClearTable() {
  if (!requests_.clearTable || !requests_.run) return;
  Busy(true);
  requests_.run([this] {
    requests_.clearTable();
    // The wait is on the run thread, before the post, so the GUI stays responsive while the modem
    // gets 100 ms before the table is read again.
    jos_sleep(kClearSettleMs);
    poster_.Post([this] {
      Busy(false);
      Refresh();
    });
  });
}

void DlgZVLCNC::OnRowMenu() {
  auto& list = Get<ui::ListView>("list");
  const int row = list.SelectedRow();
  if (row < 0 || cmd_ == nullptr || !requests_.run) return;
  if (ui_.TrackPopupMenu(popup_, Ctl("list").EventPoint()) != kDeleteEntryCommand) return;
  // The node id as the row shows it, in decimal.
  const std::optional<uint32_t> node = zvlcodec::ParseDecimal(list.ItemText(row, 0), 0xFFFF);
  if (!node) return;
  HCmd* cmd = cmd_;
  requests_.run([this, cmd, node = *node] {
    const bool deleted = cmd->DeleteSnEntry(static_cast<uint16_t>(node));
    poster_.Post([this, deleted] {
      SetText("status", deleted ? "Selected Entry Deleted..." : "Cannot Delete Selected Entry...");
      if (deleted) Refresh();
    });
  });
}

void DlgZVLCNC::OnAutoRefresh() {
  if (!IsChecked("autorefresh")) {
    auto_thread_.Stop();  // the thread only posts
    return;
  }
  if (auto_thread_.Running()) return;
  // The loop waits before it posts, so the first automatic refresh comes 5 seconds after the tick.
  // The stop token goes into the wait, and a false result ends the thread.
  auto_thread_.Start(
      [this](std::stop_token stop) {
        while (jos_sleep(kAutoRefreshMs, stop)) poster_.PostCoalesced("zvl-sn-refresh", [this] { Refresh(); });
      },
      JosPriority::BelowNormal, "zvl-sn-auto");
}

void DlgZVLCNC::OnCancel() {
  SetCheck("autorefresh", false);
  auto_thread_.Stop();
  Hide();
}
