// HCmd: the receive side, the dispatcher, the worker threads and the
// callback slots.
#include "link/hcmd.h"

#include <algorithm>
#include <cstring>

#include "link/hdebug.h"
#include "link/rxindication.h"
#include "platform/dbgconsole.h"

namespace {

using hostframe::FrameView;

constexpr uint8_t kTypeDevice = 0;
constexpr uint8_t kTypeState = 1;
constexpr uint8_t kTypeConfig = 2;
constexpr uint8_t kTypeData = 3;
constexpr uint8_t kTypeNet4 = 4;
constexpr uint8_t kTypeNet5 = 5;

// Payload byte 1 of a type 3 op 0 response: what it reports.
constexpr uint8_t kDataRequestAnswer = 1;  // the answer to the data request itself
constexpr uint8_t kTransmitResult = 3;     // transmit result report

bool IsNetLayerFrame(const FrameView& f) {
  return (f.Type() == kTypeNet4 && f.Op() >= 8) || (f.Type() == kTypeNet5 && f.Op() >= 11);
}

int64_t NowNs() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

}  // namespace

// ---------------------------------------------------------------- receive

void HCmd::OnByte(void* ctx, uint8_t byte) {
  auto* self = static_cast<HCmd*>(ctx);
  const int64_t now = NowNs();
  // Note how many requests were written when a frame begins.
  if (self->receiver_.Idle()) {
    self->frame_writes_ = self->writes_.load();
    self->frame_began_ns_ = now;
  }
  if (self->receiver_.OnByte(byte, now)) self->last_activity_ns_.store(now, std::memory_order_relaxed);
}

void HCmd::OnFrame(void* ctx, JBlock* block) {
  auto* self = static_cast<HCmd*>(ctx);
  static_assert(sizeof block->reserved >= sizeof self->frame_writes_ + sizeof self->frame_began_ns_);
  std::memcpy(block->reserved, &self->frame_writes_, sizeof self->frame_writes_);
  std::memcpy(block->reserved + sizeof self->frame_writes_, &self->frame_began_ns_, sizeof self->frame_began_ns_);
  if (self->TryDeliverFromReader(block)) return;
  self->dispatch_backlog_.fetch_add(1, std::memory_order_acq_rel);
  self->raw_frames_.PutAndSignal(block);
}

// The common case, the response the waiting call expects with no earlier
// frame still in the dispatcher's hands, goes straight to that call: one
// thread hand-over less per command. Every other frame takes the
// dispatcher's road, in arrival order.
bool HCmd::TryDeliverFromReader(JBlock* block) {
  if (dispatch_backlog_.load(std::memory_order_acquire) != 0) return false;
  const FrameView frame(*block);
  if (!frame.IsFrame() || frame.Class() != hostframe::kClassResponse) return false;
  if (IsNetLayerFrame(frame)) return false;
  const uint8_t type = frame.Type();
  const uint8_t op = frame.Op();
  if (type == kTypeConfig && (op == 12 || op == 18 || op == 21)) return false;
  if (type == kTypeDevice && op == 18) return false;
  if (type == kTypeData && op == 0 && frame.SecondPayloadByte() != kDataRequestAnswer) {
    return false;
  }
  std::lock_guard guard(pending_lock_);
  const bool awaited =
      waiting_ && expected_ != hostframe::kNoCommand && expected_ == frame.Command();
  if (!awaited) return false;
  // In order behind nothing: it pays its try here, the dispatcher's way.
  TakeLocked(block);
  return true;
}

void HCmd::OnOutOfBlocks(void* ctx) {
  auto* self = static_cast<HCmd*>(ctx);
  {
    std::lock_guard guard(self->counters_mutex_);
    ++self->counters_.outOfBlocks;
  }
  DbgPrintf("\nBUFFER SYSTEM ERRORR: No more buffers\n\n");
}

