/*
 * Builds the routing dialogs from one RouteVariant row each and keeps modem traffic off the GUI
 * thread. Button handlers check their input, then push a job or set refresh_wanted_ under
 * jobs_mutex_. WorkerLoop takes one piece of work per pass, jobs ahead of refreshes, and sends
 * what it learns back as closures through poster_. A successful add, remove or erase asks for a
 * refresh itself, so the list is read again from the modem. link_ has to be set before
 * OnInitDialog starts the worker, which reads it without a lock.
 */
#include "config/dlgrouting.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "link/hcmd.h"
#include "platform/dbgconsole.h"
#include "platform/threadstop.h"
#include "ui/valuex.h"

namespace route {

// Fields are filled by position, so a new RouteVariant member shifts these rows unless it goes
// last. RouteDlg keeps a reference to its row, which therefore has to outlive the dialog; static
// storage gives that.
const RouteVariant kTableEdit{"Table Routing Configuration", 0, true, false, true,
                              "Route table size: %u", "[Read Entry] Failure", "No response"};
const RouteVariant kTableUser{"Table Routing Entries", 0, false, false, false,
                              "Route table size: %u", "[Read Entry] Failure", "No response"};
// Both source-routing rows leave readRefused null: a refused entry read ends their refresh without
// a status line, where the table-routing rows report it.
const RouteVariant kSourceEdit{"Source Routing Configuration", 1, true, true, true,
                               "Table size: %u", nullptr, "No Response"};
const RouteVariant kSourceUser{"Source Routing Entries", 1, false, false, true,
                               "Table size: %u", nullptr, "No Response"};

std::optional<uint16_t> NodeFromText(const std::string& text, const char* refusal, std::string* shown) {
  // A null refusal becomes empty text here, so no null pointer is passed on as the message.
  const auto v = ui::ReadNumber(text, {1, 0xFFFF, 10, refusal != nullptr ? refusal : ""}, shown);
  if (!v) return std::nullopt;
  // The bound 0xFFFF above is what keeps this cast lossless; with a higher bound 65536 would turn
  // into 0.
  return static_cast<uint16_t>(*v);
}

}  // namespace route

namespace {

// Code that picks between the tables compares with this selector, so any other value is handled as
// source routing.
constexpr uint8_t kTableRouting = 0;

// The control names chosen here are the handlers' only way to the controls. The two edit names
// must match FirstEdit() and SecondEdit() for the same table.
ui::FormSpec RouteForm(const RouteVariant& v) {
  using namespace ui::lay;
  const bool table = v.table == kTableRouting;
  // Column order is fixed by Refresh, which writes the two nodes to columns 1 and 2 and the age to
  // column 3.
  std::vector<ui::Column> columns = {{"index", 38, ui::Align::Right}};
  if (table) {
    columns.push_back({"Interm", 52, ui::Align::Right});
    columns.push_back({"Final ", 52, ui::Align::Right});
  } else {
    columns.push_back({"Station ", 52, ui::Align::Right});
    columns.push_back({"Parent", 52, ui::Align::Right});
    columns.push_back({"Age", 48, ui::Align::Right});
  }
  const int listId = table ? 1199 : 1346;
  const int statusId = table ? 1157 : 1347;
  ui::LayoutNode list =
      Col({Report("list", listId).Columns(columns).Lines(12).FixedPitch().Width(table ? 26 : 34).Grow(1),
           Check("auto", "Auto Refresh", 1389)})
          .Grow(1);
  ui::LayoutNode side;
  if (v.editing) {
    side = Col({Grid(2, {Text(table ? "Intermediate" : "Station"),
                         Edit(table ? "interm" : "station", table ? 1173 : 1345).Limit(5).Width(7),
                         Text(table ? "Final" : "Parent"),
                         Edit(table ? "final" : "parent", table ? 1174 : 1344).Limit(5).Width(7)}),
                Button("read", "Read", 1158), Button("addchange", "Add / Change", 1177),
                Button("remove", "Remove", 1164), Button("removeall", "Remove All", 1179),
                Group("EEPROM", Button("save", "Save", 1180))});
    // This field is built only inside the editing branch, so a row that sets progress must set
    // editing too: OnInitDialog and Refresh write to it on the progress flag alone.
    if (v.progress) side.children.push_back(Edit("progress", 1538).ReadOnly().Width(20));
    side.children.push_back(Stretch());
  } else {
    side = Col({Button("read", "Read", 1388), Stretch()});
  }
  return {v.title, Col({Row({list, side}).Grow(1), Text("", "status", statusId).Lines(route::kStatusLines)})};
}

}  // namespace

