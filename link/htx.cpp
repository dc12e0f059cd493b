// HTx: construction, hooks, profile and table transfer, statistics,
// summaries, result handling and the time-stamp table. The session thread
// and the request exchanges are in htx_session.cpp.
#include "link/htx.h"

#include <cstdarg>
#include <algorithm>
#include <cstring>
#include <vector>

#include "link/hcmd.h"
#include "platform/dbgconsole.h"
#include "platform/strprintf.h"

namespace {

// Holds the shared state of the transmit engine and turns the modem's reports into counters, time
// stamps and hook calls. A request opens a try, and an accepted try leaves an entry that waits for
// its result. An incoming report is matched to a waiting packet, held for an open try, or counted
// as unmatched, and a matched one goes to the single or the multisession handler. The handlers
// update counters, refresh the summary hooks and then signal the waiting thread. Separate mutexes
// guard hooks, profile and table, counters, waiting packets and time stamps; where hook and data
// locks nest, the hook lock comes first.
void ClearRecord(TxTimestampRecord& record) {
  std::memset(static_cast<void*>(&record), 0xFF, sizeof record);
}

// The attribute lets the compiler check the arguments against the format: parameter 2 is the
// format and the values start at 3.
void AppendF(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendF(std::string& out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  out += VStrPrintf(format, args);
  va_end(args);
}

// Appends the serial number as the summary shows it: +2150 down to +2135,
// "%02X" each, " -\r\n" between the eighth and the ninth byte.
void AppendSerial(std::string& out, const TxSettings& p) {
  const auto serial = p.serial();
  for (std::size_t i = 0; i < serial.size(); ++i) {
    if (i == 8) out += " -\r\n";
    // Indexing from the end prints the last stored byte first, so the text runs opposite to the
    // order in memory.
    AppendF(out, "%02X", serial[serial.size() - 1 - i]);
  }
}

}  // namespace

// The four per-id vectors get 65536 zeroed entries each, so any 16-bit session id indexes them
// without a range check. Packets done starts at the built-in profile's packet count, as SetProfile
// does it later.
HTx::HTx(HCmd* cmd, HCfg* cfg, const uint8_t* chipGeneration, HTxTimeouts timeouts)
    : cmd_(cmd),
      cfg_(cfg),
      chip_generation_(chipGeneration),
      timeouts_(timeouts),
      profile_(TxSettings::BuiltIn()),
      table_(MsTable::BuiltIn()),
      awaiting_single_(kSessionIds, 0),
      awaiting_rows_(kSessionIds, 0),
      queued_single_(kSessionIds, 0),
      queued_rows_(kSessionIds, 0) {
  std::memset(static_cast<void*>(records_.data()), 0, sizeof records_);
  packets_done_.store(profile_.packetCount());
  summary_.reserve(512);
  ClearStatistics();
  if (cmd_ != nullptr) {
    // Registered last: from here on the command layer's threads may call in, and they need cleared
    // counters and sized vectors.
    cmd_->SetTxResultHook(this, &HTx::OnTxResult);
    cmd_->SetTxStatusHook(this, &HTx::OnTxStatus);
  }
}

// The session thread is told to end and joined while the members it uses still exist. Only then
// are the two command layer hooks taken back.
HTx::~HTx() {
  life_.request_stop();
  run_.store(false);
  session_thread_.Stop();
  if (cmd_ != nullptr) {
    // Once these return, the command layer no longer calls into this object.
    cmd_->SetTxResultHook(nullptr, nullptr);
    cmd_->SetTxStatusHook(nullptr, nullptr);
  }
}

// ===== Hooks =====

void HTx::SetSessionEndHook(TxSessionEndHook fn, void* ctx) {
  std::lock_guard guard(hook_lock_);
  session_end_hook_ = {fn, ctx};
}

void HTx::SetTxLedHook(TxLedHook fn, void* ctx) {
  std::lock_guard guard(hook_lock_);
  led_hook_ = {fn, ctx};
}

void HTx::SetTextHook(TxTextHook fn, void* ctx) {
  {
    // The inner block gives the lock back before the refresh, which takes hook_lock_ itself;
    // std::mutex is not recursive, so calling it inside would deadlock. The refresh then shows the
    // new hook the current state. The progress, counters and file hook setters work the same way.
    std::lock_guard guard(hook_lock_);
    text_hook_ = {fn, ctx};
  }
  RefreshTxSummary();
}

void HTx::SetProgressHook(TxProgressHook fn, void* ctx) {
  {
    std::lock_guard guard(hook_lock_);
    progress_hook_ = {fn, ctx};
  }
  RefreshTxSummary();
}

void HTx::SetCountersHook(TxCountersHook fn, void* ctx) {
  {
    std::lock_guard guard(hook_lock_);
    counters_hook_ = {fn, ctx};
  }
  RefreshTxSummary();
}

void HTx::SetFileTxHook(TxFileTxHook fn, void* ctx) {
  {
    std::lock_guard guard(hook_lock_);
    file_tx_hook_ = {fn, ctx};
  }
  RefreshTxSummary();
}

void HTx::SetResultHook(TxResultTableHook fn, void* ctx) {
  std::lock_guard guard(hook_lock_);
  result_hook_ = {fn, ctx};
  // Unlike the setters above, this one calls the hook directly while it holds hook_lock_, which
  // also guards table_view_. The table is copied under data_lock_ first, so the hook runs without
  // that lock and may read the profile or table.
  if (fn != nullptr && ctx != nullptr) {
    GetMultiSessionSettings(table_view_);
    fn(ctx, table_view_);
  }
}

void HTx::SetAlertHook(TxAlertHook fn, void* ctx) {
  std::lock_guard guard(hook_lock_);
  alert_hook_ = {fn, ctx};
}

void HTx::Alert(const char* text, const char* caption) {
  // The lock is held during the call, so an alert hook that blocks also holds up each summary
  // refresh and hook setter.
  std::lock_guard guard(hook_lock_);
  if (alert_hook_.fn != nullptr) alert_hook_.fn(alert_hook_.ctx, text, caption);
}

// ===== Profile and table =====

void HTx::GetProfile(TxSettings& out) const {
  std::lock_guard guard(data_lock_);
  out = profile_;
}

void HTx::SetProfile(const TxSettings& profile) {
  {
    std::lock_guard guard(data_lock_);
    profile_ = profile;
    // Profile and counter byte count change under one lock, because the summary adds the two to
    // get the payload length and must not mix an old value with a new one.
    counter_bytes_ = profile.counterBytes();
    packets_done_.store(profile.packetCount());
  }
  RefreshTxSummary();
}

void HTx::GetMultiSessionSettings(MsTable& out) const {
  std::lock_guard guard(data_lock_);
  out = table_;
}

void HTx::SetMultiSessionSettings(const MsTable& table) {
  {
    std::lock_guard guard(data_lock_);
    table_ = table;
    // The total has to be computed before the next line reads it to set packets done.
    table_.ComputePacketsInAll();
    table_.SetPacketsDone(table_.packetsInAll());
  }
  RefreshMultiSummary();
}

uint16_t HTx::GetDestinationId() const {
  std::lock_guard guard(data_lock_);
  return profile_.destinationId();
}

uint8_t HTx::GetTxOptionA() const {
  std::lock_guard guard(data_lock_);
  return profile_.service();
}

uint8_t HTx::GetTxOptionB() const {
  std::lock_guard guard(data_lock_);
  return profile_.priority();
}

// ===== Statistics =====

void HTx::ClearStatistics() {
  // Packets accepted before the clear no longer wait: their results, should
  // they come, are unmatched, so the cleared counters still add up.
  ForgetAwaiting();
  {
    std::lock_guard guard(counters_lock_);
    for (auto& c : counters_) c.store(0, std::memory_order_relaxed);
  }
  {
    std::lock_guard guard(data_lock_);
    table_.ClearCounters();
  }
  std::lock_guard guard(ts_lock_);
  record_count_ = 0;
  for (auto& record : records_) ClearRecord(record);
}

TxCounterSet HTx::GetSingleCounters() {
  // Expiring first moves overdue packets into Lost results, so the snapshot taken next already
  // includes them.
  ExpireAwaiting();
  return CounterSnapshot();
}

TxCounterSet HTx::CounterSnapshot() const {
  TxCounterSet out{};
  std::lock_guard guard(counters_lock_);
  for (std::size_t i = 0; i < kTxCounterCount; ++i) out[i] = counters_[i].load(std::memory_order_relaxed);
  return out;
}

bool HTx::IsBusy() {
  // The accepted packets still without a result. (Counting them as Accepted
  // less the result counters would also subtract the refused requests,
  // which Refused counts too.)
  ExpireAwaiting();
  std::lock_guard guard(awaiting_lock_);
  // Only single packets count here; waiting row packets never make the engine busy. With the limit
  // of 4, three waiting packets give false and the fourth gives true.
  return outstanding_single_ >= static_cast<uint32_t>(kMaxOutstanding);
}

// ===== Accepted packets awaiting their result =====

int HTx::BeginTry(PacketKind kind, uint16_t sessionId) {
  // Takes the first closed slot. The caller keeps the index and hands it to EndTry, which frees
  // the slot again.
  std::lock_guard guard(awaiting_lock_);
  for (std::size_t i = 0; i < kTrySlots; ++i) {
    if (open_tries_[i].open) continue;
    open_tries_[i] = {true, kind, sessionId};
    return static_cast<int>(i);
  }
  return -1;
}

// Works in two phases. Under the lock it closes the try, notes an accepted packet as waiting and
// pulls out the results held for its id. After the lock is released it matches and handles those
// results, since TakeResult takes the same lock and the handlers call hooks.
void HTx::EndTry(int slot, bool accepted) {
  std::array<ResultReport, kHeldResults> mine{};
  std::size_t taken = 0;
  {
    std::lock_guard guard(awaiting_lock_);
    if (slot < 0) return;
    const OpenTry done = open_tries_[static_cast<std::size_t>(slot)];
    // Closed before the held results are matched again below, so that they are not put back on
    // hold for this same try.
    open_tries_[static_cast<std::size_t>(slot)].open = false;
    if (accepted) {
      const bool single = done.kind == PacketKind::kSingle;
      uint16_t& n = (single ? awaiting_single_ : awaiting_rows_)[done.sessionId];
      uint16_t& queued = (single ? queued_single_ : queued_rows_)[done.sessionId];
      // Keeps the 16-bit count from wrapping to 0. The awaiting count never exceeds the queued
      // count, so this one test covers both.
      if (queued != UINT16_MAX) {
        ++n;
        ++queued;
        if (single) ++outstanding_single_;
        auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(ResultHorizonMs());
        // The time-out factor can drop between two packets. If the last entry is due at 80 s and
        // this one would be due at 41 s, it is set to 80 s. Expiry looks only at the front and
        // relies on this order.
        if (!awaited_.empty()) due = std::max(due, awaited_.back().due);  // the queue stays in order
        awaited_.push_back({done.sessionId, done.kind, due});
      }
    }
    // The results held for this id leave the list, in their order.
    std::size_t kept = 0;
    // Compacts the list in place; kept never passes i, so no unread entry is overwritten. With
    // results held for ids 7, 9, 7 and a try for 7 ending, the first and third move to mine and
    // the one for 9 ends up at index 0.
    for (std::size_t i = 0; i < held_count_; ++i) {
      if (held_results_[i].sessionId == done.sessionId) {
        mine[taken++] = held_results_[i];
      } else {
        held_results_[kept++] = held_results_[i];
      }
    }
    held_count_ = kept;
  }
  for (std::size_t i = 0; i < taken; ++i) {
    PacketKind kind = PacketKind::kSingle;
    // For an accepted packet the first held result finds the entry noted above. A refused try
    // noted nothing, so its held result counts as unmatched unless another packet waits under that
    // id.
    if (TakeResult(mine[i], kind) == ResultFate::kTaken) {
      HandleResult(kind, mine[i]);
    } else {
      CountUnmatched(mine[i].sessionId);  // the try was not accepted, or its one result came
    }
  }
}

// The order of the checks decides who gets the result: a waiting single packet, then a waiting row
// packet, then an open try. Expiry runs before the lock is taken because it locks awaiting_lock_
// itself.
HTx::ResultFate HTx::TakeResult(const ResultReport& report, PacketKind& kind) {
  // A packet whose horizon has passed no longer takes a result.
  ExpireAwaiting();
  std::lock_guard guard(awaiting_lock_);
  const uint16_t id = report.sessionId;
  if (awaiting_single_[id] != 0) {
    --awaiting_single_[id];
    // Lowered together with the per-id count, since outstanding_single_ must stay the sum of
    // awaiting_single_ for IsBusy to be right.
    --outstanding_single_;
    kind = PacketKind::kSingle;
    return ResultFate::kTaken;
  }
  if (awaiting_rows_[id] != 0) {
    --awaiting_rows_[id];
    kind = PacketKind::kRow;
    return ResultFate::kTaken;
  }
  for (const OpenTry& t : open_tries_) {
    // With the hold list full, the loop finds no taker and the result is reported as unmatched.
    if (!t.open || t.sessionId != id || held_count_ == kHeldResults) continue;
    held_results_[held_count_++] = report;
    return ResultFate::kHeld;
  }
  return ResultFate::kUnmatched;
}

void HTx::CountUnmatched(uint16_t sessionId) {
  Add(kTxUnmatched);
  DbgPrintf("TxResult: no packet waits for session id %u\n", sessionId);
}

// Counts, queue and outstanding total have to be reset together, as each is derived from the
// others. Open tries stay open, so a packet whose reply is still to come can be noted afterwards.
void HTx::ForgetAwaiting() {
  std::lock_guard guard(awaiting_lock_);
  std::fill(awaiting_single_.begin(), awaiting_single_.end(), uint16_t{0});
  std::fill(awaiting_rows_.begin(), awaiting_rows_.end(), uint16_t{0});
  std::fill(queued_single_.begin(), queued_single_.end(), uint16_t{0});
  std::fill(queued_rows_.begin(), queued_rows_.end(), uint16_t{0});
  awaited_.clear();
  outstanding_single_ = 0;
  held_count_ = 0;
}

uint32_t HTx::ResultHorizonMs() const {
  const uint64_t factor = cmd_ != nullptr ? cmd_->GetTimeoutFactor() : 1;
  // Computed in 64 bits so that a large factor cannot wrap, then capped at the 32-bit maximum.
  // With the defaults and factor 1 this is 4 x 10000 x 1 = 40000 ms.
  const uint64_t ms = uint64_t{kResultHorizon} * timeouts_.answerWaitMs * factor;
  return static_cast<uint32_t>(std::min<uint64_t>(ms, UINT32_MAX));
}

// Walks the queue from the front and stops at the first entry that is neither answered nor
// overdue. As due times never decrease, no entry behind it can be overdue either.
uint16_t HTx::ExpireAwaitingLocked(std::chrono::steady_clock::time_point now, uint32_t& lost) {
  uint16_t first = 0;
  lost = 0;
  while (!awaited_.empty()) {
    const Awaited& e = awaited_.front();
    const bool single = e.kind == PacketKind::kSingle;
    uint16_t& n = (single ? awaiting_single_ : awaiting_rows_)[e.sessionId];
    uint16_t& queued = (single ? queued_single_ : queued_rows_)[e.sessionId];
    // Results lower only the awaiting count, so a surplus of queued entries means one was
    // answered. With two packets of id 7 queued and one result in, queued is 2 and n is 1: the
    // front entry leaves without counting as lost. The second then has queued 1 and n 1, and its
    // due time decides. Packets sharing an id are thus settled oldest first.
    if (queued > n) {
      --queued;  // a packet of this id had its result: this entry is done
    } else if (now >= e.due) {
      --queued;
      --n;
      if (single) --outstanding_single_;
      // The increment after the comparison makes only the first lost packet set the id for the
      // debug line.
      if (lost++ == 0) first = e.sessionId;
    } else {
      break;
    }
    awaited_.pop_front();
  }
  return first;
}

void HTx::ExpireAwaiting() {
  uint32_t lost = 0;
  uint16_t first = 0;
  {
    std::lock_guard guard(awaiting_lock_);
    // The cheap way out for the frequent callers: the front has the earliest due time, so if it
    // has time left no other entry is overdue.
    if (awaited_.empty() || std::chrono::steady_clock::now() < awaited_.front().due) {
      // Nothing can have expired; entries already answered leave later.
      return;
    }
    first = ExpireAwaitingLocked(std::chrono::steady_clock::now(), lost);
  }
  if (lost == 0) return;
  // Counted after awaiting_lock_ is released, so this lock is not held while the counters lock is
  // taken or the text is printed.
  Add(kTxResultLost, lost);
  DbgPrintf("TxResult: no result within %u ms for %u packet(s), the first with session id %u: lost\n",
            ResultHorizonMs(), lost, first);
}

// Gives a wait its length. The front entry may already be answered, in which case the waiter
// merely wakes earlier than needed.
uint32_t HTx::MsToNextExpiry(uint32_t cap) {
  std::lock_guard guard(awaiting_lock_);
  if (awaited_.empty()) return cap;
  // Rounds up, so that a wait of this length does not end just before the horizon: 12.3 ms left
  // gives 13.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(awaited_.front().due -
                                                                 std::chrono::steady_clock::now());
  // An overdue entry gives 1 rather than 0 or a negative number. The cap must be at least 1,
  // because std::clamp requires its lower bound not to exceed the upper one.
  return static_cast<uint32_t>(std::clamp<int64_t>(left.count(), 1, cap));
}

