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
#include "link/rxstats.h"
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
  Counters counters = counters_;
  const AnswerLedger::Counters ledger = ledger_.GetCounters();
  counters.unplaced = ledger.unplaced;
  counters.triesForgotten = ledger.forgotten;
  counters.turnsWaited = ledger.waited;
  return counters;
}

bool RemoteHCmd::IsPending(uint8_t command) const {
  std::lock_guard guard(state_lock_);
  return std::any_of(waiters_.begin(), waiters_.end(),
                     [&](const Waiter* w) { return !w->done && w->command == command; });
}

RemoteHCmd::Sent RemoteHCmd::SendFrame(const uint8_t* frame, std::size_t size, uint16_t node,
                                       const uint8_t* serial, const RemoteTransport& transport) {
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
  profile.SetHops(transport.hops);
  profile.SetGain(transport.gain);
  profile.SetPriority(transport.priority);
  profile.SetEncrypted(transport.encrypted != 0);
  profile.SetModulation(kModulation);
  profile.SetFragmentSize(0);
  if (!profile.SetPayload({frame, size})) return Sent::No;
  // The data request's own result is not what the caller waits for: the
  // node's answer is. A try the local modem left unanswered may still have
  // gone on the air, and then the next try puts the request there again
  // (any command of the link that timed out meanwhile counts). A request
  // the modem answered without taking it on every try never left.
  constexpr uint8_t kNoReply = 0xFF;  // not a transmit status
  uint8_t status = kNoReply;
  const uint32_t unanswered = cmd_ != nullptr ? cmd_->GetCounters().timedOut : 0;
  const bool accepted = tx_->SendPacket(profile, &status, nullptr, HTx::kNoNumber) == 0;
  const bool timedOut = cmd_ != nullptr && cmd_->GetCounters().timedOut != unanswered;
  if (!accepted && status != kNoReply && !timedOut) return Sent::No;
  return timedOut ? Sent::MaybeTwice : Sent::Once;
}

uint64_t RemoteHCmd::KeyOf(uint8_t start, uint8_t command, uint16_t node, const uint8_t* serial,
                           uint16_t compareLength) {
  const uint8_t head[4] = {start, command, static_cast<uint8_t>(node), static_cast<uint8_t>(node >> 8)};
  const uint64_t key = RequestPrint(head);
  if (node != 0 || serial == nullptr) return key;
  return RequestPrint({serial, std::min<std::size_t>(compareLength, kSerialSize)}, key);
}

// A command sent to a node id is answered by that originator; one sent to a
// serial number (node id 0) by a record carrying that serial number (such a
// record may read originator 0).
uint64_t RemoteHCmd::AnswerKeyLocked(uint8_t start, uint8_t command, const Sender& sender) {
  const uint64_t byNode = KeyOf(start, command, sender.originator, nullptr, 0);
  if (sender.serialPresent == 0) return byNode;
  if (sender.originator != 0 && ledger_.Owed(byNode, std::chrono::steady_clock::now()) > 0) return byNode;
  return KeyOf(start, command, 0, sender.serial.data(), compare_length_.load());
}

bool RemoteHCmd::SendAndWait(uint8_t type, uint8_t op, uint16_t count, const uint8_t* payload,
                             CmdResult* reply, uint16_t node, uint32_t ms, const uint8_t* serial,
                             uint8_t start) {
  return Exchange(type, op, count, payload, reply, node, ms, serial, start, AnswerLedger::Echo{});
}

bool RemoteHCmd::Exchange(uint8_t type, uint8_t op, uint16_t count, const uint8_t* payload, CmdResult* reply,
                          uint16_t node, uint32_t ms, const uint8_t* serial, uint8_t start,
                          const AnswerLedger::Echo& echo, Repeat repeat) {
  if (count > kMaxPayload || (count > 0 && payload == nullptr) || tx_ == nullptr) return false;
  std::array<uint8_t, kMaxFrame> frame{};
  const uint8_t command = hostframe::CommandByte(type, op);
  const std::size_t size = hostframe::Encode(start, 0, command, {payload, count}, frame.data(), frame.size(),
                                             hostframe::kMaxHostL);
  const uint8_t head[2] = {start, command};
  uint64_t print = RequestPrint({payload, count}, RequestPrint(head));
  // A state of the moment: no earlier request's answer answers this one.
  if (repeat == Repeat::NewAnswer) print ^= (new_answers_.fetch_add(1) + 1) * 0x9E3779B97F4A7C15ull;
  return Run({frame.data(), size}, reply, node, ms, serial, GetTransport(), echo, print);
}