// A frame that has not ended by its deadline, or that stopped arriving for
// kWatchdogMs, is given up and its bytes scanned again, so that the next
// frame is received from its start byte. Both are judged once the reader
// has handed on every byte the port received: on a busy host the reader
// may lag behind the line, the rest of the frame among the bytes it has not
// handed on yet, and a good frame is never given up for the reader's
// lateness.
void HCmd::WatchdogLoop(std::stop_token stop) {
  for (;;) {
    const int64_t now = NowNs();
    const int64_t quiet_ns = now - last_activity_ns_.load(std::memory_order_relaxed);
    const int64_t left_ms = kWatchdogMs - quiet_ns / 1000000;
    const int64_t deadline = receiver_.DeadlineNs();
    const bool overdue = deadline != 0 && now >= deadline;
    if (!overdue && left_ms > 0) {
      // A frame may start meanwhile: look again at least every kFramePollMs.
      int64_t sleep_ms = std::min<int64_t>(left_ms, kFramePollMs);
      if (deadline != 0) sleep_ms = std::min<int64_t>(sleep_ms, (deadline - now) / 1000000 + 1);
      if (!jos_sleep(static_cast<uint32_t>(sleep_ms), stop)) return;
      continue;
    }
    // What the port held when the frame was seen due is handed on first (a
    // line that never pauses still lets the reader reach a mark; a closed
    // port has nothing more to hand on).
    if (port_->IsOpen() && !port_->CatchUpReceived(kCatchUpPollMs, stop)) {
      if (!jos_sleep(kCatchUpPollMs, stop)) return;
      continue;
    }
    if (overdue) {
      port_->WithCallbackLock([this, now] {
        frame_writes_ = kUnknownStart;  // its bytes are scanned again
        if (receiver_.DropOverdue(now)) DbgPrintf("HCmd: an overdue partial frame was dropped\n");
      });
      continue;
    }
    if (NowNs() - last_activity_ns_.load(std::memory_order_relaxed) < int64_t{kWatchdogMs} * 1000000) continue;
    port_->WithCallbackLock([this] {
      frame_writes_ = kUnknownStart;  // its bytes are scanned again
      while (receiver_.DropStalled()) DbgPrintf("HCmd: a partial frame was dropped\n");
    });
    last_activity_ns_.store(NowNs(), std::memory_order_relaxed);
  }
}

// ---------------------------------------------------------------- dispatch

void HCmd::DispatchLoop(std::stop_token stop) {
  while (raw_frames_.WaitNotEmpty(stop)) {
    while (JBlock* block = raw_frames_.Get()) {
      Dispatch(block);
      dispatch_backlog_.fetch_sub(1, std::memory_order_acq_rel);
    }
  }
}

bool HCmd::CallFrameHook(const Slot<FrameHook>& slot, JBlock* block) {
  std::lock_guard guard(frame_hooks_lock_);
  if (slot.ctx == nullptr || slot.fn == nullptr) return false;
  slot.fn(slot.ctx, block->data, block->count);
  return true;
}

void HCmd::Dispatch(JBlock* block) {
  const FrameView frame(*block);
  if (frame.IsShort()) {
    if (frame.IsShortAck()) {
      DeliverShortAck(block);
    } else {
      Free(block);
    }
    return;
  }
  if (!frame.IsFrame()) {  // L = 1: no command byte
    Free(block);
    return;
  }
  if (IsNetLayerFrame(frame)) {
    net_layer_frames_.PutAndSignal(block);
    return;
  }
  const uint8_t type = frame.Type();
  const uint8_t op = frame.Op();
  if (type == kTypeConfig && op == 12) CallFrameHook(t2op12_hook_, block);
  if ((type == kTypeConfig && (op == 18 || op == 21)) || (type == kTypeDevice && op == 18)) {
    const Slot<FrameHook>& slot =
        type == kTypeDevice ? t0op18_hook_ : (op == 18 ? t2op18_hook_ : t2op21_hook_);
    CallFrameHook(slot, block);
    Free(block);
    return;
  }
  if (type == kTypeDevice && op == 16 && frame.Class() == hostframe::kClassIndication) {
    if (frame.HasStatus() && frame.Status() == 0) CallFrameHook(t0op16_hook_, block);
    Free(block);
    return;
  }
  switch (frame.Class()) {
    case hostframe::kClassResponse:
      OnResponse(block);
      return;
    case hostframe::kClassIndication:
      indications_.PutAndSignal(block);
      return;
    default:
      Free(block);
  }
}

