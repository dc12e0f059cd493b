// HCmd: construction, destruction and the command exchange.
#include "link/hcmd.h"

#include <algorithm>
#include <cstring>

#include "link/hdebug.h"
#include "platform/dbgconsole.h"
#include "platform/guimark.h"
#include "platform/threadstop.h"

namespace {

// One step of a short busy wait: tells the processor that this is a spin
// (saves power and frees the sibling hardware thread). Unlike yielding, it
// keeps the thread on its processor, so a loaded machine does not push the
// waiting call to the back of the run queue.
inline void SpinPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

}  // namespace

HCmd::HCmd(BytePort* port, const uint32_t* sendRxAck, const uint8_t* chipGeneration)
    : port_(port),
      send_rx_ack_(sendRxAck),
      chip_generation_(chipGeneration),
      receiver_(pool_, this, &HCmd::OnFrame, &HCmd::OnOutOfBlocks) {
  const uint32_t steps = port_->GetBaud() / kBaudPerDivisorStep;
  baud_divisor_ = static_cast<uint8_t>(steps >= 2 ? std::min<uint32_t>(steps, 255) : 1);
  SetReceiverTiming(1);
  std::copy(std::begin(kEnterModeRequest), std::end(kEnterModeRequest), enter_mode_request_.begin());
  last_activity_ns_.store(Clock::now().time_since_epoch().count());

  dispatch_thread_.Start([this](std::stop_token st) { DispatchLoop(st); }, JosPriority::Normal,
                         "hcmd-dispatch");
  watchdog_thread_.Start([this](std::stop_token st) { WatchdogLoop(st); }, JosPriority::Normal,
                         "hcmd-watchdog");
  tx_result_thread_.Start([this](std::stop_token st) { TxResultLoop(st); }, JosPriority::BelowNormal,
                          "hcmd-txresult");
  tx_status_thread_.Start([this](std::stop_token st) { TxStatusLoop(st); }, JosPriority::BelowNormal,
                          "hcmd-txstatus");
  indication_thread_.Start([this](std::stop_token st) { IndicationLoop(st); }, JosPriority::BelowNormal,
                           "hcmd-indication");
  net_layer_thread_.Start([this](std::stop_token st) { NetLayerLoop(st); }, JosPriority::BelowNormal,
                          "hcmd-netlayer");

  if (port_->PushCallback(this, &HCmd::OnByte)) consumer_pushes_ = 1;
  port_->AddLostListener(this, &HCmd::OnPortLost);
}

HCmd::~HCmd() {
  // Waiting calls return at once, new ones fail; wait until all have left
  // (none of them can push our consumer again after this).
  stopping_.request_stop();
  {
    std::unique_lock lock(calls_mutex_);
    calls_done_.wait(lock, [this] { return active_calls_ == 0; });
  }
  // Then no byte reaches this object any more: every push of our consumer is
  // undone, so the port never keeps a pointer to a destroyed object.
  for (int i = 0; i < consumer_pushes_; ++i) port_->PopCallback();
  port_->RemoveLostListener(this, &HCmd::OnPortLost);

  dispatch_thread_.Stop();
  watchdog_thread_.Stop();
  tx_result_thread_.Stop();
  tx_status_thread_.Stop();
  indication_thread_.Stop();
  net_layer_thread_.Stop();

  Free(reply_);
  reply_ = nullptr;
  // Blocks still queued belong to the pool and go with it.
}

uint32_t HCmd::SetTimeoutFactor(uint32_t factor) {
  const uint32_t kept = std::clamp(factor, kMinTimeoutFactor, kMaxTimeoutFactor);
  timeout_factor_.store(kept);
  port_->WithCallbackLock([this, kept] { SetReceiverTiming(kept); });
  return 1;
}

uint32_t HCmd::SetTestTimeoutDivisor(uint32_t divisor, std::optional<uint8_t> onlyCommand) {
  const uint32_t kept = std::clamp(divisor, uint32_t{1}, kMaxTestTimeoutDivisor);
  test_scaled_command_.store(onlyCommand ? int{*onlyCommand} : -1);
  test_timeout_divisor_.store(kept);
  std::lock_guard guard(pending_lock_);
  ledger_.SetFloor(std::chrono::microseconds(uint64_t{kHorizonTimeouts} * kLineFloorMs * 1000 / kept));
  ledger_.SetNoticeAfter(AnswerLedger::kNoticeAfter / kept);
  return kept;
}

