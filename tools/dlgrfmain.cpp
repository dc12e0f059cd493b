/*
 * Keeps a table of remotes fed by packets from the reception hook and sends acknowledgements and
 * commands back through one queue. The hook updates rows_ under lock_ and posts a list refresh;
 * whatever must talk to the modem becomes a Job that SenderLoop runs on the worker. A command
 * passes from CommandSelected through SendRfCommand to SendNow, and its answer returns through
 * OnPacket to OnResponse, where the ledger decides whether the row shows it. Three locks split the
 * state: lock_ for rows and link pointers, jobs_lock_ for the queue, ledger_lock_ for owed and
 * awaited answers.
 */
#include "tools/dlgrfmain.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "link/hcfg.h"
#include "link/hcmd.h"
#include "link/htx.h"
#include "link/irec.h"
#include "link/nodesettings.h"
#include "link/rxrecord.h"
#include "link/txsettings.h"
#include "resources/monitor_forms.h"
#include "ui/ui.h"

namespace {

constexpr uint8_t kKindValid = 0;
constexpr uint8_t kKindInvalid = 1;

// Transmit profile of every packet the window sends.
constexpr uint8_t kService = 1;
constexpr uint8_t kPriority = 1;
constexpr uint8_t kGain = 7;
constexpr uint8_t kHops = 8;

// The value column goes by precedence: a value beats waiting, waiting beats no answer, and a row
// with none of the three reads "N/A".
std::vector<std::string> Cells(const DlgRFMain::Row& row) {
  char serial[16];
  std::snprintf(serial, sizeof serial, "0x%08X", row.serial);
  const std::string value = row.hasValue ? std::to_string(row.value)
                            : row.waiting  ? "Waiting..."
                            : row.noAnswer ? "No answer"
                                           : "N/A";
  return {std::to_string(row.plcNode), std::to_string(row.linkId), serial, row.valid ? "Valid" : "Invalid", value};
}

}  // namespace

DlgRFMain::DlgRFMain(ui::Ui& ui, uint32_t answerMs)
    : Form(resources::RfMainForm()), ui_(ui), poster_(ui), answer_ms_(answerMs), sender_(ui) {
  On("poll", ui::Event::Clicked, [this] { CommandSelected(kRfPoll); });
  On("clearcounter", ui::Event::Clicked, [this] { CommandSelected(kRfClearCounter); });
  On("startperiodic", ui::Event::Clicked, [this] { CommandSelected(kRfStartPeriodic); });
  On("stopperiodic", ui::Event::Clicked, [this] { CommandSelected(kRfStopPeriodic); });
  // The title follows the node's address each time the window is shown or hidden.
  On("", ui::Event::Show, [this] { UpdateTitle(); });
  On("", ui::Event::Close, [this] { UpdateTitle(); });
  BindTimer(kAnswerTimer, [this] { OnAnswerTick(); });
}

// The hook is the owner's to remove (Stop), while the reception engine exists.
DlgRFMain::~DlgRFMain() {
  {
    // With stopping_ set under the lock, Enqueue refuses new jobs, so nothing joins the queue
    // between clearing it and stopping the sender.
    std::lock_guard guard(jobs_lock_);
    stopping_ = true;
    jobs_.clear();
  }
  sender_.Stop();
}

void DlgRFMain::OnInitDialog() {
  // The timer drives OnAnswerTick, which turns an overdue "Waiting..." into "No answer".
  SetTimer(kAnswerTimer, kAnswerTickMs);
  ShowRows();
}

void DlgRFMain::Initialize(IRec* rec, HTx* tx, HCfg* cfg, HCmd* /*cmd*/) {
  {
    std::lock_guard guard(lock_);
    rec_ = rec;
    tx_ = tx;
    cfg_ = cfg;
  }
  // While the sender loop is still running, a repeated call just replaces the link objects and
  // sets the hook again.
  if (!sender_.Busy()) {
    {
      std::lock_guard guard(jobs_lock_);
      stopping_ = false;
      // Set before the loop starts, so that a WaitSent called right after Initialize waits instead
      // of taking the sender for one that never started.
      sending_ = true;
    }
    sender_.Serve([this](std::stop_token stop) { SenderLoop(stop); });
  }
  // The hook goes in last: a packet may arrive at once, and its acknowledgement needs tx_ and a
  // queue that accepts jobs.
  if (rec) rec->SetRfHook(this, &DlgRFMain::OnPacket);
}

