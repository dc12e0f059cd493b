// The routing dialogs: the modem's table-routing table (selector 0: which
// intermediate node reaches a final node) and its source-routing table
// (selector 1: each station's parent and the entry's age), each in an edit
// variant (read, add or change, remove, erase, save) and a read-only variant
// for the user levels 1, 5 and 10:
//   RepCfgDlg        "Table Routing Configuration"   selector 0, edit
//   RefCfgDlg_User   "Table Routing Entries"         selector 0, read-only
//   DlgSrcRout       "Source Routing Configuration"  selector 1, edit
//   DlgSrcRout_User  "Source Routing Entries"        selector 1, read-only
// One implementation (RouteDlg) serves all four; a RouteVariant row says
// what differs.
//
// Refresh: empty the list, ask the table size, number one row per entry,
// then read entry by entry until one fails; a failed row and those after it
// keep their number only.
//
// Threads. Every modem command runs on the dialog's one worker, so the
// dialog never waits for the modem: the buttons queue their command, and the
// worker also refreshes every period (3000 ms) while "Auto Refresh" is
// ticked. The worker never touches a control: it posts each change to the
// GUI thread, and a whole refresh comes from one thread in order, so two
// refreshes never interleave in the list; refreshes asked for while one is
// pending are merged into it. Closing asks the worker to stop (it stops after
// its current command) and joins it; the worker never waits for the GUI
// thread, so the join cannot deadlock. Posts still queued when the dialog is
// gone are dropped.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "link/cmdresult.h"
#include "link/msgstorage.h"
#include "ui/guiposter.h"
#include "ui/form.h"
#include "ui/ui.h"

class HCmd;

// What tells the four routing dialogs apart.
struct RouteVariant {
  const char* title;
  uint8_t table;                 // route-table selector: 0 table routing, 1 source routing
  bool editing;                  // edits and the modifying buttons
  bool progress;                 // "Reading Entry %d/%d" field
  bool refuseCloseWhileAuto;     // the close box is refused while "Auto Refresh" is ticked
  const char* sizeFormat;        // status after the size query
  const char* readRefused;       // status when an entry read is refused; null: none
  const char* removeNoResponse;  // "Remove" without an answer
};

namespace route {

inline constexpr uint32_t kAutoRefreshMs = 3000;
inline constexpr int kStatusLines = 4;     // lines the status shows
inline constexpr uint32_t kStoreLines = 9;  // lines the status store keeps
inline constexpr uint32_t kStoreOutput = 4000;

// Texts.
inline constexpr const char* kSizeNoResponse = "[Get size] No response";
inline constexpr const char* kReadNoResponse = "[Read Entry] No response";
inline constexpr const char* kAdded = "Added / Changed";
inline constexpr const char* kRemoved = "Removed";
inline constexpr const char* kErased = "All routes are erased";
inline constexpr const char* kSaved = "Routes saved";
inline constexpr const char* kNoResponseFromChip = "No response from chip";
inline constexpr const char* kWriteError = "Error writing route entry";
inline constexpr const char* kNotFound = "Route entry not found";
inline constexpr const char* kEraseError = "Error erasing routes";
inline constexpr const char* kSaveError = "Error saving routes";
inline constexpr const char* kClearAutoRefresh = "Clear 'Auto Refresh' checkbox";

extern const RouteVariant kTableEdit, kTableUser, kSourceEdit, kSourceUser;

// A node id typed in a digits-only edit: 1..65535. Anything else (0, empty,
// more than 16 bits) is no node: `shown` gets `refusal`, or the range
// message when `refusal` is null.
std::optional<uint16_t> NodeFromText(const std::string& text, const char* refusal, std::string* shown = nullptr);

}  // namespace route

class RouteDlg : public ui::Form {
 public:
  struct Options {
    uint32_t autoRefreshMs = route::kAutoRefreshMs;
  };

  RouteDlg(ui::Ui& ui, const RouteVariant& variant, Options options);
  ~RouteDlg() override;

  // Stores the link and runs the dialog.
  virtual int DoModal(HCmd* link);
  // The link of a dialog shown without DoModal; set before it opens.
  void SetLink(HCmd* link) { link_ = link; }

  const RouteVariant& Variant() const { return variant_; }
  // Names of the two edits: the first and second node of an entry (table
  // routing: "interm", "final"; source routing: "station", "parent").
  const char* FirstEdit() const;
  const char* SecondEdit() const;
  // Refreshes completed so far (any thread).
  uint32_t Refreshes() const { return refreshes_.load(); }

 protected:
  void OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 private:
  using Job = std::function<void(std::stop_token)>;

  // GUI thread.
  void OnRead();
  void OnAddChange();
  void OnRemove();
  void OnRemoveAll();
  void OnSave();
  void OnAutoRefresh();
  void AddStatus(const std::string& text);
  void StartWorker();
  void StopWorker();
  // What a command does after it succeeded.
  enum AfterDone : uint8_t { kJustReport = 0, kRefresh = 1, kRefreshAndClearEdits = 3 };
  // Runs the command on the worker and reports its result with the texts
  // for done, no response and refused.
  void Queue(std::function<CmdStatus()> command, const char* done, const char* noResponse,
             const char* refused, AfterDone after);

  // Worker.
  void WorkerLoop(std::stop_token stop);
  void Refresh(std::stop_token stop);
  void RequestRefresh();
  void Post(std::function<void()> fn);
  void PostStatus(std::string text);

  ui::Ui& ui_;
  const RouteVariant& variant_;
  const Options options_;
  HCmd* link_ = nullptr;
  std::unique_ptr<MsgStorage> status_;
  GuiPoster poster_;
  std::atomic<bool> auto_refresh_{false};
  std::atomic<uint32_t> refreshes_{0};

  std::mutex jobs_mutex_;
  std::condition_variable_any jobs_changed_;
  std::deque<Job> jobs_;
  bool refresh_wanted_ = false;
  std::jthread worker_;
};

class RepCfgDlg : public RouteDlg {
 public:
  explicit RepCfgDlg(ui::Ui& ui, Options options = {}) : RouteDlg(ui, route::kTableEdit, options) {}
};
class RefCfgDlg_User : public RouteDlg {
 public:
  explicit RefCfgDlg_User(ui::Ui& ui, Options options = {}) : RouteDlg(ui, route::kTableUser, options) {}
};
class DlgSrcRout : public RouteDlg {
 public:
  explicit DlgSrcRout(ui::Ui& ui, Options options = {}) : RouteDlg(ui, route::kSourceEdit, options) {}
};
class DlgSrcRout_User : public RouteDlg {
 public:
  explicit DlgSrcRout_User(ui::Ui& ui, Options options = {}) : RouteDlg(ui, route::kSourceUser, options) {}
};