HCmd::TryTimes HCmd::TimesOf(Timeout ms, uint8_t command) const {
  const uint64_t factor = timeout_factor_.load();
  const int scaled = test_scaled_command_.load();
  const uint64_t divisor = scaled < 0 || scaled == command ? test_timeout_divisor_.load() : 1;
  const uint64_t floor = uint64_t{kLineFloorMs} * factor;
  TryTimes times;
  if (ms.waitMs != 0) times.waitMs = std::max<uint64_t>(std::max<uint64_t>(ms.waitMs * factor, floor) / divisor, 1);
  times.owedMs = std::max<uint64_t>(std::max<uint64_t>(ms.owedMs * factor, floor) / divisor, 1);
  return times;
}

// The receive machine's frame deadline follows the port's rate; a slow link
// (a larger time-out factor) gets a longer margin.
void HCmd::SetReceiverTiming(uint32_t factor) {
  const uint64_t marginMs = std::min<uint64_t>(uint64_t{kFrameMarginMs} * factor, kMaxFrameMarginMs);
  receiver_.SetTiming(hostframe::FrameReceiver::ByteTimeNs(port_->GetBaud()), marginMs * 1000000);
}

bool HCmd::IsPending(uint8_t command) const {
  std::lock_guard guard(pending_lock_);
  return waiting_ && expected_ != hostframe::kNoCommand && expected_ == command;
}

std::size_t HCmd::OwedAnswers(uint8_t command) {
  std::lock_guard guard(pending_lock_);
  return ledger_.Owed(command, Clock::now());
}

HCmd::Counters HCmd::GetCounters() const {
  AnswerLedger::Counters ledger;
  {
    std::lock_guard guard(pending_lock_);
    ledger = ledger_.GetCounters();
  }
  std::lock_guard guard(counters_mutex_);
  Counters counters = counters_;
  // A reply kept for a retry that did not come answered nothing either.
  counters.staleReleased += ledger.dropped + ledger.early + ledger.unplaced + ledger.keptUnused;
  counters.echoReleased += ledger.unfit;
  counters.unmatchedReleased += ledger.unowed;
  counters.triesForgotten += ledger.forgotten;
  counters.keptForRetry += ledger.kept;
  counters.turnsWaited += ledger.waited;
  return counters;
}

bool HCmd::EnterCall() {
  MEDRANA_ASSERT_NOT_GUI_THREAD();
  // The caller's worker is stopping: no further command or try starts.
  if (CurrentThreadStop().stop_requested()) return false;
  std::lock_guard guard(calls_mutex_);
  if (stopping_.stop_requested()) return false;
  ++active_calls_;
  return true;
}

void HCmd::LeaveCall() {
  std::lock_guard guard(calls_mutex_);
  if (--active_calls_ == 0) calls_done_.notify_all();
}

HCmd::WriteResult HCmd::WriteWithRetry(std::size_t count, const uint8_t* bytes) {
  const auto n = static_cast<uint16_t>(count);
  if (port_->Write(n, bytes)) return WriteResult::Written;
  {
    std::lock_guard guard(counters_mutex_);
    ++counters_.writeRetries;
  }
  DbgPrintf("HCmd: write failed, re-opening the port\n");
  if (!port_->Reopen()) {
    DbgPrintf("HCmd: not connected\n");
    return WriteResult::NotConnected;
  }
  return port_->Write(n, bytes) ? WriteResult::Written : WriteResult::Failed;
}

uint64_t HCmd::StartStamp(const JBlock& block) {
  uint64_t stamp = 0;
  std::memcpy(&stamp, block.reserved, sizeof stamp);
  return stamp;
}

HCmd::Clock::time_point HCmd::StartTime(const JBlock& block) {
  int64_t ns = 0;
  std::memcpy(&ns, block.reserved + sizeof(uint64_t), sizeof ns);
  return Clock::time_point(std::chrono::nanoseconds(ns));
}

void HCmd::EndWaitLocked() {
  waiting_ = false;
  expected_ = hostframe::kNoCommand;
  expected_min_data_ = 0;
}

