#include "firmware/hbspcmd.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "link/lebytes.h"

HBSPCmd::HBSPCmd(BytePort* port) : port_(port) {
  {
    std::lock_guard guard(state_mutex_);
    DeclareLongestLocked();
  }
  port_->PushCallback(this, &HBSPCmd::ByteCallback);
  port_->AddLostListener(this, &HBSPCmd::PortLost);
}

HBSPCmd::~HBSPCmd() {
  port_->RemoveLostListener(this, &HBSPCmd::PortLost);
  port_->PopCallback();
  SetHelloHook(nullptr, nullptr);
}

void HBSPCmd::PortLost(void* ctx, const std::string&, const std::string&) {
  // Every wait ends: no reply comes over a port that went away. What the
  // boot-strap program owes stays owed: only its hello says it restarted.
  auto* self = static_cast<HBSPCmd*>(ctx);
  self->port_losses_.fetch_add(1);
  {
    std::lock_guard guard(self->state_mutex_);
    self->ledger_.Wake();
  }
  self->reply_signal_.Set();
}

uint32_t HBSPCmd::LongestOn(uint8_t cmd) {
  switch (cmd) {
    case kCmdPing: return kPingMs;
    case kCmdErase: return kEraseMs;
    case kCmdWrite: return kWriteMs;
    case kCmdRead: return kReadMs;
    case kCmdReset: return kResetMs;
    default: return 0;
  }
}

void HBSPCmd::DeclareLongestLocked() {
  ledger_.ForgetDeclared();
  for (const uint8_t cmd : {kCmdPing, kCmdErase, kCmdWrite, kCmdRead, kCmdReset}) {
    ledger_.Declare(cmd, std::chrono::milliseconds(uint64_t{LongestOn(cmd)} * timeout_factor_.load()));
  }
}

void HBSPCmd::ByteCallback(void* ctx, uint8_t byte) { static_cast<HBSPCmd*>(ctx)->OnByte(byte); }

void HBSPCmd::SetHelloHook(HelloHook fn, void* ctx) {
  std::lock_guard guard(hook_mutex_);
  hello_fn_ = fn;
  hello_ctx_ = ctx;
}

AnswerLedger::Counters HBSPCmd::LedgerCounters() const {
  std::lock_guard guard(state_mutex_);
  return ledger_.GetCounters();
}

bool HBSPCmd::SetTimeoutFactor(uint32_t factor) {
  timeout_factor_.store(factor == 0 ? 1 : factor);
  std::lock_guard guard(state_mutex_);
  DeclareLongestLocked();
  return true;
}

void HBSPCmd::OnByte(uint8_t byte) {
  bool hello = false;
  {
    std::lock_guard guard(state_mutex_);
    switch (rx_state_) {
      case Rx::Start:
        if (byte == kStart) {
          rx_stored_ = 0;
          rx_sum_ = 0;
          rx_state_ = Rx::LengthLow;
        }
        return;
      case Rx::LengthLow:
        rx_length_ = byte;
        rx_sum_ = byte;
        rx_state_ = Rx::LengthHigh;
        return;
      case Rx::LengthHigh:
        rx_length_ = static_cast<uint16_t>(rx_length_ | (byte << 8));
        rx_sum_ = static_cast<uint8_t>(rx_sum_ + byte);
        // A body must hold flags, command and status and fit the buffer.
        rx_state_ = (rx_length_ < kMinReceivedBody || rx_length_ > kReceiveBuffer) ? Rx::Start : Rx::Body;
        return;
      case Rx::Body:
        rx_buffer_[rx_stored_++] = byte;
        rx_sum_ = static_cast<uint8_t>(rx_sum_ + byte);
        if (rx_stored_ == rx_length_) rx_state_ = Rx::Sum;
        return;
      case Rx::Sum:
        rx_state_ = Rx::Start;
        if (byte != rx_sum_) return;  // dropped without a trace
        hello = OnFrameLocked();
        break;
    }
  }
  if (!hello) {
    reply_signal_.Set();  // the waiting call looks whether its reply came
    return;
  }
  if (answer_hello_.load()) port_->Write(sizeof kHelloAnswer, kHelloAnswer);
  std::lock_guard guard(hook_mutex_);
  if (hello_fn_ != nullptr && hello_ctx_ != nullptr) hello_fn_(hello_ctx_);
}

