// RemoteHCmd: host commands executed on a remote node of the powerline
// network. A command is wrapped in a host frame, the frame travels as the
// payload of one data packet to port 1 of the node (HTx::SendPacket), and
// the node's answer comes back as a received data packet on port 1 whose
// payload is again a host frame (IRec's remote-command hook).
//
// Remote frame (as the local host frame, see link/hostframe.h, but for the
// start byte):
//   offset  size  field
//   0       1     start: 0xCA host commands, 0xCB the remote-download agent
//   1       2     L = payload length + 2, little-endian
//   3       1     flags: 0 from the host; replies carry their class
//   4       1     command = (type & 7) << 5 | (op & 31)
//   5       n     payload; in a reply byte 5 is the status, data from 6 on
//   5+n     1     Sum8 of the L + 2 bytes from offset 1
// The frame is L + 4 bytes and must fit one data packet (2048 bytes), so a
// remote command carries at most 2042 payload bytes.
//
// Carriage: a zeroed TxSettings with destination node id = the node,
// addressing 4 with the 16-byte serial number when one is given (else 1),
// port 1, service 1, modulation code 31, fragment size 0, and the transport
// settings below. HTx then sends to the node id when it is non-zero, else to
// the serial number (unacknowledged, inter-network).
//
// Answers. A received record on port 1 whose payload starts with 0xCA or
// 0xCB is taken only when its inner frame is whole: L >= 2, the L + 4 frame
// bytes are present and their sum is right; anything else is ignored (and
// counted). A 0xCB frame with command byte 1, 2 or 3 (agent ops 1 to 3)
// longer than 7 bytes is an unsolicited agent report: the latest one is kept,
// with its sender, for WaitIndication. Every other frame is offered to the callers waiting
// for a reply; it goes to the first whose command byte it carries and whose
// node sent it: for a command sent to a node id, the record's originator
// equals it; for one sent to a serial number (node id 0), the record carries
// a serial number whose first N bytes equal it (N = the serial compare
// length, 1..16). A frame no caller
// takes is ignored, so a stray reply from another node never ends a wait.
//
// Every caller has its own reply record and signal, so two callers waiting
// at the same time never take each other's reply; building and sending run
// one at a time under the command lock, the waits outside it. Waits use
// their time-outs as given (no time-out factor).
//
// Late and doubled answers. An answer carries no sequence number, so one
// that comes after its caller gave up, or comes twice, could answer the next
// request of its kind. Which request an answer answers is decided by the
// channel's ledger of owed answers (link/answerledger.h), keyed by start
// byte, peer (node id, or the compared bytes of the serial number) and
// command byte:
//   - every try that left owes one answer. A question is the start byte,
//     command byte and payload; a request that tells a state of the moment
//     (a status poll, the agent's state, a chunk map that the writes fill
//     in, a frame the caller built) is a question of its own each time;
//   - one question is open on a key at a time: a request of another
//     question waits for its turn until no try of the key is owed (each was
//     answered, or is past its horizon: kHorizonTimeouts of the longest
//     wait of a question on the key, LongestOn) and no request before it
//     holds the key (at most one horizon once first in line; a request
//     never fails for having waited). A request holds its key from its
//     first try to its verdict
//     (link/owedrequest.h): its caller stays registered through its tries,
//     so an answer that comes after one try timed out answers the next. A
//     request of the same question goes at once and callers waiting for it
//     take its answers in the order they asked. Answers may pass each other
//     on the network (relays, resends): each answers the one question open
//     on its key;
//   - a caller whose answer repeats part of its request (the chunk number)
//     passes that echo: an answer without it pays no try of that request,
//     and requests with different echoes may be open at once;
//   - a request owes one answer for each try of its own data request,
//     written before that try leaves (HTx::SendPacket tells of each): a
//     node may answer before the local modem's reply to the data request
//     is read. A try the local modem refused never reached the node and is
//     taken back; one it accepted, or left unanswered (it may have sent the
//     packet and lost only its reply), stays owed;
//   - a packet of kind 3 (repeated) is a relayed copy of a packet meant for
//     another node: never an answer. A copy that nothing marks cannot be
//     told from an answer;
//   - a request that timed out leaves its question asked for one wait: an
//     answer to it meanwhile is kept for the caller's next request of the
//     question (the ledger's rule 7), and never over a port loss;
//   - owed answers are never forgotten before their horizon: the loss of
//     the local port proves nothing about the nodes, which send what they
//     owe once it is back.
// A node slower than the time-out therefore gives a failure, never another
// request's value. A wait (for an answer or for a turn) ends when the local
// port is lost.
//
// Threads: the wrappers run on their callers' threads; OnPacket runs on the
// reception engine's indication thread. The destructor unregisters the hook,
// ends every wait (false) and returns once no call is inside.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <span>
#include <stop_token>