// Waits for the reply; returns the stored reply block (taken out of the
// pending state) or null on time-out or stop. A lost port ends the wait too.
// A try that got no reply stays owed in the ledger.
JBlock* HCmd::WaitForReply(uint64_t ms, uint32_t losses) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  // Ends at the object's destruction or at the stop of the caller's worker.
  const CallStop callStop(stopping_.get_token());
  const std::stop_token stop = callStop.Token();
  const auto spin_until = std::min(deadline, Clock::now() + std::chrono::microseconds(kReplySpinUs));
  while (!reply_ready_.load(std::memory_order_acquire) && !stop.stop_requested() &&
         Clock::now() < spin_until) {
    SpinPause();
  }
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left > 0 && !stop.stop_requested()) {
      reply_signal_.Wait(static_cast<uint32_t>(std::min<int64_t>(left, kJosForever - 1)), stop);
    }
    std::lock_guard guard(pending_lock_);
    JBlock* reply = reply_;
    const bool lost = port_losses_.load() != losses;
    const bool over = stop.stop_requested() || lost || Clock::now() >= deadline;
    if (reply == nullptr && !over) continue;  // woken without a reply: wait on
    // A reply stored at the last moment still counts.
    reply_ = nullptr;
    reply_ready_.store(false, std::memory_order_relaxed);
    if (reply == nullptr && expected_ != hostframe::kNoCommand && !lost) {
      // Timed out: its question stays asked until its retry comes.
      ledger_.Linger(expected_, awaited_print_, std::chrono::milliseconds(ms), Clock::now());
    }
    EndWaitLocked();
    return reply;
  }
}

bool HCmd::SendAndWait(uint8_t type, uint8_t op, uint16_t count, const uint8_t* payload, CmdResult* reply,
                       Timeout ms) {
  return SendAndWait(type, op, count, payload, reply, ms, 0);
}

bool HCmd::SendAndWait(uint8_t type, uint8_t op, uint16_t count, const uint8_t* payload, CmdResult* reply,
                       Timeout ms, uint32_t minAcceptedData) {
  return SendAndWait(type, op, count, payload, reply, ms, minAcceptedData, ReplyEcho{});
}

bool HCmd::SendAndWait(uint8_t type, uint8_t op, uint16_t count, const uint8_t* payload, CmdResult* reply,
                       Timeout ms, uint32_t minAcceptedData, ReplyEcho echo) {
  return SendAndWait(type, op, count, payload, reply, ms, minAcceptedData, echo, Repeat::SameAnswer);
}

bool HCmd::SendAndWait(uint8_t type, uint8_t op, uint16_t count, const uint8_t* payload, CmdResult* reply,
                       Timeout ms, uint32_t minAcceptedData, ReplyEcho echo, Repeat repeat) {
  if (echo.bytes.size() > kMaxEcho) return false;
  if (dispatch_thread_.IsCurrent()) {
    // Replies are delivered by this very thread: the wait could never end.
    {
      std::lock_guard guard(counters_mutex_);
      ++counters_.refusedOnDispatch;
    }
    DbgPrintf("HCmd: command type %u op %u refused on the dispatch thread\n", type & 7u, op & 31u);
    return false;
  }
  if (count > hostframe::kMaxHostPayload || (payload == nullptr && count != 0)) return false;
  if (!EnterCall()) return false;

  const uint8_t command = hostframe::CommandByte(type, op);
  uint64_t print = RequestPrint({payload, count}, RequestPrint({&command, 1}));
  // A state of the moment: no earlier request's reply answers this one.
  if (repeat == Repeat::NewAnswer) print ^= (new_answers_.fetch_add(1) + 1) * 0x9E3779B97F4A7C15ull;
  const bool ok = SendOnce(type, op, count, payload, reply, TimesOf(ms, command), minAcceptedData, echo, print);
  LeaveCall();
  return ok;
}

