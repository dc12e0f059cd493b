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

bool RemoteHCmd::SendFrame(const uint8_t* frame, std::size_t size, uint16_t node, const uint8_t* serial,
                           const RemoteTransport& transport, Debts& debts) {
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
  if (!profile.SetPayload({frame, size})) return false;
  // The data request's own result is not what the caller waits for: the
  // node's answer is. Each try of the data request owes that answer before
  // it leaves (a fast node answers before the local modem's reply is read);
  // one the local modem refused did not reach the node and is taken back.
  uint8_t status = 0;
  const HTx::PacketTries tries{&debts, &Debts::Before, &Debts::After};
  tx_->SendPacket(profile, &status, nullptr, HTx::kNoNumber, &tries);
  return debts.onAir != 0;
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
                             uint8_t start, const Tries& tries) {
  return Exchange(type, op, count, payload, reply, node, ms, serial, start, AnswerLedger::Echo{},
                  Repeat::SameAnswer, tries);
}

bool RemoteHCmd::Exchange(uint8_t type, uint8_t op, uint16_t count, const uint8_t* payload, CmdResult* reply,
                          uint16_t node, uint32_t ms, const uint8_t* serial, uint8_t start,
                          const AnswerLedger::Echo& echo, Repeat repeat, const Tries& tries) {
  if (count > kMaxPayload || (count > 0 && payload == nullptr) || tx_ == nullptr) return false;
  std::array<uint8_t, kMaxFrame> frame{};
  const uint8_t command = hostframe::CommandByte(type, op);
  const std::size_t size = hostframe::Encode(start, 0, command, {payload, count}, frame.data(), frame.size(),
                                             hostframe::kMaxHostL);
  const uint8_t head[2] = {start, command};
  uint64_t print = RequestPrint({payload, count}, RequestPrint(head));
  // A state of the moment: no earlier request's answer answers this one.
  if (repeat == Repeat::NewAnswer) print ^= (new_answers_.fetch_add(1) + 1) * 0x9E3779B97F4A7C15ull;
  return Run({frame.data(), size}, reply, node, ms, serial, GetTransport(), echo, print, tries);
}