bool HBSPCmd::OnFrameLocked() {
  const uint8_t cmd = rx_buffer_[1];
  if (cmd == kCmdHello) {
    // The boot-strap program started again: it answers nothing it was
    // asked before, and what it answered before is no retry's answer.
    ledger_.Forget();
    return true;
  }
  AnswerLedger::Answer answer;
  answer.refusal = rx_buffer_[2] == 0;
  answer.data = {rx_buffer_ + kMinReceivedBody, static_cast<std::size_t>(rx_length_ - kMinReceivedBody)};
  answer.whole = {rx_buffer_, rx_length_};
  const bool awaited = waiting_ && awaited_cmd_ == cmd;
  // Between a try that timed out and its retry nobody waits, but the
  // question is still asked: the ledger keeps its reply for the retry.
  if (ledger_.Pay(cmd, answer, awaited ? std::optional<uint64_t>(awaited_print_) : std::nullopt, Clock::now()) ==
      AnswerLedger::Verdict::Taken) {
    std::memcpy(reply_body_, rx_buffer_, rx_length_);
    reply_length_ = rx_length_;
    waiting_ = false;
  }
  return false;
}

uint16_t HBSPCmd::BuildFrame(uint8_t cmd, uint16_t n, const uint8_t* payload, uint8_t* out) {
  const auto length = static_cast<uint16_t>(n + 2);
  out[0] = kStart;
  out[1] = static_cast<uint8_t>(length & 0xFF);
  out[2] = static_cast<uint8_t>(length >> 8);
  out[3] = 0;  // flags
  out[4] = cmd;
  if (n > 0) {
    if (payload != nullptr) {
      std::memcpy(out + 5, payload, n);
    } else {
      std::memset(out + 5, 0, n);
    }
  }
  uint8_t sum = 0;
  for (uint16_t i = 1; i < length + 3; ++i) sum = static_cast<uint8_t>(sum + out[i]);
  out[length + 3] = sum;
  return static_cast<uint16_t>(length + 4);
}

uint64_t HBSPCmd::Print(const uint8_t* frame, uint16_t size) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (uint16_t i = 0; i < size; ++i) h = (h ^ frame[i]) * 1099511628211ull;
  return h;
}

bool HBSPCmd::WaitForReply(uint64_t ms, std::stop_token stop, uint32_t losses, CmdResult* reply) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    {
      std::lock_guard state(state_mutex_);
      if (reply_length_ >= kMinReceivedBody) {
        if (reply != nullptr) AssignReply({reply_body_, reply_length_}, reply);
        return true;
      }
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || stop.stop_requested() || port_losses_.load() != losses) return false;
    reply_signal_.Wait(static_cast<uint32_t>(std::min<int64_t>(left, kJosForever - 1)), stop);
  }
}

bool HBSPCmd::SendAndWait(uint8_t cmd, uint16_t n, const uint8_t* payload, CmdResult* reply, uint32_t ms,
                          std::stop_token stop) {
  return SendAndWait(cmd, n, payload, reply, ms, stop, 1, nullptr);
}

bool HBSPCmd::SendAndWait(uint8_t cmd, uint16_t n, const uint8_t* payload, CmdResult* reply, uint32_t ms,
                          std::stop_token stop, uint8_t tries, bool (*accept)(const CmdResult&)) {
  if (n > kMaxPayload || tries == 0) return false;
  const uint64_t wait = std::min<uint64_t>(static_cast<uint64_t>(ms) * timeout_factor_.load(), kJosForever - 1);
  // One exchange at a time, in the order they were asked for; the turn is
  // waited for under the command lock, and held through the tries.
  if (!command_lock_.lock(stop)) return false;
  std::lock_guard command(command_lock_, std::adopt_lock);
  const uint16_t size = BuildFrame(cmd, n, payload, tx_buffer_);
  Owed request(state_mutex_, ledger_, cmd, Print(tx_buffer_, size), AnswerLedger::Echo{});
  const uint32_t losses = port_losses_.load();
  if (!request.AwaitTurn(stop, Clock::duration::max(), [&] { return port_losses_.load() != losses; }, [] {})) {
    return false;
  }
  // `accept` looks at every reply, also where the caller keeps none.
  std::optional<CmdResult> scratch;
  CmdResult* const into = reply != nullptr || accept == nullptr ? reply : &scratch.emplace();
  bool came = false;
  for (uint8_t t = 0; t < tries && !stop.stop_requested() && port_losses_.load() == losses; ++t) {
    came = SendTry(request, size, wait, stop, losses, into);
    if (came && (accept == nullptr || accept(*into))) break;
  }
  return came;
}

