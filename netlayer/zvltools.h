// The console's node and parameter tool windows: topology, node
// information, virtual distance, node key and version-3 parameters. The
// console creates them hidden with its own window, hands them the link
// objects once, shows them from its buttons and stops them before the link
// objects go.
#pragma once

#include <array>

#include "netlayer/dlgnodeinfolist.h"
#include "netlayer/dlgzvlnodeparams.h"
#include "netlayer/dlgzvltopology.h"
#include "ui/ui.h"

class HCfg;
class HCmd;

class ZvlToolWindows {
 public:
  explicit ZvlToolWindows(ui::Ui& ui)
      : ui_(ui), topology_(ui), node_info_(ui), virtual_distance_(ui), node_key_(ui), v3_(ui) {}
  ~ZvlToolWindows();
  ZvlToolWindows(const ZvlToolWindows&) = delete;
  ZvlToolWindows& operator=(const ZvlToolWindows&) = delete;

  void Create();  // GUI thread, with the console's window
  // GUI thread, once the windows exist; `run` runs modem steps in order off
  // the GUI thread.
  void Init(HCmd* cmd, HCfg* cfg, ZvlRunner run);
  void Stop();  // GUI thread, before the link objects go

  DlgZVLTopology& Topology() { return topology_; }
  DlgNodeInfoList& NodeInfo() { return node_info_; }
  DlgNLMngVirtualDistance& VirtualDistance() { return virtual_distance_; }
  DlgZVLNodeID& NodeKey() { return node_key_; }
  CDlg_ZVLv3Params& V3Params() { return v3_; }

 private:
  std::array<ui::Form*, 5> All() { return {&topology_, &node_info_, &virtual_distance_, &node_key_, &v3_}; }

  ui::Ui& ui_;
  bool created_ = false;
  DlgZVLTopology topology_;
  DlgNodeInfoList node_info_;
  DlgNLMngVirtualDistance virtual_distance_;
  DlgZVLNodeID node_key_;
  CDlg_ZVLv3Params v3_;
};