bool HCmd::SendOnce(uint8_t type, uint8_t op, uint16_t count, const uint8_t* payload, CmdResult* reply,
                    TryTimes times, uint32_t minAcceptedData, const ReplyEcho& echo, uint64_t print) {
  const uint8_t command = hostframe::CommandByte(type, op);
  const AnswerLedger::Echo ledgerEcho = AnswerLedger::Echo::Of(echo.offset, echo.bytes);
  const auto owedFor = std::chrono::milliseconds(times.owedMs);
  // Every wait here (for the turn, for another caller's exchange, for the
  // reply) ends at the object's destruction or the stop of the caller's
  // worker.
  const CallStop callStop(stopping_.get_token());
  const std::stop_token stop = callStop.Token();
  // A request waits for its turns at most one horizon in all.
  const auto giveUpAt = Clock::now() + ledger_.Horizon(owedFor);
  for (;;) {
    std::optional<AnswerLedger::Ticket> ticket;
    {
      std::unique_lock pending(pending_lock_);
      ticket = ledger_.AwaitTurn(pending, command, print, ledgerEcho, stop, giveUpAt, Clock::duration::max(),
                                 [] {}, [this, command](Clock::time_point by) { TellLongWait(command, by); });
      if (!ticket) {
        if (!stop.stop_requested()) {
          std::lock_guard guard(counters_mutex_);
          ++counters_.turnsGivenUp;
        }
        return false;
      }
    }
    // The turn's place holds until the try is owed: no request of another
    // thread whose question clashes passes it, and the command lock is
    // taken in the order it is asked for. Another caller's exchange may
    // hold the link for a whole time-out.
    const auto release = [this, &ticket] {
      std::lock_guard guard(pending_lock_);
      ledger_.Release(*ticket);
    };
    if (!command_lock_.lock(stop)) {
      release();
      return false;
    }
    std::lock_guard exchange(command_lock_, std::adopt_lock);
    // Every byte that came before this request is stamped before it is
    // written: a reply the reader thread has not yet taken (a second copy,
    // or one just late) then counts as earlier than the request, not after
    // it. The wait is bounded by the try's time-out and ends at the stop.
    const uint64_t catchUpMs = times.waitMs > 0 ? times.waitMs : times.owedMs;
    if (!port_->CatchUpReceived(static_cast<uint32_t>(std::min<uint64_t>(catchUpMs, kJosForever - 1)), stop) &&
        !stop.stop_requested() && port_->IsOpen()) {
      DbgPrintf(
          "HCmd: the received bytes were not all taken before command "
          "type %u op %u\n",
          type & 7u, op & 31u);
    }
    // tx_frame_ is the lock holder's.
    const std::size_t length = hostframe::BuildHostFrame(type, op, {payload, count}, tx_frame_);
    if (length == 0 || stopping_.stop_requested() || CurrentThreadStop().stop_requested()) {
      release();
      return false;
    }
    uint64_t owed = 0;  // the try's entry in the ledger
    {
      std::lock_guard guard(pending_lock_);
      const auto now = Clock::now();
      // Nothing can be in its way while its place holds; looked at again
      // all the same, so that a try never leaves beside another question.
      if (ledger_.InTheWay(command, print, ledgerEcho, now)) {
        ledger_.Release(*ticket);
        continue;
      }
      // The late reply of this question's last try, kept for its retry:
      // answered already, the retry need not go out.
      if (const auto kept = ledger_.TakeKept(command, print, now); kept && times.waitMs > 0) {
        ledger_.Release(*ticket);
        return AnswerFromKeptLocked(*kept, command, minAcceptedData, reply);
      }
      Free(reply_);
      reply_ = nullptr;
      waiting_ = times.waitMs > 0;
      expected_ = waiting_ ? command : hostframe::kNoCommand;
      expected_min_data_ = minAcceptedData;
      awaited_print_ = print;
      // A try that awaits no reply still owes one: the modem answers it.
      const uint64_t write = writes_.fetch_add(1) + 1;
      owed = ledger_.Owe(command, print, owedFor, now, ledgerEcho, write);
      ledger_.Release(*ticket);
      reply_ready_.store(false, std::memory_order_relaxed);
      reply_signal_.Reset();
    }
    // A failed write may still have reached the modem: the wait happens
    // unless the port is not connected at all. A loss from here on ends it.
    const uint32_t losses = port_losses_.load();
    if (WriteWithRetry(length, tx_frame_) == WriteResult::NotConnected) {
      std::lock_guard guard(pending_lock_);
      EndWaitLocked();
      ledger_.Withdraw(owed);  // nothing went out
      return false;
    }
    if (times.waitMs == 0) return false;
    JBlock* block = WaitForReply(times.waitMs, losses);
    if (block == nullptr) {
      if (HDebug* debug = owner_counters_.load()) debug->Increment(kDebugTimedOut);
      std::lock_guard guard(counters_mutex_);
      ++counters_.timedOut;
      return false;
    }
    const hostframe::FrameView frame(*block);
    const bool ok = ReplyIsData(frame, command, minAcceptedData);
    if (ok) FillResult(frame, reply);
    Free(block);
    return ok;
  }
}