void DlgRFMain::Stop() {
  IRec* rec;
  {
    std::lock_guard guard(lock_);
    // Taking rec_ out under the lock makes a second Stop skip the hook's removal. The removal
    // itself runs without lock_, which the hook's handlers take themselves.
    rec = rec_;
    rec_ = nullptr;
  }
  if (rec) rec->SetRfHook(nullptr, nullptr);
  {
    std::lock_guard guard(jobs_lock_);
    stopping_ = true;
    jobs_.clear();
  }
  jobs_changed_.notify_all();
  sender_.Stop();  // the packet on its way ends at the stop
  // The pointers are cleared after the sender's stop, because jobs copy them under the lock and go
  // on using them once it is released.
  std::lock_guard guard(lock_);
  tx_ = nullptr;
  cfg_ = nullptr;
}

std::vector<DlgRFMain::Row> DlgRFMain::Rows() const {
  std::lock_guard guard(lock_);
  return rows_;
}

// The two 16-bit halves come high half first, but low byte first within each. Bytes 4 to 7 of 34
// 12 78 56 (hex) give 0x12345678.
uint32_t DlgRFMain::ReportSerial(const uint8_t* p) {
  return static_cast<uint32_t>(p[5]) << 24 | static_cast<uint32_t>(p[4]) << 16 | static_cast<uint32_t>(p[7]) << 8 |
         p[6];
}

// ---- The packet hook (indication thread)

void DlgRFMain::OnPacket(void* ctx, const RxPacketRecord* record) {
  auto* self = static_cast<DlgRFMain*>(ctx);
  if (record == nullptr || record->port != kPort) return;
  const uint8_t* p = record->payload;
  const std::size_t size = record->payloadSize;
  const uint16_t node = record->originator;
  // The size is tested before the marker, so a short payload is not read past its end.
  if (size >= kReportSize && p[1] == kReportMarker) {
    if (p[2] != kKindValid && p[2] != kKindInvalid) return;
    if (p[2] == kKindValid) {
      self->OnReportValid(node, p[3], ReportSerial(p));
    } else {
      self->OnReportInvalid(node, p[3], ReportSerial(p));
    }
    self->SendReportAck(node, p, size);
  } else if (size >= kResponseSize && p[1] == kCommandMarker) {
    // High byte first: bytes 0x01 0x2C give 300.
    self->OnResponse(p[0], node, static_cast<uint16_t>(p[2] << 8 | p[3]));
  }
}

void DlgRFMain::OnReportValid(uint16_t plcNode, uint8_t linkId, uint32_t serial) {
  {
    std::lock_guard guard(lock_);
    Row row{plcNode, linkId, serial, true, false, 0};
    // The serial number alone identifies a remote here, so one now heard by another PLC node moves
    // its row instead of gaining a second. The whole row is replaced, which also ends
    // "Waiting..."; awaited_ is untouched, so an answer still in time can fill the new row.
    auto it = std::find_if(rows_.begin(), rows_.end(), [&](const Row& r) { return r.serial == serial; });
    if (it != rows_.end()) {
      *it = row;
    } else {
      rows_.push_back(row);
    }
  }
  ShowRows();
}

void DlgRFMain::OnReportInvalid(uint16_t plcNode, uint8_t linkId, uint32_t serial) {
  {
    std::lock_guard guard(lock_);
    // The PLC node must match as well: after a remote has moved to another node, an invalid report
    // from the old one leaves its row alone.
    auto it = std::find_if(rows_.begin(), rows_.end(),
                           [&](const Row& r) { return r.serial == serial && r.plcNode == plcNode; });
    if (it == rows_.end()) return;
    it->linkId = linkId;
    it->valid = false;
  }
  ShowRows();
}

// Expired entries of all remotes are erased first; one whose time equals now counts as expired.
// The returned pointer holds until awaited_ next changes, so callers use it under the same hold of
// ledger_lock_.
DlgRFMain::Awaited* DlgRFMain::AwaitedLocked(uint64_t key, AnswerLedger::Clock::time_point now) {
  std::erase_if(awaited_, [now](const Awaited& a) { return a.until <= now; });
  const auto it = std::find_if(awaited_.begin(), awaited_.end(), [key](const Awaited& a) { return a.key == key; });
  return it == awaited_.end() ? nullptr : &*it;
}

