// RemoteHCmd: the exchange (send, wait, match) and the reception hook. The
// wrappers are in remotehcmd_wrappers.cpp.
#include "link/remotehcmd.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "link/hcmd.h"
#include "link/hostframe.h"
#include "link/htx.h"
#include "link/irec.h"
#include "link/lebytes.h"
#include "link/txsettings.h"
#include "platform/guimark.h"
#include "platform/stoplock.h"
#include "platform/threadstop.h"

namespace {

constexpr uint8_t kAgentReportOps[] = {1, 2, 3};

bool IsAgentReport(const uint8_t* frame, std::size_t wire) {
  if (frame[0] != RemoteHCmd::kAgentStart || wire < RemoteHCmd::kReportMinFrame) return false;
  return std::find(std::begin(kAgentReportOps), std::end(kAgentReportOps), frame[4]) !=
         std::end(kAgentReportOps);
}

}  // namespace

RemoteHCmd::RemoteHCmd(HCmd* cmd, HCfg* cfg, IRec* irec, HTx* tx, RemoteHCmdTimeouts timeouts)
    : cmd_(cmd), cfg_(cfg), irec_(irec), tx_(tx), timeouts_(timeouts) {
  if (irec_ != nullptr) irec_->SetRemoteCmdHook(this, &RemoteHCmd::OnPacket);
}

RemoteHCmd::~RemoteHCmd() {
  // Once the setter returns the hook no longer runs.
  if (irec_ != nullptr) irec_->SetRemoteCmdHook(nullptr, nullptr);
  stopping_.request_stop();
  std::unique_lock lock(calls_mutex_);
  calls_done_.wait(lock, [&] { return active_calls_ == 0; });
}

bool RemoteHCmd::EnterCall() {
  MEDRANA_ASSERT_NOT_GUI_THREAD();
  if (CurrentThreadStop().stop_requested()) return false;  // the caller's worker is stopping
  std::lock_guard guard(calls_mutex_);
  if (stopping_.stop_requested()) return false;
  ++active_calls_;
  return true;
}

void RemoteHCmd::LeaveCall() {
  // Notified under the lock: the destructor may free the object as soon as
  // it sees the count drop.
  std::lock_guard guard(calls_mutex_);
  --active_calls_;
  calls_done_.notify_all();
}

void RemoteHCmd::SetSerialCompareLength(uint16_t length) {
  compare_length_.store(std::clamp<uint16_t>(length, 1, kMaxCompareLength));
}

RemoteTransport RemoteHCmd::GetTransport() const {
  return {hops_.load(), gain_.load(), priority_.load(), encrypted_.load()};
}

RemoteHCmd::Counters RemoteHCmd::GetCounters() const {
  std::lock_guard guard(state_lock_);
  return counters_;
}

bool RemoteHCmd::IsPending(uint8_t command) const {
  std::lock_guard guard(state_lock_);
  return std::any_of(waiters_.begin(), waiters_.end(),
                     [&](const Waiter* w) { return !w->done && w->command == command; });
}

bool RemoteHCmd::SendFrame(const uint8_t* frame, std::size_t size, uint16_t node,
                           const uint8_t* serial) {
  TxSettings profile;
  profile.SetDestinationId(node);
  if (serial != nullptr) {
    std::memcpy(profile.serialArea().data(), serial, kSerialSize);
    profile.SetAddressing(kAddrInterUnicast);
  } else {
    profile.SetAddressing(kAddrIntraUnicast);
  }
  profile.SetPort(kPort);
  profile.SetService(kService);
  profile.SetHops(hops_.load());
  profile.SetGain(gain_.load());
  profile.SetPriority(priority_.load());
  profile.SetEncrypted(encrypted_.load() != 0);
  profile.SetModulation(kModulation);
  profile.SetFragmentSize(0);
  if (!profile.SetPayload({frame, size})) return true;
  uint8_t status = 0;
  // The data request's own result is not what the caller waits for: the
  // node's answer is. A try the local modem left unanswered may still have
  // gone on the air, and then the next try puts the request there again
  // (any command of the link that timed out meanwhile counts).
  const uint32_t unanswered = cmd_ != nullptr ? cmd_->GetCounters().timedOut : 0;
  tx_->SendPacket(profile, &status, nullptr, HTx::kNoNumber);
  return cmd_ == nullptr || cmd_->GetCounters().timedOut == unanswered;
}

namespace {

// The identity of a request: start, command byte and payload (FNV-1a).
uint64_t RequestPrint(uint8_t start, uint8_t command, uint16_t count, const uint8_t* payload) {
  uint64_t print = 0xCBF29CE484222325ull;
  const auto mix = [&print](uint8_t byte) { print = (print ^ byte) * 0x100000001B3ull; };
  mix(start);
  mix(command);
  for (uint16_t i = 0; i < count; ++i) mix(payload[i]);
  return print;
}

}  // namespace