bool HCmd::AnswerFromKeptLocked(std::span<const uint8_t> kept, uint8_t command, uint32_t minAcceptedData,
                                CmdResult* reply) {
  const hostframe::FrameView frame(kept.data(), kept.size());
  const bool ok = ReplyIsData(frame, command, minAcceptedData);
  if (ok) FillResult(frame, reply);
  return ok;
}

void HCmd::TellLongWait(uint8_t command, Clock::time_point by) {
  {
    std::lock_guard guard(pending_lock_);
    if (wait_told_.test(command)) return;
    wait_told_.set(command);
  }
  const auto left = std::chrono::ceil<std::chrono::seconds>(by - Clock::now()).count();
  DbgPrintf("HCmd: waiting up to %lld s for answers owed on command 0x%02X\n", static_cast<long long>(left),
            command);
  std::lock_guard guard(wait_notice_hook_lock_);
  if (wait_notice_hook_.fn != nullptr) {
    wait_notice_hook_.fn(wait_notice_hook_.ctx, command, static_cast<uint32_t>(std::max<int64_t>(left, 0)));
  }
}

// The reply the ledger gave the waiting call: data unless it is a short
// acknowledge (which pays nothing) or carries less than the caller's minimum.
bool HCmd::ReplyIsData(const hostframe::FrameView& frame, uint8_t command, uint32_t minAcceptedData) {
  if (frame.IsShort() || frame.Command() != command) return false;
  const std::size_t payload = frame.PayloadSize();
  const std::size_t data = payload > 0 ? payload - 1 : 0;
  if (frame.Status() != 0 && data < minAcceptedData) {
    std::lock_guard guard(counters_mutex_);
    ++counters_.implausibleReleased;
    return false;
  }
  return true;
}

void HCmd::FillResult(const hostframe::FrameView& frame, CmdResult* reply) {
  if (reply == nullptr) return;
  const std::size_t payload = frame.PayloadSize();
  const auto length =
      static_cast<uint32_t>(std::min<std::size_t>(payload > 0 ? payload - 1 : 0, CmdResult::kMaxData));
  reply->Assign(frame.Command(), frame.HasStatus() ? frame.Status() : 0,
                length > 0 ? frame.Payload() + 1 : nullptr, length);
}

void HCmd::SetEnterModeRequest(std::span<const uint8_t, kEnterModeRequestSize> bytes) {
  std::lock_guard exchange(command_lock_);
  std::copy(bytes.begin(), bytes.end(), enter_mode_request_.begin());
}

bool HCmd::EnterLintrovaMode() {
  if (dispatch_thread_.IsCurrent()) {
    std::lock_guard guard(counters_mutex_);
    ++counters_.refusedOnDispatch;
    return false;
  }
  if (!EnterCall()) return false;
  bool ok = false;
  const CallStop lockStop(stopping_.get_token());
  if (command_lock_.lock(lockStop.Token())) {
    std::lock_guard exchange(command_lock_, std::adopt_lock);
    // Take the byte stream back from whoever holds it now.
    if (port_->PushCallback(this, &HCmd::OnByte)) ++consumer_pushes_;
    {
      std::lock_guard guard(pending_lock_);
      Free(reply_);
      reply_ = nullptr;
      waiting_ = true;
      expected_ = hostframe::kNoCommand;  // only the short acknowledge is delivered
      expected_min_data_ = 0;
      reply_ready_.store(false, std::memory_order_relaxed);
      reply_signal_.Reset();
    }
    JBlock* block = nullptr;
    const uint32_t losses = port_losses_.load();
    if (WriteWithRetry(enter_mode_request_.size(), enter_mode_request_.data()) != WriteResult::NotConnected) {
      block = WaitForReply(kEnterModeTimeoutMs, losses);
    } else {
      std::lock_guard guard(pending_lock_);
      EndWaitLocked();
    }
    if (block != nullptr) {
      ok = hostframe::FrameView(*block).IsShortAck();
      Free(block);
    }
  }
  LeaveCall();
  return ok;
}

bool HCmd::Ping() {
  CmdResult reply;
  return SendAndWait(0, 0, 0, nullptr, &reply, 2000);
}

bool HCmd::RxAck() {
  CmdResult reply;
  return SendAndWait(3, 11, 0, nullptr, &reply, kRxAckTimeoutMs) && reply.status == 1;
}