bool RemoteHCmd::ExchangeFrame(std::span<const uint8_t> frame, uint16_t node,
                               const RemoteTransport& transport, uint32_t ms, CmdResult* reply) {
  if (frame.size() < 5 || frame.size() > kMaxFrame || tx_ == nullptr) return false;
  const uint64_t print = RequestPrint(frame) ^ (new_answers_.fetch_add(1) + 1) * 0x9E3779B97F4A7C15ull;
  return Run(frame, reply, node, ms, nullptr, transport, AnswerLedger::Echo{}, print);
}

bool RemoteHCmd::WaitSignal(jos_signal_c& signal, uint32_t ms, uint32_t losses) {
  const CallStop stop(stopping_.get_token());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0 || stop.Token().stop_requested()) return false;
    // The local port is looked at every kLostPollMs: no answer comes over a
    // port that is gone.
    if (signal.Wait(static_cast<uint32_t>(std::min<int64_t>(left, kLostPollMs)), stop.Token())) return true;
    if (cmd_ != nullptr && (cmd_->PortLosses() != losses || !cmd_->IsConnected())) return false;
  }
}

void RemoteHCmd::ForgetIfPortLostLocked() {
  const uint32_t losses = cmd_ != nullptr ? cmd_->PortLosses() : 0;
  if (losses == losses_seen_) return;
  losses_seen_ = losses;
  ledger_.Forget();
}

bool RemoteHCmd::Run(std::span<const uint8_t> frame, CmdResult* reply, uint16_t node, uint32_t ms,
                     const uint8_t* serial, const RemoteTransport& transport, const AnswerLedger::Echo& echo,
                     uint64_t print) {
  if (!EnterCall()) return false;
  const uint8_t start = frame[0];
  const uint8_t command = frame[4];
  const bool wait = ms != 0;
  // A request sent by serial number is answered by that node only.
  const uint8_t* peerSerial = node == 0 ? serial : nullptr;
  Waiter waiter;
  waiter.node = node;
  waiter.key = KeyOf(start, command, node, peerSerial, compare_length_.load());
  waiter.command = command;
  waiter.print = print;
  // A request waits for its turn at most its own horizon; one that awaits
  // no answer until the tries in its way are past theirs.
  using Clock = AnswerLedger::Clock;
  const auto giveUpAt =
      wait ? Clock::now() + std::chrono::milliseconds(ms) * kHorizonTimeouts : Clock::time_point::max();
  const CallStop stop(stopping_.get_token());
  // A loss of the local port while the request is being sent ends the wait
  // as well.
  const uint32_t losses = cmd_ != nullptr ? cmd_->PortLosses() : 0;
  Sent sent = Sent::No;
  bool turn = false;
  for (bool again = true; again;) {
    again = false;
    {
      std::unique_lock lock(state_lock_);
      turn = ledger_.AwaitTurn(lock, waiter.key, print, echo, stop.Token(), giveUpAt,
                               std::chrono::milliseconds(kLostPollMs), [this] { ForgetIfPortLostLocked(); });
      if (!turn && !stop.Token().stop_requested()) ++counters_.turnsGivenUp;
    }
    if (turn) sent = Send(frame, waiter, ms, serial, transport, echo, &again);
  }
  bool replied = false;
  if (wait && (sent == Sent::Once || sent == Sent::MaybeTwice)) {
    WaitSignal(waiter.signal, ms, losses);
  }
  {
    std::lock_guard guard(state_lock_);
    // The answer may have come between the time-out and now.
    replied = waiter.done;
    if (!replied && wait && sent != Sent::No) {
      // Its question stays asked until its retry comes.
      linger_ = {};
      linger_.key = waiter.key;
      linger_.print = print;
      linger_.until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    }
    if (replied && reply != nullptr) {
      reply->Assign(waiter.result.command, waiter.result.status, waiter.result.data, waiter.result.length);
    }
    waiters_.remove(&waiter);
  }
  LeaveCall();
  return replied;
}