RemoteHCmd::Abandoned* RemoteHCmd::FindAbandonedLocked(uint8_t start, uint8_t command,
                                                       uint16_t node, const uint8_t* serial) {
  const auto now = std::chrono::steady_clock::now();
  abandoned_.remove_if([now](const Abandoned& a) { return a.until <= now; });
  for (Abandoned& a : abandoned_) {
    if (a.start != start || a.command != command || a.node != node) continue;
    if (node != 0 || (serial != nullptr && a.bySerial &&
                      std::memcmp(serial, a.serial.data(), a.compareLength) == 0)) {
      return &a;
    }
  }
  return nullptr;
}

// A request of the kind of a try given up a moment ago waits until that
// try's answer can no longer come; a retry of that very request does not.
// False when the wait was stopped.
bool RemoteHCmd::WaitOutAbandoned(uint8_t start, uint8_t command, uint16_t node,
                                  const uint8_t* serial, uint64_t print) {
  const CallStop stop(stopping_.get_token());
  for (;;) {
    std::chrono::steady_clock::time_point until;
    {
      std::lock_guard guard(state_lock_);
      const Abandoned* a = FindAbandonedLocked(start, command, node, serial);
      if (a == nullptr || a->print == print) return true;
      until = a->until;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                          until - std::chrono::steady_clock::now())
                          .count();
    if (left > 0 && !jos_sleep(static_cast<uint32_t>(left), stop.Token())) return false;
  }
}

void RemoteHCmd::RememberLocked(uint8_t start, uint8_t command, uint16_t node,
                                const uint8_t* serial, uint16_t compareLength, uint64_t print,
                                uint32_t ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms + ms / 4);
  Abandoned* a = FindAbandonedLocked(start, command, node, serial);
  if (a == nullptr) {
    abandoned_.emplace_back();
    a = &abandoned_.back();
  }
  a->start = start;
  a->command = command;
  a->node = node;
  a->bySerial = node == 0 && serial != nullptr;
  if (a->bySerial) std::memcpy(a->serial.data(), serial, kSerialSize);
  a->compareLength = compareLength;
  a->print = print;
  a->until = std::max(a->until, until);
}

bool RemoteHCmd::Accepts(const Echo& echo, const uint8_t* frame) {
  if (echo.size == 0) return true;
  const uint16_t l = le::Get16(frame + 1);
  if (l < 3 || frame[5] == 0) return true;  // no data, or a refusal: nothing to compare
  const std::size_t data = l - 3u;
  return data >= std::size_t{echo.offset} + echo.size &&
         std::memcmp(frame + 6 + echo.offset, echo.bytes.data(), echo.size) == 0;
}

bool RemoteHCmd::SendAndWait(uint8_t type, uint8_t op, uint16_t count, const uint8_t* payload,
                             CmdResult* reply, uint16_t node, uint32_t ms, const uint8_t* serial,
                             uint8_t start) {
  return Exchange(type, op, count, payload, reply, node, ms, serial, start, Echo{});
}

bool RemoteHCmd::Exchange(uint8_t type, uint8_t op, uint16_t count, const uint8_t* payload,
                          CmdResult* reply, uint16_t node, uint32_t ms, const uint8_t* serial,
                          uint8_t start, const Echo& echo, Repeat repeat) {
  if (count > kMaxPayload || (count > 0 && payload == nullptr) || tx_ == nullptr) return false;
  if (!EnterCall()) return false;

  std::array<uint8_t, kMaxFrame> frame{};
  const uint8_t command = hostframe::CommandByte(type, op);
  const std::size_t size = hostframe::Encode(start, 0, command, {payload, count}, frame.data(),
                                             frame.size(), hostframe::kMaxHostL);
  uint64_t print = RequestPrint(start, command, count, payload);
  // A state of the moment: no earlier request's answer answers this one.
  if (repeat == Repeat::NewAnswer) print ^= (new_answers_.fetch_add(1) + 1) * 0x9E3779B97F4A7C15ull;
  const bool wait = ms != 0;
  // A request sent by serial number is answered by that node only.
  const uint8_t* peerSerial = node == 0 ? serial : nullptr;
  if (wait && !WaitOutAbandoned(start, command, node, peerSerial, print)) {
    LeaveCall();
    return false;
  }

  Waiter waiter;
  waiter.command = command;
  waiter.node = node;
  waiter.serial = serial;
  waiter.compareLength = compare_length_.load();
  waiter.echo = echo;
  if (wait) {
    // Registered before the frame leaves: an answer can be quicker than the
    // data request's own reply.
    std::lock_guard guard(state_lock_);
    waiters_.push_back(&waiter);
  }
  bool once = true;
  {
    // Another caller's frame may hold the link for its tries: the wait for
    // it ends at this thread's stop, and then nothing is sent.
    const CallStop lockStop(stopping_.get_token());
    if (LockUnlessStopped(command_lock_, lockStop.Token())) {
      std::lock_guard guard(command_lock_, std::adopt_lock);
      once = SendFrame(frame.data(), size, node, serial);
    }
  }
  bool replied = false;
  if (wait) {
    WaitAnswer(waiter.signal, ms);
    std::lock_guard guard(state_lock_);
    waiters_.remove(&waiter);
    // The answer may have come between the time-out and the removal.
    replied = waiter.done;
    if (replied && reply != nullptr) {
      reply->Assign(waiter.result.command, waiter.result.status, waiter.result.data, waiter.result.length);
    }
    // Unanswered, its answer may still come; answered, a second one may
    // follow when the request went on the air twice.
    if (!replied || !once) {
      RememberLocked(start, command, node, peerSerial, waiter.compareLength, print, ms);
    }
  }
  LeaveCall();
  return replied;
}

