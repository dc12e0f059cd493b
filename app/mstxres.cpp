/*
 * Shows the multisession counters in a modal list, one row for each table row and a last one for
 * the totals. ExtractMsResults flattens a table into plain values, so ShowResults serves both the
 * first fill at opening and the later updates. The constructor creates the rows once; afterwards
 * only their texts change. DoModal sets the engine before running the dialog, because OnInitDialog
 * reads it.
 */
#include "app/mstxres.h"

#include <string>

#include "link/htx.h"
#include "resources/dlgtx_forms.h"

namespace {

// The order is the column order: entry i fills counters[i] and then list column i + 3, so Accepted
// lands in column 3 and Error in column 9.
constexpr MsCounter kShown[] = {MsCounter::kAccepted, MsCounter::kRouted,   MsCounter::kSuccess, MsCounter::kNoAck,
                                MsCounter::kBlocked,  MsCounter::kRxFailed, MsCounter::kError};
constexpr int kTotalLine = static_cast<int>(MsTable::kRows);

}  // namespace

MsResults ExtractMsResults(const MsTable& table) {
  MsResults out;
  for (std::size_t row = 0; row < MsTable::kRows; ++row) {
    const MsRowConst r = table.row(row);
    MsResultLine& line = out.lines[row];
    line.destination = r.destination();
    line.packets = r.packets();
    for (std::size_t i = 0; i < std::size(kShown); ++i) line.counters[i] = r.counter(kShown[i]);
  }
  for (std::size_t i = 0; i < std::size(kShown); ++i) out.lines[kTotalLine].counters[i] = table.total(kShown[i]);
  return out;
}

MsTxRes::MsTxRes(ui::Ui& ui) : Form(resources::MsResultsForm()), ui_(ui) {
  auto& list = Get<ui::ListView>("results");
  for (int row = 0; row < kTotalLine; ++row) list.InsertItem(-1, std::to_string(row + 1));
  list.InsertItem(-1, "total");
}

MsTxRes::~MsTxRes() { Unhook(); }

int MsTxRes::DoModal(HTx& engine) {
  engine_ = &engine;
  const int result = ui_.RunModal(*this);
  Unhook();
  return result;
}

void MsTxRes::OnInitDialog() {
  calls_ = 0;
  if (engine_ == nullptr) return;
  MsTable table;
  engine_->GetMultiSessionSettings(table);
  ShowResults(ExtractMsResults(table));
  // The poster must exist before the hook is registered: OnResults dereferences it unchecked and
  // may run at once on the engine's thread.
  poster_ = std::make_unique<GuiPoster>(ui_);
  engine_->SetResultHook(&MsTxRes::OnResults, this);
}

void MsTxRes::OnResults(void* ctx, const MsTable& table) {
  auto* self = static_cast<MsTxRes*>(ctx);
  // Engine thread: copy and hand over, never wait for the GUI thread.
  self->poster_->PostCoalesced("mstxres", [self, results = ExtractMsResults(table)] {
    // Counts the updates run here, which can be fewer than the hook calls because posts coalesce.
    ++self->calls_;
    self->SetTextF("calls", "%u", self->calls_);
    self->ShowResults(results);
  });
}

void MsTxRes::ShowResults(const MsResults& results) {
  auto& list = Get<ui::ListView>("results");
  for (int row = 0; row <= kTotalLine; ++row) {
    const MsResultLine& line = results.lines[row];
    const bool total = row == kTotalLine;
    list.SetItemText(row, 1, total ? "" : std::to_string(line.destination));
    list.SetItemText(row, 2, total ? "" : std::to_string(line.packets));
    for (std::size_t i = 0; i < line.counters.size(); ++i) {
      list.SetItemText(row, static_cast<int>(i) + 3, std::to_string(line.counters[i]));
    }
  }
}

// The hook goes before the poster, which OnResults uses. Clearing engine_ lets a repeated call,
// such as DoModal's after OnOK, skip the engine.
void MsTxRes::Unhook() {
  if (engine_ != nullptr) engine_->SetResultHook(nullptr, nullptr);
  engine_ = nullptr;
  // Closures still queued see the poster gone and do nothing.
  poster_.reset();
}

void MsTxRes::OnOK() {
  Unhook();
  EndDialog(ui::IDOK);
}

void MsTxRes::OnCancel() {
  Unhook();
  EndDialog(ui::IDCANCEL);
}