RemoteHCmd::Sent RemoteHCmd::Send(std::span<const uint8_t> frame, Waiter& waiter, uint32_t ms,
                                  const uint8_t* serial, const RemoteTransport& transport,
                                  const AnswerLedger::Echo& echo, bool* again) {
  // Another caller's frame may hold the link for its tries: the wait for it
  // ends at this thread's stop, and then nothing is sent.
  const CallStop lockStop(stopping_.get_token());
  if (!LockUnlessStopped(command_lock_, lockStop.Token())) return Sent::No;
  std::lock_guard guard(command_lock_, std::adopt_lock);
  const bool wait = ms != 0;
  const auto timeout = std::chrono::milliseconds(ms);
  uint64_t owed = 0;
  {
    std::lock_guard state(state_lock_);
    const auto now = std::chrono::steady_clock::now();
    ForgetIfPortLostLocked();
    // Another caller's question went out while this one took the lock.
    if (ledger_.InTheWay(waiter.key, waiter.print, echo, now)) {
      *again = true;
      return Sent::No;
    }
    // Only the request right after one that timed out may be its retry;
    // answered already, it need not go out.
    const bool retry = linger_.kept && linger_.key == waiter.key && linger_.print == waiter.print && wait;
    if (retry) {
      waiter.result = linger_.answer;
      waiter.done = true;
    } else if (linger_.kept) {
      ++counters_.stale;  // its retry did not come
    }
    linger_ = {};
    if (retry) return Sent::Answered;
    // Registered before the frame leaves: an answer can be quicker than
    // the data request's own reply.
    if (wait) {
      waiters_.push_back(&waiter);
      owed = ledger_.Owe(waiter.key, waiter.print, timeout, now, echo);
    }
  }
  const Sent sent = SendFrame(frame.data(), frame.size(), waiter.node, serial, transport);
  if (wait) {
    std::lock_guard state(state_lock_);
    const auto now = std::chrono::steady_clock::now();
    if (sent == Sent::No) {
      ledger_.Withdraw(owed);
    } else {
      // The link may have held it a while: its horizon runs from now.
      ledger_.Left(owed, now);
      if (sent == Sent::MaybeTwice) ledger_.Owe(waiter.key, waiter.print, timeout, now, echo);
    }
  }
  return sent;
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
  // A relayed copy of a packet for another node, never an answer.
  if ((record->packetType & kPacketKindMask) == kKindRepeated) {
    ++self->counters_.copies;
    return;
  }
  const uint64_t key = self->AnswerKeyLocked(frame[0], frame[4], SenderOf(*record));
  self->ForgetIfPortLostLocked();
  const uint16_t l = le::Get16(frame + 1);
  AnswerLedger::Answer answer;
  answer.refusal = l < 3 || frame[5] == 0;
  if (l > 3) answer.data = {frame + 6, l - 3u};
  const AnswerLedger::Payment payment = self->ledger_.Settle(key, answer, std::chrono::steady_clock::now());
  switch (payment.verdict) {
    case AnswerLedger::Verdict::Taken: {
      // The first caller still waiting that asked the question it answers.
      const auto it = std::find_if(self->waiters_.begin(), self->waiters_.end(), [&](const Waiter* w) {
        return !w->done && w->key == key && w->print == payment.print;
      });
      if (it == self->waiters_.end()) {
        Linger& linger = self->linger_;
        if (!linger.kept && linger.key == key && linger.print == payment.print &&
            std::chrono::steady_clock::now() < linger.until) {
          CopyFrame(frame, &linger.answer);
          linger.kept = true;
          return;
        }
        ++self->counters_.stale;
        return;
      }
      Waiter* waiter = *it;
      CopyFrame(frame, &waiter->result);
      waiter->done = true;
      waiter->signal.Set();
      return;
    }
    case AnswerLedger::Verdict::Dropped:
    case AnswerLedger::Verdict::Unplaced:
    case AnswerLedger::Verdict::Early:
      ++self->counters_.stale;
      return;
    case AnswerLedger::Verdict::Unfit:
      ++self->counters_.echoRefused;
      return;
    case AnswerLedger::Verdict::Unowed:
      ++self->counters_.unmatched;
      return;
  }
}
