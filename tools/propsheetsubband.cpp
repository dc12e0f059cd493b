/*
 * Builds the sheet, runs it modally and keeps it open while a page is working. Each page is
 * registered together with a probe, and closing asks the probes before the base class may end the
 * sheet.
 */
#include "tools/propsheetsubband.h"

namespace emb {

bool CPropSheetSubBand::AnyBusy() const {
  for (const auto& busy : probes_) {
    // An empty probe counts as idle; calling an empty std::function would throw.
    if (busy && busy()) return true;
  }
  return false;
}

void CPropSheetSubBand::OnInitDialog() {
  PropertySheet::OnInitDialog();
  // Done is the relabelled cancel control, so pressing it arrives in OnCancel and meets the busy
  // check there.
  ShowControl("ok", false);
  SetText("cancel", "Done");
}

void CPropSheetSubBand::OnCancel() {
  if (AnyBusy()) {
    ui_.MessageBox("An operation is still running. Please wait until it ends.", "Information",
                   ui::MsgIcon::Information);
    return;
  }
  PropertySheet::OnCancel();
}

EmbeddedApplications::EmbeddedApplications(ui::Ui& ui, const EmbContext& context,
                                           bool coherentRates)
    : ui_(ui),
      sheet_(ui, kCaption),
      sub_band_(ui, context),
      data_base_(ui, context),
      collector_(ui, context),
      traffic_(ui, context, coherentRates) {
  // The probes capture this, so they must not be called after this object is gone.
  AddPage(sub_band_, [this] { return sub_band_.Busy(); });
  AddPage(data_base_, [this] { return data_base_.Busy(); });
  AddPage(collector_, [this] { return collector_.Busy(); });
  AddPage(traffic_, [this] { return traffic_.Busy(); });
}

EmbeddedApplications::~EmbeddedApplications() = default;

void EmbeddedApplications::AddPage(ui::PropertyPage& page, std::function<bool()> busy) {
  sheet_.AddPage(page);
  sheet_.AddBusyProbe(std::move(busy));
}

void EmbeddedApplications::Run() {
  ui_.RunModal(sheet_);
  // Joined after the modal loop has returned, so that these four pages' workers have ended before
  // the opener goes on.
  for (EmbPage* page : std::initializer_list<EmbPage*>{&sub_band_, &data_base_, &collector_, &traffic_}) {
    page->JoinWorker();
  }
}

}  // namespace emb
