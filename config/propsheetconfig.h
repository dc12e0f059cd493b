// CPropSheetConfig: the "System Configuration" sheet, the expert editor of
// the connected modem's parameter tables. It holds the general page and, by
// chip generation, the PHY and Advanced pages of that generation. Its only
// button, "Done", closes it; nothing is written on closing. Pages raise the
// restart-needed flag when they write; the opener acts on it once the sheet
// has closed. The pages share words of the modem's tables: each reads again
// when it becomes the active page and writes only a read no other page's
// write has outdated (ReadStamp).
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
  // Runs the sheet modally; returns when "Done" closed it and every page's
  // worker has ended.
  void Run();

 private:
  ui::Ui& ui_;
  uint32_t writes_ = 0;  // the pages' writes, so that a page knows its image is outdated
  CPropSheetConfig sheet_{"System Configuration"};
  std::vector<std::unique_ptr<ui::PropertyPage>> pages_;
};

}  // namespace cfg
