// The console's debug-counters window ("NMng Debug") and neighbour-networks
// window ("Neighbor Networks").
//
// Debug counters: the console's four counters (state changes, connections
// to the base, disconnections, errors), shown on every show, on Refresh and
// every 2000 ms while Auto Refresh is checked; Clear zeroes them. The
// auto-refresh thread only posts; unchecking (or Stop) ends and joins it.
//
// Neighbour networks: on show the window asks the console for the record of
// its own node; the console's read ends in ShowRecord. The record (60 bytes):
//   0  u16 own net id        2  base serial, 16 bytes, least significant first
//   18 not shown             20 ten entries: u16 net id, u8 distance, u8 age
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "netlayer/zvltransfer.h"
#include "platform/jos.h"
#include "link/nodesettings.h"
#include "ui/form.h"
#include "ui/guiposter.h"
#include "ui/ui.h"

class DlgZVLDebugCounters : public ui::Form {
 public:
  using Counters = std::array<std::atomic<uint16_t>, 4>;
  static constexpr uint32_t kAutoRefreshMs = 2000;

  explicit DlgZVLDebugCounters(ui::Ui& ui);
  ~DlgZVLDebugCounters() override;

  // Any thread, once: the console's counters.
  void Init(Counters* counters) { counters_.store(counters); }
  // Asked for on every show: the node address read off the GUI thread.
  void SetAddressRefresh(std::function<void()> refresh) { refresh_address_ = std::move(refresh); }
  void SetNodeTitle(const NodeIds& ids);  // GUI thread
  void ShowCounters();                 // GUI thread
  void Stop();                         // GUI thread: ends the auto-refresh thread
  bool AutoRefreshRunning() const { return auto_thread_.Running(); }

 private:
  void OnShow();
  void OnClear();
  void OnAutoRefresh();
  void OnCancel() override { Hide(); }  // the auto refresh goes on while hidden

  GuiPoster poster_;
  std::atomic<Counters*> counters_{nullptr};
  std::function<void()> refresh_address_;
  jos_thread_c auto_thread_;
};

class DlgZVLNetworks : public ui::Form {
 public:
  using Request = std::function<void(uint16_t node)>;

  DlgZVLNetworks();

  // GUI thread: the console's requests, passed the window's own node id.
  void SetRequests(Request read, Request clear) {
    read_ = std::move(read);
    clear_ = std::move(clear);
  }
  // GUI thread: the node the window belongs to (0 until known); sets the title.
  void SetNode(const NodeIds& ids);
  // GUI thread: shows a record.
  void ShowRecord(const NndRecord& record);

 private:
  void OnShow();
  void OnRefresh();
  void OnClear();
  void OnCancel() override { Hide(); }

  Request read_, clear_;
  uint16_t node_ = 0;
};