RouteDlg::RouteDlg(ui::Ui& ui, const RouteVariant& variant, Options options)
    : Form(RouteForm(variant)),
      ui_(ui),
      variant_(variant),
      options_(options),
      poster_(ui) {
  Bind<RouteDlg>({{"read", ui::Event::Clicked, &RouteDlg::OnRead},
                  {"auto", ui::Event::Clicked, &RouteDlg::OnAutoRefresh}});
  // The read-only form has none of these four buttons, so their handlers are bound only when the
  // form built them.
  if (variant_.editing) {
    Bind<RouteDlg>({{"addchange", ui::Event::Clicked, &RouteDlg::OnAddChange},
                    {"remove", ui::Event::Clicked, &RouteDlg::OnRemove},
                    {"removeall", ui::Event::Clicked, &RouteDlg::OnRemoveAll},
                    {"save", ui::Event::Clicked, &RouteDlg::OnSave}});
  }
}

// Covers a dialog destroyed without OnOK or OnCancel; after either of them the worker is no longer
// joinable and the call returns at once.
RouteDlg::~RouteDlg() { StopWorker(); }

int RouteDlg::DoModal(HCmd* link) {
  link_ = link;
  return ui_.RunModal(*this);
}

const char* RouteDlg::FirstEdit() const { return variant_.table == kTableRouting ? "interm" : "station"; }
const char* RouteDlg::SecondEdit() const { return variant_.table == kTableRouting ? "final" : "parent"; }

// ---------------------------------------------------------------- GUI thread

void RouteDlg::OnInitDialog() {
  // Has to come first: StopWorker also clears the queue and refresh_wanted_, so later in this
  // method it would drop the refresh requested below.
  StopWorker();
  status_ = std::make_unique<MsgStorage>(route::kStoreLines, route::kStoreOutput);
  SetText("status", "");
  Get<ui::ListView>("list").DeleteAllItems();
  SetCheck("auto", false);
  // The worker reads this flag and not the checkbox, so the two are reset together.
  auto_refresh_.store(false);
  if (variant_.editing) {
    SetText(FirstEdit(), "");
    SetText(SecondEdit(), "");
  }
  if (variant_.progress) SetText("progress", "");
  // Set before the worker starts, so its first wait finds work and fills the list at once instead
  // of after a full period.
  RequestRefresh();
  StartWorker();
}

// Unlike OnCancel this closes even while "Auto Refresh" is ticked. The GUI thread waits in
// StopWorker for the command in progress to end.
void RouteDlg::OnOK() {
  StopWorker();
  if (variant_.editing && variant_.progress) DbgPrintf("SrcRout: On OK\r\n");
  EndDialog(ui::IDOK);
}

void RouteDlg::OnCancel() {
  if (variant_.refuseCloseWhileAuto && IsChecked("auto")) {
    ui_.MessageBox(route::kClearAutoRefresh, "Error", ui::MsgIcon::Error);
    return;
  }
  StopWorker();
  EndDialog(ui::IDCANCEL);
}

// Copies the tick into an atomic for the worker, which looks at it only when its period falls due.
// Ticking the box therefore starts no read by itself; the first one follows within about a period.
void RouteDlg::OnAutoRefresh() { auto_refresh_.store(IsChecked("auto")); }

void RouteDlg::OnRead() { RequestRefresh(); }

void RouteDlg::AddStatus(const std::string& text) {
  // The store exists only from OnInitDialog on; text that comes earlier is dropped.
  if (!status_) return;
  status_->AddLine(text);
  SetText("status", status_->GetLastLines(route::kStatusLines));
}

// The three texts are captured as bare pointers and used later on the worker, so they must outlive
// the job: pass constants or RouteVariant fields, not the c_str() of a local string.
void RouteDlg::Queue(std::function<CmdStatus()> command, const char* done, const char* noResponse,
                     const char* refused, AfterDone after) {
  std::lock_guard guard(jobs_mutex_);
  jobs_.push_back([this, command = std::move(command), done, noResponse, refused, after](std::stop_token) {
    const CmdStatus result = command();
    switch (result) {
      case CmdStatus::Done:
        PostStatus(done);
        // The edits are cleared only after success; when the modem refuses or does not answer, the
        // typed numbers stay.
        if (after == kRefreshAndClearEdits) {
          Post([this] {
            SetText(FirstEdit(), "");
            SetText(SecondEdit(), "");
          });
        }
        // Locks jobs_mutex_ from inside a job, which works only because WorkerLoop releases it
        // before running one.
        if (after != kJustReport) RequestRefresh();
        break;
      case CmdStatus::NoResponse: PostStatus(noResponse); break;
      case CmdStatus::Refused: PostStatus(refused); break;
    }
  });
  jobs_changed_.notify_all();
}