// Adds to the table total in any case and to a row only when one was found; row -1 means the total
// alone. OnMultiResult calls it with data_lock_ held.
void HTx::AddMsCounter(MsTable& table, int row, MsCounter c, uint32_t n) {
  table.SetTotal(c, table.total(c) + n);
  if (row >= 0) {
    const MsRow r = table.row(static_cast<std::size_t>(row));
    r.SetCounter(c, r.counter(c) + n);
  }
}

// ===== Summaries =====

void HTx::RefreshTxSummary() {
  // Held for the whole refresh, because summary_ is a shared buffer and the hooks run from it one
  // at a time.
  std::lock_guard guard(hook_lock_);
  if (text_hook_.fn == nullptr && progress_hook_.fn == nullptr && counters_hook_.fn == nullptr) {
    return;  // nobody shows it
  }
  uint32_t packetCount = 0;
  summary_.clear();
  {
    // Nested inside hook_lock_ and released before the first hook call, so a hook may call
    // GetProfile without deadlock.
    std::lock_guard data(data_lock_);
    const TxSettings& p = profile_;
    switch (p.addressing()) {
      case kAddrIntraBroadcast:
        AppendF(summary_, "Intranetworking Broadcast\r\nPort: %u\r\n", p.port());
        break;
      case kAddrIntraUnicast:
        AppendF(summary_, "Intranetworking Unicast\r\nDestination ID: %u port: %u\r\n",
                p.destinationId(), p.port());
        break;
      case kAddrIntraUnicastLong:
        summary_ += "Intranetworking Unicast:\r\n";
        AppendSerial(summary_, p);
        AppendF(summary_, "\r\nPort: %u\r\n", p.port());
        break;
      case kAddrInterBroadcast:
        AppendF(summary_, "Internetworking Broadcast\r\nPort: %u\r\n", p.port());
        break;
      case kAddrInterUnicast:
        summary_ += "Internetworking Unicast:\r\n";
        AppendSerial(summary_, p);
        AppendF(summary_, "\r\nPort: %u\r\n", p.port());
        break;
      default:
        break;
    }
    // Every value other than 0 and 1 is shown as emergency; likewise every service other than 1 is
    // shown as unack.
    const char* priority = p.priority() == 0 ? "normal" : p.priority() == 1 ? "high" : "emergency";
    AppendF(summary_, "Priority:             %s\r\n", priority);
    AppendF(summary_, "Service:           %s\r\n", p.service() == 1 ? "ack" : "unack");
    // The generator length wins over the other two. Otherwise a 100-byte payload with packet
    // numbers and 5 counter bytes shows 105, and the time stamp's length is added on top in each
    // case.
    uint32_t length = p.generatorFlag()        ? p.generatorLength()
                      : p.packetNumberFlag()   ? p.payloadLength() + uint32_t{counter_bytes_}
                                               : p.payloadLength();
    if (p.timeStamp()) length += kTxStampLength;
    AppendF(summary_, "Payload:          %u\r\n", length);
    packetCount = p.packetCount();
    AppendF(summary_, "Packets:         %u\r\n", packetCount);
    AppendF(summary_, "Gain:               %u\r\n", p.gain());
    if (p.hops() == 0) {
      summary_ += "Hops:              default\r\n";
    } else {
      AppendF(summary_, "Hops:              %u\r\n", p.hops());
    }
  }
  if (text_hook_.fn != nullptr && text_hook_.ctx != nullptr) {
    // The text belongs to the engine and is overwritten by the next refresh, so a hook that needs
    // it longer must copy it.
    text_hook_.fn(text_hook_.ctx, summary_.c_str());
  }
  if (progress_hook_.fn != nullptr && progress_hook_.ctx != nullptr) {
    progress_hook_.fn(progress_hook_.ctx, packets_done_.load(), packetCount);
  }
  if (counters_hook_.fn != nullptr && counters_hook_.ctx != nullptr) {
    // One snapshot: counters read one by one would mix moments of the session.
    const TxCounterSet c = CounterSnapshot();
    // The hook reads these values by position, so their order has to match the list at
    // TxSummaryCounters.
    const TxSummaryCounters counters = {c[kTxAccepted],   c[kTxRouted],  c[kTxSuccess], c[kTxNoAck],
                                        c[kTxRxFailed],   c[kTxBlocked], c[kTxNoResponse],
                                        c[kTxRefused],    c[kTxCountSum], c[kTxCode5]};
    counters_hook_.fn(counters_hook_.ctx, counters);
  }
}

