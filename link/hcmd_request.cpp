// HCmd: a request's life on the link, from its turn on its command byte
// through its tries and the answers they owe to its verdict (see "Late
// replies" in hcmd.h and link/owedrequest.h).
#include <algorithm>
#include <cstring>

#include "link/hcmd.h"
#include "link/hdebug.h"
#include "link/silencewatch.h"
#include "platform/dbgconsole.h"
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

// The longest time-out (ms, before the factor) of the layer's own questions
// on each command byte: several wrappers share a byte (the legacy commands
// carry only the low three bits of their type), and a short question's
// answer may come as late as the longest one's. A wrapper added with a
// longer time-out raises its byte when it first sends (counted: the wrapper
// tests hold every wrapper to this table).
struct Longest {
  uint8_t command;
  uint32_t ms;
};
constexpr Longest kLongest[] = {
    // Type 0: device. 0x00 is Ping (2000) and the legacy data-link read.
    {0x00, 4000},  {0x01, 12000}, {0x02, 4000},  {0x03, 8000},  {0x04, 8000},  {0x07, 8000},
    {0x08, 8000},  {0x0F, 5000},  {0x10, 5000},  {0x11, 25000},
    // Type 1: operating state. 0x20 is also the legacy data packet and record (7000).
    {0x20, 12000}, {0x21, 10000}, {0x22, 10000}, {0x23, 10000}, {0x24, 12000}, {0x25, 10000},
    // Type 2: configuration. 0x42, the parameter read, takes its callers' time-outs.
    {0x40, 7000},  {0x41, 7000},  {0x42, HCmd::kLongestParamReadMs}, {0x43, 7000}, {0x45, 5000},
    {0x46, 5000},  {0x47, 5000},  {0x48, 5000},  {0x4B, 5000},  {0x4D, 5000},  {0x4E, 20000},
    {0x4F, 5000},  {0x50, 5000},  {0x51, 5000},  {0x53, 5000},  {0x54, 5000},
    // Type 3: data link (0x60, the data request, is the transmit engine's).
    {0x62, 4000},  {0x63, 4000},  {0x64, 4000},  {0x65, 4000},  {0x66, 10000}, {0x67, 16000},
    {0x69, 5000},  {0x6A, 5000},  {0x6B, HCmd::kRxAckTimeoutMs}, {0x6C, 20000},
    // Type 4: network layer.
    {0x80, 5000},  {0x81, 5000},  {0x82, 5000},  {0x83, 5000},  {0x84, 5000},  {0x85, 5000},
    {0x86, 5000},  {0x87, 5000},
    // Type 5: network layer; 0xA0 is also the statistics mode (7000) and the
    // legacy address (40000).
    {0xA0, 40000}, {0xA1, 5000},  {0xA2, 5000},  {0xA3, 5000},  {0xA4, 5000},  {0xA5, 5000},
    {0xA6, 5000},  {0xA7, 5000},  {0xA8, 5000},  {0xA9, 5000},  {0xAA, 5000},
    // Legacy single-byte commands.
    {0xC0, 7000},  {0xE0, 4000},
};

}  // namespace

// ---------------------------------------------------------------- horizons

uint32_t HCmd::LongestOn(uint8_t command) {
  for (const Longest& l : kLongest) {
    if (l.command == command) return l.ms;
  }
  return 0;
}

void HCmd::DeclareLongestLocked() {
  ledger_.ForgetDeclared();
  for (unsigned command = 0; command < declared_ms_.size(); ++command) {
    const uint32_t ms = declared_ms_[command];
    if (ms == 0) continue;
    const auto byte = static_cast<uint8_t>(command);
    ledger_.Declare(byte, std::chrono::milliseconds(TimesOf(ms, byte).owedMs));
  }
}

void HCmd::Declare(uint8_t type, uint8_t op, uint32_t longestMs) {
  const uint8_t command = hostframe::CommandByte(type, op);
  std::lock_guard guard(pending_lock_);
  declared_ms_[command] = std::max(declared_ms_[command], longestMs);
  ledger_.Declare(command, std::chrono::milliseconds(TimesOf(declared_ms_[command], command).owedMs));
}

uint64_t HCmd::Heard(uint8_t command) {
  std::lock_guard guard(pending_lock_);
  return ledger_.Heard(command);
}

