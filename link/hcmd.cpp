// HCmd: construction, destruction and the command exchange.
#include "link/hcmd.h"

#include <algorithm>
#include <cstring>

#include "link/hdebug.h"
#include "platform/dbgconsole.h"
#include "platform/guimark.h"
#include "platform/threadstop.h"


// Starts and stops the command layer on a byte port, scales its time-outs, and runs the
// enter-mode, presence and acknowledge exchanges. EnterCall and LeaveCall count the calls in
// progress; the destructor refuses new ones, waits for the count to reach zero, and only then
// detaches from the port and joins the threads. A change of the time-out factor or the test
// divisor is followed by DeclareLongestLocked, so the ledger's horizons keep up with the waits.
// EnterLintrovaMode arms the waiting state itself instead of going through SendAndWait.
HCmd::HCmd(BytePort* port, const uint32_t* sendRxAck, const uint8_t* chipGeneration)
    : port_(port),
      send_rx_ack_(sendRxAck),
      chip_generation_(chipGeneration),
      receiver_(pool_, this, &HCmd::OnFrame, &HCmd::OnOutOfBlocks) {
  const uint32_t steps = port_->GetBaud() / kBaudPerDivisorStep;
  // 921600 baud gives 6 and 307200 gives 2, while 115200 gives 0 steps and so 1. The cap at 255
  // keeps the cast from wrapping.
  baud_divisor_ = static_cast<uint8_t>(steps >= 2 ? std::min<uint32_t>(steps, 255) : 1);
  SetReceiverTiming(1);
  std::copy(std::begin(kEnterModeRequest), std::end(kEnterModeRequest), enter_mode_request_.begin());
  last_activity_ns_.store(Clock::now().time_since_epoch().count());
  // The counter is wider than a byte because a uint8_t could never reach 256 and the loop would
  // not end.
  for (unsigned command = 0; command < declared_ms_.size(); ++command) {
    declared_ms_[command] = LongestOn(static_cast<uint8_t>(command));
  }
  {
    std::lock_guard guard(pending_lock_);
    DeclareLongestLocked();
  }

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

  // Bytes may arrive from here on, so the threads and the timing are already in place. Only a
  // successful push is counted, because the destructor pops that many.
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

  // The dispatch thread can store a reply until it is joined, so reply_ is freed only after these
  // stops.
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
  // The reader thread uses the receiver under the port's callback lock, so its timing changes
  // under that lock too.
  port_->WithCallbackLock([this, kept] { SetReceiverTiming(kept); });
  std::lock_guard guard(pending_lock_);
  DeclareLongestLocked();
  return 1;
}

uint32_t HCmd::SetTestTimeoutDivisor(uint32_t divisor, std::optional<uint8_t> onlyCommand) {
  const uint32_t kept = std::clamp(divisor, uint32_t{1}, kMaxTestTimeoutDivisor);
  // -1 lies outside the byte range, so it cannot be confused with a real command byte.
  test_scaled_command_.store(onlyCommand ? int{*onlyCommand} : -1);
  test_timeout_divisor_.store(kept);
  std::lock_guard guard(pending_lock_);
  // Counted in microseconds so that large divisors keep their precision: 5 x 250 ms is 1250000 us,
  // and a divisor of 1000 leaves 1250 us.
  ledger_.SetFloor(std::chrono::microseconds(uint64_t{kHorizonTimeouts} * kLineFloorMs * 1000 / kept));
  ledger_.SetNoticeAfter(AnswerLedger::kNoticeAfter / kept);
  DeclareLongestLocked();
  return kept;
}

// The receive machine's frame deadline follows the port's rate; a slow link
// (a larger time-out factor) gets a longer margin.
void HCmd::SetReceiverTiming(uint32_t factor) {
  // A factor of 4 gives 1000 ms; from 10 upwards the margin stays at 2500 ms.
  const uint64_t marginMs = std::min<uint64_t>(uint64_t{kFrameMarginMs} * factor, kMaxFrameMarginMs);
  receiver_.SetTiming(hostframe::FrameReceiver::ByteTimeNs(port_->GetBaud()), marginMs * 1000000);
}

bool HCmd::IsPending(uint8_t command) const {
  std::lock_guard guard(pending_lock_);
  // The enter-mode exchange waits with kNoCommand, which must not count as pending for any command
  // byte.
  return waiting_ && expected_ != hostframe::kNoCommand && expected_ == command;
}

std::size_t HCmd::OwedAnswers(uint8_t command) {
  std::lock_guard guard(pending_lock_);
  return ledger_.Owed(command, Clock::now());
}

std::size_t HCmd::OwedAnswers() {
  std::lock_guard guard(pending_lock_);
  return ledger_.Owed(std::nullopt, Clock::now());
}

HCmd::Counters HCmd::GetCounters() const {
  AnswerLedger::Counters ledger;
  {
    std::lock_guard guard(pending_lock_);
    ledger = ledger_.GetCounters();
  }
  std::lock_guard guard(counters_mutex_);
  // The ledger's totals are added to a copy; added to counters_ itself, they would be counted
  // again on every call.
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
  // Checked under the mutex the destructor waits with, so a call is either counted before the
  // destructor sees zero or refused. Each true result needs one LeaveCall.
  if (stopping_.stop_requested()) return false;
  ++active_calls_;
  return true;
}

void HCmd::LeaveCall() {
  std::lock_guard guard(calls_mutex_);
  if (--active_calls_ == 0) calls_done_.notify_all();
}

void HCmd::SetEnterModeRequest(std::span<const uint8_t, kEnterModeRequestSize> bytes) {
  // Keeps an exchange in progress from sending a mix of old and new bytes.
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
  // The wait for the lock ends when the object is stopping; the call then skips the exchange but
  // still reaches LeaveCall.
  if (command_lock_.lock(lockStop.Token())) {
    std::lock_guard exchange(command_lock_, std::adopt_lock);
    // Take the byte stream back from whoever holds it now.
    if (port_->PushCallback(this, &HCmd::OnByte)) ++consumer_pushes_;
    {
      std::lock_guard guard(pending_lock_);
      // A reply left from an earlier exchange goes back to the pool, and the wait is armed before
      // the write so that a fast acknowledge is not missed.
      Free(reply_);
      reply_ = nullptr;
      waiting_ = true;
      expected_ = hostframe::kNoCommand;  // only the short acknowledge is delivered
      expected_min_data_ = 0;
      reply_ready_.store(false, std::memory_order_relaxed);
      reply_signal_.Reset();
    }
    JBlock* block = nullptr;
    // Read before the write, so a loss during the write also ends the wait.
    const uint32_t losses = port_losses_.load();
    if (WriteWithRetry(enter_mode_request_.size(), enter_mode_request_.data()) != WriteResult::NotConnected) {
      block = WaitForReply(nullptr, kEnterModeTimeoutMs, losses);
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
  // The reply's status is not looked at: even a refusal shows that the modem is there.
  return SendAndWait(0, 0, 0, nullptr, &reply, 2000);
}

bool HCmd::RxAck() {
  CmdResult reply;
  return SendAndWait(3, 11, 0, nullptr, &reply, kRxAckTimeoutMs) && reply.status == 1;
}