void HTx::RefreshMultiSummary() {
  std::lock_guard guard(hook_lock_);
  // Works on a copy: data_lock_ is free again before the text is built and the hooks run, and all
  // of them see the same state of the table.
  GetMultiSessionSettings(table_view_);
  const MsTable& t = table_view_;
  summary_ = "Multisession mode\r\n";
  AppendF(summary_, " Cycles:\t%u\r\n", t.cycles());
  AppendF(summary_, " Packets:\t%u\r\n", t.packetsInAll());
  if (text_hook_.fn != nullptr && text_hook_.ctx != nullptr) {
    text_hook_.fn(text_hook_.ctx, summary_.c_str());
  }
  if (counters_hook_.fn != nullptr && counters_hook_.ctx != nullptr) {
    const TxSummaryCounters counters = {
        t.total(MsCounter::kAccepted), t.total(MsCounter::kRouted),
        t.total(MsCounter::kSuccess),  t.total(MsCounter::kNoAck),
        t.total(MsCounter::kRxFailed), t.total(MsCounter::kBlocked),
        t.total(MsCounter::kReserved2), t.total(MsCounter::kError),
        t.total(MsCounter::kCountSum), t.total(MsCounter::kCode5)};
    counters_hook_.fn(counters_hook_.ctx, counters);
  }
  if (result_hook_.fn != nullptr && result_hook_.ctx != nullptr) {
    result_hook_.fn(result_hook_.ctx, t);
  }
  if (progress_hook_.fn != nullptr && progress_hook_.ctx != nullptr) {
    // While the session runs, the packet on its way counts; once it stopped,
    // only the packets the modem accepted.
    const uint32_t done = run_.load() ? std::min(t.packetsDone() + 1, t.packetsInAll()) : t.packetsDone();
    progress_hook_.fn(progress_hook_.ctx, done, t.packetsInAll());
  }
}