#include "link/answerledger.h"
#include "link/owedrequest.h"
#include "link/cmdresult.h"
#include "link/rxrecord.h"
#include "platform/jos.h"

class HCmd;
class HCfg;
class HTx;
class IRec;

// The waits of the wrappers, in ms. The defaults are the ones the nodes are
// built for; tests and slow networks may pass others.
struct RemoteHCmdTimeouts {
  uint32_t getParamMs = 10000;
  uint32_t versionsMs = 20000;
  uint32_t clearCountersMs = 20000;
  uint32_t rdlEraseMs = 15000;
  uint32_t rdlChunkMs = 10000;      // acknowledged chunk writes, chunk-map reads
  uint32_t rdlFinalizeMs = 120000;
  uint32_t rdlSwapMs = 20000;
  uint32_t eraseParentMs = 750000;
  uint32_t agentMs = 15000;         // upload, swap, agent state, abort
  uint32_t ccpMs = 20000;
};

// The transport settings copied into every data packet of a remote command.
struct RemoteTransport {
  uint8_t hops = 7;
  uint8_t gain = 7;
  uint8_t priority = 1;   // 0 normal, 1 high
  uint8_t encrypted = 0;  // 0 off, 1 on
};

class RemoteHCmd {
 public:
  static constexpr uint8_t kStart = 0xCA;
  static constexpr uint8_t kAgentStart = 0xCB;
  static constexpr uint8_t kPort = 1;
  static constexpr uint8_t kService = 1;
  static constexpr uint8_t kModulation = 31;
  static constexpr uint16_t kMaxPayload = 2042;       // bytes of one remote command
  static constexpr std::size_t kMaxFrame = 2048;      // bytes: one data packet
  static constexpr std::size_t kSerialSize = 16;
  static constexpr uint16_t kMaxCompareLength = 16;
  static constexpr std::size_t kReportMinFrame = 8;   // bytes of an agent report, at least
  static constexpr uint8_t kNoCommand = 0x18;
  // A wait looks this often (ms) whether the local port is still there.
  static constexpr uint32_t kLostPollMs = 50;
  // A try stays owed this many of its own waits (the horizon): an answer
  // 45 s after a 10 s try is still placed.
  static constexpr uint32_t kHorizonTimeouts = 5;

  // Registers OnPacket as `irec`'s remote-command hook. `cmd` and `cfg` are
  // kept for the owner's tools; `tx` sends the packets. All must outlive the
  // object (any may be null: commands then fail unsent).
  RemoteHCmd(HCmd* cmd, HCfg* cfg, IRec* irec, HTx* tx, RemoteHCmdTimeouts timeouts = {});
  ~RemoteHCmd();
  RemoteHCmd(const RemoteHCmd&) = delete;
  RemoteHCmd& operator=(const RemoteHCmd&) = delete;