void RouteDlg::OnAddChange() {
  const auto first = route::NodeFromText(Text(FirstEdit()), route::kWriteError);
  const auto second = route::NodeFromText(Text(SecondEdit()), route::kWriteError);
  if (link_ == nullptr || !first || !second) {
    AddStatus(route::kWriteError);  // counts as refused; nothing is sent
    return;
  }
  // Copied to locals so that the command captures plain values as they were at the click and not
  // the dialog's members.
  HCmd* link = link_;
  const bool table = variant_.table == kTableRouting;
  Queue([=, first = *first, second = *second] {
          return table ? link->WriteRouteEntry(first, second) : link->WriteSrcRouteEntry(first, second);
        },
        route::kAdded, route::kNoResponseFromChip, route::kWriteError, kRefreshAndClearEdits);
}

// Only one edit is read. With "interm" 5 and "final" 12, table routing removes the entry with key
// 12 and ignores the 5.
void RouteDlg::OnRemove() {
  // Table routing names the entry by its final node, source routing by its station.
  std::string refusal;
  const auto key =
      route::NodeFromText(Text(variant_.table == kTableRouting ? SecondEdit() : FirstEdit()), nullptr, &refusal);
  if (!key) {
    AddStatus(refusal);
    return;
  }
  if (link_ == nullptr) {
    AddStatus(route::kNotFound);
    return;
  }
  HCmd* link = link_;
  const uint8_t table = variant_.table;
  Queue([=, key = *key] { return link->RemoveRouteEntry(table, key); }, route::kRemoved, variant_.removeNoResponse,
        route::kNotFound, kRefreshAndClearEdits);
}

void RouteDlg::OnRemoveAll() {
  if (link_ == nullptr) {
    AddStatus(route::kEraseError);
    return;
  }
  HCmd* link = link_;
  const uint8_t table = variant_.table;
  // Asks for a refresh but leaves the edits alone, since they played no part in the command.
  Queue([=] { return link->EraseRoutes(table); }, route::kErased, route::kNoResponseFromChip, route::kEraseError,
        kRefresh);
}

void RouteDlg::OnSave() {
  if (link_ == nullptr) {
    AddStatus(route::kSaveError);
    return;
  }
  HCmd* link = link_;
  const uint8_t table = variant_.table;
  Queue([=] { return link->SaveRoutes(table); }, route::kSaved, route::kNoResponseFromChip, route::kSaveError,
        kJustReport);
}

// Expects StopWorker to have run: assigning over a live jthread would stop and join it but leave
// its queue in place.
void RouteDlg::StartWorker() {
  worker_ = std::jthread([this](std::stop_token stop) {
    const ThreadStopScope scope(stop);  // queued commands end when the dialog closes
    WorkerLoop(stop);
  });
}

// For the GUI thread only, since the worker cannot join itself. Repeated calls do nothing.
// Commands queued but not yet started are discarded.
void RouteDlg::StopWorker() {
  if (!worker_.joinable()) return;
  worker_.request_stop();
  jobs_changed_.notify_all();
  worker_.join();
  worker_ = std::jthread();
  // Taken only after the join: the worker needs this mutex to leave its wait, so holding it while
  // joining would deadlock.
  std::lock_guard guard(jobs_mutex_);
  jobs_.clear();
  refresh_wanted_ = false;
}

// ---------------------------------------------------------------- worker

void RouteDlg::Post(std::function<void()> fn) { poster_.Post(std::move(fn)); }

// The closure owns the text because it runs later, when the caller's buffer may be reused or gone.
void RouteDlg::PostStatus(std::string text) {
  Post([this, text = std::move(text)] { AddStatus(text); });
}

// Called from both threads. The request is a flag and not a count, so three requests made before
// the worker looks give one refresh.
void RouteDlg::RequestRefresh() {
  {
    std::lock_guard guard(jobs_mutex_);
    refresh_wanted_ = true;
  }
  jobs_changed_.notify_all();
}

