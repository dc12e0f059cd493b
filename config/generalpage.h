// CDlgGeneralConfig: the general page of the "System Configuration" sheet:
// the node-wide words of the main table, its four flag words and the serial
// number, for every chip generation.
//
// Read chain: probe N; table 6 words 0..103; words 104..N-1 (when N > 104);
// the flag blocks at 256, 512, 768 and 1024 (16 items each); the serial
// number (table 5; "Error Reading DSN Table" when it fails); on Novar the
// band code (table 13 index 20, one item, 4 ms a try, any count).
// Write chain: words 0..55, 57..94, 111..N-1 (words 56 and 95..110 are read
// but never written); the four flag blocks; the serial number ("DSN Table
// Error" and one second when it fails); commit 6.
#pragma once

#include "config/parampage.h"

namespace cfg {

// The page's description for a chip generation (exposed for its tests).
PageSpec GeneralPageSpec(uint8_t chipGeneration);

class CDlgGeneralConfig : public ParamPage {
 public:
  CDlgGeneralConfig(ui::Ui& ui, const PageContext& context);
};

}  // namespace cfg