bool RemoteHCmd::ExchangeFrame(std::span<const uint8_t> frame, uint16_t node,
                               const RemoteTransport& transport, uint32_t ms, CmdResult* reply) {
  if (frame.size() < 5 || frame.size() > kMaxFrame || tx_ == nullptr) return false;
  const uint64_t print = RequestPrint(frame) ^ (new_answers_.fetch_add(1) + 1) * 0x9E3779B97F4A7C15ull;
  return Run(frame, reply, node, ms, nullptr, transport, AnswerLedger::Echo{}, print, kOneTry);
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

bool RemoteHCmd::PortLost(uint32_t losses) const {
  return cmd_ != nullptr && (cmd_->PortLosses() != losses || !cmd_->IsConnected());
}

uint32_t RemoteHCmd::LongestOn(uint8_t start, uint8_t command) const {
  const RemoteHCmdTimeouts& t = timeouts_;
  if (start == kAgentStart) {
    return command == hostframe::CommandByte(0, 1) ? std::max(t.eraseParentMs, t.agentMs) : t.agentMs;
  }
  switch (command) {
    case hostframe::CommandByte(0, 16): return t.ccpMs;
    case hostframe::CommandByte(2, 1):  // parameter writes and commits: as the reads
    case hostframe::CommandByte(2, 2):
    case hostframe::CommandByte(2, 3): return t.getParamMs;
    case hostframe::CommandByte(2, 4): return t.rdlEraseMs;
    case hostframe::CommandByte(2, 5): return t.versionsMs;
    case hostframe::CommandByte(2, 6):
    case hostframe::CommandByte(2, 7): return t.rdlChunkMs;
    case hostframe::CommandByte(2, 8): return t.rdlFinalizeMs;
    case hostframe::CommandByte(2, 9): return t.rdlSwapMs;
    case hostframe::CommandByte(2, 13): return t.clearCountersMs;
    default: return 0;
  }
}

bool RemoteHCmd::Run(std::span<const uint8_t> frame, CmdResult* reply, uint16_t node, uint32_t ms,
                     const uint8_t* serial, const RemoteTransport& transport, const AnswerLedger::Echo& echo,
                     uint64_t print, const Tries& tries) {
  if (tries.count == 0 || !EnterCall()) return false;
  // The request ends (its place released) before the call leaves: the
  // destructor may free the ledger as soon as no call is inside.
  const bool replied = RunEntered(frame, reply, node, ms, serial, transport, echo, print, tries);
  LeaveCall();
  return replied;
}

bool RemoteHCmd::RunEntered(std::span<const uint8_t> frame, CmdResult* reply, uint16_t node, uint32_t ms,
                            const uint8_t* serial, const RemoteTransport& transport, const AnswerLedger::Echo& echo,
                            uint64_t print, const Tries& tries) {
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
  using Clock = AnswerLedger::Clock;
  const auto timeout = std::chrono::milliseconds(ms);
  {
    std::lock_guard guard(state_lock_);
    ledger_.Declare(waiter.key, std::chrono::milliseconds(LongestOn(start, command)));
  }
  const CallStop stop(stopping_.get_token());
  // A loss of the local port ends every wait: no answer comes over it. What
  // the nodes owe stays owed: they were not restarted.
  const uint32_t losses = cmd_ != nullptr ? cmd_->PortLosses() : 0;
  Owed request(state_lock_, ledger_, waiter.key, print, echo);
  // A request waits for its turn until the tries in its way are past their
  // horizon, or the requests before it had their verdict; only a stop or the
  // port's loss ends the wait without it.
  const bool turn = request.AwaitTurn(stop.Token(), std::chrono::milliseconds(kLostPollMs),
                                      [this, losses] { return PortLost(losses); }, [] {});
  if (!turn) return false;
  if (wait) {
    // Registered before the first try leaves, and until the verdict: an
    // answer can be quicker than the data request's own reply, and one that
    // comes after a try timed out answers the next.
    std::lock_guard guard(state_lock_);
    waiters_.push_back(&waiter);
  }
  bool replied = false;
  bool sentLast = false;
  for (uint8_t t = 0; t < tries.count && !stop.Token().stop_requested() && !PortLost(losses); ++t) {
    sentLast = Send(request, frame, waiter, ms, serial, transport);
    if (wait && sentLast) WaitSignal(waiter.signal, ms, losses);
    if (!wait) break;
    std::lock_guard guard(state_lock_);
    // The answer may have come between the time-out and now.
    replied = waiter.done;
    if (!replied) continue;
    if (tries.accept == nullptr || tries.accept(waiter.result)) break;
    waiter.done = false;  // refused by the caller: the next try asks again
    replied = t + 1 == tries.count;
  }
  {
    std::lock_guard guard(state_lock_);
    replied = replied || waiter.done;
    if (!replied && wait && sentLast) {
      // Its question stays asked one wait more, for the caller's next
      // request of it.
      request.TimedOutLocked(timeout, Clock::now());
    }
    if (replied && reply != nullptr) {
      reply->Assign(waiter.result.command, waiter.result.status, waiter.result.data, waiter.result.length);
    }
    waiters_.remove(&waiter);
  }
  return replied;
}

bool RemoteHCmd::Send(Owed& request, std::span<const uint8_t> frame, Waiter& waiter, uint32_t ms,
                      const uint8_t* serial, const RemoteTransport& transport) {
  // Another caller's frame may hold the link for its tries: the wait for it
  // ends at this thread's stop, and then nothing is sent. The lock is taken
  // in the order it was asked for; the request's turn holds meanwhile.
  const CallStop lockStop(stopping_.get_token());
  if (!command_lock_.lock(lockStop.Token())) return false;
  std::lock_guard guard(command_lock_, std::adopt_lock);
  const bool wait = ms != 0;
  {
    std::lock_guard state(state_lock_);
    // An answer to an earlier try came meanwhile, or was kept for this one
    // when nobody waited: answered already, the try need not go out.
    if (waiter.done) return false;
    const auto kept = request.TakeKeptLocked(std::chrono::steady_clock::now());
    if (kept && wait) {
      CopyFrame(kept->data(), &waiter.result);
      waiter.done = true;
      return false;
    }
  }
  // A request sent without a wait is one the node does not answer (an
  // unacknowledged chunk): it owes nothing.
  Debts debts{state_lock_, ledger_, request.Key(), request.Print(), request.Echo(), std::chrono::milliseconds(ms)};
  debts.owes = wait;
  return SendFrame(frame.data(), frame.size(), waiter.node, serial, transport, debts);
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
