/*
 * Lists stored packets once, when the dialog opens: DoModal keeps the receiver and options, and
 * OnInitDialog empties the list and fills it from them. The receiver must outlive the modal run.
 */
#include "app/dlgrxlst.h"

#include <algorithm>

#include "link/irec.h"
#include "resources/dlgrx_forms.h"

DlgRxLst::DlgRxLst(ui::Ui& ui) : Form(resources::RxListForm()), ui_(ui) {}

int DlgRxLst::DoModal(IRec& receiver, const Options& options) {
  receiver_ = &receiver;
  options_ = options;
  return ui_.RunModal(*this);
}

void DlgRxLst::OnInitDialog() {
  Get<ui::ListView>("list").DeleteAllItems();
  if (receiver_ != nullptr) FillList();
}

void DlgRxLst::FillList() {
  auto& list = Get<ui::ListView>("list");
  const uint32_t count = std::min(receiver_->BeginRead(kReader), kMaxRecords);
  // Every extra row a long payload takes lets the loop take one record more.
  uint32_t extraRows = 0;
  for (uint32_t i = 0; i < count + extraRows; ++i) {
    const RxPacketRecord* record = receiver_->NextRecord(kReader);
    // A missing record or a hidden RF packet still uses up a turn of the loop, so the list can
    // show fewer packets than `count`.
    if (record == nullptr) continue;
    if (!options_.rfVisible && IsRfPacket(*record)) continue;
    const auto rows = FormatRxListRows(*record, options_.format);
    for (const auto& cells : rows) {
      const int row = list.InsertItem(-1, cells[0]);
      for (int col = 1; col < kRxListColumns; ++col) list.SetItemText(row, col, cells[col]);
    }
    extraRows += static_cast<uint32_t>(rows.size() - 1);
  }
}