// ===== Results (command layer's result and status threads) =====

void HTx::OnTxResult(void* ctx, uint32_t zero, uint32_t success, uint32_t routed, uint8_t code,
                     uint16_t sessionId, uint8_t count) {
  auto* self = static_cast<HTx*>(ctx);
  // A non-zero first argument marks a file transfer result. It bypasses the matching by session id
  // and changes no waiting packet.
  if (zero != 0) {
    self->OnFileTxResult(success != 0);
    return;
  }
  // Routed by the packet it answers, not by the kind of session that runs
  // now: a tool's single packet during a multisession keeps its result.
  const ResultReport report{success != 0, routed != 0, code, sessionId, count};
  PacketKind kind = PacketKind::kSingle;
  switch (self->TakeResult(report, kind)) {
    case ResultFate::kTaken: self->HandleResult(kind, report); break;
    case ResultFate::kHeld: break;  // its try's end hands it on
    case ResultFate::kUnmatched: self->CountUnmatched(sessionId); break;
  }
}

void HTx::HandleResult(PacketKind kind, const ResultReport& report) {
  if (kind == PacketKind::kSingle) {
    OnSingleResult(report);
  } else {
    OnMultiResult(report);
  }
}

void HTx::OnTxStatus(void* ctx, uint16_t sessionId) {
  // A status report only stamps a time; the packet goes on waiting for its result.
  static_cast<HTx*>(ctx)->StampTimestamp(sessionId, TxStamp::kReport);
}