void HCmd::OnResponse(JBlock* block) {
  const FrameView frame(*block);
  const uint8_t type = frame.Type();
  const uint8_t op = frame.Op();
  if (type == kTypeState && (op == 0 || op == 4)) {
    {
      std::lock_guard guard(pending_lock_);
      if (AnswersOwedLocked(frame)) {
        TakeLocked(block);
        return;
      }
      // The modem has reset on its own: it answers nothing it was asked
      // before, and a reply kept for a retry may tell what it no longer
      // holds. A request whose write ended after the reset began, or
      // within one floor before (the line may have carried it to the modem
      // after its restart), is still owed, and so is one still being
      // written.
      const auto reach =
          std::chrono::milliseconds(uint64_t{kLineFloorMs} * timeout_factor_.load() / test_timeout_divisor_.load());
      ledger_.Forget(StartStamp(*block), StartTime(*block), reach);
    }
    {
      std::lock_guard guard(reset_hook_lock_);
      if (reset_hook_.fn != nullptr) {
        reset_hook_.fn(reset_hook_.ctx, frame.Status(),
                       op == 0 ? kResetKindReset : kResetKindRestart);
      }
    }
    Free(block);
    return;
  }
  if (type == kTypeData && op == 0) {
    const uint8_t what = frame.SecondPayloadByte();
    if (what == kTransmitResult) {
      tx_results_.PutAndSignal(block);
      return;
    }
    if (what != kDataRequestAnswer) {
      tx_status_.PutAndSignal(block);
      return;
    }
  }
  OfferResponse(block);
}

// Hands a response to the waiting call when the ledger says it answers that
// call's try; releases it otherwise.
void HCmd::OfferResponse(JBlock* block) {
  std::lock_guard guard(pending_lock_);
  TakeLocked(block);
}

void HCmd::TakeLocked(JBlock* block) {
  if (!PayLocked(*block)) {
    Free(block);
    return;
  }
  StoreReplyLocked(block);
}

bool HCmd::PayLocked(const JBlock& block) {
  const FrameView frame(block);
  const std::size_t payload = frame.PayloadSize();
  AnswerLedger::Answer answer;
  if (payload > 1) answer.data = {frame.Payload() + 1, payload - 1};
  answer.refusal = !frame.HasStatus() || frame.Status() == 0;
  answer.began = StartStamp(block);  // kUnknownStart is the ledger's "any"
  if (answer.began != kUnknownStart) answer.beganAt = StartTime(block);
  answer.whole = {block.data, block.count};
  const auto now = Clock::now();
  const bool awaited = waiting_ && expected_ != hostframe::kNoCommand && expected_ == frame.Command();
  const std::optional<uint64_t> question = awaited ? std::optional<uint64_t>(awaited_print_) : std::nullopt;
  // Between a try that timed out and its retry nobody waits, but the
  // question is still asked: the ledger keeps its reply for the retry.
  uint64_t paid = 0;
  const auto verdict = ledger_.Pay(frame.Command(), answer, question, now, &paid);
  if (verdict == AnswerLedger::Verdict::Taken) {
    // The waiting try's own answer, within its wait: the byte answers in
    // time again, and a long wait on it is told again. A late answer to an
    // earlier try of the request is no such news.
    if (paid == awaited_try_) wait_told_.reset(frame.Command());
    return true;
  }
  if (verdict == AnswerLedger::Verdict::Kept) return false;
  if (HDebug* debug = owner_counters_.load()) {
    debug->Increment(verdict == AnswerLedger::Verdict::Unfit    ? kDebugUnfit
                     : verdict == AnswerLedger::Verdict::Unowed ? kDebugUnowed
                                                                : kDebugDropped);
  }
  return false;
}