  // ----- Core -----
  // Sends (type, op) with `count` payload bytes to `node` (or, with node 0,
  // to `serial`) and waits up to `ms` for the reply. True when a matching
  // reply came; `reply` (may be null) then holds it. A time-out of 0 sends
  // without waiting (false). False unsent: a payload above 2042 bytes, no
  // transmit engine, the object going away.
  // A request of `count` tries: a try that got no reply, or one that
  // `accept` (when given) refuses, is followed by the next. The request
  // holds its key through its tries.
  struct Tries {
    uint8_t count;
    bool (*accept)(const CmdResult&);
  };
  static constexpr Tries kOneTry{1, nullptr};
  bool SendAndWait(uint8_t type, uint8_t op, uint16_t count, const uint8_t* payload,
                   CmdResult* reply, uint16_t node, uint32_t ms, const uint8_t* serial,
                   uint8_t start = kStart, const Tries& tries = kOneTry);
  // Waits up to `ms` for an agent report (one that arrived before the wait
  // is delivered by the next wait; only the latest is kept).
  bool WaitIndication(CmdResult* report, uint16_t ms);
  // Sends a whole remote frame the caller built (start byte at offset 0,
  // command byte at offset 4) to node `node` with `transport`, and waits up
  // to `ms` for its answer as SendAndWait does. Each call asks a question of
  // its own (a resend too: the node's words may have changed in between).
  bool ExchangeFrame(std::span<const uint8_t> frame, uint16_t node, const RemoteTransport& transport,
                     uint32_t ms, CmdResult* reply);
  // As WaitIndication, but only a report sent by `node` (or, with node 0, by
  // `serial`) ends the wait, matched as replies are; reports of other nodes
  // are dropped (and counted as unmatched).
  bool WaitIndicationFrom(CmdResult* report, uint16_t ms, uint16_t node, const uint8_t* serial);
  // N of the serial-number match, clamped to 1..16 (0 would match any node).
  void SetSerialCompareLength(uint16_t length);
  uint16_t GetSerialCompareLength() const { return compare_length_.load(); }
  // True while a caller waits for a reply with this command byte.
  bool IsPending(uint8_t command) const;

  void SetHops(uint8_t hops) { hops_.store(hops); }
  void SetGain(uint8_t gain) { gain_.store(gain); }
  void SetPriority(uint8_t priority) { priority_.store(priority); }
  void SetEncrypted(uint8_t encrypted) { encrypted_.store(encrypted); }
  RemoteTransport GetTransport() const;
  const RemoteHCmdTimeouts& GetTimeouts() const { return timeouts_; }

  // Answers ignored since construction.
  struct Counters {
    uint32_t badFrames = 0;   // cut short, bad L or bad sum
    uint32_t unmatched = 0;   // whole frames no caller took
    uint32_t stale = 0;       // answers to another question's try
    uint32_t echoRefused = 0; // answers without the echo of a try owed
    uint32_t copies = 0;      // repeated packets (kind 3): relayed copies
    uint32_t unplaced = 0;    // refusals that could answer several questions
    uint32_t triesForgotten = 0;  // tries past their horizon
    uint32_t turnsWaited = 0;     // requests that waited for another question's answers
    uint32_t kept = 0;            // answers that came after their request timed out, kept for its retry
  };
  Counters GetCounters() const;

  // ----- Parameters (0xCA, type 2) -----
  // op 2: {table, u16 index, u16 count}. Returns the values stored: table 5
  // its raw data bytes (at most 16), other tables data length / 2 words, at
  // most `count`; 0 without a reply or on status 0.
  uint16_t GetParam(uint8_t table, uint16_t index, uint16_t* values, uint16_t count, uint16_t node);
  // op 2 as GetParam, keeping the reply's data bytes as they came (at most
  // `capacity`), so that items of any width arrive whole (tables 13 and 14:
  // 4 bytes an item). Returns the bytes stored; 0 without a reply or on status 0.
  uint16_t GetParamBytes(uint8_t table, uint16_t index, uint16_t count, uint8_t* out, uint16_t capacity,
                         uint16_t node);
  // op 1: {table, u16 index, the values}; table 5: {5, AB, BA, 16 bytes}.
  bool SetParam(uint8_t table, uint16_t index, const uint16_t* values, uint16_t count,
                uint16_t node, uint32_t ms);
  bool ParamsCommit(uint8_t mode, uint16_t node, uint32_t ms);  // op 3: {mode}
  // op 5: true when a reply came, whatever its status. Data bytes 0-2, 3-5,
  // 6-8, 9-11 go to the triples, 12-13 to `pair` (when given); outputs the
  // reply does not hold are left untouched.
  bool GetVersions(uint16_t node, uint8_t* stack, uint8_t* application, uint8_t* backup,
                   uint8_t* bsp, uint8_t* pair, uint8_t* status, const uint8_t* serial);
  bool ClearCounters(uint16_t node);  // op 13

