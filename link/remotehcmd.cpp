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
  counters.stale += ledger.keptUnused;  // kept for a retry that did not come
  counters.kept = ledger.kept;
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
  // node's answer is. Each try of the data request the local modem took,
  // or left unanswered (it may have put the packet on the air and lost
  // only its reply), may reach the node; one it refused did not.
  uint8_t status = 0;
  uint8_t onAir = 0;
  tx_->SendPacket(profile, &status, nullptr, HTx::kNoNumber, &onAir);
  return onAir == 0 ? Sent::No : onAir == 1 ? Sent::Once : Sent::MaybeTwice;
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
  for (bool again = true; again;) {
    again = false;
    std::optional<AnswerLedger::Ticket> ticket;
    {
      std::unique_lock lock(state_lock_);
      ticket = ledger_.AwaitTurn(lock, waiter.key, print, echo, stop.Token(), giveUpAt,
                                 std::chrono::milliseconds(kLostPollMs), [this] { ForgetIfPortLostLocked(); },
                                 [](AnswerLedger::Clock::time_point) {});
      if (!ticket && !stop.Token().stop_requested()) ++counters_.turnsGivenUp;
    }
    if (ticket) sent = Send(frame, waiter, *ticket, ms, serial, transport, echo, &again);
  }
  bool replied = false;
  if (wait && (sent == Sent::Once || sent == Sent::MaybeTwice)) {
    WaitSignal(waiter.signal, ms, losses);
  }
  {
    std::lock_guard guard(state_lock_);
    // The answer may have come between the time-out and now.
    replied = waiter.done;
    const bool lost = cmd_ != nullptr && cmd_->PortLosses() != losses;
    if (!replied && wait && sent != Sent::No && sent != Sent::Answered && !lost) {
      // Its question stays asked until its retry comes.
      ledger_.Linger(waiter.key, print, std::chrono::milliseconds(ms), std::chrono::steady_clock::now());
    }
    if (replied && reply != nullptr) {
      reply->Assign(waiter.result.command, waiter.result.status, waiter.result.data, waiter.result.length);
    }
    waiters_.remove(&waiter);
  }
  LeaveCall();
  return replied;
}

RemoteHCmd::Sent RemoteHCmd::Send(std::span<const uint8_t> frame, Waiter& waiter, AnswerLedger::Ticket ticket,
                                  uint32_t ms, const uint8_t* serial, const RemoteTransport& transport,
                                  const AnswerLedger::Echo& echo, bool* again) {
  // Another caller's frame may hold the link for its tries: the wait for it
  // ends at this thread's stop, and then nothing is sent. The lock is taken
  // in the order it was asked for, and the turn's place holds meanwhile.
  const CallStop lockStop(stopping_.get_token());
  if (!command_lock_.lock(lockStop.Token())) {
    std::lock_guard state(state_lock_);
    ledger_.Release(ticket);
    return Sent::No;
  }
  std::lock_guard guard(command_lock_, std::adopt_lock);
  const bool wait = ms != 0;
  const auto timeout = std::chrono::milliseconds(ms);
  uint64_t owed = 0;
  {
    std::lock_guard state(state_lock_);
    const auto now = std::chrono::steady_clock::now();
    ForgetIfPortLostLocked();
    // Nothing can be in its way while its place holds; looked at again all
    // the same, so that a try never leaves beside another question.
    if (ledger_.InTheWay(waiter.key, waiter.print, echo, now)) {
      ledger_.Release(ticket);
      *again = true;
      return Sent::No;
    }
    // The answer kept for the retry of a request that timed out: answered
    // already, the retry need not go out.
    const auto kept = ledger_.TakeKept(waiter.key, waiter.print, now);
    if (kept && wait) {
      ledger_.Release(ticket);
      CopyFrame(kept->data(), &waiter.result);
      waiter.done = true;
      return Sent::Answered;
    }
    // Registered before the frame leaves: an answer can be quicker than
    // the data request's own reply. A request sent without a wait is one
    // the node does not answer (an unacknowledged chunk).
    if (wait) {
      waiters_.push_back(&waiter);
      owed = ledger_.Owe(waiter.key, waiter.print, timeout, now, echo);
    }
    ledger_.Release(ticket);
  }
  const Sent sent = SendFrame(frame.data(), frame.size(), waiter.node, serial, transport);
  if (!wait) return sent;
  std::lock_guard state(state_lock_);
  const auto now = std::chrono::steady_clock::now();
  if (sent == Sent::No) {
    ledger_.Withdraw(owed);
  } else {
    // The link may have held it a while: its horizon runs from now.
    ledger_.Left(owed, now);
    if (sent == Sent::MaybeTwice) ledger_.Owe(waiter.key, waiter.print, timeout, now, echo);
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
        // Nobody waits: the request whose try timed out keeps it for its
        // retry, if that question still lingers.
        if (!self->ledger_.Keep(key, payment.print, {frame, wire}, std::chrono::steady_clock::now())) {
          ++self->counters_.stale;
        }
        return;
      }
      Waiter* waiter = *it;
      CopyFrame(frame, &waiter->result);
      waiter->done = true;
      waiter->signal.Set();
      return;
    }
    case AnswerLedger::Verdict::Kept:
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
