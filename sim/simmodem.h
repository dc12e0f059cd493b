// SimModem: a simulated modem that speaks the host-interface protocol in
// real bytes.
//
// The host's bytes go in through OnHostBytes (from a transport: the pseudo-
// terminal of sim/simpty.h or the fake port of sim/fakeport.h); complete
// 0xCA frames with a good sum are answered through the output function.
// Replies are responses (flags class 1) carrying the request's command byte
// and the status as payload byte 0; frames the modem sends on its own are
// indications (class 2) or unsolicited responses. The 15-byte enter-mode
// request is answered with AA 55.
//
// Each command byte has one handler in a dispatch table; the built-in
// families (sim_device.cpp: types 0 and 1, sim_params.cpp: type 2, the
// receive acknowledge of type 3) are registered at construction, and
// SetHandler adds or replaces one. A request without a handler is answered
// with status 0.
//
// Every frame in both directions is logged (direction, bytes as on the wire
// including the sum, time). All public methods are safe from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "link/hostframe.h"
#include "platform/jbuffers.h"
#include "platform/jos.h"
#include "sim/sim_tables.h"
#include "sim/simfault.h"

namespace sim {

// What the modem is and how it starts.
struct SimOptions {
  Generation generation = Generation::Kavel;
  // Status of the restart reply: bit 0 factory defaults in use, 1 not all
  // parameters set, 2 restore to default occurred, 3 in autostart, 4 no
  // EEPROM, 5 autostart fatal error, 6 safe mode.
  uint8_t startFlags = 0;
  uint8_t resetStatus = 6;      // status of the reset reply (66: safe mode)
  uint16_t table6Length = 0;    // words of table 6; 0: the generation's default
};

// The modem's state; handlers change it under the modem's lock.
struct SimState {
  explicit SimState(const SimOptions& options);

  Generation generation;
  uint8_t romVersion[3];     // reply data of the ROM-version command
  // Reply data of the versions command: protocol, application, uploaded and
  // boot-strap program versions (3 bytes each, major first), stack (2 bytes),
  // PHY (3 bytes).
  uint8_t versions[17];
  uint8_t startFlags;
  uint8_t resetStatus;
  uint8_t goOnlineStatus = 1;  // 0 failure, 2 band not set, 3 invalid band, other: online
  uint8_t errorCode = 7;       // status of the error-code reply (0: refused)
  uint32_t freeMemory = 0x6000;  // bytes
  bool online = false;
  ParamTables tables;
  uint32_t resets = 0, restarts = 0, commits = 0, controls = 0, rxAcks = 0;
  uint8_t lastCommit = 0;                 // selector of the last commit
  uint8_t lastControl[2] = {0, 0};        // pair of the last table-wide action
};

enum class Direction : uint8_t { HostToModem, ModemToHost };

struct LoggedFrame {
  Direction direction;
  std::vector<uint8_t> bytes;  // as on the wire
  std::chrono::steady_clock::time_point time;
};

struct SimRequest {
  uint8_t command;
  uint8_t type;
  uint8_t op;
  std::span<const uint8_t> payload;
};

// A handler's answer: status and data (sent as one response), or silence.
struct SimReply {
  bool send = true;
  uint8_t status = 1;
  std::vector<uint8_t> data;

  static SimReply Status(uint8_t status) { return {true, status, {}}; }
  static SimReply Silent() { return {false, 0, {}}; }
};

// A handler's view of one request: the state, and frames to send after the
// reply (reports, indications), each with an optional delay.
class SimCall {
 public:
  SimCall(SimState& s, const SimRequest& r) : state(s), request(r) {}
  SimState& state;
  const SimRequest& request;

  void Emit(uint8_t frameClass, uint8_t type, uint8_t op, std::vector<uint8_t> payload,
            uint32_t delayMs = 0);
  // At a set time: frames given one time leave in the order emitted.
  void EmitAt(uint8_t frameClass, uint8_t type, uint8_t op, std::vector<uint8_t> payload,
              std::chrono::steady_clock::time_point at);

  struct Extra {
    uint8_t frameClass, command;
    std::vector<uint8_t> payload;
    uint32_t delayMs;
    std::optional<std::chrono::steady_clock::time_point> at{};  // instead of the delay
  };
  std::vector<Extra> extras;
};

using SimHandler = std::function<SimReply(SimCall& call)>;

class SimModem {
 public:
  explicit SimModem(const SimOptions& options = {});
  ~SimModem();
  SimModem(const SimModem&) = delete;
  SimModem& operator=(const SimModem&) = delete;

  // ---- Transport side
  using Output = std::function<void(std::span<const uint8_t> bytes)>;
  // Where the modem's bytes go; and how the transport closes and re-opens
  // the modem side of the port (the port-closing fault; they run on the
  // modem's timer thread). Set before bytes flow; Detach clears all three and
  // returns once none of them runs.
  void Attach(Output output, std::function<void()> closePort, std::function<void()> reopenPort);
  void Detach();
  // The removed device is plugged in again: the transport re-opens the
  // modem side of the port.
  void PlugBack();
  // Bytes from the host, in order. Replies go out before this returns
  // (delayed ones later, from the modem's timer thread).
  void OnHostBytes(std::span<const uint8_t> bytes);
  // The rate (bit/s) the host's side of the line runs at, as the transport
  // sees it before it hands the host's bytes over; 0: not known. A change
  // goes to the line watch.
  void OnLineRate(uint32_t rate);

