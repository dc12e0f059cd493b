/*
 * Plays the modem's side of the serial line: host bytes go in at OnHostBytes, complete frames are
 * answered by per-command handlers, and response frames leave through Send. Protocol state,
 * handlers and fault are worked on under mutex_, while finished frames are collected in
 * pending_out_ and sent after that lock is released. Send writes what is due at once and leaves
 * the rest to a timer thread, which also runs the port actions. A chosen fault is applied between
 * building a reply and queueing it, or instead of running the handler. Traffic is logged with a
 * running request count that callers can wait on.
 */
#include "sim/simmodem.h"

#include <algorithm>
#include <cstring>

#include "link/hcmd.h"
#include "sim/sim_cmd.h"
#include "sim/sim_data.h"
#include "sim/sim_eeprom.h"
#include "sim/sim_noise.h"
#include "sim/sim_startup.h"

namespace sim {

namespace {

using Clock = std::chrono::steady_clock;

// Bytes of the garbage fault: no start byte of a frame, and one short frame
// that the host does not know (AA 13).
constexpr uint8_t kGarbage[] = {0x00, 0x13, 0xFF, 0x55, 0xAA, 0x13, 0x7E};

// The arrays are copied into SimState with the size of the destination, so their lengths have to
// match romVersion and versions there.
struct Identity {
  uint8_t rom[3];
  uint8_t versions[17];
};

// ROM versions as the built-in rows of the compatible-versions table know
// them (5 Kavel, 9 Mirot, 10 Novar), and the versions command's answer.
Identity IdentityOf(Generation generation) {
  switch (generation) {
    case Generation::Mirot:
      return {{9, 2, 0}, {3, 0, 0, 9, 4, 2, 9, 4, 2, 3, 0, 2, 2, 1, 1, 0, 0}};
    case Generation::Novar:
      return {{10, 3, 0}, {3, 1, 0, 10, 1, 7, 10, 1, 7, 1, 4, 0, 3, 0, 2, 1, 5}};
    case Generation::Kavel:
      // Kavel leaves the switch for the return below, so a value outside the enumeration also gets
      // a complete identity.
      break;
  }
  return {{5, 1, 0}, {2, 0, 0, 5, 2, 1, 5, 2, 1, 2, 1, 0, 1, 0, 1, 0, 0}};
}

}  // namespace

SimState::SimState(const SimOptions& options)
    : generation(options.generation),
      startFlags(options.startFlags),
      resetStatus(options.resetStatus),
      tables(options.generation, options.table6Length) {
  const Identity id = IdentityOf(generation);
  std::memcpy(romVersion, id.rom, sizeof romVersion);
  std::memcpy(versions, id.versions, sizeof versions);
  // Written from the ROM version just copied, so the table and the version bytes agree: 9 on
  // Mirot, 10 on Novar, 5 on Kavel.
  tables.Set(19, 1, romVersion[0]);  // the version key
}

// Only notes the frame; HandleFrame builds and queues it once the handler has returned. The delay
// counts from the moment HandleFrame took up the request, not from this call.
void SimCall::Emit(uint8_t frameClass, uint8_t type, uint8_t op, std::vector<uint8_t> payload,
                   uint32_t delayMs) {
  extras.push_back({frameClass, hostframe::CommandByte(type, op), std::move(payload), delayMs});
}

// Takes an absolute time instead of a delay. HandleFrame uses the time whenever one is set, so the
// 0 stored as the delay has no effect.
void SimCall::EmitAt(uint8_t frameClass, uint8_t type, uint8_t op, std::vector<uint8_t> payload,
                     std::chrono::steady_clock::time_point at) {
  extras.push_back({frameClass, hostframe::CommandByte(type, op), std::move(payload), 0, at});
}

// The receiver reports complete frames to the static OnFrame and passes this object back as its
// context. SetHandler replaces an earlier entry for the same command, so where two registrations
// name one command, the later one counts.
SimModem::SimModem(const SimOptions& options)
    : state_(options), receiver_(pool_, this, &SimModem::OnFrame) {
  RegisterDeviceHandlers(*this);
  RegisterParamHandlers(*this);
  RegisterRxAckHandler(*this);
  RegisterWrapperHandlers(*this);
  RegisterNoiseHandlers(*this);  // type 0 op 15 and its table-13 items (sim_noise.cpp)
  RegisterDataHandlers(*this);  // type 3 op 0 (sim_data.cpp)
  RegisterStartupHandlers(*this);  // going online by the band (sim_startup.cpp)
  AttachEeprom(*this);  // type 0 ops 3, 4, 7, 8: EEPROM and descriptors (sim_eeprom.cpp)
  // Started last, when the handlers are in place.
  timer_thread_.Start([this](std::stop_token st) { TimerLoop(st); }, JosPriority::Normal,
                      "sim-timer");
}

// The timer thread is stopped before the callbacks are cleared. Frames and port actions still
// waiting for their time are dropped with the queue.
SimModem::~SimModem() {
  timer_thread_.Stop();
  Detach();
}

// Both locks are held so that the three callbacks change as one set. Put calls the output under
// output_mutex_ and the port actions run under port_mutex_, so a call in progress on another
// thread ends before its callback is replaced.
void SimModem::Attach(Output output, std::function<void()> closePort,
                      std::function<void()> reopenPort) {
  std::lock_guard ports(port_mutex_);
  std::lock_guard out(output_mutex_);
  output_ = std::move(output);
  close_port_ = std::move(closePort);
  reopen_port_ = std::move(reopenPort);
}

void SimModem::Detach() { Attach({}, {}, {}); }

// Ends a RemovedDevice fault, which queues the closing of the port but no reopening. It does
// nothing while no reopen callback is attached.
void SimModem::PlugBack() {
  std::lock_guard guard(port_mutex_);
  if (reopen_port_) reopen_port_();
}

void SimModem::SetHandler(uint8_t command, SimHandler handler) {
  std::lock_guard guard(mutex_);
  handlers_[command] = std::move(handler);
}

// Returns a copy, empty when the command has no handler. A caller can therefore keep the earlier
// handler, install its own and call the earlier one from there, as SimWorkbench does for data
// requests and resets.
SimHandler SimModem::GetHandler(uint8_t command) const {
  std::lock_guard guard(mutex_);
  const auto it = handlers_.find(command);
  return it == handlers_.end() ? SimHandler{} : it->second;
}

// The match count starts again even when the same fault is set twice, so nth always counts from
// the latest call.
void SimModem::SetFault(const Fault& fault) {
  std::lock_guard guard(mutex_);
  fault_ = fault;
  fault_matches_ = 0;
}

void SimModem::SetHostTap(HostTap tap) {
  std::lock_guard guard(tap_mutex_);
  tap_ = std::move(tap);
}

Fault SimModem::GetFault() const {
  std::lock_guard guard(mutex_);
  return fault_;
}

// The buffer is allocated with room for the header and four more bytes, then cut to the length
// Encode reports, since the frame's last byte must be its sum: the faults change the sum through
// back().
std::vector<uint8_t> SimModem::BuildFrame(uint8_t frameClass, uint8_t command,
                                          std::span<const uint8_t> payload) {
  std::vector<uint8_t> frame(payload.size() + 4 + hostframe::kHeaderSize);
  const std::size_t n = hostframe::Encode(hostframe::kStart, frameClass, command, payload,
                                          frame.data(), frame.size());
  frame.resize(n);
  return frame;
}

// Bytes received before the change are forgotten, so a match needs the whole new request to arrive
// after it.
void SimModem::SetEnterModeRequest(std::span<const uint8_t, kEnterModeRequestSize> bytes) {
  std::lock_guard guard(mutex_);
  enter_mode_request_.assign(bytes.begin(), bytes.end());
  recent_.clear();
}

void SimModem::SetLineWatch(LineWatch watch) {
  std::lock_guard guard(mutex_);
  line_watch_ = std::move(watch);
  line_rate_ = 0;  // the next rate is news to the new watch
  line_noise_ = false;
}

// The watch is asked once per change of rate; zero and a repeated rate are ignored. It gets the
// state and may adapt it: SetUartRate of the workbench stores 115200 on a Kavel modem as 11520
// tens, but refuses 921600, because 92160 does not fit the 16-bit word, and the line becomes
// noise. Without a watch no rate is noise.
void SimModem::OnLineRate(uint32_t rate) {
  std::lock_guard guard(mutex_);
  if (rate == 0 || rate == line_rate_) return;
  line_rate_ = rate;
  line_noise_ = line_watch_ && !line_watch_(state_, rate);
}

void SimModem::OnHostBytes(std::span<const uint8_t> bytes) {
  // At a wrong rate the bytes vanish before the tap, the receiver and the log see them.
  if (line_noise_) return;
  {
    std::lock_guard tap(tap_mutex_);
    // A tap that returns true has taken the bytes, and the modem's own program does not see them.
    if (tap_ && tap_(bytes)) return;
  }
  std::vector<Outgoing> out;
  {
    std::lock_guard guard(mutex_);
    for (uint8_t byte : bytes) {
      receiver_.OnByte(byte);  // complete frames are handled in OnFrame
      recent_.push_back(byte);
      // Keeps a sliding window of the latest bytes, as long as the request, so the request is
      // recognised at any offset and across several calls. Until a request is set,
      // enter_mode_request_ is empty and cannot equal the window, which holds at least the byte
      // just added.
      if (recent_.size() > kEnterModeRequestSize) recent_.erase(recent_.begin());
      if (recent_ == enter_mode_request_) {
        recent_.clear();
        Log(Direction::HostToModem, enter_mode_request_);
        // The empty due time is the clock's epoch, long past, so this acknowledge does not wait
        // behind frames queued for later.
        pending_out_.push_back({{hostframe::kShortStart, hostframe::kShortAck}, {}, {}});
      }
    }
    // The frames are taken out under the lock and sent after it, so the output callback does not
    // run with mutex_ held by this call.
    out.swap(pending_out_);
  }
  Send(std::move(out));
}

// Called from OnByte inside OnHostBytes, hence already under mutex_. Short frames get no answer,
// but their block goes back to the pool like the others; without that the pool would run dry.
void SimModem::OnFrame(void* ctx, JBlock* block) {
  auto* self = static_cast<SimModem*>(ctx);
  if (!hostframe::FrameView(*block).IsShort()) self->HandleFrame(*block, self->pending_out_);
  self->pool_.Free(block);
}

// Counts as it tests, so it must be called exactly once per request. With nth 3, the first two
// matching requests are answered normally, the third is hit and later ones are normal again;
// requests that fail the command or prefix test do not move the count.
bool SimModem::FaultHits(uint8_t command, std::span<const uint8_t> payload) {
  if (fault_.mode == FaultMode::None) return false;
  if (fault_.command && *fault_.command != command) return false;
  const std::vector<uint8_t>& prefix = fault_.payloadPrefix;
  if (payload.size() < prefix.size() || !std::equal(prefix.begin(), prefix.end(), payload.begin())) return false;
  ++fault_matches_;
  return fault_.nth == 0 || fault_.nth == fault_matches_;
}

// Runs under mutex_.
void SimModem::HandleFrame(const JBlock& block, std::vector<Outgoing>& out) {
  const hostframe::FrameView frame(block);
  std::vector<uint8_t> wire(block.data, block.data + block.count);
  // The block holds the frame without its sum, so the sum is worked out again, over everything but
  // the start byte, to log the frame as it was on the wire.
  wire.push_back(hostframe::Sum8(block.count - 1u, block.data + 1));
  Log(Direction::HostToModem, std::move(wire));

  const SimRequest request{frame.Command(), frame.Type(), frame.Op(),
                           {frame.Payload(), frame.PayloadSize()}};
  const bool hit = FaultHits(request.command, request.payload);
  const Fault fault = fault_;
  const auto now = Clock::now();

  // One call of OnHostBytes may bring several frames, and out may already hold the answers to
  // earlier ones. Only the entries from this index on belong to this request.
  const std::size_t first = out.size();
  const auto answers = [&out, first] {
    for (std::size_t i = first; i < out.size(); ++i) out[i].answer = true;
  };
  // These modes return before the handler is called, so the request changes nothing through it.
  // With the other modes, NoReply included, the handler has run and its changes to the state
  // remain.
  if (hit && (fault.mode == FaultMode::UnsolicitedReset || fault.mode == FaultMode::PortClosing ||
              fault.mode == FaultMode::RemovedDevice)) {
    // The request is lost: the modem restarts, or its port goes away.
    ApplyFault(fault, {}, out);
    answers();
    return;
  }
  SimCall call(state_, request);
  const auto it = handlers_.find(request.command);
  // A command without a handler is still answered, with status 0 and no data.
  const SimReply reply = it != handlers_.end() ? it->second(call) : SimReply::Status(0);
  // A silent handler sends no response here, so a fault that hit has nothing to act on, although
  // the request was counted; the extras below still go out.
  if (reply.send) {
    std::vector<uint8_t> payload{reply.status};
    std::size_t data = reply.data.size();
    // At least one data byte is always cut: with 4 data bytes, keepBytes 10 keeps 3 and keepBytes
    // 2 keeps 2. The status byte is not part of this count.
    if (hit && fault.mode == FaultMode::ShortReply && data > 0) data = std::min<std::size_t>(fault.keepBytes, data - 1);
    payload.insert(payload.end(), reply.data.begin(), reply.data.begin() + static_cast<std::ptrdiff_t>(data));
    std::vector<uint8_t> bytes = BuildFrame(hostframe::kClassResponse, request.command, payload);
    if (hit) {
      // Returning after this also leaves out the extra frames the handler emitted for the request.
      ApplyFault(fault, std::move(bytes), out);
      // An overtaken reply holds back none of the answers behind it.
      if (fault.mode != FaultMode::OvertakenReply) answers();
      return;
    }
    out.push_back({std::move(bytes), {}, now});
    answers();
  }
  // Added after the answers were marked, so extras keep their own due time and later answers do
  // not wait for them.
  for (SimCall::Extra& extra : call.extras) {
    out.push_back({BuildFrame(extra.frameClass, extra.command, extra.payload), {},
                   extra.at ? *extra.at : now + std::chrono::milliseconds(extra.delayMs)});
  }
}

// Runs under mutex_. `reply` is the normal reply frame (empty for the modes
// that lose the request).
void SimModem::ApplyFault(const Fault& fault, std::vector<uint8_t> reply,
                          std::vector<Outgoing>& out) {
  const auto now = Clock::now();
  switch (fault.mode) {
    case FaultMode::None:
    case FaultMode::ShortReply:  // cut when the reply was built
      out.push_back({std::move(reply), {}, now});
      return;
    case FaultMode::NoReply:
      return;
    case FaultMode::LateReply:
    case FaultMode::OvertakenReply:
      out.push_back({std::move(reply), {}, now + std::chrono::milliseconds(fault.delayMs)});
      return;
    case FaultMode::DuplicatedReply:
      // One buffer with both copies makes one call of the output; two entries would make two.
      if (fault.delayMs == 0) {
        std::vector<uint8_t> twice = reply;
        twice.insert(twice.end(), reply.begin(), reply.end());
        out.push_back({std::move(twice), {}, now});
        return;
      }
      out.push_back({reply, {}, now});
      // The copy counts as an answer too, so replies to later requests wait until it has left.
      out.push_back({std::move(reply), {}, now + std::chrono::milliseconds(fault.delayMs)});
      return;
    case FaultMode::WrongCommandByte: {
      const uint8_t command = reply[4];
      // The type sits in the upper three bits and the op in the lower five. Only the op moves on,
      // wrapping within its five bits: 0x42 becomes 0x43, and 0x5F becomes 0x40.
      reply[4] = static_cast<uint8_t>((command & 0xE0) | ((command + 1) & 0x1F));
      // The sum is renewed, without the start byte and the sum itself, so the frame is well formed
      // and only its command is wrong.
      reply.back() = hostframe::Sum8(reply.size() - 2, reply.data() + 1);
      out.push_back({std::move(reply), {}, now});
      return;
    }
    case FaultMode::BadSum:
      reply.back() = static_cast<uint8_t>(reply.back() + 1);
      out.push_back({std::move(reply), {}, now});
      return;
    case FaultMode::Garbage:
      out.push_back({std::vector<uint8_t>(std::begin(kGarbage), std::end(kGarbage)), {}, now});
      out.push_back({std::move(reply), {}, now});
      return;
    case FaultMode::TruncatedFrame:
      // Removes the sum and the last payload byte. A reply has at least its status byte as
      // payload, so the header stays whole.
      reply.resize(reply.size() - 2);
      out.push_back({std::move(reply), {}, now});
      return;
    case FaultMode::UnsolicitedReset: {
      // The request's handler is not run, so the restart is recorded here: one more restart, and
      // the modem offline.
      ++state_.restarts;
      state_.online = false;
      const uint8_t flags[] = {state_.startFlags};
      out.push_back({BuildFrame(hostframe::kClassResponse, hostframe::CommandByte(1, 4), flags),
                     {},
                     now});
      return;
    }
    case FaultMode::PortClosing:
      // The callback is looked up when the action runs, not when it is queued, so a port attached
      // or detached meanwhile is respected.
      out.push_back({{}, [this] {
                       std::lock_guard guard(port_mutex_);
                       if (close_port_) close_port_();
                     },
                     now});
      // Both actions are marked as answers by HandleFrame, so replies to later requests stay
      // queued until the port is open again.
      out.push_back({{}, [this] {
                       std::lock_guard guard(port_mutex_);
                       if (reopen_port_) reopen_port_();
                     },
                     now + std::chrono::milliseconds(fault.delayMs)});
      return;
    case FaultMode::RemovedDevice:
      out.push_back({{}, [this] {
                       std::lock_guard guard(port_mutex_);
                       if (close_port_) close_port_();
                     },
                     now});
      return;
  }
}

// Entries marked as answers leave in the order they were made, while other frames go by their due
// time alone. If a late reply is due at 200 ms and the next answer is ready at 50 ms, the second
// is moved to 200 ms as well and follows the first. An overtaken reply is not marked, so the
// second would leave at 50 ms.
void SimModem::Send(std::vector<Outgoing> out) {
  const auto now = Clock::now();
  bool queued = false;
  for (Outgoing& item : out) {
    std::lock_guard guard(timer_mutex_);
    if (item.answer) {
      // Behind the answers before it: ties leave in the order queued.
      item.due = std::max(item.due, last_answer_due_);
      last_answer_due_ = item.due;
    }
    // Nothing overtakes what is queued to leave at its time or before.
    const bool behind =
        std::any_of(timed_.begin(), timed_.end(), [&](const Outgoing& o) { return (item.answer && o.answer) || o.due <= item.due; });
    // Port actions are always left to the timer thread, even when due now, so they do not run
    // inside the caller that handed over the bytes.
    if (!item.action && item.due <= now && !behind) {
      Put(item.bytes);
      continue;
    }
    timed_.push_back(std::move(item));
    queued = true;
  }
  // The timer thread may be asleep until a later entry, or with no time limit, and has to work out
  // its wait again.
  if (queued) timer_wake_.Set();
}

void SimModem::SendFrame(uint8_t frameClass, uint8_t type, uint8_t op,
                         std::span<const uint8_t> payload, uint32_t delayMs) {
  SendRaw(BuildFrame(frameClass, hostframe::CommandByte(type, op), payload), delayMs);
}

// The frame is not marked as an answer: it neither waits for late replies nor holds back the ones
// after it.
void SimModem::SendRaw(std::span<const uint8_t> bytes, uint32_t delayMs) {
  std::vector<Outgoing> out;
  out.push_back({std::vector<uint8_t>(bytes.begin(), bytes.end()), {},
                 Clock::now() + std::chrono::milliseconds(delayMs)});
  Send(std::move(out));
}

// Unlike SendRaw, marks the bytes as an answer, so they take their place behind earlier answers,
// and later ones wait for them.
void SimModem::SendAnswer(std::span<const uint8_t> bytes, uint32_t delayMs) {
  std::vector<Outgoing> out;
  out.push_back({std::vector<uint8_t>(bytes.begin(), bytes.end()), {},
                 Clock::now() + std::chrono::milliseconds(delayMs), true});
  Send(std::move(out));
}

// The frame is logged even when no output is attached or the line is noise, so the log shows what
// the modem sent, not what the host received.
void SimModem::Put(const std::vector<uint8_t>& bytes) {
  std::lock_guard guard(output_mutex_);
  Log(Direction::ModemToHost, bytes);
  if (output_ && !line_noise_) output_(bytes);
}

void SimModem::TimerLoop(std::stop_token stop) {
  while (!stop.stop_requested()) {
    Outgoing item;
    uint32_t wait = kJosForever;
    {
      std::lock_guard guard(timer_mutex_);
      // The queue is not sorted. Of entries with equal due times min_element gives the first,
      // which keeps answers moved to the same time in their order.
      auto first = std::min_element(timed_.begin(), timed_.end(),
                                    [](const Outgoing& a, const Outgoing& b) { return a.due < b.due; });
      if (first != timed_.end()) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(first->due - Clock::now()).count();
        if (left <= 0) {
          item = std::move(*first);
          timed_.erase(first);
        } else {
          wait = static_cast<uint32_t>(left);
        }
      }
    }
    // Run after timer_mutex_ is released, so an action or the output does not keep other threads
    // from queueing frames. The loop then looks at the queue again without waiting.
    if (item.action) {
      item.action();
    } else if (!item.bytes.empty()) {
      Put(item.bytes);
    } else {
      timer_wake_.Wait(wait, stop);
    }
  }
}

