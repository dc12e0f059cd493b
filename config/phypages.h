// The PHY pages of the Kavel and Mirot generations.
//
// CDlg_PHYCfg_Kavel ("PHY Configuration"): the 20 raw PHY bytes of table 6
// words 7..16 ("Byte #1" is the high byte of word 7, "Byte #20" the low byte
// of word 16) as two hexadecimal digits each. Read once when the page opens;
// "Set" writes words 7..16 and commits 6.
//
// CDlg_PHYCfg_Mirot ("PHY Configuration"): the PHY word block 126..187, the
// same 20 bytes, the four flag words and the symbol's EEPROM address (words
// 143 low, 144 high). Read chain: 126+62, 7+10, the flag blocks; the write
// chain the same, then commit 6 with its pauses. The "HDLL Registers
// Interface" reads or writes one byte of modem memory at the typed
// hexadecimal address with bit 31 set, on the panel's worker.
#pragma once

#include "config/parampage.h"

namespace cfg {

PageSpec KavelPhyPageSpec();
PageSpec MirotPhyPageSpec();

class CDlg_PHYCfg_Kavel : public ParamPage {
 public:
  CDlg_PHYCfg_Kavel(ui::Ui& ui, const PageContext& context);
};

class CDlg_PHYCfg_Mirot : public ParamPage {
 public:
  static constexpr uint32_t kRegisterSpace = 0x80000000u;  // bit 31 of the address
  CDlg_PHYCfg_Mirot(ui::Ui& ui, const PageContext& context);
  bool RegisterBusy() const { return Busy(); }

 protected:
  void EnableOwnButtons(bool enabled) override;

 private:
  void OnReadRegister();
  void OnWriteRegister();
  // `access` on the worker; the closure it returns shows its result.
  void RunRegisterAccess(std::function<std::function<void()>()> access);
};

}  // namespace cfg