uint32_t DlgRFMain::DroppedAnswers() const {
  std::lock_guard guard(ledger_lock_);
  const AnswerLedger::Counters c = ledger_.GetCounters();
  return c.dropped + c.unfit + c.early;
}

void DlgRFMain::OnResponse(uint8_t linkId, uint16_t plcNode, uint16_t value) {
  // An answer to a command no row awaits any more (late, or the second
  // answer of one sent twice) is never the next command's.
  const uint64_t key = RemoteKey(plcNode, linkId);
  AnswerLedger::Verdict verdict;
  {
    std::lock_guard guard(ledger_lock_);
    const auto now = AnswerLedger::Clock::now();
    const Awaited* awaited = AwaitedLocked(key, now);
    // The ledger is told which command the row still awaits, or nothing when that wait has
    // expired. The entry is erased after this call, since awaited points into the vector.
    verdict = ledger_.Pay(key, {}, awaited != nullptr ? std::optional<uint64_t>(awaited->print) : std::nullopt, now);
    if (verdict == AnswerLedger::Verdict::Taken) std::erase_if(awaited_, [key](const Awaited& a) { return a.key == key; });
  }
  if (verdict == AnswerLedger::Verdict::Taken || verdict == AnswerLedger::Verdict::Dropped) {
    // A try was paid: a command held behind it may go.
    std::lock_guard guard(jobs_lock_);
    // ledger_lock_ has been released by now: ReadyJobLocked takes it inside jobs_lock_, and
    // nesting them the other way round here could deadlock. The count changes under jobs_lock_ so
    // that the sender's wait sees it.
    ++answers_;
    jobs_changed_.notify_all();
  }
  if (verdict != AnswerLedger::Verdict::Taken && verdict != AnswerLedger::Verdict::Unowed) return;
  {
    std::lock_guard guard(lock_);
    auto it = std::find_if(rows_.begin(), rows_.end(),
                           [&](const Row& r) { return r.linkId == linkId && r.plcNode == plcNode; });
    if (it == rows_.end()) return;
    it->hasValue = true;
    it->value = value;
    it->waiting = it->noAnswer = false;
    it->answerBy.reset();
  }
  ShowRows();
}

// Clearing answerBy keeps OnAnswerTick away from the row while the command is queued, so time
// spent behind another command does not count as answer time.
void DlgRFMain::Awaiting(uint64_t key) {
  {
    std::lock_guard guard(lock_);
    for (Row& row : rows_) {
      if (RemoteKey(row.plcNode, row.linkId) != key) continue;
      row.hasValue = row.noAnswer = false;
      row.waiting = true;
      row.answerBy.reset();
    }
  }
  ShowRows();
}

void DlgRFMain::AnswerBy(uint64_t key, AnswerLedger::Clock::time_point answerBy) {
  std::lock_guard guard(lock_);
  for (Row& row : rows_) {
    // An answer can arrive before SendNow returns and end the waiting; such a row gets no
    // deadline.
    if (RemoteKey(row.plcNode, row.linkId) == key && row.waiting) row.answerBy = answerBy;
  }
}

void DlgRFMain::OnAnswerTick() {
  const auto now = AnswerLedger::Clock::now();
  bool changed = false;
  {
    std::lock_guard guard(lock_);
    for (Row& row : rows_) {
      // With the default 10000 ms and a tick of 250 ms, "No answer" appears roughly 10 to 10.25
      // seconds after the packet went out.
      if (!row.waiting || !row.answerBy || *row.answerBy > now) continue;
      row.waiting = false;
      row.noAnswer = true;
      row.answerBy.reset();
      changed = true;
    }
  }
  if (changed) ShowRows();
}

// Any thread: the list control follows the rows on the GUI thread.
void DlgRFMain::ShowRows() {
  poster_.PostCoalesced("rf-rows", [this] {
    // The rows are read when the update runs, not when it is posted, so it shows the newest state
    // even if several changes came in between.
    const std::vector<Row> rows = Rows();
    auto& list = Get<ui::ListView>("remotes");
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const std::vector<std::string> cells = Cells(rows[i]);
      const int at = static_cast<int>(i);
      // Rows are appended or rewritten in place and not removed, so list index and rows_ index
      // stay equal. CommandSelected relies on this to find the selected remotes.
      if (at >= list.ItemCount()) list.InsertItem(at, cells[0]);
      for (int c = 0; c < static_cast<int>(cells.size()); ++c) list.SetItemText(at, c, cells[static_cast<std::size_t>(c)]);
    }
  });
}