void SimModem::Log(Direction direction, std::vector<uint8_t> bytes) {
  {
    std::lock_guard guard(log_mutex_);
    // Counted apart from the entries, so neither the length limit nor ClearLog lowers the count.
    if (direction == Direction::HostToModem) ++requests_;
    log_.push_back({direction, std::move(bytes), Clock::now()});
    if (log_.size() > kLogLimit) log_.pop_front();
  }
  log_changed_.notify_all();
}

std::vector<LoggedFrame> SimModem::Log() const {
  std::lock_guard guard(log_mutex_);
  return std::vector<LoggedFrame>(log_.begin(), log_.end());
}

void SimModem::ClearLog() {
  std::lock_guard guard(log_mutex_);
  log_.clear();
}

uint32_t SimModem::RequestCount() const {
  std::lock_guard guard(log_mutex_);
  return requests_;
}

// The count is the total since the modem was made: to wait for one more request, pass
// RequestCount() + 1. False means the time ran out first. A request is logged before its handler
// runs, so true does not mean that it has been answered.
bool SimModem::WaitForRequests(uint32_t count, uint32_t ms) const {
  std::unique_lock lock(log_mutex_);
  return log_changed_.wait_for(lock, std::chrono::milliseconds(ms),
                               [&] { return requests_ >= count; });
}