  // ---- Behaviour
  void SetHandler(uint8_t command, SimHandler handler);
  // The handler of a command byte (empty when none), e.g. to wrap it.
  SimHandler GetHandler(uint8_t command) const;
  // Sees the host's bytes before the modem does; when it returns true the
  // bytes are taken (another program, such as the boot loader, runs) and
  // the modem never sees them. Empty: none. The tap runs on the transport's
  // thread and may send bytes (SendRaw), never wait for the modem's lock.
  using HostTap = std::function<bool(std::span<const uint8_t> bytes)>;
  void SetHostTap(HostTap tap);
  // What the modem makes of a new line rate (under the modem's lock): true
  // when it runs at that rate; false when it cannot, and the line is then
  // noise both ways (the host's bytes are lost, the modem's never arrive)
  // until the rate changes. Empty: the modem runs at any rate.
  using LineWatch = std::function<bool(SimState& state, uint32_t rate)>;
  void SetLineWatch(LineWatch watch);
  void SetFault(const Fault& fault);
  Fault GetFault() const;
  // Runs `fn` on the state under the modem's lock; also from a handler (the
  // lock is recursive), e.g. where a family that keeps the modem as one of
  // its nodes reaches that node's state.
  template <typename Fn>
  auto WithState(Fn&& fn) {
    std::lock_guard guard(mutex_);
    return fn(state_);
  }
  // Sends a frame on the modem's own initiative (class 1 response or class 2
  // indication), after `delayMs`.
  void SendFrame(uint8_t frameClass, uint8_t type, uint8_t op, std::span<const uint8_t> payload,
                 uint32_t delayMs = 0);
  // Sends raw bytes as they are (for tests of the host's receive machine).
  void SendRaw(std::span<const uint8_t> bytes, uint32_t delayMs = 0);
  // As SendRaw, for the answer to a request: it leaves behind the answers
  // sent before it (a late one holds it back).
  void SendAnswer(std::span<const uint8_t> bytes, uint32_t delayMs = 0);
  // The 15 bytes this modem's firmware takes as the enter-mode request
  // (kEnterModeRequest until set).
  void SetEnterModeRequest(std::span<const uint8_t, kEnterModeRequestSize> bytes);

  // ---- Observation
  // The log keeps the newest kLogLimit frames, so that a long-running
  // simulator does not grow without bound.
  static constexpr std::size_t kLogLimit = 100000;
  std::vector<LoggedFrame> Log() const;
  void ClearLog();
  // Requests received (frames and enter-mode requests).
  uint32_t RequestCount() const;
  // Waits up to `ms` until at least `count` requests have been received.
  bool WaitForRequests(uint32_t count, uint32_t ms) const;

 private:
  struct Outgoing {
    std::vector<uint8_t> bytes;  // empty: an action
    std::function<void()> action;
    std::chrono::steady_clock::time_point due;
    // The answer to a request: answers leave in the order of their requests,
    // so one made late holds back those behind it (a busy modem).
    bool answer = false;
  };
  static void OnFrame(void* ctx, JBlock* block);
  void HandleFrame(const JBlock& block, std::vector<Outgoing>& out);
  bool FaultHits(uint8_t command, std::span<const uint8_t> payload);
  void ApplyFault(const Fault& fault, std::vector<uint8_t> reply, std::vector<Outgoing>& out);
  void Send(std::vector<Outgoing> out);
  void Put(const std::vector<uint8_t>& bytes);
  void Log(Direction direction, std::vector<uint8_t> bytes);
  void TimerLoop(std::stop_token stop);
  static std::vector<uint8_t> BuildFrame(uint8_t frameClass, uint8_t command,
                                         std::span<const uint8_t> payload);

  std::mutex tap_mutex_;  // the host tap; held while it runs
  HostTap tap_;
  LineWatch line_watch_;        // under mutex_
  uint32_t line_rate_ = 0;      // under mutex_
  std::atomic<bool> line_noise_{false};  // the modem does not run at the line's rate
  mutable std::recursive_mutex mutex_;  // state, handlers, fault, receive machine
  SimState state_;
  std::map<uint8_t, SimHandler> handlers_;
  Fault fault_;
  uint32_t fault_matches_ = 0;
  jmem_c pool_{8};
  hostframe::FrameReceiver receiver_;
  std::vector<Outgoing> pending_out_;  // answers to the current OnHostBytes
  std::vector<uint8_t> recent_;    // the last bytes, to spot the enter-mode request
  std::vector<uint8_t> enter_mode_request_{std::begin(kEnterModeRequest), std::end(kEnterModeRequest)};

  mutable std::mutex log_mutex_;
  mutable std::condition_variable log_changed_;
  std::deque<LoggedFrame> log_;  // the newest kLogLimit frames
  uint32_t requests_ = 0;

  std::mutex port_mutex_;    // close/reopen functions; held while one runs
  std::function<void()> close_port_, reopen_port_;
  std::mutex output_mutex_;  // the output function; held while it runs
  std::function<void(std::span<const uint8_t>)> output_;

  std::mutex timer_mutex_;
  std::vector<Outgoing> timed_;
  std::chrono::steady_clock::time_point last_answer_due_{};  // under timer_mutex_
  jos_signal_c timer_wake_;
  jos_thread_c timer_thread_;
};

// Registers the built-in command families; each lives in its own file.
void RegisterDeviceHandlers(SimModem& modem);  // types 0 and 1 (sim_device.cpp)
void RegisterParamHandlers(SimModem& modem);   // type 2 (sim_params.cpp)
void RegisterRxAckHandler(SimModem& modem);    // type 3 op 11 receive acknowledge (sim_ack.cpp)

}  // namespace sim
