// DlgZVLConfig_User ("NL Mng Configuration" for every user level but the
// expert's): a few fields of the network-layer block in two modes, Adaptive
// (word 49 = 0) and Base (3). Every gather also switches both status LEDs
// on (word 45 = 3) and the parent mode on (flag 515).
//
// Local Set first writes words 56 and 91 and reads the timers back (35, 37,
// 57) before the console writes the block. The remote write chain reads the
// node back after its first write and writes the user's edits laid on what
// the node sent; it reports OK only on the commit's answer.
#pragma once

#include "netlayer/zvlconfigwindow.h"

class DlgZVLConfig_User : public ZvlConfigWindow {
 public:
  explicit DlgZVLConfig_User(ui::Ui& ui, ZvlRemoteConfig::Timing timing = ZvlRemoteConfig::RealTiming());

 protected:
  void Fill(const ZvlParamBlock& b) override;
  std::optional<ZvlEdits> Gather() override;
  uint8_t RemoteWriteFactor() const override { return 6; }
  bool ReadBackInChain() const override { return true; }
  const char* TitleText() const override { return "NL Mng Configuration"; }
  std::vector<std::string> ReadFields() const override;
  ZvlEdits BeforeLocalWrite(HCmd& cmd, const ZvlParamBlock& block) override;

 private:
  void BaseFill(const ZvlParamBlock& b);
  void AdaptiveFill(const ZvlParamBlock& b, uint8_t mode);
  void OnModeChange();
  void OnNetIdModeChange();
};