bool HBSPCmd::SendTry(Owed& request, uint16_t size, uint64_t wait, std::stop_token stop, uint32_t losses,
                      CmdResult* reply) {
  uint64_t owed = 0;  // the ledger's entry of this try
  {
    std::lock_guard state(state_mutex_);
    // The reply of the try before, kept for this one: it need not go out.
    if (const auto kept = request.TakeKeptLocked(Clock::now())) {
      if (reply != nullptr) AssignReply(*kept, reply);
      return true;
    }
    // A reply being received now is a late one: it is received whole and
    // pays its own try.
    reply_length_ = 0;
    waiting_ = true;
    awaited_cmd_ = static_cast<uint8_t>(request.Key());
    awaited_print_ = request.Print();
    owed = request.OweLocked(std::chrono::milliseconds(wait), Clock::now());
    reply_signal_.Reset();
  }
  port_->Write(size, tx_buffer_);  // a failed write is not repeated: the wait runs out
  {
    std::lock_guard state(state_mutex_);
    request.WrittenLocked(owed, Clock::now());
  }
  // A loss since the request's turn (during the write too) ends the wait.
  bool came = WaitForReply(wait, stop, losses, reply);
  std::lock_guard state(state_mutex_);
  if (!came && reply_length_ >= kMinReceivedBody) {
    // It came at the last moment: it still counts.
    came = true;
    if (reply != nullptr) AssignReply({reply_body_, reply_length_}, reply);
  }
  waiting_ = false;  // unanswered, its try stays owed in the ledger
  reply_length_ = 0;
  // Unanswered: the question stays asked until its retry comes.
  if (!came) request.TimedOutLocked(std::chrono::milliseconds(wait), Clock::now());
  return came;
}

void HBSPCmd::AssignReply(std::span<const uint8_t> body, CmdResult* reply) {
  reply->Assign(body[1], body[2], body.data() + kMinReceivedBody, static_cast<uint32_t>(body.size() - kMinReceivedBody));
}

bool HBSPCmd::Ping(std::stop_token stop) {
  CmdResult reply;
  return SendAndWait(kCmdPing, 0, nullptr, &reply, kPingMs, stop) && reply.status != 0;
}

bool HBSPCmd::EraseSector(uint8_t sector, std::stop_token stop) {
  CmdResult reply;
  return SendAndWait(kCmdErase, 1, &sector, &reply, kEraseMs, stop) && reply.status != 0;
}

bool HBSPCmd::WriteMemory(uint32_t address, const uint8_t* data, uint16_t n, uint8_t tries,
                          std::stop_token stop) {
  if (n > kMaxWriteData) return false;
  uint8_t payload[4 + kMaxWriteData];
  le::Put32(payload, address);
  if (n > 0) std::memcpy(payload + 4, data, n);
  CmdResult reply;
  return SendAndWait(kCmdWrite, static_cast<uint16_t>(4 + n), payload, &reply, kWriteMs, stop, tries,
                     [](const CmdResult& r) { return r.status != 0; }) &&
         reply.status != 0;
}

bool HBSPCmd::ReadMemory(uint32_t address, uint8_t* out, uint8_t count, std::stop_token stop, uint8_t* got,
                         ReadEnd* why) {
  uint8_t payload[5];
  le::Put32(payload, address);
  payload[4] = count;
  if (got != nullptr) *got = 0;
  ReadEnd end = ReadEnd::NoReply;
  CmdResult reply;
  bool done = false;
  if (SendAndWait(kCmdRead, sizeof payload, payload, &reply, kReadMs, stop)) {
    end = ReadEnd::Refused;
    if (reply.status != 0) {
      const auto n = static_cast<uint8_t>(std::min<uint32_t>(count, reply.length));
      std::memcpy(out, reply.data, n);
      if (got != nullptr) *got = n;
      done = n == count;
      end = done ? ReadEnd::Done : ReadEnd::Short;
    }
  }
  if (why != nullptr) *why = end;
  return done;
}

bool HBSPCmd::Reset(std::stop_token stop) {
  CmdResult reply;
  return SendAndWait(kCmdReset, 0, nullptr, &reply, kResetMs, stop);
}
