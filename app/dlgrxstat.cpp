/*
 * Carries reception counters from the receiver thread into a list on the GUI thread. OnInitDialog
 * lays out empty rows and installs the hook, OnStatistics copies the table and posts it, and
 * ShowRows writes the cells. Unregister stands on the OK and Cancel paths, after the modal run and
 * in the destructor; it may run repeatedly, since the first call clears receiver_.
 */
#include "app/dlgrxstat.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "link/irec.h"
#include "link/textutil.h"
#include "resources/dlgrx_forms.h"

namespace {

constexpr const char* kFileCaption = "File";
constexpr int kBasicColumns = 7;
constexpr int kRoutedColumns = 6;
const char* const kRoutedTitles[kRoutedColumns] = {"Routed", "Okay", "No Ack", "Blocked", "Rx Fail", "No Hops"};

}  // namespace

std::vector<RxStatRow> ExtractRxStatRows(const RxSourceTable& table) {
  std::vector<RxStatRow> rows;
  // Keeps the walk within kRxMaxSources blocks even if the table gives a higher count.
  const uint32_t count = table.count < kRxMaxSources ? table.count : kRxMaxSources;
  for (uint32_t i = 0; i < count; ++i) {
    const RxStatBlock& b = table.blocks[i];
    RxStatRow row;
    row.netId = b.keyNetId;
    row.node = b.keyOriginator;
    row.bySerial = b.keyKind != kKeyNetIdOriginator;
    std::copy(std::begin(b.keySerial), std::end(b.keySerial), row.serial.begin());
    // The order must follow the column titles, because ShowRows takes counters[col - 3]: the first
    // four are the basic columns, the other six the routed ones.
    row.counters = {b.total, b.mine, b.other, b.bad, b.routed, b.routingResults[0], b.routingResults[1],
                    b.routingResults[2], b.routingResults[3], b.routingResults[4]};
    rows.push_back(row);
  }
  return rows;
}

DlgRxStat::DlgRxStat(ui::Ui& ui) : Form(resources::RxStatForm()), ui_(ui), menu_(resources::RxStatMenu()) {
  BindCommands<DlgRxStat>({{resources::rxcmd::kStatSaveAs, &DlgRxStat::OnSaveAs}});
  SetMenu(&menu_);
}

DlgRxStat::~DlgRxStat() { Unregister(); }

int DlgRxStat::DoModal(IRec& receiver, bool simple) {
  receiver_ = &receiver;
  simple_ = simple;
  const int result = ui_.RunModal(*this);
  // Covers a run that ended without OnOK or OnCancel; the hook holds a raw pointer to this dialog
  // and must not outlast the run.
  Unregister();
  return result;
}

void DlgRxStat::OnInitDialog() {
  auto& list = Get<ui::ListView>("list");
  std::vector<ui::Column> columns{{"#", 40}, {"Net", 60}, {"Source", 300}, {"Total", 60, ui::Align::Right},
                                  {"Mine", 60, ui::Align::Right}, {"Other", 60, ui::Align::Right},
                                  {"Bad", 60, ui::Align::Right}};
  if (!simple_) {
    for (const char* title : kRoutedTitles) columns.push_back({title, 60, ui::Align::Right});
  }
  list.SetColumns(columns);
  list.DeleteAllItems();
  // The rows are made ahead, so ShowRows just sets cell texts. Sources beyond kRows are not shown.
  for (int row = 0; row < kRows; ++row) list.InsertItem(-1, "");
  filled_ = 0;
  if (receiver_ == nullptr) return;
  // The poster must exist before the hook is set: the engine calls at once with the current table,
  // and OnStatistics uses poster_ without a check.
  poster_ = std::make_unique<GuiPoster>(ui_);
  receiver_->SetRxStatHook(this, &DlgRxStat::OnStatistics);
}

void DlgRxStat::OnStatistics(void* ctx, const RxSourceTable* table) {
  if (table == nullptr) return;
  auto* self = static_cast<DlgRxStat*>(ctx);
  // Receiver thread: copy what is shown and hand it over without waiting.
  self->poster_->PostCoalesced("rxstat", [self, rows = ExtractRxStatRows(*table)] { self->ShowRows(rows); });
}

void DlgRxStat::ShowRows(const std::vector<RxStatRow>& rows) {
  auto& list = Get<ui::ListView>("list");
  const int columns = simple_ ? kBasicColumns : kBasicColumns + kRoutedColumns;
  for (int i = 0; i < static_cast<int>(rows.size()) && i < kRows; ++i) {
    const RxStatRow& r = rows[i];
    list.SetItemText(i, 0, std::to_string(i));
    if (r.bySerial) {
      std::string serial;
      char hex[3];
      // Written from the highest index down, as 32 digits: serial[15] = 0x0A and serial[14] = 0x1B
      // start the text with "0A1B".
      for (int b = 15; b >= 0; --b) {
        std::snprintf(hex, sizeof hex, "%02X", r.serial[b]);
        serial += hex;
      }
      list.SetItemText(i, 2, serial);
    } else {
      list.SetItemText(i, 1, std::to_string(r.netId));
      list.SetItemText(i, 2, std::to_string(r.node));
    }
    // In the simple view columns 3 to 6 show counters 0 to 3; the full view goes on to column 12
    // with counter 9.
    for (int col = 3; col < columns; ++col) list.SetItemText(i, col, std::to_string(r.counters[col - 3]));
    // Only grows while the dialog is open: after 5 rows, an update with 3 leaves it at 5, as the
    // last two rows keep their text.
    if (i + 1 > filled_) filled_ = i + 1;
  }
}

// Reads the cells back from the list, so the text has the columns on show and leaves out the rows
// never filled.
std::string DlgRxStat::ListText() {
  auto& list = Get<ui::ListView>("list");
  std::string text;
  for (std::size_t col = 0; col < list.Columns().size(); ++col) {
    if (col != 0) text += '\t';
    text += list.Columns()[col].title;
  }
  text += "\r\n";
  for (int row = 0; row < filled_; ++row) {
    for (std::size_t col = 0; col < list.Columns().size(); ++col) {
      if (col != 0) text += '\t';
      text += list.ItemText(row, static_cast<int>(col));
    }
    text += "\r\n";
  }
  return text;
}

void DlgRxStat::OnSaveAs() {
  const auto path = ui_.FileDialog({ui::FileDialogKind::Save, "default.lmxd", ".lmxd",
                                    "Data files (.lmxd)|*.lmxd|Text files (.txt)|*.txt||", true});
  if (!path) return;
  std::string error;
  // The text is taken after the file dialog has returned, so it holds the counters shown at that
  // moment.
  if (!WriteWholeFile(*path, ListText(), &error)) ui_.MessageBox(std::string(kCannotSave) + "\n" + error, kFileCaption);
}

void DlgRxStat::Unregister() {
  // The engine takes the listener's lock: a call in progress ends first.
  if (receiver_ != nullptr) receiver_->SetRxStatHook(nullptr, nullptr);
  receiver_ = nullptr;
  poster_.reset();
}

void DlgRxStat::OnOK() {
  Unregister();
  EndDialog(ui::IDOK);
}

void DlgRxStat::OnCancel() {
  Unregister();
  EndDialog(ui::IDCANCEL);
}
