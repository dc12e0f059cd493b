#include "tools/dlgft.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stop_token>

#include "link/calendartime.h"
#include "link/htx.h"
#include "platform/filereader.h"
#include "platform/filereplace.h"
#include "resources/tool_forms.h"
#include "ui/ui.h"
#include "ui/valuex.h"

namespace {

constexpr std::size_t kMaxName = 254;
constexpr unsigned kMinSegment = 4;
constexpr unsigned kMaxSegmentTyped = 1900;

// A received name as a plain file name: no folder part, never "." or "..".
std::string SafeBaseName(const std::string& name) {
  const std::size_t cut = name.find_last_of("/\\");
  std::string base = cut == std::string::npos ? name : name.substr(cut + 1);
  for (char& c : base) {
    if (static_cast<unsigned char>(c) < 0x20) c = '_';
  }
  if (base.empty() || base == "." || base == "..") base = "received_file";
  return base;
}

}  // namespace

DlgFT::DlgFT(ui::Ui& ui, dxf::Timing timing)
    : Form(resources::FileTransferForm()), ui_(ui), poster_(ui), sender_(ui), worker_(ui), engine_(timing) {
  Bind<DlgFT>({{"browse", ui::Event::Clicked, &DlgFT::OnBrowse},
               {"send", ui::Event::Clicked, &DlgFT::OnSend},
               {"break", ui::Event::Clicked, &DlgFT::OnBreak},
               {"clear", ui::Event::Clicked, &DlgFT::OnClear},
               {"hide", ui::Event::Clicked, &DlgFT::OnCancel}});
  engine_.SetProgressHook(this, &DlgFT::EngineProgress);
}

DlgFT::~DlgFT() {
  engine_.Break();
  sender_.Stop();  // the send ends at the stop
  worker_.Stop();  // a write under way ends first; the saves left are finished here
  FinishSaves();
}

void DlgFT::OnInitDialog() {
  if (Text("segment").empty()) SetText("segment", "80");
}

void DlgFT::AttachTransfer(HCmd* cmd) {
  engine_.Attach(cmd);
  engine_.SetLogCallback(this, &DlgFT::EngineLog);
  engine_.SetFileCallback(this, &DlgFT::EngineFile);
  engine_.SetMissingCallback(this, &DlgFT::EngineMissing);
}

void DlgFT::AttachTransport(dxf::Transport* transport) {
  engine_.AttachTransport(transport);
  engine_.SetLogCallback(this, &DlgFT::EngineLog);
  engine_.SetFileCallback(this, &DlgFT::EngineFile);
  engine_.SetMissingCallback(this, &DlgFT::EngineMissing);
}

void DlgFT::SetDestination(uint16_t destination, uint8_t priority, uint8_t service) {
  destination_ = destination;
  priority_ = priority;
  service_ = service;
}

void DlgFT::WaitSendDone() {
  std::unique_lock guard(send_lock_);
  send_done_.wait(guard, [this] { return !sending_.load(); });
}

std::size_t DlgFT::QueuedFiles() const {
  std::lock_guard guard(queue_lock_);
  return queue_.size();
}

// ---- Log and progress (any thread)

void DlgFT::AddLog(const std::string& raw, bool stamped) {
  std::string text = raw;  // engine lines may end in a line end of their own
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (stamped) {
    const CalendarTime now = LocalCalendarTime();
    char line[MsgStorage::kLineSize];
    std::snprintf(line, sizeof line, "%02d:%02d:%02d %s", now.hour, now.minute, now.second, text.c_str());
    log_.AddLine(line);
  } else {
    log_.AddLine(text);
  }
  poster_.PostCoalesced("ft-log", [this] { SetText("log", log_.GetLastLines(18)); });
}

void DlgFT::EngineLog(void* ctx, const char* text) { static_cast<DlgFT*>(ctx)->AddLog(text, true); }

void DlgFT::EngineProgress(void* ctx, uint32_t total, uint32_t current) {
  auto* self = static_cast<DlgFT*>(ctx);
  // The bar shows what is still to send.
  const int max = static_cast<int>(std::min<uint32_t>(total, INT32_MAX));
  const int left = static_cast<int>(std::min<uint32_t>(total - std::min(current, total), INT32_MAX));
  self->poster_.PostCoalesced("ft-progress", [self, max, left] {
    auto& bar = self->Get<ui::RangeControl>("progress");
    bar.SetRange(0, max);
    bar.SetPos(left);
  });
}

// ---- Received files