std::chrono::milliseconds HCmd::HorizonOf(uint8_t command) {
  std::lock_guard guard(pending_lock_);
  return std::chrono::ceil<std::chrono::milliseconds>(ledger_.Horizon(command, {}));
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

// ---------------------------------------------------------------- requests

bool HCmd::SendAndWait(uint8_t type, uint8_t op, uint16_t count, const uint8_t* payload, CmdResult* reply,
                       Timeout ms) {
  return SendAndWait(type, op, count, payload, reply, ms, Ask{});
}

bool HCmd::SendAndWait(uint8_t type, uint8_t op, uint16_t count, const uint8_t* payload, CmdResult* reply,
                       Timeout ms, uint32_t minAcceptedData) {
  Ask ask;
  ask.minAcceptedData = minAcceptedData;
  return SendAndWait(type, op, count, payload, reply, ms, ask);
}

bool HCmd::SendAndWait(uint8_t type, uint8_t op, uint16_t count, const uint8_t* payload, CmdResult* reply,
                       Timeout ms, uint32_t minAcceptedData, ReplyEcho echo) {
  Ask ask;
  ask.minAcceptedData = minAcceptedData;
  ask.echo = echo;
  return SendAndWait(type, op, count, payload, reply, ms, ask);
}

bool HCmd::SendAndWait(uint8_t type, uint8_t op, uint16_t count, const uint8_t* payload, CmdResult* reply,
                       Timeout ms, uint32_t minAcceptedData, ReplyEcho echo, Repeat repeat) {
  Ask ask;
  ask.minAcceptedData = minAcceptedData;
  ask.echo = echo;
  ask.repeat = repeat;
  return SendAndWait(type, op, count, payload, reply, ms, ask);
}

bool HCmd::PortGone() { return !port_->IsOpen() && !port_->Reopen(); }

bool HCmd::SendAndWait(uint8_t type, uint8_t op, uint16_t count, const uint8_t* payload, CmdResult* reply,
                       Timeout ms, const Ask& ask) {
  if (ask.echo.bytes.size() > kMaxEcho || ask.tries == 0) return false;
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
  if (ask.repeat == Repeat::NewAnswer) print ^= (new_answers_.fetch_add(1) + 1) * 0x9E3779B97F4A7C15ull;
  const TryTimes times = TimesOf(ms, command);
  // A start-up that found the modem silent on this byte asks nothing more
  // on it (link/silencewatch.h).
  SilenceWatch* const watch = SilenceWatch::Current();
  if (watch != nullptr && watch->Silent(command)) {
    LeaveCall();
    return false;
  }
  const uint64_t heard = watch != nullptr ? Heard(command) : 0;
  bool sent = false, answered = false;
  // `accept` looks at every reply, also where the caller keeps none.
  std::optional<CmdResult> scratch;
  CmdResult* const into = reply != nullptr || ask.accept == nullptr ? reply : &scratch.emplace();
  bool replied = false;
  {
    Owed request(pending_lock_, ledger_, command, print, AnswerLedger::Echo::Of(ask.echo.offset, ask.echo.bytes));
    // Every wait here (for the turn, for another caller's exchange, for the
    // reply) ends at the object's destruction or the stop of the caller's
    // worker, and the wait for the turn at a loss of the port: no answer
    // owed comes over a port that is gone.
    const CallStop callStop(stopping_.get_token());
    const std::stop_token stop = callStop.Token();
    const uint32_t losses = port_losses_.load();
    const bool turn =
        !PortGone() && request.AwaitTurn(
                           stop, AnswerLedger::Clock::duration::max(),
                           [this, losses] { return port_losses_.load() != losses; },
                           [this, command] { TellLongWait(command); });
    for (uint8_t t = 0; turn && t < ask.tries; ++t) {
      const TryEnd end = SendTry(request, type, op, count, payload, into, times, ask.minAcceptedData);
      replied = end == TryEnd::Reply;
      sent = sent || replied || end == TryEnd::NoReply || end == TryEnd::Sent;
      answered = answered || replied;
      if (replied && (ask.accept == nullptr || ask.accept(*into))) break;
      if (!replied && end != TryEnd::NoReply) break;
    }
  }
  if (watch != nullptr && sent) watch->Judge(command, answered, heard, Heard(command), HorizonOf(command));
  LeaveCall();
  return replied;
}

HCmd::TryEnd HCmd::SendTry(Owed& request, uint8_t type, uint8_t op, uint16_t count, const uint8_t* payload,
                           CmdResult* reply, TryTimes times, uint32_t minAcceptedData) {
  const uint8_t command = hostframe::CommandByte(type, op);
  const CallStop callStop(stopping_.get_token());
  const std::stop_token stop = callStop.Token();
  // Another caller's exchange (on another byte: this one is held) may hold
  // the link for a whole time-out; the lock is taken in the order it is
  // asked for.
  if (!command_lock_.lock(stop)) return TryEnd::Stopped;
  std::lock_guard exchange(command_lock_, std::adopt_lock);
  // Every byte that came before this try is stamped before it is written: a
  // reply the reader thread has not yet taken (a second copy, or one just
  // late) then counts as earlier than the try, not after it. The wait is
  // bounded by the try's time-out and ends at the stop.
  const uint64_t catchUpMs = times.waitMs > 0 ? times.waitMs : times.owedMs;
  if (!port_->CatchUpReceived(static_cast<uint32_t>(std::min<uint64_t>(catchUpMs, kJosForever - 1)), stop) &&
      !stop.stop_requested() && port_->IsOpen()) {
    DbgPrintf("HCmd: the received bytes were not all taken before command type %u op %u\n", type & 7u, op & 31u);
  }
  // tx_frame_ is the lock holder's.
  const std::size_t length = hostframe::BuildHostFrame(type, op, {payload, count}, tx_frame_);
  if (length == 0 || stopping_.stop_requested() || CurrentThreadStop().stop_requested()) return TryEnd::Stopped;
  uint64_t owed = 0;  // the try's entry in the ledger
  {
    std::lock_guard guard(pending_lock_);
    const auto now = Clock::now();
    // The late reply of this request's last try, kept for its retry:
    // answered already, the retry need not go out.
    if (const auto kept = request.TakeKeptLocked(now); kept && times.waitMs > 0) {
      return AnswerFromKeptLocked(*kept, command, minAcceptedData, reply) ? TryEnd::Reply : TryEnd::NoReply;
    }
    Free(reply_);
    reply_ = nullptr;
    waiting_ = times.waitMs > 0;
    expected_ = waiting_ ? command : hostframe::kNoCommand;
    expected_min_data_ = minAcceptedData;
    awaited_print_ = request.Print();
    // Owed before it can leave: an answer may come before the write returns.
    // A try that awaits no reply still owes one: the modem answers it.
    const uint64_t write = writes_.fetch_add(1) + 1;
    owed = request.OweLocked(std::chrono::milliseconds(times.owedMs), now, write);
    awaited_try_ = owed;
    reply_ready_.store(false, std::memory_order_relaxed);
    reply_signal_.Reset();
  }
  // A failed write may still have reached the modem: the wait happens
  // unless the port is not connected at all. A loss from here on ends it.
  const uint32_t losses = port_losses_.load();
  const WriteResult written = WriteWithRetry(length, tx_frame_);
  {
    std::lock_guard guard(pending_lock_);
    if (written == WriteResult::NotConnected) {
      EndWaitLocked();
      request.WithdrawLocked(owed);  // nothing went out
      return TryEnd::NotConnected;
    }
    // A restart report is judged against the end of this write.
    request.WrittenLocked(owed, Clock::now());
  }
  if (times.waitMs == 0) return TryEnd::Sent;
  JBlock* block = WaitForReply(&request, times.waitMs, losses);
  if (block == nullptr) {
    if (HDebug* debug = owner_counters_.load()) debug->Increment(kDebugTimedOut);
    std::lock_guard guard(counters_mutex_);
    ++counters_.timedOut;
    return TryEnd::NoReply;
  }
  const hostframe::FrameView frame(*block);
  const bool ok = ReplyIsData(frame, command, minAcceptedData);
  if (ok) FillResult(frame, reply);
  Free(block);
  return ok ? TryEnd::Reply : TryEnd::NoReply;
}

bool HCmd::AnswerFromKeptLocked(std::span<const uint8_t> kept, uint8_t command, uint32_t minAcceptedData,
                                CmdResult* reply) {
  const hostframe::FrameView frame(kept.data(), kept.size());
  const bool ok = ReplyIsData(frame, command, minAcceptedData);
  if (ok) FillResult(frame, reply);
  return ok;
}

void HCmd::TellLongWait(uint8_t command) {
  const auto now = Clock::now();
  SilenceWatch* const watch = SilenceWatch::Current();
  {
    std::lock_guard guard(pending_lock_);
    // Once a horizon at the most, whatever the other questions on the byte
    // do: a byte that keeps its requests waiting does not fill the log. A
    // start-up's first wait on the byte is told whatever came before it.
    const bool recent = wait_told_at_[command] != Clock::time_point{} &&
                        now - wait_told_at_[command] < ledger_.Horizon(command, {});
    const bool firstOfStartup = watch != nullptr && watch->FirstWaitOn(command);
    if (!firstOfStartup && (wait_told_.test(command) || recent)) return;
    wait_told_.set(command);
    wait_told_at_[command] = now;
  }
  DbgPrintf("HCmd: waiting for answers owed on command 0x%02X\n", command);
  std::lock_guard guard(wait_notice_hook_lock_);
  if (wait_notice_hook_.fn != nullptr) wait_notice_hook_.fn(wait_notice_hook_.ctx, command);
}

// ---------------------------------------------------------------- one exchange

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
JBlock* HCmd::WaitForReply(Owed* request, uint64_t ms, uint32_t losses) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  // Ends at the object's destruction or at the stop of the caller's worker.
  const CallStop callStop(stopping_.get_token());
  const std::stop_token stop = callStop.Token();
  const auto spin_until = std::min(deadline, Clock::now() + std::chrono::microseconds(kReplySpinUs));
  while (!reply_ready_.load(std::memory_order_acquire) && !stop.stop_requested() && Clock::now() < spin_until) {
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
    if (reply == nullptr && request != nullptr && expected_ != hostframe::kNoCommand) {
      // Timed out: its question stays asked until its retry comes, through
      // the request's verdict.
      request->TimedOutLocked(std::chrono::milliseconds(ms), Clock::now());
    }
    EndWaitLocked();
    return reply;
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
