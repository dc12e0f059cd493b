/*
 * Sets the times packets were sent against the times they were received and shows the latency per
 * packet, its extremes and average, and the losses. Each side comes from a loaded file or from the
 * local engine, as its box says. OnDisplay gathers both sides, has ComputeSessionStatistics work
 * out the texts and writes them to the list. SetLocalStatistics hands over the engines, which must
 * stay alive while the dialog can read them.
 */
#include "app/dlgsessionstatistics.h"

#include <iterator>

#include "link/htx.h"
#include "link/irec.h"
#include "platform/filereader.h"
#include "resources/dlgrx_forms.h"
#include "ui/valuex.h"

namespace {

constexpr const char* kErrorCaption = "Error";
// DlgRxLst walks the same reader number; reader 0 belongs to the main window's view.
constexpr uint32_t kRxReader = 1;
constexpr std::size_t kLimitChars = 15;

}  // namespace

DlgSessionStatistics::DlgSessionStatistics(ui::Ui& ui) : Form(resources::SessionStatisticsForm()), ui_(ui) {
  Bind<DlgSessionStatistics>({{"txbrowse", ui::Event::Clicked, &DlgSessionStatistics::OnLoadTx},
                              {"rxbrowse", ui::Event::Clicked, &DlgSessionStatistics::OnLoadRx},
                              {"localtx", ui::Event::Clicked, &DlgSessionStatistics::OnLocalTx},
                              {"localrx", ui::Event::Clicked, &DlgSessionStatistics::OnLocalRx},
                              {"advanced", ui::Event::Clicked, &DlgSessionStatistics::OnAdvanced},
                              {"display", ui::Event::Clicked, &DlgSessionStatistics::OnDisplay},
                              {"", ui::Event::Show, &DlgSessionStatistics::RebuildColumns}});
}

void DlgSessionStatistics::SetLocalStatistics(HTx* tx, IRec* rx) {
  tx_engine_ = tx;
  rx_engine_ = rx;
  last_.samples = 0;
  SetCheck("localrx", true);
  // Called directly so that the browse button and the path follow the box just ticked.
  OnLocalRx();
}

// Gives 4 columns, or 7 with "advanced", in the order OnDisplay numbers them. It also empties the
// list and the latency fields, so it has to run before rows are inserted, and after a load it
// removes results that belong to the earlier table.
void DlgSessionStatistics::RebuildColumns() {
  auto& list = Get<ui::ListView>("list");
  list.DeleteAllItems();
  std::vector<ui::Column> columns{{"Packet #", 100}, {"Tx Time", 100}, {"Rx Time", 100}, {"Latency", 100}};
  if (IsChecked("advanced")) {
    for (const char* title : {"Host Tx Time", "Accepted Time", "Tx Result Time"}) columns.push_back({title, 100});
  }
  list.SetColumns(columns);
  for (const char* name : {"max", "min", "average"}) SetText(name, "");
}