// The reply to a try owed on its byte, late or not, is no reset of the
// modem. Type 1 op 0 shares its byte (0x20) with the legacy data packet: a
// response with a reset status while only a data packet is owed is the
// modem's own reset (a data packet is answered 0xC0, or 1 when a report is
// to follow), and the data packet's reply will never come.
bool HCmd::AnswersOwedLocked(const FrameView& frame) {
  const uint8_t command = frame.Command();
  const auto now = Clock::now();
  if (ledger_.Owed(command, now) == 0) return false;
  constexpr uint8_t kResetCommand = hostframe::CommandByte(kTypeState, 0);
  if (command != kResetCommand || !IsResetStatus(frame.HasStatus() ? frame.Status() : 0)) return true;
  return ledger_.Owes(command, RequestPrint({}, RequestPrint({&kResetCommand, 1})), now);
}

void HCmd::DeliverShortAck(JBlock* block) {
  std::lock_guard guard(pending_lock_);
  if (!waiting_) {
    Free(block);
    return;
  }
  StoreReplyLocked(block);
}

// Under pending_lock_.
void HCmd::StoreReplyLocked(JBlock* block) {
  Free(reply_);
  reply_ = block;
  waiting_ = false;
  reply_ready_.store(true, std::memory_order_release);
  reply_signal_.Set();
}

// ---------------------------------------------------------------- workers

void HCmd::TxResultLoop(std::stop_token stop) {
  while (tx_results_.WaitNotEmpty(stop)) {
    while (JBlock* block = tx_results_.Get()) {
      const FrameView f(*block);
      {
        std::lock_guard guard(tx_result_hook_lock_);
        if (tx_result_hook_.fn != nullptr) {
          // Payload bytes: 0 status, 1 report kind, 2 value2, 3 flag,
          // 4 value4, 5-6 handle (frame offsets 5 to 11).
          tx_result_hook_.fn(tx_result_hook_.ctx, 0, f.Status() != 0 ? 1 : 0,
                             f.U8(8) != 0 ? 1 : 0, f.U8(7), f.U16(10), f.U8(9));
        }
      }
      Free(block);
    }
  }
}

void HCmd::TxStatusLoop(std::stop_token stop) {
  while (tx_status_.WaitNotEmpty(stop)) {
    while (JBlock* block = tx_status_.Get()) {
      const FrameView f(*block);
      {
        std::lock_guard guard(tx_status_hook_lock_);
        if (tx_status_hook_.fn != nullptr) tx_status_hook_.fn(tx_status_hook_.ctx, f.U16(10));
      }
      Free(block);
    }
  }
}

// The owner's values are read as atomics, so that an owner that changes them
// with std::atomic_ref while the threads run is free of data races.
bool HCmd::RxAckWanted() const {
  return send_rx_ack_ != nullptr &&
         std::atomic_ref<uint32_t>(const_cast<uint32_t&>(*send_rx_ack_))
                 .load(std::memory_order_relaxed) != 0;
}

void HCmd::IndicationLoop(std::stop_token stop) {
  while (indications_.WaitNotEmpty(stop)) {
    while (JBlock* block = indications_.Get()) {
      OnDataIndication(block);
      Free(block);
      if (RxAckWanted() && !stop.stop_requested()) RxAck();
    }
  }
}

void HCmd::OnDataIndication(JBlock* block) {
  const FrameView frame(*block);
  if (frame.Type() != hostframe::kRxIndicationType || frame.Op() != hostframe::kRxIndicationOp) {
    return;
  }
  const bool forceExtra =
      chip_generation_ != nullptr &&
      std::atomic_ref<uint8_t>(const_cast<uint8_t&>(*chip_generation_))
              .load(std::memory_order_relaxed) == 2;
  RxIndication rx;
  const RxParse result = ParseRxIndication(frame, forceExtra, rx);
  if (result != RxParse::Ok) {
    {
      std::lock_guard guard(counters_mutex_);
      ++counters_.indicationsDropped;
    }
    DbgPrintf("HCmd: received-packet indication dropped (%s)\n", RxParseName(result));
    return;
  }
  std::lock_guard guard(listener_lock_);
  for (std::size_t i = 0; i < listener_count_; ++i) {
    const Slot<DataListener>& l = listeners_[i];
    if (l.ctx == nullptr || l.fn == nullptr) continue;
    l.fn(l.ctx, 0, rx.packetType, rx.modulation, rx.signalQuality, rx.service, rx.priority, rx.cw,
         rx.netId, rx.source, rx.destination, rx.originator, rx.finalDestination, rx.header12,
         rx.header13, rx.port, rx.payloadLength, rx.payload, rx.serial, rx.serialPresent,
         rx.managementFlag, rx.toneMap);
  }
}

