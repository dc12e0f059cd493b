// CPropSheetSubBand: the sheet "Channel Monitor and Analysis" that holds the
// modem's embedded test applications, and EmbeddedApplications, the sheet
// with its pages as the opener builds it for one run.
//
// Pages in this order: "Sub Band Controller", "Data Base", "Pattern
// Collector", "Traffic Analyzer"; further pages may follow (AddPage). A page
// comes into being, and reads the modem, the first time its tab is chosen;
// the first page is chosen as the sheet opens.
//
// The sheet's one button is "Done" (OK, Apply and Help are not shown).
// "Done" and the close box are refused while any page's operation runs (a
// message says so); when the sheet has ended every page's worker has ended
// and every hook a page installed is removed.
//
// The opener (More Functions > Embedded Applications) reads table 6 index
// 1025 first, gives the Traffic Analyzer coherent rates when it is non-zero,
// and after the run acts on the parameters-written flag that every Set
// raises (even a failed one): the modem's configuration is read again.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/dlgsubband.h"
#include "tools/dlgsubbanddb.h"
#include "tools/dlgtrafficgen.h"
#include "ui/sheet.h"

namespace emb {

class CPropSheetSubBand : public ui::PropertySheet {
 public:
  CPropSheetSubBand(ui::Ui& ui, const std::string& caption) : PropertySheet(caption), ui_(ui) {}
  // `busy` tells whether the page's operation still runs (may be empty).
  void AddBusyProbe(std::function<bool()> busy) { probes_.push_back(std::move(busy)); }
  bool AnyBusy() const;

 protected:
  void OnInitDialog() override;
  void OnCancel() override;

 private:
  ui::Ui& ui_;
  std::vector<std::function<bool()>> probes_;
};

class EmbeddedApplications {
 public:
  static constexpr const char* kCaption = "Channel Monitor and Analysis";

  // `context.paramsWritten` must point at the opener's flag (0 at the start).
  EmbeddedApplications(ui::Ui& ui, const EmbContext& context, bool coherentRates);
  ~EmbeddedApplications();

  // Another page after the four (before Run); `busy` as for AddBusyProbe.
  // The page must outlive this object's Run.
  void AddPage(ui::PropertyPage& page, std::function<bool()> busy = {});
  // Runs the sheet modally; returns once it has ended.
  void Run();

  CPropSheetSubBand& Sheet() { return sheet_; }
  CDlg_SubBand& SubBand() { return sub_band_; }
  CDlg_SubBandDB& DataBase() { return data_base_; }
  CDlg_StatsCollect& Collector() { return collector_; }
  CDlg_TrafficGen& Traffic() { return traffic_; }

 private:
  ui::Ui& ui_;
  CPropSheetSubBand sheet_;
  CDlg_SubBand sub_band_;
  CDlg_SubBandDB data_base_;
  CDlg_StatsCollect collector_;
  CDlg_TrafficGen traffic_;
};

}  // namespace emb