void DlgFT::EngineFile(void* ctx, uint16_t peer, uint32_t size, const uint8_t* data) {
  auto* self = static_cast<DlgFT*>(ctx);
  bool full;
  {
    std::lock_guard guard(self->queue_lock_);
    full = self->queue_.size() >= kQueueSize;
    if (!full) self->queue_.push_back({peer, std::vector<uint8_t>(data, data + size)});
  }
  if (full) {
    self->AddLog("Received file dropped: " + std::to_string(kQueueSize) + " files wait to be saved", true);
    return;
  }
  self->poster_.Post([self] { self->OfferReceivedFiles(); });
}

void DlgFT::EngineMissing(void* ctx, uint16_t, uint32_t) {
  auto* self = static_cast<DlgFT*>(ctx);
  self->poster_.Post([self] {
    self->ui_.MessageBox("One or more fragments are missing in the received file", "Error", ui::MsgIcon::Error);
  });
}

// GUI thread: offers the queued files, newest first. A question shown here
// may run further posts; only the first caller takes files out.
void DlgFT::OfferReceivedFiles() {
  if (offering_) return;
  offering_ = true;
  for (;;) {
    ReceivedFile file;
    {
      std::lock_guard guard(queue_lock_);
      if (queue_.empty()) break;
      file = std::move(queue_.back());
      queue_.pop_back();
    }
    if (file.data.empty() || file.data.size() < 1u + file.data[0]) continue;
    const std::size_t nameLength = file.data[0];
    const std::string name(file.data.begin() + 1, file.data.begin() + 1 + nameLength);
    const std::size_t size = file.data.size() - 1 - nameLength;
    char question[700];
    std::snprintf(question, sizeof question,
                  "New file received\n\n Source:\t%u\n Size:   \t%zu\n Name:   \t%s\n\n Do you want to save the file?"
                  "           ",
                  file.peer, size, name.c_str());
    if (ui_.MessageBox(question, "File Transfer", ui::MsgIcon::Question, ui::MsgButtons::YesNo) != ui::IDYES) {
      continue;
    }
    ui::FileDialogRequest request;
    request.kind = ui::FileDialogKind::Save;
    request.defaultName = SafeBaseName(name);
    request.filter = "All files(*.*) |*.*||";
    request.overwritePrompt = true;
    const std::optional<std::string> path = ui_.FileDialog(request);
    if (!path) continue;
    SaveReceivedFile(*path, std::move(file), 1 + nameLength);
  }
  offering_ = false;
}

// GUI thread: the file's bytes from `offset` on go to `path` on the worker.
// The save waits in the shared list, not in the worker's queue: a save the
// worker's stop drops is still there for FinishSaves.
void DlgFT::SaveReceivedFile(std::string path, ReceivedFile file, std::size_t offset) {
  {
    std::lock_guard guard(saves_->lock);
    saves_->waiting.push_back({std::move(path), std::move(file.data), offset});
  }
  worker_.Start(
      [saves = saves_](std::stop_token) {
        const std::optional<SaveOutcome> outcome = WriteNextSave(*saves);
        if (!outcome || outcome->error.empty()) return;
        std::lock_guard guard(saves->lock);
        saves->unsaid.push_back(outcome->error);
      },
      [this] { SayUnsaid(); });
}

std::optional<DlgFT::SaveOutcome> DlgFT::WriteNextSave(Saves& saves) {
  PendingSave save;
  {
    std::lock_guard guard(saves.lock);
    if (saves.waiting.empty()) return std::nullopt;
    save = std::move(saves.waiting.front());
    saves.waiting.pop_front();
  }
  const std::string_view bytes(reinterpret_cast<const char*>(save.data.data()) + save.offset,
                               save.data.size() - save.offset);
  const FileReplaceResult written = ReplaceFile(save.path, bytes);
  return SaveOutcome{save.path, written.ok() ? std::string() : FileWriteError(save.path, written)};
}

void DlgFT::SayUnsaid() {
  std::vector<std::string> unsaid;
  {
    std::lock_guard guard(saves_->lock);
    unsaid.swap(saves_->unsaid);
  }
  SayWriteErrors(unsaid);
}

void DlgFT::SayWriteErrors(const std::vector<std::string>& errors) {
  for (const std::string& error : errors) {
    ui_.MessageBox("Cannot write file\n" + error, "File", ui::MsgIcon::Error);
  }
}