void HCmd::NetLayerLoop(std::stop_token stop) {
  while (net_layer_frames_.WaitNotEmpty(stop)) {
    while (JBlock* block = net_layer_frames_.Get()) {
      {
        std::lock_guard guard(net_layer_hook_lock_);
        if (net_layer_hook_.ctx != nullptr && net_layer_hook_.fn != nullptr) {
          net_layer_hook_.fn(net_layer_hook_.ctx, block->data, block->count, 0);
        }
      }
      Free(block);
      if (RxAckWanted() && !stop.stop_requested()) RxAck();
    }
  }
}

// ---------------------------------------------------------------- slots

void HCmd::SetResetIndicationHook(void* ctx, ResetIndicationHook fn) {
  std::lock_guard guard(reset_hook_lock_);
  reset_hook_ = {ctx, fn};
}

bool HCmd::AddDataListener(void* ctx, DataListener fn) {
  std::lock_guard guard(listener_lock_);
  if (listener_count_ >= kMaxDataListeners) {
    DbgPrintf("HCmd: no room for a further data listener\n");
    return false;
  }
  listeners_[listener_count_++] = {ctx, fn};
  return true;
}

void HCmd::RemoveDataListener(void* ctx, DataListener fn) {
  // Listeners run under this lock: taking it waits out a call in flight.
  std::lock_guard guard(listener_lock_);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < listener_count_; ++i) {
    if (listeners_[i].ctx == ctx && listeners_[i].fn == fn) continue;
    listeners_[kept++] = listeners_[i];
  }
  for (std::size_t i = kept; i < listener_count_; ++i) listeners_[i] = {};
  listener_count_ = kept;
}

void HCmd::SetTxResultHook(void* ctx, TxResultHook fn) {
  std::lock_guard guard(tx_result_hook_lock_);
  tx_result_hook_ = {ctx, fn};
}

void HCmd::SetTxStatusHook(void* ctx, TxStatusHook fn) {
  std::lock_guard guard(tx_status_hook_lock_);
  tx_status_hook_ = {ctx, fn};
}

void HCmd::SetNetLayerHook(void* ctx, NetLayerHook fn) {
  std::lock_guard guard(net_layer_hook_lock_);
  net_layer_hook_ = {ctx, fn};
}

void HCmd::SetWaitNoticeHook(void* ctx, WaitNoticeHook fn) {
  std::lock_guard guard(wait_notice_hook_lock_);
  wait_notice_hook_ = {ctx, fn};
}

void HCmd::SetT2Op12Hook(void* ctx, FrameHook fn) {
  std::lock_guard guard(frame_hooks_lock_);
  t2op12_hook_ = {ctx, fn};
}

void HCmd::SetT2Op21Hook(void* ctx, FrameHook fn) {
  std::lock_guard guard(frame_hooks_lock_);
  t2op21_hook_ = {ctx, fn};
}

void HCmd::SetT2Op18Hook(void* ctx, FrameHook fn) {
  std::lock_guard guard(frame_hooks_lock_);
  t2op18_hook_ = {ctx, fn};
}

void HCmd::SetT0Op18Hook(void* ctx, FrameHook fn) {
  std::lock_guard guard(frame_hooks_lock_);
  t0op18_hook_ = {ctx, fn};
}

void HCmd::SetT0Op16Hook(void* ctx, FrameHook fn, uint32_t index) {
  if (index != 0) return;
  std::lock_guard guard(frame_hooks_lock_);
  t0op16_hook_ = {ctx, fn};
}