// ---- Sending (sender thread)

void DlgRFMain::SendReportAck(uint16_t plcNode, const uint8_t* payload, std::size_t size) {
  // Copied because the job runs later on the sender thread, when the record's payload may be gone.
  std::vector<uint8_t> ack(payload, payload + size);
  ack[1] = kAckMarker;
  Send(plcNode, std::move(ack));
}

void DlgRFMain::SendRfCommand(uint8_t linkId, uint16_t plcNode, uint8_t command) {
  Job job;
  job.command = true;
  job.key = RemoteKey(plcNode, linkId);
  job.print = command;
  job.send = [this, plcNode, key = job.key, command, linkId] {
    bool linked;
    {
      std::lock_guard guard(lock_);
      linked = tx_ != nullptr;
    }
    if (!linked) {
      AnswerBy(key, AnswerLedger::Clock::now());  // nothing went out
      return;
    }
    // Owed before each try of the data request leaves (the answer may come
    // before the modem's reply to it); a try the local modem refused never
    // left, and owes nothing.
    {
      std::lock_guard guard(ledger_lock_);
      std::erase_if(awaited_, [key](const Awaited& a) { return a.key == key; });
      // One entry is kept per remote. Its open end lets an answer that overtakes the end of
      // SendNow be accepted; the real deadline replaces it below.
      awaited_.push_back({key, command, AnswerLedger::Clock::time_point::max()});
    }
    PacketDebts<std::mutex> debts{ledger_lock_, ledger_, key, command, {}, std::chrono::milliseconds(answer_ms_)};
    const uint8_t onAir = SendNow(plcNode, {linkId, kCommandMarker, command}, &debts);
    // The link may have held the packet a while: the wait counts from here.
    const auto now = AnswerLedger::Clock::now();
    // If no try may have gone on the air, the deadline is now: the awaited entry expires at once
    // and the next tick shows "No answer".
    const auto answerBy = onAir == 0 ? now : now + std::chrono::milliseconds(answer_ms_);
    {
      std::lock_guard guard(ledger_lock_);
      // Null when the answer was already taken during the send; there is then nothing left to
      // limit.
      if (Awaited* awaited = AwaitedLocked(key, now)) awaited->until = answerBy;
    }
    AnswerBy(key, answerBy);
  };
  Enqueue(std::move(job));
}

void DlgRFMain::Send(uint16_t destination, std::vector<uint8_t> payload) {
  Enqueue([this, destination, payload = std::move(payload)] { SendNow(destination, payload); });
}

uint8_t DlgRFMain::SendNow(uint16_t destination, const std::vector<uint8_t>& payload, PacketDebts<std::mutex>* debts) {
  HTx* tx;
  {
    std::lock_guard guard(lock_);
    tx = tx_;
  }
  if (tx == nullptr) return 0;
  TxSettings profile;
  profile.SetDestinationId(destination);
  profile.SetAddressing(kAddrIntraUnicast);
  profile.SetService(kService);
  profile.SetPriority(kPriority);
  profile.SetGain(kGain);
  profile.SetHops(kHops);
  profile.SetPort(kPort);
  profile.SetPayload(payload);
  uint8_t status = 0;
  const HTx::PacketTries tries{debts, &PacketDebts<std::mutex>::Before, &PacketDebts<std::mutex>::After};
  // A refused send is not reported.
  tx->SendPacket(profile, &status, nullptr, HTx::kNoNumber, debts != nullptr ? &tries : nullptr);
  return debts != nullptr ? debts->onAir : 0;
}

void DlgRFMain::Enqueue(std::function<void()> job) {
  Job plain;
  // Job::command stays false, so ReadyJobLocked does not hold this job back.
  plain.send = std::move(job);
  Enqueue(std::move(plain));
}

void DlgRFMain::Enqueue(Job job) {
  {
    std::lock_guard guard(jobs_lock_);
    // Jobs queued before Initialize stay in the queue until the loop starts; after Stop they are
    // dropped without notice.
    if (stopping_) return;
    jobs_.push_back(std::move(job));
  }
  jobs_changed_.notify_all();
}

