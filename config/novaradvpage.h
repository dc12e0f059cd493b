// CDlg_AdvCfg_Novar ("Advanced Configuration"): the Novar modem's
// tone-masking configuration, its tone-masking monitor, two PHY options and
// the band images.
//
//   read  (when the page opens, and "Get"): "Receiving parameters ...";
//         the 26 tone-mask records (table 15, 6 words at 960 + 6 x r); the
//         four flag blocks; the monitor values (table 13, 70..82, one item
//         each). "Set" stays unavailable until a read returned everything.
//   send  ("Set"): the restart-needed flag; "Sending parameters ..."; the
//         26 records and the four flag blocks (the monitor is never
//         written); 250 ms, "Saving to NVM", commit 0x0F and, once it
//         succeeded, commit 6; 1500 ms; "NOT Reseting"; 250 ms; "Success".
//
// Tone-mask record (12 bytes, the six words little-endian): byte 0 flags
// (bit 0 "Enable", 1 "Use Average", 2 "Virtual"; bits 3..7 kept), bytes 4..7
// "SNR Threshold" (float), 8 "# Points Threshold", 9 "Down Rate", 10 "Up
// Rate"; bytes 1..3 and 11 kept. The "Rate" spin (0..25) picks the record
// the controls show; values typed for the record shown before are dropped.
// The rate lives in the opener (PageContext::novarRate) so that the choice
// survives between openings of the sheet.
//
// Monitor: box k (0..25, five a row) shows the low (k even) or high (k odd)
// 16 bits of table 13 index 70 + k / 2 in hexadecimal. Box k scores its
// weight (64 for box 1, 32, 16, 8, 4, 2 for boxes 5, 7, 8, 9, 10, else 0)
// times its one-bits; the best score, the later box on a tie, is marked
// " <==".
//
// Band images ("Load Default - FCC", band 0; "Load Default -CA", band 2):
// the file is chosen and checked first (at most 65536 bytes, see
// bandimage.h); Cancel or a refused file sends nothing. Then, as a job of
// the page: the restart-needed flag; "Setting Band ..."; the band command
// (2, band); the image into table 12; "Done Setting Band ...", or "Error
// Setting Band ..." (which stays on the status line). A read that follows
// (the page's last read was not whole) shows its result after the band's.
// Ignored while a job of the page waits or runs.
#pragma once

#include <array>

#include "config/parampage.h"

namespace cfg {

inline constexpr uint16_t kToneMaskRecords = 26;
inline constexpr uint16_t kToneMaskFirst = 960;
inline constexpr uint16_t kToneMaskWords = 6;
inline constexpr uint16_t kMonitorFirst = 70;  // table 13
inline constexpr uint16_t kMonitorValues = 13;
inline constexpr int kMonitorBoxes = 26;

PageSpec NovarAdvancedPageSpec();

// The box that gets the marker for the given monitor values (13 items).
int MarkedMonitorBox(const std::array<uint32_t, kMonitorValues>& values);

class CDlg_AdvCfg_Novar : public ParamPage {
 public:
  CDlg_AdvCfg_Novar(ui::Ui& ui, const PageContext& context);
  ~CDlg_AdvCfg_Novar() override;
  bool Loading() const { return Busy(); }
  uint32_t Rate() const { return *rate_; }

 protected:
  void OnInitDialog() override;
  void AfterShow() override;
  bool GatherExtra(ParamImage& out) override;
  void EnableOwnButtons(bool enabled) override;

 private:
  void OnRateSpin();
  void ShowRecord();
  void ShowMonitor();
  void LoadBandImage(uint8_t band);

  uint32_t own_rate_ = 0;
  uint32_t* rate_;
  bool ready_ = false;
};

}  // namespace cfg