// Returns exactly `size` bytes or nothing. The read stops at `size`, and a shorter file is
// refused, so the decoders get a full image. Failures have been shown to the user by the time it
// returns.
std::optional<std::vector<uint8_t>> DlgSessionStatistics::ReadFile(const std::string& path, std::size_t size) {
  std::string bytes;
  const FileReadResult read = ReadFileCapped(path, size, bytes, FileTail::kIgnored);
  if (!read.ok()) {
    ui_.MessageBox(std::string(kErrorLoading) + "\n" + FileReadError(path, read, size), kErrorCaption,
                   ui::MsgIcon::Error);
    return std::nullopt;
  }
  if (bytes.size() != size) {
    ui_.MessageBox(std::string(kErrorLoading) + "\n" + path + ": " + std::to_string(bytes.size()) +
                       " bytes, the file has " + std::to_string(size),
                   kErrorCaption, ui::MsgIcon::Error);
    return std::nullopt;
  }
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

void DlgSessionStatistics::OnLoadTx() {
  const auto path = ui_.FileDialog({ui::FileDialogKind::Open, "*._tx", "._tx", kTxStatsFileFilter});
  if (!path) return;
  const auto bytes = ReadFile(*path, TxTimestampTable::kFileSize);
  if (!bytes) return;
  // A file of the right size can still be refused by the decoder.
  const auto records = DecodeTxTimestampFile(*bytes);
  if (!records) {
    ui_.MessageBox(kErrorLoading, kErrorCaption, ui::MsgIcon::Error);
    return;
  }
  // Replaced only after every step has succeeded: a cancelled or failed load keeps the earlier
  // table together with its path.
  tx_table_ = *records;
  SetText("txpath", *path);
  RebuildColumns();
}

// Goes through the same steps as OnLoadTx, with the receive file's size and decoder.
void DlgSessionStatistics::OnLoadRx() {
  const auto path = ui_.FileDialog({ui::FileDialogKind::Open, kRxStatsFileName, "._rx", kRxStatsFileFilter});
  if (!path) return;
  const auto bytes = ReadFile(*path, IRec::kRxStatsFileSize);
  if (!bytes) return;
  const auto records = DecodeRxTimestampFile(*bytes);
  if (!records) {
    ui_.MessageBox(kErrorLoading, kErrorCaption, ui::MsgIcon::Error);
    return;
  }
  rx_table_ = *records;
  SetText("rxpath", *path);
  RebuildColumns();
}

void DlgSessionStatistics::OnLocalTx() {
  const bool local = IsChecked("localtx");
  Enable("txbrowse", !local);
  // The path text doubles as the sign that a file is loaded. Once it is cleared, unticking the box
  // is not enough: OnDisplay refuses until a file is loaded again.
  if (local) SetText("txpath", "");
}

void DlgSessionStatistics::OnLocalRx() {
  const bool local = IsChecked("localrx");
  Enable("rxbrowse", !local);
  if (local) SetText("rxpath", "");
}

// Changes just the limit controls; the extra columns come or go at the next RebuildColumns.
void DlgSessionStatistics::OnAdvanced() {
  const bool advanced = IsChecked("advanced");
  for (const char* name : {"limitlabel", "limit", "limitenable"}) ShowControl(name, advanced);
}

// Copies number and time of each stored packet, so no record pointer is kept after the walk.
// Without an engine the result is empty, and the walk ends at the first missing record.
std::vector<RxTimestampRecord> DlgSessionStatistics::LocalRxRecords() {
  std::vector<RxTimestampRecord> records;
  if (rx_engine_ == nullptr) return records;
  const uint32_t count = rx_engine_->BeginRead(kRxReader);
  for (uint32_t i = 0; i < count; ++i) {
    const RxPacketRecord* r = rx_engine_->NextRecord(kRxReader);
    if (r == nullptr) break;
    records.push_back({r->packetNumber, r->receptionTime});
  }
  return records;
}

void DlgSessionStatistics::OnDisplay() {
  const bool localTx = IsChecked("localtx");
  const bool localRx = IsChecked("localrx");
  // Both sides need a source, a ticked local box or a loaded file, before anything on show is
  // changed.
  if ((Text("rxpath").empty() && !localRx) || (Text("txpath").empty() && !localTx)) {
    ui_.MessageBox(kNoStatistics, kErrorCaption, ui::MsgIcon::Error);
    return;
  }
  if (localTx && tx_engine_ != nullptr) {
    const TxTimestampTable table = tx_engine_->GetTimestampTable();
    // Overwrites records loaded from a file; rx_table_, in contrast, is left alone when local
    // records are used.
    tx_table_.assign(table.records.begin(), table.records.end());
  }
  RebuildColumns();
  std::optional<uint32_t> limit;
  // A limit box left ticked has no effect once "advanced" is off, as its controls are then hidden.
  if (IsChecked("advanced") && IsChecked("limitenable")) {
    const auto value = ui::ReadNumber(Text("limit"), {0, UINT32_MAX, 10, {}, kLimitChars});
    if (value) {
      // The range given to ReadNumber ends at UINT32_MAX, so the cast loses nothing.
      limit = static_cast<uint32_t>(*value);
    } else {
      ui_.MessageBox(kWrongLimit, kErrorCaption, ui::MsgIcon::Error);
      // A wrong limit does not stop the display: the box is unticked and the statistics are
      // computed without a limit.
      SetCheck("limitenable", false);
    }
  }
  last_ = ComputeSessionStatistics(tx_table_, localRx ? LocalRxRecords() : rx_table_, limit);
  auto& list = Get<ui::ListView>("list");
  const bool advanced = IsChecked("advanced");
  for (const auto& r : last_.rows) {
    const int row = list.InsertItem(-1, r.packet);
    list.SetItemText(row, 1, r.txTime);
    list.SetItemText(row, 2, r.rxTime);
    list.SetItemText(row, 3, r.latency);
    // Columns 4 to 6 exist only when RebuildColumns found the box ticked.
    if (advanced) {
      list.SetItemText(row, 4, r.hostTxTime);
      list.SetItemText(row, 5, r.acceptedTime);
      list.SetItemText(row, 6, r.resultTime);
    }
  }
  // Without a sample the three fields stay blank, as RebuildColumns left them.
  if (last_.samples > 0) {
    SetText("max", last_.maxText);
    SetText("min", last_.minText);
    SetText("average", last_.averageText);
  }
  // Tested apart from the samples, so the counts appear even when no latency could be measured.
  if (last_.txCount > 0) {
    SetText("rx", last_.rxText);
    SetText("tx", last_.txText);
    SetText("lost", last_.lostText);
  }
}