void HTx::OnFileTxResult(bool success) {
  // Counts a failure as blocked whatever the reason, and leaves kTxResults alone.
  Add(success ? kTxSuccess : kTxBlocked);
  RefreshTxSummary();
  answer_.Set();
}

// Runs only for a report already matched to a waiting single packet, so each accepted packet is
// counted here at most once. It runs on the command layer's thread, or on the thread that ends the
// try if the result had been held.
void HTx::OnSingleResult(const ResultReport& r) {
  StampTimestamp(r.sessionId, TxStamp::kResult);
  // The count byte and the routed flag are added for failed results as well, independent of the
  // outcome counted below.
  Add(kTxCountSum, r.count);
  if (r.routed) Add(kTxRouted);
  if (r.success) {
    Add(kTxSuccess);
  } else {
    switch (r.code) {
      case kTxCodeNoAck: Add(kTxNoAck); break;
      case kTxCodeRxFailed: Add(kTxRxFailed); break;
      case kTxCodeBlocked: Add(kTxBlocked); break;
      case kTxCodeFive: Add(kTxCode5); break;
      case kTxCodeRefused: Add(kTxRefused); break;
      default: Add(kTxOtherCodes); break;
    }
  }
  // Raised last: whoever waits for the results finds the other counters set.
  Add(kTxResults);
  {
    // This block must end before the refresh below, which locks hook_lock_ again.
    std::lock_guard guard(hook_lock_);
    if (file_tx_hook_.fn != nullptr && file_tx_hook_.ctx != nullptr) {
      // The hook gets a pointer into this local copy, valid only during the call.
      const TxCounterSet snapshot = CounterSnapshot();
      file_tx_hook_.fn(file_tx_hook_.ctx, snapshot.data());
    }
  }
  RefreshTxSummary();
  // Signalled at the very end, so a thread that wakes finds counters and summary already up to
  // date.
  answer_.Set();
}

