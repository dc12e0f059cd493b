/*
 * Builds the configuration sheet from the general page plus the PHY and Advanced pages of the
 * modem's chip generation, then runs it modally. The pages share one worker, handed to them
 * through their context. Both Run and the destructor stop that worker, so no job is left using a
 * page that is gone.
 */
#include "config/propsheetconfig.h"

#include "config/advpages.h"
#include "config/generalpage.h"
#include "config/novaradvpage.h"
#include "config/novarphypage.h"
#include "config/phypages.h"

namespace cfg {

void CPropSheetConfig::OnInitDialog() {
  PropertySheet::OnInitDialog();
  ShowControl("ok", false);
  SetText("cancel", "Done");
}

SystemConfiguration::SystemConfiguration(ui::Ui& ui, const PageContext& sheetContext) : ui_(ui), jobs_(ui) {
  PageContext context = sheetContext;
  // Set before the first page is built, because each page constructor receives this copy of the
  // context.
  context.sheet = &jobs_;
  pages_.push_back(std::make_unique<CDlgGeneralConfig>(ui, context));
  switch (context.chipGeneration) {
    case 0:
      pages_.push_back(std::make_unique<CDlg_PHYCfg_Kavel>(ui, context));
      pages_.push_back(std::make_unique<CDlg_AdvCfg_Kavel>(ui, context));
      break;
    case 1:
      pages_.push_back(std::make_unique<CDlg_PHYCfg_Mirot>(ui, context));
      pages_.push_back(std::make_unique<CDlg_AdvCfg_Mirot>(ui, context));
      break;
    case 2:
      pages_.push_back(std::make_unique<CDlg_PHYCfg_Novar>(ui, context));
      pages_.push_back(std::make_unique<CDlg_AdvCfg_Novar>(ui, context));
      break;
    default:
      break;  // the general page alone
  }
  for (auto& page : pages_) sheet_.AddPage(*page);
}

// The pages' jobs end before the pages go.
SystemConfiguration::~SystemConfiguration() { jobs_.Stop(); }

void SystemConfiguration::Run() {
  ui_.RunModal(sheet_);
  jobs_.Stop();
}

}  // namespace cfg