// FaultModeFromName compares against these names, so a new mode needs its text only here, but must
// also be listed in kAllFaultModes to be found. There is no default case; a value outside the
// enumeration gives "?".
std::string_view FaultModeName(FaultMode mode) {
  switch (mode) {
    case FaultMode::None: return "none";
    case FaultMode::NoReply: return "no-reply";
    case FaultMode::LateReply: return "late-reply";
    case FaultMode::WrongCommandByte: return "wrong-command";
    case FaultMode::BadSum: return "bad-sum";
    case FaultMode::Garbage: return "garbage";
    case FaultMode::TruncatedFrame: return "truncated";
    case FaultMode::UnsolicitedReset: return "unsolicited-reset";
    case FaultMode::PortClosing: return "port-closing";
    case FaultMode::ShortReply: return "short-reply";
    case FaultMode::DuplicatedReply: return "duplicated-reply";
    case FaultMode::RemovedDevice: return "removed-device";
    case FaultMode::OvertakenReply: return "overtaken-reply";
  }
  return "?";
}

// An empty text gives an empty list, not nullopt; as a payload prefix that matches any request.
std::optional<std::vector<uint8_t>> FaultBytesFromText(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::vector<uint8_t> bytes;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = digit(text[i]), low = digit(text[i + 1]);
    // Tested before the digits are combined, because -1 marks a character that is no digit.
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<uint8_t>(high << 4 | low));
  }
  return bytes;
}

std::optional<FaultMode> FaultModeFromName(std::string_view name) {
  // Tested on its own because kAllFaultModes does not contain None.
  if (name == FaultModeName(FaultMode::None)) return FaultMode::None;
  for (FaultMode mode : kAllFaultModes) {
    if (FaultModeName(mode) == name) return mode;
  }
  return std::nullopt;
}

}  // namespace sim