// Updates row and totals under data_lock_, then refreshes after releasing it, because the refresh
// takes hook_lock_ first and data_lock_ second. Taking them the other way round here could
// deadlock.
void HTx::OnMultiResult(const ResultReport& report) {
  {
    std::lock_guard guard(data_lock_);
    int row = -1;  // the last row with this session id
    for (std::size_t r = 0; r < MsTable::kRows; ++r) {
      // The loop runs on after a match, so if rows 2 and 5 both use id 9, the result goes to row
      // 5. If no row has the id, for instance after the table was replaced, only the totals
      // change.
      if (table_.row(r).sessionId() == report.sessionId) row = static_cast<int>(r);
    }
    if (report.routed) AddMsCounter(table_, row, MsCounter::kRouted);
    if (report.success) {
      AddMsCounter(table_, row, MsCounter::kSuccess);
    } else {
      switch (report.code) {
        case kTxCodeNoAck: AddMsCounter(table_, row, MsCounter::kNoAck); break;
        case kTxCodeRxFailed: AddMsCounter(table_, row, MsCounter::kRxFailed); break;
        case kTxCodeBlocked: AddMsCounter(table_, row, MsCounter::kBlocked); break;
        case kTxCodeFive: AddMsCounter(table_, row, MsCounter::kCode5); break;
        // Code 6 also ends up here, whereas single mode counts it as refused.
        default: AddMsCounter(table_, row, MsCounter::kError); break;
      }
    }
    AddMsCounter(table_, row, MsCounter::kCountSum, report.count);
  }
  RefreshMultiSummary();
  answer_.Set();
}