  // ----- Remote download steps (0xCA, type 2) -----
  // op 4: {flag, version (3), the node ids}.
  bool RdlErase(uint16_t node, const uint8_t* version, uint8_t flag, const uint8_t* serial,
                uint16_t count, const uint16_t* nodeIds);
  // op 6: {u16 chunk, ack, versionByte, data}; waits only when ack is
  // non-zero; true when the reply repeats the chunk number.
  bool RdlWriteChunk(const uint8_t* data, uint16_t length, uint16_t chunk, uint16_t node,
                     uint8_t versionByte, uint8_t ack, const uint8_t* serial);
  // op 7: {u16 first, u16 end}; true when the data are exactly `expected` bytes
  // (a state of the moment, see "Late and doubled answers").
  bool RdlReadChunkMap(uint8_t* out, uint16_t expected, uint16_t node, uint16_t end,
                       uint16_t first, const uint8_t* serial);
  // op 8: {version (3), checksum, five zero bytes}.
  bool RdlFinalize(uint16_t node, const uint8_t* version, uint8_t checksum, const uint8_t* serial);
  bool RdlSwap(uint16_t node, uint32_t value, const uint8_t* serial);  // op 9: {u32}
  // op 10, sent without waiting: always false.
  bool RdlCommand10(uint16_t node, const uint8_t* serial);

  // ----- Remote-download agent (0xCB, type 0) -----
  // The parent requests are judged by their first reply: status 2 done;
  // status 0 or 1: done when the agent's state, asked at once, is the
  // request's own (1 erase, 2 upload, 3 swap). `reply` holds the last reply.
  bool EraseParent(uint16_t node, const uint8_t* version, uint8_t flag, uint16_t count,
                   const uint16_t* sonIds, uint8_t retryA, uint8_t retryB, CmdResult* reply,
                   const uint8_t* serial);
  bool UploadParent(uint16_t node, uint32_t delayMs, uint16_t chunkSize, uint16_t chunksPerSector,
                    uint16_t count, const uint16_t* sonIds, uint8_t retryA, uint8_t retryB,
                    CmdResult* reply, const uint8_t* serial);
  bool SwapParent(uint16_t node, uint32_t delayMs, uint16_t count, const uint16_t* sonIds,
                  uint8_t retry, CmdResult* reply, const uint8_t* serial);
  // op 4: true when a reply came; its status is the agent's state (a state
  // of the moment).
  bool RequestAgent4(uint16_t node, CmdResult* reply, const uint8_t* serial);
  bool Abort(uint16_t node, const uint8_t* serial);  // op 5

  // ----- CCP test (0xCA, type 0 op 16) -----
  bool StartCcp(uint16_t node, uint16_t testedNode, uint16_t packets, uint16_t payloadSize,
                uint32_t rateMask, uint8_t powerMask, uint32_t delayMs, const uint8_t* serial);
  bool CcpCommand21(uint16_t node, const uint8_t* serial);
  bool CcpCommand22(uint16_t node, const uint8_t* serial);
  // `head` gets data bytes 0 and 1, `db` the rest (at most db.size() bytes,
  // else false and nothing copied), `length` (may be null) how many.
  bool GetCcpDb(uint16_t node, uint8_t* head, std::span<uint8_t> db, const uint8_t* serial,
                uint16_t* length = nullptr);
  // power = data byte 0, rate = data byte 1, sent = data bytes 2 and 3 (a
  // state of the moment).
  bool GetCcpStatus(uint16_t node, uint16_t* sent, uint8_t* power, uint8_t* rate,
                    const uint8_t* serial);

  int Stub() { return 0; }
  int Stub2() { return 0; }

  // IRec's remote-command hook (`ctx` is the RemoteHCmd).
  static void OnPacket(void* ctx, const RxPacketRecord* record);

 private:
  // One caller waiting for its reply.
  struct Waiter {
    uint64_t key = 0;
    uint16_t node = 0;
    uint8_t command = kNoCommand;
    uint64_t print = 0;
    bool done = false;
    CmdResult result;
    jos_signal_c signal;
  };

