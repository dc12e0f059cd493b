// DlgZVLCNC: the base station's S/N table ("S/N Table"), one serial number
// and age per node id, as the console's S/N reader left it.
//
// Refresh (on show, "Refresh", every 5000 ms with "Auto Refresh"): the
// network size (table 6 word 91) and the S/N length L (table 4 word 47) are
// read off the GUI thread, then the console reads the table; ShowTable or
// ShowFailure ends the request. Rows skip entries whose first L bytes are
// zero; a serial shows its L bytes last byte first. "Delete SN Entry" (the
// row's pop-up menu) deletes the row's node id; "Clear Table" clears the
// whole table.
//
// Threads: GUI thread, except the auto-refresh thread, which only posts.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "netlayer/zvltransfer.h"
#include "platform/jos.h"
#include "link/nodesettings.h"
#include "ui/form.h"
#include "ui/guiposter.h"
#include "ui/menu.h"
#include "ui/ui.h"

class HCmd;

// The serial as the S/N windows show it: `length` bytes (at most 16), the
// last one first, "%02X" each.
std::string SnText(const std::array<uint8_t, 16>& serial, uint16_t length);

class DlgZVLCNC : public ui::Form {
 public:
  static constexpr uint32_t kAutoRefreshMs = 5000;
  static constexpr int kDeleteEntryCommand = 32801;  // the pop-up's one item

  struct Requests {
    std::function<void(std::function<void()>)> run;  // runs a modem step off the GUI thread
    std::function<void()> readTable;                 // starts the console's S/N read
    std::function<bool()> clearTable;                // type 5 op 2 (on the run thread)
    std::function<std::shared_ptr<const SnTable>()> table;
  };

  explicit DlgZVLCNC(ui::Ui& ui);
  ~DlgZVLCNC() override;

  // GUI thread, once the console has its link objects.
  void Init(HCmd* cmd, Requests requests);
  void SetNodeTitle(const NodeIds& ids);
  void Refresh();
  // Ends of the console's read (GUI thread).
  void ShowTable();
  void ShowFailure();
  void Stop();
  bool AutoRefreshRunning() const { return auto_thread_.Running(); }

 private:
  void OnShow() { Refresh(); }
  void OnClearTable();
  void OnRowMenu();
  void OnAutoRefresh();
  void OnCancel() override;
  void Busy(bool busy);

  ui::Ui& ui_;
  GuiPoster poster_;
  ui::Menu popup_;
  HCmd* cmd_ = nullptr;
  Requests requests_;
  uint16_t size_ = 0, length_ = 0;
  bool in_progress_ = false;
  jos_thread_c auto_thread_;
};
