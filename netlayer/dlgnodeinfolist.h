// DlgNodeInfoList ("Node Info"): the local base station's node-information
// table, one row per entry that answers its query by index.
//
// Refresh ("Refresh", after each delete, every 5000 ms with "Auto
// Refresh"): the status line says kReadingText; the count (table 6 word 91)
// and the S/N length (table 4 word 47, at most 16) are read, then entries
// 0 .. count - 1 are queried; a refused query leaves no row. The rows go to
// the list when the whole pass has ended (meanwhile the last pass's rows
// stay beside kReadingText). A pass whose count was not read
// shows no rows; one whose S/N length was not read shows the serial numbers
// empty; either, or a port lost during the pass, ends in kReadFailText (with
// ": not connected" when the port is closed). A pass that read everything
// clears the status line, or shows the result of the delete it follows.
// "Delete Item" deletes the entry
// whose index is typed (decimal, as the list shows it), "Delete All" every
// entry; both ask first.
//
// Threads: controls on the GUI thread; the modem steps run in order on the
// runner given to SetCommandChannel. The auto-refresh thread only sleeps and
// posts; unchecking the box, closing the window or Stop ends and joins it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "netlayer/dlgzvlnodeparams.h"
#include "platform/jos.h"
#include "ui/form.h"
#include "ui/guiposter.h"
#include "ui/ui.h"

class HCmd;

class DlgNodeInfoList : public ui::Form {
 public:
  static constexpr uint32_t kAutoRefreshMs = 5000;
  static constexpr const char* kReadingText = "Reading Node Info...";
  static constexpr const char* kReadFailText = "Can't Read Node Info";

  explicit DlgNodeInfoList(ui::Ui& ui);
  ~DlgNodeInfoList() override;

  void SetCommandChannel(HCmd* cmd, ZvlRunner run);
  // GUI thread: starts a refresh unless one is running.
  void RefreshList();
  void Stop();
  bool AutoRefreshRunning() const { return auto_thread_.Running(); }

 private:
  void OnDeleteItem();
  void OnDeleteAll();
  void OnAutoRefresh();
  void OnCancel() override;
  void Delete(uint8_t kind, uint16_t index);

  ui::Ui& ui_;
  GuiPoster poster_;
  HCmd* cmd_ = nullptr;
  ZvlRunner run_;
  bool refreshing_ = false;        // GUI thread
  bool refresh_again_ = false;     // asked for while one ran
  std::string after_read_;         // the delete's result, shown once the list is read again
  std::atomic<bool> stopping_{false};  // ends a refresh pass between queries
  jos_thread_c auto_thread_;
};