  // Who sent a frame, as its record says.
  struct Sender {
    uint16_t originator = 0;
    uint8_t serialPresent = 0;
    std::array<uint8_t, kSerialSize> serial{};
  };
  static bool SentBy(uint16_t node, const uint8_t* serial, uint16_t compareLength, const Sender& sender);
  static Sender SenderOf(const RxPacketRecord& record);
  static void CopyFrame(const uint8_t* frame, CmdResult* out);
  // The ledger's key of a request of `start` and `command` to `node` (or,
  // with node 0, to the first `compareLength` bytes of `serial`).
  static uint64_t KeyOf(uint8_t start, uint8_t command, uint16_t node, const uint8_t* serial,
                        uint16_t compareLength);
  // Under state_lock_: the key an answer from `sender` pays, preferring one
  // with a try owed.
  uint64_t AnswerKeyLocked(uint8_t start, uint8_t command, const Sender& sender);
  using Owed = OwedRequest<std::mutex>;
  using Debts = PacketDebts<std::mutex>;
  // Sends the frame as one data packet; `debts` owes the node's answer for
  // each try of the data request. True when a try may have put it on the
  // air.
  bool SendFrame(const uint8_t* frame, std::size_t size, uint16_t node, const uint8_t* serial,
                 const RemoteTransport& transport, Debts& debts);
  // What a late answer to an earlier, identical request would tell:
  // SameAnswer what this one asks (a retry's answer may come from the try
  // before it), NewAnswer a state as it was then (a poll: every request is a
  // question of its own).
  enum class Repeat : uint8_t { SameAnswer, NewAnswer };
  bool Exchange(uint8_t type, uint8_t op, uint16_t count, const uint8_t* payload,
                CmdResult* reply, uint16_t node, uint32_t ms, const uint8_t* serial, uint8_t start,
                const AnswerLedger::Echo& echo, Repeat repeat = Repeat::SameAnswer, const Tries& tries = kOneTry);
  // Runs a request of `frame` (Exchange and ExchangeFrame): its turn, its
  // tries, its verdict (RunEntered, inside the call).
  bool Run(std::span<const uint8_t> frame, CmdResult* reply, uint16_t node, uint32_t ms,
           const uint8_t* serial, const RemoteTransport& transport, const AnswerLedger::Echo& echo,
           uint64_t print, const Tries& tries);
  bool RunEntered(std::span<const uint8_t> frame, CmdResult* reply, uint16_t node, uint32_t ms,
                  const uint8_t* serial, const RemoteTransport& transport, const AnswerLedger::Echo& echo,
                  uint64_t print, const Tries& tries);
  // One try of a request that holds its turn, under the command lock: true
  // when it may have put the frame on the air; false, with the waiter done,
  // when an answer came before it left (kept for it, or to a try before).
  bool Send(Owed& request, std::span<const uint8_t> frame, Waiter& waiter, uint32_t ms, const uint8_t* serial,
            const RemoteTransport& transport);
  // The longest wait (ms) of the wrappers' questions of `start` and
  // `command`: every try on such a key is owed as long.
  uint32_t LongestOn(uint8_t start, uint8_t command) const;
  // The local port was lost since `losses` were counted, or is closed.
  bool PortLost(uint32_t losses) const;
  // Waits for `signal` up to `ms`; false at the stop, and at once when the
  // local port is lost (its count of losses is no longer `losses`).
  bool WaitSignal(jos_signal_c& signal, uint32_t ms, uint32_t losses);
  bool ParentRequest(uint8_t op, const uint8_t* payload, uint16_t count, uint32_t ms,
                     uint8_t ownState, uint16_t node, CmdResult* reply, const uint8_t* serial);
  bool CcpSubCommand(uint8_t sub, uint16_t node, const uint8_t* serial, CmdResult* reply,
                     Repeat repeat = Repeat::SameAnswer);
  bool EnterCall();
  void LeaveCall();

  HCmd* const cmd_;
  HCfg* const cfg_;
  IRec* const irec_;
  HTx* const tx_;
  const RemoteHCmdTimeouts timeouts_;

  std::atomic<uint8_t> hops_{7}, gain_{7}, priority_{1}, encrypted_{0};
  std::atomic<uint16_t> compare_length_{kMaxCompareLength};
  std::atomic<uint64_t> new_answers_{0};  // Repeat::NewAnswer requests so far: each a print of its own

  jos_lock_c command_lock_;  // building and sending, one caller at a time

  // Waiting callers, the latest agent report and the counters: state_lock_.
  mutable std::mutex state_lock_;
  std::list<Waiter*> waiters_;  // in the order they asked
  // The tries owed; it keeps a late answer for the retry of a request that
  // timed out.
  AnswerLedger ledger_{kHorizonTimeouts, {}, kMaxFrame};
  std::array<uint8_t, kMaxFrame> report_{};
  Sender report_sender_;
  Counters counters_;
  jos_signal_c report_signal_;

  // Lifetime: calls inside, and the stop that ends their waits.
  std::stop_source stopping_;
  std::mutex calls_mutex_;
  std::condition_variable calls_done_;
  int active_calls_ = 0;
};
