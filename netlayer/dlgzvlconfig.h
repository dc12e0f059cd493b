// DlgZVLConfig ("NL Mng Configuration", the expert's configuration window):
// every field of the network-layer block, by operation mode. Base (mode 3)
// shows the base station's fields, modes 0..2 the node's; the fills and the
// gathering order are data (ExpertFillSteps, the field tables in the .cpp).
//
// Set Network Size writes word 56 alone: locally with one SetParam and a Get,
// remotely as the write chain. Set Default Config with "Direct Interface"
// loads the local modem's defaults itself (ParamControl 0xFF 0xFF).
#pragma once

#include <vector>

#include "netlayer/zvlconfigwindow.h"
#include "netlayer/zvlconsole.h"

// The enabling of the fill for `mode` (3: Base) in order; a Caption step
// with "" empties the edit.
std::vector<FillStep> ExpertFillSteps(uint8_t mode);

class DlgZVLConfig : public ZvlConfigWindow {
 public:
  explicit DlgZVLConfig(ui::Ui& ui, ZvlRemoteConfig::Timing timing = ZvlRemoteConfig::RealTiming());

 protected:
  void OnInitDialog() override;
  void Fill(const ZvlParamBlock& b) override;
  std::optional<ZvlEdits> Gather() override;
  uint8_t RemoteWriteFactor() const override { return 5; }
  bool ReadBackInChain() const override { return false; }
  const char* TitleText() const override { return "NL Mng Configuration"; }
  std::vector<std::string> ReadFields() const override;

 private:
  void ApplyMode(uint8_t mode, const ZvlParamBlock& b);
  void OnModeChange();
  void OnNetIdModeChange();
  void OnSetNetworkSize();
  void OnSelectAll();
};