// At the window's end, after the save worker stopped: the saves it did not
// get to are written, and every failed write not yet said is said. With the
// opener's keeper the writes go on there and each outcome is a line of its
// status log (files never offered for saving too); without one they are
// written now and a failure gets its box.
void DlgFT::FinishSaves() {
  auto left = std::make_shared<Saves>();
  std::vector<std::string> unsaid;
  {
    std::lock_guard guard(saves_->lock);
    left->waiting.swap(saves_->waiting);
    unsaid.swap(saves_->unsaid);
  }
  std::size_t unoffered;
  {
    std::lock_guard guard(queue_lock_);
    unoffered = queue_.size();
    queue_.clear();
  }
  if (keeper_ == nullptr) {
    while (const std::optional<SaveOutcome> outcome = WriteNextSave(*left)) {
      if (!outcome->error.empty()) unsaid.push_back(outcome->error);
    }
    SayWriteErrors(unsaid);
    return;
  }
  for (const std::string& error : unsaid) keeper_->Report("File Transfer: received file not saved: " + error);
  if (unoffered > 0) {
    keeper_->Report("File Transfer: " + std::to_string(unoffered) +
                    " received file(s) closed unsaved before they were offered");
  }
  if (left->waiting.empty()) return;
  auto worker = std::make_unique<ui::DialogWorker>(ui_);
  worker->Start([left, keeper = keeper_](std::stop_token) {
    while (const std::optional<SaveOutcome> outcome = WriteNextSave(*left)) {
      keeper->Report(outcome->error.empty() ? "File Transfer: received file saved to " + outcome->path
                                            : "File Transfer: received file not saved: " + outcome->error);
    }
  });
  keeper_->Keep(std::move(worker));
}

// ---- Buttons (GUI thread)

void DlgFT::OnBrowse() {
  ui::FileDialogRequest request;
  request.kind = ui::FileDialogKind::Open;
  request.defaultName = "*.*";
  request.filter = "All Files (*.*)|*.*||";
  const std::optional<std::string> path = ui_.FileDialog(request);
  if (!path) return;
  if (path->size() > 512) {
    ui_.MessageBox("Path name is too long", "File Transfer", ui::MsgIcon::Error);
    return;
  }
  SetText("path", *path);
  SetText("name", std::filesystem::path(*path).filename().string());
}

void DlgFT::OnSend() {
  if (sending_) return;
  const auto typedSegment = ui::CheckNumber(
      ui_, Text("segment"), {kMinSegment, kMaxSegmentTyped, 10, "Segment size is out of range (4..1900)"});
  const bool segmentOk = typedSegment.has_value();
  const auto segment = static_cast<unsigned>(typedSegment.value_or(0));
  const uint16_t destination = tx_ ? tx_->GetDestinationId() : destination_;
  const uint8_t priority = tx_ ? tx_->GetTxOptionB() : priority_;
  const uint8_t service = tx_ ? tx_->GetTxOptionA() : service_;
  if (destination < 1 || destination > 2046) {
    AddLog("ERROR: Wrong Destination ID", false);
    return;
  }
  if (!segmentOk) return;
  const std::string path = Text("path");
  const std::string name = Text("name");
  if (path.empty() || name.empty() || name.size() > kMaxName) {
    AddLog("ERROR: bad file name or path", true);
    return;
  }
  // The last send's work has returned (sending_ is clear): its thread is
  // joined now, so that this send starts at once rather than waiting for
  // the GUI thread to see the last one end (a send has no end to run).
  sender_.Stop();
  sending_ = true;
  sender_.Start([this, path, name, destination, priority, service, segment](std::stop_token stop) {
    const std::stop_callback breakAtStop(stop, [this] { engine_.Break(); });
    char line[MsgStorage::kLineSize];
    std::snprintf(line, sizeof line, "Sending: destID=%u, file='%s', path='%s'", destination, name.c_str(),
                  path.c_str());
    AddLog(line, true);
    const std::size_t cap = dxf::kMaxObject - 1 - kMaxName;
    std::string bytes;
    const FileReadResult read = ReadFileCapped(path, cap, bytes);
    if (!read.ok()) {
      AddLog(read.status == FileRead::kTooLarge ? "  ERROR: file too large" : "  ERROR: Cannot open file", false);
      AddLog("  " + FileReadError(path, read, cap), false);
    } else if (stop.stop_requested()) {
      AddLog("  User break", false);  // the window goes before the send began
    } else if (bytes.empty()) {
      AddLog("  ERROR: " + FileRefusal(path, "no data in file"), false);
    } else {
      AddLog("  File size = " + std::to_string(bytes.size()), false);
      std::vector<uint8_t> object(1 + name.size() + bytes.size());
      object[0] = static_cast<uint8_t>(name.size());
      std::copy(name.begin(), name.end(), object.begin() + 1);
      std::copy(bytes.begin(), bytes.end(), object.begin() + 1 + static_cast<std::ptrdiff_t>(name.size()));
      engine_.SendFile(destination, static_cast<uint32_t>(object.size()), object.data(), priority, service,
                       static_cast<uint16_t>(segment));
    }
    {
      std::lock_guard guard(send_lock_);
      sending_ = false;
    }
    send_done_.notify_all();
  });
}

void DlgFT::OnBreak() { engine_.Break(); }

void DlgFT::OnClear() {
  log_.Clear();
  SetText("log", "");
}
