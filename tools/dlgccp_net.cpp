// The network CCP of CDlg_CCP and the statistics file it appends to.
//
// A run appends one block:
//   "CCP Start :, d/mm/yyyy, hh:mm:ss"
//   "Nodes: ," and k header cells per node of "Nodes Tested"
//   per tested node: "Tx = <id>, " and, per node of the list, its k FSR
//   cells, or k empty cells for the tested node itself and for a node whose
//   data base was not obtained or names another transmitter.
// "Get Net. DB" appends the same shape without the first line, over "Nodes
// Tested" then "Not Tested", for the tested node of the settings.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>

#include "platform/filereplace.h"
#include "tools/dlgccp.h"

namespace {

// The statistics file, appended to; closed with the object. The first
// failed write is kept, and nothing more is written.
class StatsFile {
 public:
  explicit StatsFile(const std::string& path) { file_.Open(path, GrowingFile::Start::kAppend); }
  bool Open() const { return file_.IsOpen(); }
  void Write(const std::string& text) { file_.Write(text); }
  // False when a write or the close failed.
  bool Close() { return file_.Close().ok(); }
  // "<path>: <reason>" of the failed open or write.
  std::string Error() const { return file_.Error(); }

 private:
  GrowingFile file_;
};

// The end of a run whose data bases did not all come: their cells are empty.
std::string UnreadText(const std::vector<uint16_t>& nodes) {
  std::string text = "Failure - no DB from node(s)";
  for (std::size_t i = 0; i < nodes.size(); ++i) text += (i == 0 ? " " : ", ") + std::to_string(nodes[i]);
  return text;
}

std::string Numbered(const char* format, unsigned value) {
  char text[96];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

std::optional<std::string> CDlg_CCP::AskStatsFile() {
  ui::FileDialogRequest request;
  request.kind = ui::FileDialogKind::Save;  // appended to: it need not exist
  request.defaultName = "*.csv";
  request.filter = "Excel files (*.csv)|*.csv||";
  return ui_.FileDialog(request);
}

bool CDlg_CCP::Pause(uint32_t ms, std::stop_token stop) const {
  return waits_.pause ? waits_.pause(ms, stop) : emb::SleepFor(ms, stop);
}

CDlg_CCP::Wait CDlg_CCP::WaitForFinish(uint64_t timeoutMs, std::stop_token stop) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::unique_lock lock(finish_mutex_);
  while (true) {
    // The abort flag is looked at every abortPollMs even if nobody wakes us.
    const auto next = std::min(deadline, Clock::now() + std::chrono::milliseconds(waits_.abortPollMs));
    finish_cv_.wait_until(lock, stop, next, [this] { return finished_ || abort_.load(); });
    if (finished_) {
      finished_ = false;
      return Wait::Finished;
    }
    if (abort_.load() || stop.stop_requested()) return Wait::Aborted;
    if (Clock::now() >= deadline) return Wait::TimedOut;
  }
}

void CDlg_CCP::OnStartNetCcp() {
  if (Busy()) return;
  const auto path = AskStatsFile();
  if (!path) return;
  const auto s = GatherSettings();
  if (!s) return;
  *settings_ = *s;
  settings_->statsPath = *path;
  SetStatus("File selected :" + *path);
  EnableSet(false);
  abort_.store(false);
  Enable("abortnet", true);
  Enable("ccpstatus", true);
  auto fileError = std::make_shared<std::string>();
  net_.Start(
      [this, s = *settings_, nodes = tested_, fileError](std::stop_token stop) {
        return RunNetCcp(s, nodes, s.statsPath, stop, *fileError);
      },
      [this, fileError](bool ok) {
        SetStatus(!fileError->empty() ? *fileError : (ok ? "Success" : "Failure"));
        Enable("abortnet", false);
        abort_.store(false);
        EnableSet(true);
      });
}

bool CDlg_CCP::RunNetCcp(const CcpSettings& settings, const std::vector<uint16_t>& nodes,
                         const std::string& path, std::stop_token stop, std::string& fileError) {
  StatsFile file(path);
  if (!file.Open()) {
    fileError = "Failed to open file " + file.Error();
    return false;
  }
  const uint8_t power = settings.powerMask;
  const uint32_t rates = settings.rateMask;
  const int cells = ccp::CellsPerNode(power, rates);
  auto aborted = [&] { return abort_.load() || stop.stop_requested(); };

  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  file.Write(ccp::StartLine(local) + "\n");
  PostStatus("Clearing network DB...");
  file.Write("Nodes: ,");
  bool failed = false;
  std::vector<uint16_t> unread;
  for (uint16_t node : nodes) {
    if (!ccp::CcpLink::Tries([&] { return link_.Clear(node); })) {
      PostStatus(Numbered("Failed to clear DB - Node ID %d", node));
      Pause(waits_.failurePauseMs, stop);
    }
    if (aborted()) {
      failed = true;
      break;
    }
    file.Write(ccp::HeaderCells(node, power, rates));
  }
  file.Write("\n");
  if (!failed) Pause(waits_.settleMs, stop);

  const uint64_t timeoutMs = ccp::FinishTimeoutMs(settings, waits_);
  for (std::size_t i = 0; i < nodes.size() && !failed; ++i) {
    const uint16_t tested = nodes[i];
    Post([this, tested] { settings_->testedNode = tested; });
    PostStatus(Numbered("Node tested - ID %d", tested));
    {
      // The indication names no node: one that came before this start (the
      // last node's, late, during the data-base reads) ends no wait of this one.
      std::lock_guard guard(finish_mutex_);
      finished_ = false;
    }
    const bool started = ccp::CcpLink::Tries([&] { return link_.Start(tested, settings); });
    Wait wait = Wait::TimedOut;
    if (started) {
      wait = WaitForFinish(timeoutMs, stop);
    } else {
      failed = true;  // a node that does not start ends the run; nothing to wait for
    }
    if (wait == Wait::Aborted) failed = true;
    if (wait != Wait::Finished) {
      for (int n = failed ? ccp::kTries : 1; n > 0; --n) link_.Stop(tested);
    }
    file.Write(Numbered("Tx = %d, ", tested));
    for (std::size_t j = 0; j < nodes.size() && !failed; ++j) {
      const uint16_t receiver = nodes[j];
      if (receiver == tested) {
        file.Write(ccp::EmptyCells(cells));
      } else {
        PostStatus(Numbered("Gathering link stats - ID %d", receiver));
        ccp::NodeDb db;
        const bool read = ccp::CcpLink::Tries([&] { return link_.ReadDb(receiver, db); });
        if (read && db.transmitter == tested) {
          file.Write(ccp::FsrCells(db, power, rates));
        } else {
          PostStatus(Numbered("Failed to get test DB - Node ID %d", receiver));
          if (!read && std::find(unread.begin(), unread.end(), receiver) == unread.end()) unread.push_back(receiver);
          Pause(waits_.failurePauseMs, stop);
          file.Write(ccp::EmptyCells(cells));
        }
      }
      if (aborted()) failed = true;
    }
    file.Write("\n");
  }
  if (!file.Close()) fileError = "Failed to write file " + file.Error();
  if (fileError.empty() && !failed && !unread.empty()) fileError = UnreadText(unread);
  return fileError.empty() && !failed;
}

void CDlg_CCP::OnAbortNetCcp() {
  if (ui_.MessageBox("This Operation will Abort the Process?", "Confirm Abort Operation",
                     ui::MsgIcon::Question, ui::MsgButtons::YesNo) != ui::IDYES) {
    return;
  }
  abort_.store(true);
  finish_cv_.notify_all();
}

void CDlg_CCP::OnGetNetDb() {
  if (Busy()) return;
  const auto path = AskStatsFile();
  if (!path) {
    SetStatus("Failure");
    return;
  }
  settings_->statsPath = *path;
  SetStatus("Please wait...");
  EnableSet(false);
  auto fileError = std::make_shared<std::string>();
  net_.Start(
      [this, s = *settings_, tested = tested_, notTested = not_tested_, fileError](std::stop_token stop) {
        return GatherNetDb(s, tested, notTested, s.statsPath, stop, *fileError);
      },
      [this, fileError](bool ok) {
        SetStatus(!fileError->empty() ? *fileError : (ok ? "Done" : "Failure"));
        EnableSet(true);
      });
}

bool CDlg_CCP::GatherNetDb(const CcpSettings& settings, const std::vector<uint16_t>& tested,
                           const std::vector<uint16_t>& notTested, const std::string& path,
                           std::stop_token stop, std::string& fileError) {
  StatsFile file(path);
  if (!file.Open()) {
    fileError = "Failed to open file " + file.Error();
    return false;
  }
  const uint8_t power = settings.powerMask;
  const uint32_t rates = settings.rateMask;
  const int cells = ccp::CellsPerNode(power, rates);
  std::vector<uint16_t> nodes = tested;
  nodes.insert(nodes.end(), notTested.begin(), notTested.end());

  file.Write("\nNodes: ,");
  for (uint16_t node : nodes) file.Write(ccp::HeaderCells(node, power, rates));
  file.Write("\n");
  file.Write(Numbered("Tx = %d, ", settings.testedNode));
  std::vector<uint16_t> unread;
  for (uint16_t node : nodes) {
    if (stop.stop_requested()) break;
    if (node == settings.testedNode) {
      file.Write(ccp::EmptyCells(cells));
      continue;
    }
    PostStatus(Numbered("Gathering link stats - ID %d", node));
    ccp::NodeDb db;
    if (ccp::CcpLink::Tries([&] { return link_.ReadDb(node, db); })) {
      file.Write(db.transmitter == settings.testedNode ? ccp::FsrCells(db, power, rates)
                                                       : ccp::EmptyCells(cells));
    } else {
      PostStatus(Numbered("Failed to get DB - Node ID %d", node));
      unread.push_back(node);
      Pause(waits_.failurePauseMs, stop);
      file.Write(ccp::EmptyCells(cells));
    }
  }
  file.Write("\n");
  if (!file.Close()) fileError = "Failed to write file " + file.Error();
  if (fileError.empty() && !unread.empty()) fileError = UnreadText(unread);
  return fileError.empty();
}