// ===== Time-stamp table =====

void HTx::StampTimestamp(uint16_t sessionId, TxStamp operation, uint32_t number) {
  // Id 0 is never given to a single packet, so it serves as "no packet" and must not match a
  // record.
  if (sessionId == 0) return;
  std::lock_guard guard(ts_lock_);
  if (operation == TxStamp::kRegister) {
    // A request built again for the same session id keeps its one record.
    if (record_count_ > 0 && records_[record_count_ - 1].sessionId == CurrentSessionId()) {
      records_[record_count_ - 1].packetNumber = number;
      return;
    }
    TxTimestampRecord& record = records_[record_count_];
    ClearRecord(record);  // a reused record starts without old times
    record.sessionId = sessionId;
    record.reserved = 0;
    record.packetNumber = number;
    // The step from 999 goes back to 0, which keeps the index within the 1000 records and makes
    // the next registration reuse the oldest one.
    record_count_ = static_cast<uint16_t>((record_count_ + 1) % TxTimestampTable::kRecords);
    return;
  }
  for (uint16_t i = 0; i < record_count_; ++i) {
    TxTimestampRecord& record = records_[i];
    if (record.sessionId != sessionId) continue;
    // The clock is read only once a record has matched; a report for an unregistered id leaves the
    // table untouched.
    const TxSystemTime now = LocalNow();
    switch (operation) {
      case TxStamp::kSent: record.sent = now; break;
      case TxStamp::kAccepted: record.accepted = now; break;
      case TxStamp::kResult: record.result = now; break;
      case TxStamp::kReport: record.report = now; break;
      case TxStamp::kRegister: break;
    }
    return;
  }
}

