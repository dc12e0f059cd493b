/*
 * Keeps received management packets in a ring, shows them newest first and can append each one to
 * a text file. AddRecord stores a frame and, once Init has run, logging is enabled and a path is
 * chosen, writes it out; changes to controls go to the GUI thread through posts. lock_ guards the
 * ring and the log path, while the switches are atomics that can be read without it.
 */
#include "netlayer/dlgzvllogger.h"

#include "netlayer/zvlforms.h"
#include "platform/filereplace.h"

namespace {

ui::FileDialogRequest LogFileDialog() {
  ui::FileDialogRequest r;
  r.kind = ui::FileDialogKind::Save;
  r.defaultName = "*.txt";
  r.filter = "Text File (*.txt)|*.txt||";
  return r;
}

}  // namespace

DlgZVLLogger::DlgZVLLogger(ui::Ui& ui) : Form(netlayer::ZvlLoggerForm()), ui_(ui), poster_(ui) {
  Bind<DlgZVLLogger>({{"", ui::Event::Show, &DlgZVLLogger::OnShow},
                      {"save", ui::Event::Clicked, &DlgZVLLogger::OnSave},
                      {"refresh", ui::Event::Clicked, &DlgZVLLogger::RefreshList},
                      {"clear", ui::Event::Clicked, &DlgZVLLogger::OnClear},
                      {"browse", ui::Event::Clicked, &DlgZVLLogger::OnBrowse},
                      {"enable", ui::Event::Clicked, &DlgZVLLogger::OnEnable},
                      {"autorefresh", ui::Event::Clicked, &DlgZVLLogger::OnAutoRefresh}});
}

DlgZVLLogger::~DlgZVLLogger() = default;

void DlgZVLLogger::Init(IRec*, HCfg* cfg) {
  std::lock_guard guard(lock_);
  ring_.Clear();
  appended_ = 0;
  cfg_ = cfg;
  initialized_.store(true);
}

void DlgZVLLogger::SetNodeTitle(const NodeIds& ids) { SetTitle(NodeTitle("Management Packets Parser", ids)); }

// The frame enters the ring even when file logging is off. The lock is held through the file
// write, which keeps r valid but makes RefreshList and OnClear wait for the disk.
void DlgZVLLogger::AddRecord(const uint8_t* frame, uint16_t count, uint16_t extra) {
  std::lock_guard guard(lock_);
  const ZvlLogRecord& r = ring_.Add(frame, count, extra, LocalCalendarTime());
  if (!enable_.load() || !initialized_.load() || log_path_.empty()) return;
  const std::string error = AppendToLogFile(r);
  if (error.empty()) {
    const uint32_t n = ++appended_;
    Post([this, n] { SetTextF("count", "%lu", static_cast<unsigned long>(n)); });
  } else {
    // The first failed write is said once; logging stops until ticked again.
    enable_.store(false);
    Post([this, error] {
      SetText("path", "Wrong File");
      SetCheck("enable", false);
      if (status_sink_) status_sink_("Logger: " + error);
      ui_.MessageBox(error, "Error", ui::MsgIcon::Error);
    });
  }
}

// Opens and closes the file for every record, so none stays open between packets. A failed open
// skips the write, and the caller gets the error text, empty on success.
std::string DlgZVLLogger::AppendToLogFile(const ZvlLogRecord& record) {
  GrowingFile log;
  if (log.Open(log_path_, GrowingFile::Start::kAppend).ok()) log.Write(FormatZvlRecord(DecodeZvlRecord(record), 0));
  log.Close();
  return log.Error();
}

void DlgZVLLogger::RefreshIfAuto() {
  if (auto_refresh_.load() && initialized_.load()) {
    poster_.PostCoalesced("zvl-logger-list", [this] { RefreshList(); });
  }
}

void DlgZVLLogger::RefreshList() {
  auto& list = Get<ui::ListView>("list");
  // Held for the whole fill, because a record added midway would shift the newest-first positions
  // and repeat a row.
  std::lock_guard guard(lock_);
  list.DeleteAllItems();
  for (std::size_t i = 0; i < ring_.Count(); ++i) {
    const ZvlDecoded d = DecodeZvlRecord(ring_.NewestFirst(i));
    const int row = list.InsertItem(-1, d.time);
    list.SetItemText(row, 1, d.subtype);
    for (int p = 0; p < 4; ++p) list.SetItemText(row, 2 + p, d.params[static_cast<std::size_t>(p)]);
  }
}

std::size_t DlgZVLLogger::RecordCount() {
  std::lock_guard guard(lock_);
  return ring_.Count();
}

void DlgZVLLogger::OnShow() {
  if (refresh_address_) refresh_address_();
  RefreshList();
}

void DlgZVLLogger::OnClear() {
  {
    std::lock_guard guard(lock_);
    ring_.Clear();
  }
  // Called after the block above has released lock_, since RefreshList takes it again.
  RefreshList();
}

void DlgZVLLogger::OnSave() {
  const auto path = ui_.FileDialog(LogFileDialog());
  if (!path) return;
  const bool autoRefresh = IsChecked("autorefresh");
  // Switched off while the rows are read and the file is written; the former state is put back at
  // the end, also after a failed write.
  SetCheck("autorefresh", false);
  auto_refresh_.store(false);
  auto& list = Get<ui::ListView>("list");
  const int n = list.ItemCount();
  std::string text;
  for (int i = 0; i < n; ++i) {
    // Rebuilds the record from the row's text, so the file holds what the list shows, not what has
    // reached the ring since.
    ZvlDecoded d{list.ItemText(i, 0), list.ItemText(i, 1), {}};
    for (int p = 0; p < 4; ++p) d.params[static_cast<std::size_t>(p)] = list.ItemText(i, 2 + p);
    // The oldest row gets number 1: three rows are numbered 3, 2, 1 from the top.
    text += FormatZvlRecord(d, static_cast<uint32_t>(n - i));
  }
  if (const FileReplaceResult saved = ReplaceFile(*path, text); !saved.ok()) {
    ui_.MessageBox(FileWriteError(*path, saved), "Error", ui::MsgIcon::Error);
  }
  SetCheck("autorefresh", autoRefresh);
  auto_refresh_.store(autoRefresh);
}

void DlgZVLLogger::OnBrowse() {
  const auto path = ui_.FileDialog(LogFileDialog());
  if (!path) return;
  {
    // AddRecord reads the path under the same lock, so it sees either the old path or the new one,
    // not a half-changed string.
    std::lock_guard guard(lock_);
    log_path_ = *path;
  }
  SetText("path", *path);
}
