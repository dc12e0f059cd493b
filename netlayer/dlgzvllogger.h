// DlgZVLLogger: the console's management message logger ("ZVL External
// Interface Logger"). It keeps the last 300 network-layer frames, lists them
// decoded newest first, saves the list as text and can append every new
// frame to a continuous log file.
//
// Threads: AddRecord and RefreshIfAuto run on the host-command layer's
// network-layer thread; everything else on the GUI thread. The ring, the
// log path and the appended count are under lock_; the two check boxes are
// mirrored into atomics so that the network-layer thread never reads a
// control. Control updates from that thread are posted.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "netlayer/zvllog.h"
#include "link/nodesettings.h"
#include "ui/form.h"
#include "ui/guiposter.h"
#include "ui/ui.h"

class IRec;
class HCfg;

class DlgZVLLogger : public ui::Form {
 public:
  explicit DlgZVLLogger(ui::Ui& ui);
  ~DlgZVLLogger() override;

  // Any thread, once: empties the ring and the appended count and marks the
  // logger initialised (`rec` only marks it).
  void Init(IRec* rec, HCfg* cfg);
  // Asked for on every show: read the node address from the modem (off the
  // GUI thread); the title follows through SetNodeTitle.
  void SetAddressRefresh(std::function<void()> refresh) { refresh_address_ = std::move(refresh); }
  // GUI thread: the title with the node's identity.
  void SetNodeTitle(const NodeIds& ids);

  // Where a failed log write is also said (the main window's status log);
  // called on the GUI thread.
  void SetStatusSink(std::function<void(const std::string&)> sink) { status_sink_ = std::move(sink); }
  // Network-layer thread.
  void AddRecord(const uint8_t* frame, uint16_t count, uint16_t extra);
  void RefreshIfAuto();

  // GUI thread.
  void RefreshList();
  std::size_t RecordCount();

 private:
  void OnShow();
  void OnSave();
  void OnClear();
  void OnBrowse();
  void OnEnable() { enable_.store(IsChecked("enable")); }
  void OnAutoRefresh() { auto_refresh_.store(IsChecked("autorefresh")); }
  void OnCancel() override { Hide(); }
  // Under lock_: appends the record to the log file; "<path>: <reason>" when
  // it cannot be written.
  std::string AppendToLogFile(const ZvlLogRecord& record);
  void Post(std::function<void()> fn) { poster_.Post(std::move(fn)); }

  ui::Ui& ui_;
  GuiPoster poster_;
  std::function<void()> refresh_address_;
  std::function<void(const std::string&)> status_sink_;
  HCfg* cfg_ = nullptr;
  std::atomic<bool> initialized_{false};
  std::atomic<bool> enable_{false};
  std::atomic<bool> auto_refresh_{false};

  std::mutex lock_;
  ZvlLogRing ring_;
  std::string log_path_;
  uint32_t appended_ = 0;
};