// No answer comes over a local port that is gone: the wait looks at the
// port every kLostPollMs and ends once it is closed (a pulled adapter).
void RemoteHCmd::WaitAnswer(jos_signal_c& signal, uint32_t ms) {
  const CallStop stop(stopping_.get_token());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0 || stop.Token().stop_requested()) return;
    if (signal.Wait(static_cast<uint32_t>(std::min<int64_t>(left, kLostPollMs)), stop.Token())) return;
    if (cmd_ != nullptr && !cmd_->IsConnected()) return;
  }
}

bool RemoteHCmd::WaitIndication(CmdResult* report, uint16_t ms) {
  if (!EnterCall()) return false;
  const CallStop stop(stopping_.get_token());
  const bool arrived = report_signal_.Wait(ms, stop.Token());
  if (arrived) {
    std::lock_guard guard(state_lock_);
    if (report != nullptr) CopyFrame(report_.data(), report);
    // A report that came while this one was being taken replaced it and was
    // taken with it: its signal must not deliver it a second time.
    report_signal_.Reset();
  }
  LeaveCall();
  return arrived;
}

bool RemoteHCmd::WaitIndicationFrom(CmdResult* report, uint16_t ms, uint16_t node, const uint8_t* serial) {
  if (!EnterCall()) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  const uint16_t compareLength = compare_length_.load();
  bool taken = false;
  const CallStop stop(stopping_.get_token());
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (!report_signal_.Wait(static_cast<uint32_t>(std::max<int64_t>(left.count(), 0)), stop.Token())) break;
    std::lock_guard guard(state_lock_);
    if (SentBy(node, serial, compareLength, report_sender_)) {
      if (report != nullptr) CopyFrame(report_.data(), report);
      report_signal_.Reset();  // taken once, as above
      taken = true;
      break;
    }
    ++counters_.unmatched;
  }
  LeaveCall();
  return taken;
}

void RemoteHCmd::CopyFrame(const uint8_t* frame, CmdResult* out) {
  const uint16_t l = le::Get16(frame + 1);
  if (l < 3) {
    out->Assign(frame[4], 0, nullptr, 0);
    return;
  }
  out->Assign(frame[4], frame[5], frame + 6, l - 3u);
}

// A command sent to a node id is answered by that originator; one sent to a
// serial number (node id 0) by a record carrying that serial number. A
// serial-present record reads originator 0, so the id must never decide for
// a command sent by serial number.
bool RemoteHCmd::SentBy(uint16_t node, const uint8_t* serial, uint16_t compareLength, const Sender& sender) {
  if (node != 0) return sender.originator == node;
  return serial != nullptr && sender.serialPresent != 0 &&
         std::memcmp(serial, sender.serial.data(), compareLength) == 0;
}

RemoteHCmd::Sender RemoteHCmd::SenderOf(const RxPacketRecord& record) {
  Sender sender;
  sender.originator = record.originator;
  sender.serialPresent = record.serialPresent;
  std::memcpy(sender.serial.data(), record.originSerial, sender.serial.size());
  return sender;
}

void RemoteHCmd::OnPacket(void* ctx, const RxPacketRecord* record) {
  auto* self = static_cast<RemoteHCmd*>(ctx);
  if (record == nullptr || record->port != kPort || record->payloadSize == 0) return;
  const uint8_t* frame = record->payload;
  if (frame[0] != kStart && frame[0] != kAgentStart) return;
  const std::size_t size = std::min<std::size_t>(record->payloadSize, kRxRecordPayloadSize);
  const std::size_t wire = hostframe::WholeFrame({frame, size});

  std::lock_guard guard(self->state_lock_);
  if (wire == 0) {
    ++self->counters_.badFrames;
    return;
  }
  if (IsAgentReport(frame, wire)) {
    std::memcpy(self->report_.data(), frame, wire);
    self->report_sender_ = SenderOf(*record);
    self->report_signal_.Set();
    return;
  }
  const Sender sender = SenderOf(*record);
  bool echoRefused = false;
  for (Waiter* w : self->waiters_) {
    if (w->done || w->command != frame[4] || !SentBy(w->node, w->serial, w->compareLength, sender)) continue;
    if (!Accepts(w->echo, frame)) {
      echoRefused = true;
      continue;
    }
    CopyFrame(frame, &w->result);
    w->done = true;
    w->signal.Set();
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  for (const Abandoned& a : self->abandoned_) {
    if (a.start != frame[0] || a.command != frame[4] || a.until <= now ||
        !SentBy(a.node, a.bySerial ? a.serial.data() : nullptr, a.compareLength, sender)) {
      continue;
    }
    ++self->counters_.stale;
    return;
  }
  if (echoRefused) {
    ++self->counters_.echoRefused;
  } else {
    ++self->counters_.unmatched;
  }
}
