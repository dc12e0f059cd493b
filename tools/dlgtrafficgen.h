// The "Traffic Analyzer" (CDlg_TrafficGen) and "Pattern Collector"
// (CDlg_StatsCollect) pages of the embedded-applications sheet.
//
// Traffic Analyzer: table 18 words 12..22 (18..22 carried):
//   word  bits    control
//   12    0..14   "Len. Upper" (0..32767)     15  "Auto Length Increment"
//   13    all     "Len. Lower"
//   14    all     "Tone Mask [x]" (hexadecimal)
//   15    0..11   "Destination Node ID" (0..4095)
//         12..15  "Destination Port" (0..15)
//   16    all     "Delay [mS]"
//   17    0..4    "Rate": the entry with that rate code, "Auto" when none has it
//         5..7    "Packet Type": entry of that index (5..7 have none: no
//                 selection, and the bits are written back as read)
//         8       "Service": "ACK" when set
//         9       "Auto Start"
//         10..15  written as 0
// The "Rate" list is the Novar rate list (link/modulation.h) chosen by the
// coherent-rates flag the opener gives (table 6 index 1025 non-zero); its
// last entry is "Auto". Buttons: sub-commands 10 (save type 0),
// 7 start and 8 stop transmission, 9 clear the RAM statistics.
//
// Pattern Collector: words 19..22 (22 carried): the three save periods
// (decimal); "Save" sends sub-command 10 with the "Type" (0..255).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/embpage.h"

namespace emb {

class CDlg_TrafficGen : public EmbPage {
 public:
  CDlg_TrafficGen(ui::Ui& ui, const EmbContext& context, bool coherentRates);
  ~CDlg_TrafficGen() override { JoinWorker(); }

 protected:
  void Prepare() override;
  void ShowParams() override;
  void ClearParams() override;
  bool GatherParams(Snapshot& out) override;

 private:
  void SubCommand(const char* waitText, uint8_t sub);
  bool coherent_;
};

class CDlg_StatsCollect : public EmbPage {
 public:
  CDlg_StatsCollect(ui::Ui& ui, const EmbContext& context);
  ~CDlg_StatsCollect() override { JoinWorker(); }

 protected:
  void ShowParams() override;
  void ClearParams() override;
  bool GatherParams(Snapshot& out) override;

 private:
  void OnSave();
};

}  // namespace emb
