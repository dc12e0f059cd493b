// CPropSheetConfig: the "System Configuration" sheet, the expert editor of
// the connected modem's parameter tables. It holds the general page and, by
// chip generation, the PHY and Advanced pages of that generation. Its only
// button, "Done", closes it; nothing is written on closing. Pages raise the
// restart-needed flag when they write; the opener acts on it once the sheet
// has closed. The pages share words of the modem's tables and one link:
// their jobs run one at a time on the sheet's worker (SheetJobs), each page
// reads again when it becomes the active page or another page's write
// outdated it while shown, and writes only a read no write of the sheet has
// outdated (ReadStamp).
//
// "Done" while a job runs stops it between two commands and returns at once
// (a stopped command ends without waiting for the modem); a send or band
// change stopped so tells the opener's status log what it did and did not
// do (PageContext::log). The job is not left running past the sheet: the
// opener restarts the modem as soon as the sheet has closed, and a commit
// still running then would meet that restart.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "config/parampage.h"
#include "ui/sheet.h"

namespace cfg {

class CPropSheetConfig : public ui::PropertySheet {
 public:
  explicit CPropSheetConfig(const std::string& caption) : PropertySheet(caption) {}

 protected:
  void OnInitDialog() override;
};

// The sheet with its pages, built for one run by the opener.
class SystemConfiguration {
 public:
  // `context.restartNeeded` must point at the opener's flag (0 at the start).
  SystemConfiguration(ui::Ui& ui, const PageContext& context);
  ~SystemConfiguration();
  CPropSheetConfig& Sheet() { return sheet_; }
  // Runs the sheet modally; returns when "Done" closed it and the pages'
  // job has stopped.
  void Run();

 private:
  ui::Ui& ui_;
  SheetJobs jobs_;  // the pages' one worker and count of writes; outlives the pages
  CPropSheetConfig sheet_{"System Configuration"};
  std::vector<std::unique_ptr<ui::PropertyPage>> pages_;
};

}  // namespace cfg