// Copies records and count under one lock, so the two belong to the same moment.
TxTimestampTable HTx::GetTimestampTable() const {
  TxTimestampTable out;
  std::lock_guard guard(ts_lock_);
  out.records = records_;
  out.count = record_count_;
  return out;
}

// Takes its own copy first, so the result threads are not kept from stamping while the file is
// written. All 1000 records are written, and unused ones keep their 0xFF bytes.
ImageFileResult HTx::SaveTimestampStats(const std::string& path) const {
  const TxTimestampTable table = GetTimestampTable();
  std::vector<uint8_t> bytes(TxTimestampTable::kFileSize);
  uint8_t* p = bytes.data();
  // Writes eight 16-bit fields and moves the shared pointer on by 16 bytes, so the order of the
  // four calls below fixes the file layout.
  const auto time = [&p](const TxSystemTime& t) {
    const uint16_t fields[8] = {t.year, t.month, t.dayOfWeek, t.day,
                                t.hour, t.minute, t.second, t.milliseconds};
    for (uint16_t f : fields) {
      le::Put16(p, f);
      p += 2;
    }
  };
  for (const TxTimestampRecord& r : table.records) {
    // Written field by field so that the file is little-endian on any host. Each record takes 8 +
    // 4 x 16 = 72 bytes, which fills the 72000-byte buffer exactly.
    le::Put16(p, r.sessionId);
    le::Put16(p + 2, r.reserved);
    le::Put32(p + 4, r.packetNumber);
    p += 8;
    time(r.sent);
    time(r.accepted);
    time(r.result);
    time(r.report);
  }
  return WriteImageFileAtomic(path, bytes);
}

uint16_t HTx::NextSessionId(uint16_t id) {
  // 5 gives 6, and 65534 gives 1. The ids outside the range, 0 and 65535, also lead back to 1, so
  // the sequence recovers from any start value.
  return id >= kLastSessionId || id < kFirstSessionId ? kFirstSessionId
                                                       : static_cast<uint16_t>(id + 1);
}