// A command waits while another command to its remote is owed; the packets
// behind it go on, but never a later command to that remote.
std::optional<std::size_t> DlgRFMain::ReadyJobLocked(AnswerLedger::Clock::duration* wait) {
  const auto now = AnswerLedger::Clock::now();
  std::lock_guard ledger(ledger_lock_);
  // Remotes with a command already held back. Say the queue is Clear Counter to A, Poll to A, an
  // acknowledgement to B, and A owes a Poll: the first is held, the second is skipped although it
  // matches the owed command, and index 2 is returned. Without this list the Poll would overtake
  // Clear Counter.
  std::vector<uint64_t> held;
  for (std::size_t i = 0; i < jobs_.size(); ++i) {
    const Job& job = jobs_[i];
    if (!job.command) return i;
    if (std::find(held.begin(), held.end(), job.key) != held.end()) continue;
    const auto until = ledger_.InTheWay(job.key, job.print, {}, now);
    if (!until) return i;
    held.push_back(job.key);
    *wait = std::min(*wait, *until - now);
  }
  return std::nullopt;
}

// Worker: the packets in the order they were queued (a command to a remote
// that owes another command's response waits), until the stop.
void DlgRFMain::SenderLoop(std::stop_token stop) {
  std::unique_lock guard(jobs_lock_);
  while (!stop.stop_requested()) {
    auto wait = AnswerLedger::Clock::duration::max();
    const std::optional<std::size_t> ready = ReadyJobLocked(&wait);
    if (!ready) {
      // An untouched maximum means that no command is held, so the queue is empty and only a new
      // job or the stop matters.
      if (wait == AnswerLedger::Clock::duration::max()) {
        jobs_changed_.wait(guard, stop, [&] { return !jobs_.empty(); });
      } else {
        // Woken early by a new job or an answer; the held one is looked at again.
        const std::size_t queued = jobs_.size();
        const uint64_t answers = answers_;
        // Rounded up, so 0.4 ms left becomes 1 ms; rounded down to 0, the loop would spin until
        // the time had passed.
        jobs_changed_.wait_for(guard, stop, std::chrono::ceil<std::chrono::milliseconds>(wait),
                               [&] { return jobs_.size() != queued || answers_ != answers; });
      }
      continue;
    }
    Job job = std::move(jobs_[*ready]);
    jobs_.erase(jobs_.begin() + static_cast<std::ptrdiff_t>(*ready));
    // Set under the same lock as the removal, so WaitSent cannot see an empty queue while this job
    // has yet to run. The lock is then released so that the hook and the GUI can queue meanwhile.
    busy_ = true;
    guard.unlock();
    {
      // A dialog's job on the link while it runs (the main window's update
      // after a port's return waits for it).
      const ui::DialogJobs::Running running(ui::DialogJobs::Of(ui_));
      job.send();
    }
    guard.lock();
    busy_ = false;
    jobs_changed_.notify_all();
  }
  sending_ = false;
  jobs_changed_.notify_all();
}

void DlgRFMain::WaitSent() {
  std::unique_lock guard(jobs_lock_);
  // Waits for an empty queue and an idle sender, so commands held for an owed answer and jobs
  // added meanwhile prolong it.
  jobs_changed_.wait(guard, [&] { return stopping_ || !sending_ || (jobs_.empty() && !busy_); });
}

// ---- Buttons and title (GUI thread)

void DlgRFMain::CommandSelected(uint8_t command) {
  const std::vector<int> selected = Get<ui::ListView>("remotes").SelectedRows();
  if (selected.empty()) {
    ui_.MessageBox("Please Select Node", "Error", ui::MsgIcon::Error);
    return;
  }
  const std::vector<Row> rows = Rows();
  for (int i : selected) {
    if (i < static_cast<int>(rows.size())) {
      // Marked before queuing: in the other order a fast sender could set the deadline first and
      // Awaiting would wipe it, leaving the row waiting with no time limit.
      Awaiting(RemoteKey(rows[static_cast<std::size_t>(i)].plcNode, rows[static_cast<std::size_t>(i)].linkId));
      SendRfCommand(rows[static_cast<std::size_t>(i)].linkId, rows[static_cast<std::size_t>(i)].plcNode, command);
    }
  }
}

void DlgRFMain::UpdateTitle() {
  // The address refresh goes through the queue to keep the GUI thread off the modem; the finished
  // text is then posted back, since the title belongs to the GUI thread.
  Enqueue([this] {
    HCfg* cfg;
    {
      std::lock_guard guard(lock_);
      cfg = cfg_;
    }
    if (cfg == nullptr) return;
    cfg->RefreshAddress();
    poster_.Post([this, text = NodeTitle("RF Main", cfg->GetNodeIds())] { SetTitle(text); });
  });
}