// With two jobs and a refresh waiting, the order is job, job, refresh, so the list is read after
// both changes. The period counts from the start of an automatic refresh: one that starts at 3000
// ms and lasts 5000 ms sets the next tick to 6000, which is already past at 8000, so another
// follows at once if nothing else waits.
void RouteDlg::WorkerLoop(std::stop_token stop) {
  using Clock = std::chrono::steady_clock;
  const auto period = std::chrono::milliseconds(options_.autoRefreshMs);
  auto tick = Clock::now() + period;
  while (!stop.stop_requested()) {
    Job job;
    bool refresh = false;
    {
      std::unique_lock lock(jobs_mutex_);
      // Wakes for work, for a stop request or at the tick; the cases are told apart below, because
      // the predicate covers only the work.
      jobs_changed_.wait_until(lock, stop, tick, [this] { return !jobs_.empty() || refresh_wanted_; });
      // Checked ahead of the queue, so no further job starts once closing has begun.
      if (stop.stop_requested()) break;
      if (!jobs_.empty()) {
        job = std::move(jobs_.front());
        jobs_.pop_front();
      } else if (refresh_wanted_) {
        refresh_wanted_ = false;
        refresh = true;
      } else if (Clock::now() >= tick) {
        // Moved on even when auto refresh is off; a tick left in the past would make the wait
        // return at once and the loop spin.
        tick = Clock::now() + period;
        if (auto_refresh_.load()) {
          DbgPrintf("Receiving route table automatically \r\n");
          refresh = true;
        }
      }
    }
    // Runs outside the lock, so the GUI thread can queue more work while a modem command waits for
    // its answer.
    if (job) job(stop);
    if (refresh) Refresh(stop);
  }
  DbgPrintf("while ended \r\n");
}

void RouteDlg::Refresh(std::stop_token stop) {
  if (link_ == nullptr) return;
  Post([this] { Get<ui::ListView>("list").DeleteAllItems(); });
  uint16_t maxSize = 0, size = 0;
  // Any result but Done, a refusal included, ends here with this one text. The list has been
  // emptied by then, and the attempt still counts in refreshes_.
  if (link_->QueryRoutingPair(variant_.table, &maxSize, &size) != CmdStatus::Done) {
    PostStatus(route::kSizeNoResponse);
    ++refreshes_;
    return;
  }
  char text[64];
  std::snprintf(text, sizeof text, variant_.sizeFormat, static_cast<unsigned>(size));
  PostStatus(text);
  // The rows are posted ahead of the entries, so each later SetItemText finds its row.
  Post([this, size] {
    auto& list = Get<ui::ListView>("list");
    for (int i = 0; i < size; ++i) list.InsertItem(i, std::to_string(i));
  });
  // The stop check between entries limits the wait on closing to the read in progress.
  for (uint16_t i = 0; i < size && !stop.stop_requested(); ++i) {
    if (variant_.progress) {
      std::snprintf(text, sizeof text, "Reading Entry %d/%d", i, size);
      // Posts a copy, since the buffer is overwritten for the next entry. The number shown is the
      // row index: three entries give 0/3, 1/3, 2/3.
      Post([this, shown = std::string(text)] { SetText("progress", shown); });
    }
    uint16_t a = 0, b = 0;
    uint8_t age = 0;
    const CmdStatus result = variant_.table == kTableRouting ? link_->ReadRouteEntry(i, &a, &b)
                                                             : link_->ReadSrcRouteEntry(i, &a, &b, &age);
    if (result == CmdStatus::NoResponse) {
      PostStatus(route::kReadNoResponse);
      break;
    }
    if (result == CmdStatus::Refused) {
      if (variant_.readRefused != nullptr) PostStatus(variant_.readRefused);
      break;
    }
    const bool withAge = variant_.table != kTableRouting;
    Post([this, i, a, b, age, withAge] {
      auto& list = Get<ui::ListView>("list");
      list.SetItemText(i, 1, std::to_string(a));
      list.SetItemText(i, 2, std::to_string(b));
      if (withAge) list.SetItemText(i, 3, std::to_string(age));
    });
  }
  // Reached after a failed read or a stop as well, so a broken-off count is cleared too.
  if (variant_.progress) Post([this] { SetText("progress", ""); });
  ++refreshes_;
}
