// HCmd: the host-command layer of the local modem.
//
// One command is outstanding at a time: SendAndWait builds the host frame,
// writes it and waits for the response that carries the same command byte.
// Everything the modem sends on its own (indications, transmit reports,
// unsolicited reset responses, network-layer traffic, tool frames) is sorted
// by the dispatch thread onto worker threads and into the callback slots
// below.
//
// Road of a received byte: port reader thread -> OnByte (frame receive
// machine, under the port's callback lock) -> raw-frame queue -> dispatch
// thread -> (a) the waiting SendAndWait, (b) a per-command hook, called on
// the dispatch thread, or (c) one of the queues of the transmit-result,
// transmit-status, indication and network-layer threads. A response for the
// waiting call that arrives while the dispatcher has nothing in hand skips
// it and goes straight from the reader thread to the call (same order, one
// thread hand-over less); the waiting call looks for it briefly before it
// sleeps.
//
// Dispatch rules, in this order:
//   1. short frame AA 55: handed to the waiting call (the enter-mode ack);
//      other short frames are released
//   2. type 4 op >= 8, type 5 op >= 11: network-layer queue
//   3. type 2 op 12: its hook is called, then rule 5 applies
//   4. type 2 op 18, type 2 op 21, type 0 op 18: their hook; the frame ends
//      here. Type 0 op 16 indications: their hook when payload byte 0 is 0;
//      the frame ends here in both cases
//   5. class 1 (response): type 1 op 0/op 4 that answers no try owed ->
//      reset hook (see AnswersOwedLocked);
//      type 3 op 0 with payload byte 1 = 3 -> transmit-result queue, not 1
//      and not 3 -> transmit-status queue; anything else goes to the waiting
//      call when its command byte is the one awaited, else it is released.
//      Class 2 (indication): indication queue. Other classes: released.
//
// Late replies. Replies carry no sequence number, so a reply that arrives
// after its command timed out could complete the next command with the same
// command byte. Which request a reply answers is decided by the ledger of
// owed answers (link/answerledger.h, its rules), keyed by the command byte,
// and each request lives on the link as link/owedrequest.h tells
// (hcmd_request.cpp). For this layer:
//   - a request is its command byte and payload (its question) and up to
//     Ask::tries tries; one whose reply tells a state of the moment (a
//     status poll, Repeat::NewAnswer) is a question of its own each time;
//   - a try's horizon is kHorizonTimeouts of the longest time-out of any
//     question sent on its command byte (kLongest in hcmd_request.cpp, and
//     Declare), counted before the baud divisor and from the end of its
//     write, and never under kHorizonTimeouts of the line's floor
//     (kLineFloorMs), which no try waits less than: 50 s for every
//     parameter read, the 4 ms band read too, at any baud rate;
//   - a request holds its command byte from its first try to its verdict;
//     another question waits for it, then for the tries owed on the byte
//     until they are past their horizon (at most one horizon once first in
//     line). A request never fails for having waited: it ends without its
//     reply only by its own tries, a stop, or the loss of the port. A reply
//     that comes after a try timed out is kept for the retry until the
//     request's verdict. A wait longer than AnswerLedger::kNoticeAfter is
//     told to the wait-notice hook, which hears a byte once a horizon at
//     the most (and a start-up's first wait on it whatever came before),
//     and again only after a request on it was answered within its own
//     try's wait;
//   - a caller whose reply repeats part of its request (a node id, a serial
//     number, a session id) passes that echo: a reply that does not carry
//     it pays no try of that request, and questions with different echoes
//     may be open at once. A command sent with a time-out of 0 awaits no
//     reply but owes one;
//   - each frame carries the count of requests written when the reader took
//     its first byte (and when), and before a request is written the port's
//     reader catches up with every byte received so far
//     (BytePort::CatchUpReceived): a reply that began before a try was
//     written never pays it (a second copy), and one that began before a
//     try's horizon pays it however late the dispatcher gets to it;
//   - a caller that knows how much data an accepted reply must carry passes
//     that minimum: a reply with a non-zero status and less data answers
//     its try as a failure, never as data; a short acknowledge (AA 55) ends
//     a wait but pays no try;
//   - owed replies are forgotten only on the modem's own reset report, for
//     the tries whose write ended more than one floor before it began. The
//     loss of the port proves nothing (the modem was not reset and sends
//     what it owes once the port is back), nor does our own reset or
//     restart (the modem may still send what it had queued).
// A modem slower than the time-out therefore gives a failure, never another
// request's value; a lost reply costs the next request of another question
// a wait of at most one horizon, and nothing after it.
//
// Lifetime. The constructor installs OnByte as the port's consumer; the
// destructor makes every call that is waiting return false at once, waits
// until those calls have left (a call made meanwhile fails at once), gives
// the port its previous consumer back, and stops and joins the six threads.
// The owner destroys HCmd before the port; consumers of one port come and go
// in last-in first-out order.
//
// Lost port. The constructor adds OnPortLost to the port's lost-port
// listeners (the destructor removes it). When the device behind
// the port goes away, a call that waits for its reply or its turn fails at
// once, and the port-lost listener (the owner's, added and removed by it)
// hears the port's name and device. A command sent while the port is closed
// (and cannot be opened again) fails at once; IsConnected then tells "not
// connected" apart from a modem that did not answer.
//
// Threads and locks: command lock (one exchange at a time) before pending
// lock; the hook locks are taken alone, and a hook runs under its slot's
// lock, so once a setter returns the old hook is no longer running. A hook
// must not call a hook setter or AddDataListener.
#pragma once

#include <algorithm>
#include <array>
#include <bitset>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>

#include "link/answerledger.h"
#include "link/owedrequest.h"
#include "link/cmdresult.h"
#include "link/hostframe.h"
#include "link/hcmd_hooks.h"
#include "link/hcmd_records.h"
#include "platform/byteport.h"
#include "platform/jbuffers.h"
#include "platform/jos.h"

class HDebug;

class HCmd {
 public:
  static constexpr uint16_t kPoolBlocks = 532;
  static constexpr std::size_t kMaxDataListeners = 6;
  static constexpr uint32_t kWatchdogMs = 5000;          // a partial frame is dropped after this
  // A frame must end within its length's time at the port's rate plus this
  // margin (ms, x the time-out factor, at most kMaxFrameMarginMs), or it is
  // taken for a false start (see hostframe::FrameReceiver).
  static constexpr uint32_t kFrameMarginMs = 250;
  static constexpr uint32_t kMaxFrameMarginMs = 2500;
  static constexpr uint32_t kFramePollMs = 100;  // the watchdog looks this often (ms)
  // A frame due to be given up is judged once the reader has caught up with
  // the port; the watchdog waits this long for it, and looks again (ms).
  static constexpr uint32_t kCatchUpPollMs = 10;
  static constexpr uint32_t kEnterModeTimeoutMs = 10000;  // not scaled by the factor
  static constexpr uint32_t kMinTimeoutFactor = 1;
  static constexpr uint32_t kMaxTimeoutFactor = 100;     // larger factors are clamped
  static constexpr uint32_t kBaudPerDivisorStep = 153600;  // bit/s
  static constexpr uint32_t kRxAckTimeoutMs = 5000;
  // A try stays owed this many time-outs of the longest question on its
  // command byte (the horizon), counted before any division for a fast
  // line: 50 s for every parameter read at any baud rate.
  static constexpr uint32_t kHorizonTimeouts = 5;
  // The longest time-out (ms) a caller gives a parameter read (op 2): the
  // transmit settings' Novar reads. A read given longer raises its byte.
  static constexpr uint32_t kLongestParamReadMs = 10000;
  // The line's floor (ms, x the time-out factor): no try waits less for its
  // reply, and no try's answer is owed for less than kHorizonTimeouts of
  // it (1250 ms). A prompt modem answers within it behind a USB adapter
  // (whose latency timer holds received bytes up to 16 ms) on a busy host,
  // whatever the time-out its command was given (a 4 ms band read is 0 ms
  // at 921600 baud once divided).
  static constexpr uint32_t kLineFloorMs = 250;
  // A waiting call looks for its reply this long (us) before it sleeps: on
  // a fast link the reply is often there by then, and a thread wake-up is
  // saved.
  static constexpr uint32_t kReplySpinUs = 200;

  // `port` must outlive the object. `sendRxAck` (non-zero: acknowledge every
  // indication) and `chipGeneration` (0 Kavel, 1 Mirot, 2 Novar, ...) are
  // the owner's values, read when needed (as atomics: an owner that writes
  // them while the threads run uses std::atomic_ref); either may be null
  // (then 0).
  HCmd(BytePort* port, const uint32_t* sendRxAck, const uint8_t* chipGeneration);
  ~HCmd();
  HCmd(const HCmd&) = delete;
  HCmd& operator=(const HCmd&) = delete;

  // ===== Core =====

  // A command's time-out in ms. `waitMs` is how long a try waits for its
  // reply; `owedMs` the command's own time-out, which the try's answer
  // stays owed for (the horizon counts in it). They differ only for a
  // time-out divided for a fast line (DivideByBaud): the modem is no
  // quicker at 921600 baud than at 115200. A plain number is both.
  struct Timeout {
    uint32_t waitMs = 0;
    uint32_t owedMs = 0;
    constexpr Timeout(uint32_t ms) : waitMs(ms), owedMs(ms) {}  // NOLINT: a plain time-out converts
    constexpr Timeout(uint32_t wait, uint32_t owed) : waitMs(wait), owedMs(owed) {}
  };

  // Sends (type, op) with `count` payload bytes and waits up to ms x the
  // time-out factor (never less than kLineFloorMs) for the response with
  // the same command byte. True when it came; `reply` (may be null) then
  // holds it. False on time-out, when a
  // short acknowledge ended the wait, when the payload is longer than 2110
  // bytes (nothing is written), when called on the dispatch thread (nothing
  // is written: the reply could never be delivered) and while the object is
  // being destroyed. A failed write re-opens the port and writes once more;
  // when the port cannot be opened again (after the user's Disconnect it
  // stays closed) the command fails at once, without waiting.
  // A time-out of 0 sends without waiting (false); the reply is still owed.
  bool SendAndWait(uint8_t type, uint8_t op, uint16_t count, const uint8_t* payload,
                   CmdResult* reply, Timeout ms);
  // As above; a response whose status is non-zero but whose data is shorter
  // than `minAcceptedData` bytes is not taken as the reply.
  bool SendAndWait(uint8_t type, uint8_t op, uint16_t count, const uint8_t* payload,
                   CmdResult* reply, Timeout ms, uint32_t minAcceptedData);
  // What an accepted reply repeats of its request: `bytes` (at most
  // kMaxEcho) at reply data offset `offset`. Empty: nothing.
  static constexpr std::size_t kMaxEcho = 16;
  struct ReplyEcho {
    uint16_t offset = 0;
    std::span<const uint8_t> bytes{};
  };
  // As above; in addition a response with a non-zero status that does not
  // carry `echo` is not taken as the reply (a refusal need not echo).
  bool SendAndWait(uint8_t type, uint8_t op, uint16_t count, const uint8_t* payload,
                   CmdResult* reply, Timeout ms, uint32_t minAcceptedData, ReplyEcho echo);
  // What a late reply to an earlier, identical request would tell.
  //   SameAnswer: what this request asks (a read of the same words), so the
  //     request goes at once and such a reply may answer it;
  //   NewAnswer: a state as it was then (a status poll), so the request
  //     waits that reply out as a request of another kind does.
  enum class Repeat : uint8_t { SameAnswer, NewAnswer };
  bool SendAndWait(uint8_t type, uint8_t op, uint16_t count, const uint8_t* payload,
                   CmdResult* reply, Timeout ms, uint32_t minAcceptedData, ReplyEcho echo, Repeat repeat);
  // A request of several tries: each try as above; a try that got no reply,
  // or one that `accept` (when given) refuses, is followed by the next,
  // until `tries` have gone. The request holds its command byte from its
  // first try to its verdict (see "Late replies"). True when its last try
  // got a reply, which `reply` then holds.
  struct Ask {
    uint8_t tries = 1;
    bool (*accept)(const CmdResult&) = nullptr;
    uint32_t minAcceptedData = 0;
    ReplyEcho echo{};
    Repeat repeat = Repeat::SameAnswer;
  };
  bool SendAndWait(uint8_t type, uint8_t op, uint16_t count, const uint8_t* payload,
                   CmdResult* reply, Timeout ms, const Ask& ask);
  // `accept` of a request whose refusal (status 0) is tried again.
  static bool StatusNonZero(const CmdResult& reply) { return reply.status != 0; }
  // A layer above that sends (type, op) itself with its own time-outs
  // declares the longest of them (ms, before the time-out factor), so that
  // every try on that command byte is owed as long from the first on.
  void Declare(uint8_t type, uint8_t op, uint32_t longestMs);
  // Replies heard on a command byte so far, whatever became of them: while
  // the count stands still the modem said nothing on it.
  uint64_t Heard(uint8_t command);
  // How long a try on this command byte stays owed (after the time-out
  // factor and a test's divisor).
  std::chrono::milliseconds HorizonOf(uint8_t command);

  // Takes the port's byte stream again, sends the 15-byte enter-mode request
  // and waits up to 10000 ms for AA 55.
  bool EnterLintrovaMode();
  // The 15 bytes EnterLintrovaMode sends from now on (kEnterModeRequest
  // until set; the owner reads them from the settings, link/entermode.h).
  void SetEnterModeRequest(std::span<const uint8_t, kEnterModeRequestSize> bytes);

  // The factor every command time-out is multiplied by; clamped to 1..100.
  // Always returns 1.
  uint32_t SetTimeoutFactor(uint32_t factor);
  uint32_t GetTimeoutFactor() const { return timeout_factor_.load(); }
  // For tests only; the program never calls it. Every command time-out
  // (after the factor), the line's floor, and with them the horizon of
  // every try, are divided by `divisor` (clamped to 1..1000; a wait never
  // drops below 1 ms), so that a test of a silent or slow modem runs on a
  // scaled clock. With `onlyCommand`, the waits of that command byte alone
  // are divided: the commands a test's modem answers promptly keep their
  // own time-outs, which no busy machine overruns. Returns the divisor kept.
  static constexpr uint32_t kMaxTestTimeoutDivisor = 1000;
  uint32_t SetTestTimeoutDivisor(uint32_t divisor, std::optional<uint8_t> onlyCommand = std::nullopt);
  // The port's baud rate / 153600 when that is at least 2, else 1 (921600
  // gives 6); wrappers divide the time-outs marked so by it. The division
  // shortens a try's wait, never what its answer stays owed for.
  uint8_t GetBaudDivisor() const { return baud_divisor_; }
  // A time-out divided down to nothing still waits (the line's floor): only
  // 0 itself means no wait.
  Timeout DivideByBaud(uint32_t ms) const { return {ms == 0 ? 0 : std::max<uint32_t>(ms / baud_divisor_, 1), ms}; }

  bool IsSimpleStatistics() const { return simple_statistics_.load() != 0; }
  uint32_t ReadDebugCounters(uint32_t, uint32_t) const { return 0; }
  // The owner's debug counters (the debug monitor reads them); the layer
  // counts into them what the ledger dropped and the tries that timed out.
  static constexpr uint32_t kDebugDropped = 0;  // replies to another question's try, or copies
  static constexpr uint32_t kDebugUnfit = 1;    // replies without the echo of a try owed
  static constexpr uint32_t kDebugUnowed = 2;   // replies with no try owed on their byte
  static constexpr uint32_t kDebugTimedOut = 3;  // tries that got no reply in their time
  void SetOwnerValue(HDebug* counters) { owner_counters_.store(counters); }
  HDebug* GetOwnerValue() const { return owner_counters_.load(); }
  bool GetPortName(std::string& name) const { return port_->GetPortName(name); }
  static uint8_t Sum8(std::size_t count, const uint8_t* bytes) {
    return hostframe::Sum8(count, bytes);
  }
  // True while a call waits for the response with this command byte.
  bool IsPending(uint8_t command) const;
  // Tries still owed an answer on this command byte: the modem may yet
  // answer them (their horizon has not passed).
  std::size_t OwedAnswers(uint8_t command);
  // On every command byte.
  std::size_t OwedAnswers();
  // True while the port is open. After a failed command, false means the
  // command failed for want of a port ("not connected"), not for want of an
  // answer.
  bool IsConnected() const { return port_->IsOpen(); }
  // Losses of the port seen so far: a caller that waits on the modem's
  // behalf (a remote command) ends its wait when the count moves.
  uint32_t PortLosses() const { return port_losses_.load(); }
  // The one port-lost listener, called on the thread that found the loss
  // (the port's reader, or a command's thread whose re-open failed). Adding
  // a second is refused (false). Remove takes back the same pair; once it
  // returns the listener is not running and is never called again; its
  // owner calls it before it goes (never from inside the listener).
  bool AddPortLostListener(void* ctx, PortLostHook fn);
  void RemovePortLostListener(void* ctx, PortLostHook fn);

  // What the layer dropped or refused, for the debug monitor and tests.
  struct Counters {
    uint32_t staleReleased = 0;      // replies to another question's try, or copies
    uint32_t implausibleReleased = 0;  // replies shorter than the caller's minimum
    uint32_t echoReleased = 0;       // replies without the echo of a try owed
    uint32_t triesForgotten = 0;     // tries past their horizon
    uint32_t turnsWaited = 0;        // requests that waited for another question's replies
    uint32_t timedOut = 0;           // tries that got no reply in their time
    uint32_t keptForRetry = 0;       // replies that came after their try timed out, kept for its retry
    uint32_t unmatchedReleased = 0;  // replies with no try owed on their byte
    uint32_t refusedOnDispatch = 0;  // commands attempted on the dispatch thread
    uint32_t writeRetries = 0;       // failed writes followed by a re-open
    uint32_t outOfBlocks = 0;        // frames lost for want of a pool block
    uint32_t indicationsDropped = 0;  // received-packet indications not passed on
  };
  Counters GetCounters() const;
  // Free blocks of the receive pool: kPoolBlocks while no frame is held.
  std::size_t FreeBlocks() const { return pool_.FreeCount(); }

  // ===== Callback slots =====
  // Each stores (context, function); a later call replaces the earlier one.
  // The reset and transmit hooks are called whenever the function is set,
  // the others only while both are set.
  void SetResetIndicationHook(void* ctx, ResetIndicationHook fn);
  // Up to 6 listeners, called in registration order on the indication
  // thread; a seventh is refused (false).
  bool AddDataListener(void* ctx, DataListener fn);
  // Takes back a listener added with the same pair; once it returns the
  // listener is not running and is never called again. Its owner calls it
  // before it goes (never from inside a listener).
  void RemoveDataListener(void* ctx, DataListener fn);
  void SetTxResultHook(void* ctx, TxResultHook fn);
  void SetTxStatusHook(void* ctx, TxStatusHook fn);
  void SetNetLayerHook(void* ctx, NetLayerHook fn);
  // Told once per command byte, until an answer on it comes again.
  void SetWaitNoticeHook(void* ctx, WaitNoticeHook fn);
  void SetT2Op12Hook(void* ctx, FrameHook fn);
  void SetT2Op21Hook(void* ctx, FrameHook fn);
  void SetT2Op18Hook(void* ctx, FrameHook fn);
  void SetT0Op18Hook(void* ctx, FrameHook fn);
  // Only index 0 is accepted; others are ignored.
  void SetT0Op16Hook(void* ctx, FrameHook fn, uint32_t index);

  // ===== Type 0: device =====
  // Presence check (op 0, 2000 ms): true when any reply came.
  bool Ping();

  // Wrappers that fill a caller's buffer take its capacity (a span) and
  // never copy more: a reply with more data than fits is a failure, and
  // nothing is copied.
  // ROM version (op 1, 12000 ms / divisor): the three outputs get reply data
  // bytes 0, 1 and 2 (untouched unless Done). A reply without them: Refused.
  CmdStatus GetRomVersion(uint32_t* version, uint32_t* second, uint32_t* third);
  // Free memory in bytes (op 2, 4000 ms); the output is 0 unless Done.
  CmdStatus GetFreeMemory(uint32_t* bytes);
  // Reads the descriptor whose byIndex is given (op 3, 8000 ms); Done only
  // when the status is non-zero and the reply data is the 13-byte record.
  CmdStatus ReadDescriptor(StorageDescriptor* descriptor);
  CmdStatus WriteDescriptor(const StorageDescriptor& descriptor);  // op 4, 8000 ms
  // Reads `count` bytes at `address` (op 7, 8000 ms): Done only when the
  // status is non-zero, exactly `count` bytes came and `out` is given;
  // Refused in every other case, a time-out included.
  CmdStatus ReadMemory(uint32_t address, uint8_t* out, uint8_t count);
  // Writes `count` bytes at `address` (op 8, 8000 ms): the data (at most
  // 1996 bytes), or with null data `count` fill bytes (at most 256), 0x00
  // when `fill` is 1, else 0xFF. A longer request is Refused unsent.
  static constexpr uint16_t kMaxMemoryWrite = 1996;  // bytes
  static constexpr uint16_t kMaxMemoryFill = 256;    // bytes
  CmdStatus WriteMemory(uint32_t address, const uint8_t* data, uint16_t count, uint8_t fill);
  // Noise pattern block (op 15, 5000 ms): true on status 1 with at least two
  // data bytes that leave at most out.size() bytes; `length` = data length
  // - 2, the data from byte 2 copied out.
  bool ReadNoisePattern(uint8_t block, std::span<uint8_t> out, uint16_t* length);
  bool ReadNoisePatternInfo(std::span<uint8_t> out, uint16_t* length);

  // Type 0 op 16: sub-commands in payload byte 0. Times 5000 ms / divisor
  // except where noted.
  // The reply data (at most out.size() bytes) and their length.
  bool SubBandRead(std::span<uint8_t> out, uint16_t* length);
  // Sends the `length` bytes of `buffer` with its byte 0 set to 1.
  bool SendTestAccess(uint8_t* buffer, uint16_t length);
  // {sub-command, argument} for sub-commands 3, 6 and 10, else the
  // sub-command alone.
  bool TestCommand(uint8_t subCommand, uint8_t argument);
  // True when a reply came; `status` gets its status byte (Repeat::NewAnswer:
  // a late reply to an earlier poll answers nothing).
  bool GetSubBandStatus(uint8_t* status);
  // `buffer` holds 5 head bytes then the `length` data bytes; the head is
  // filled here: 12 when `flag` is above 0, else 18; u16 id; u16 length.
  bool SendScriptBlock(uint8_t* buffer, uint16_t length, uint16_t id, uint32_t flag);
  // `buffer` holds 6 head bytes then the data; head: 20, value, u16 id,
  // u16 length.
  bool SendTestBlock20(uint8_t* buffer, uint16_t length, uint16_t id, uint8_t value);
  // Starts the CCP test: 0x20, u16 tested node, u8 power mask, u32 rate
  // mask, u32 delay (ms), u16 packet count, u16 payload size (bytes).
  bool StartCcp(uint16_t testedNode, uint16_t packets, uint16_t payloadSize, uint32_t rateMask,
                uint8_t powerMask, uint32_t delayMs);
  bool CcpCommand21();
  bool CcpCommand22();  // 5000 ms, not divided
  // 5000 ms: `head` = reply data bytes 0 and 1, `db` the rest (length - 2
  // bytes, at most db.size()), `length` (may be null) how many.
  bool GetCcpDb(uint16_t* head, std::span<uint8_t> db, uint16_t* length = nullptr);
  // 5000 ms: power = data byte 0, rate = data byte 1, sent = bytes 2 and 3
  // (Repeat::NewAnswer, as GetSubBandStatus).
  bool GetCcpStatus(uint16_t* sent, uint8_t* power, uint8_t* rate);

  // Type 0 op 17: the sub-band database in the modem's flash.
  bool ClearSubBandDb();  // 25000 ms
  // 25000 ms; at most `length` bytes of the reply data are copied to `out`
  // and their number goes to `got` (may be null; 0 without a reply). True
  // only when all `length` bytes came: a shorter reply is a failed read.
  bool ReadSubBandDb(uint32_t offset, uint16_t length, uint8_t* out, uint16_t* got = nullptr);
  // 5000 ms / divisor: the free space in bytes; the reply data must be the
  // one u32.
  bool GetSubBandData(uint32_t* freeBytes);

  // ===== Type 1: operating state =====
  // Results of Reset (1 no response, 2 any other status).
  static constexpr uint8_t kResetDone = 0;
  static constexpr uint8_t kResetSafeMode = 128;  // status 66: the modem runs in safe mode
  // The statuses a reset answers with: the modem restarted (66: in safe
  // mode). An unsolicited type 1 op 0 response carries one of them too.
  static constexpr uint8_t kResetStatusSafeMode = 66;
  static constexpr bool IsResetStatus(uint8_t status) {
    return status == 6 || status == 7 || status == 8 || status == 64 || status == 65 ||
           status == kResetStatusSafeMode;
  }
  // Result of Restart when no reply came (never a set of start flags).
  static constexpr uint8_t kRestartNoReply = 255;
  // Results of GoOnline.
  static constexpr uint8_t kOnlineDone = 0;
  static constexpr uint8_t kOnlineNoResponse = 1;
  static constexpr uint8_t kOnlineFailed = 2;      // status 0
  static constexpr uint8_t kOnlineBandNotSet = 3;  // status 2
  static constexpr uint8_t kOnlineBadBand = 4;     // status 3

  // op 0, 12000 ms: status 6, 7, 8, 64, 65 -> 0; 66 -> 128; other -> 2;
  // no reply -> 1.
  uint8_t Reset();
  CmdStatus StartSingleDevice();  // op 1, 10000 ms
  uint8_t GoOnline();             // op 2, 10000 ms
  CmdStatus GoOffline();          // op 3, 10000 ms
  // op 4, 12000 ms: the start-flags byte, 255 without reply.
  uint8_t Restart();
  // op 5, 10000 ms: Done with the error code in `code`; Refused on status 0.
  CmdStatus GetErrorCode(uint8_t* code);
  // Reads the reset type (table 6 index 517; 0 when the read fails): Reset
  // when it is non-zero, else Restart; that command's result.
  uint8_t ResetModem();

  // ===== Type 2: configuration and parameters =====
  // Item widths: table 5 is one 16-byte block (the host buffer holds bytes),
  // tables 13 and 14 are u32 items, every other table u16 items. While the
  // MultiPHY flag is 0, table 17 travels as table 6 with index + 140 and
  // table 18 as table 6 with index + 160.
  static constexpr uint16_t kMaxParamWrite = 1253;  // value bytes of one write
  // Reads `count` items (op 2) with up to `tries` tries of ms / divisor;
  // stores at most `count` items (table 5: at most 16 bytes) and returns how
  // many it stored, 0 when every try failed (the buffer is then untouched).
  int16_t GetParam(uint8_t table, uint16_t index, void* out, uint16_t count, uint32_t ms,
                   uint32_t unused, uint8_t tries);
  // Writes `count` items (op 1, 7000 ms / divisor per try; `unusedMs` is not
  // used). Table 5 sends its 16 bytes with the write guard in place of the
  // index. A write longer than kMaxParamWrite bytes is refused unsent.
  bool SetParam(uint8_t table, uint16_t index, const void* values, uint16_t count,
                uint32_t unusedMs, uint8_t tries);
  // Makes the written parameters permanent (op 3, 7000 ms / divisor).
  bool ParamsCommit(uint8_t selector);
  // A table-wide action (op 0, 7000 ms), e.g. 0xFF 0xFF loads the defaults.
  CmdStatus ParamControl(uint8_t a, uint8_t b);
  void SetMultiPhy(uint32_t flag) { multi_phy_.store(flag); }
  uint32_t GetMultiPhy() const { return multi_phy_.load(); }

  // Versions (op 5, 5000 ms): true when a reply came, whatever its status.
  // Three bytes each (major first): protocol, application, uploaded and
  // boot-strap program; `stack` (2 bytes) only when given; `phy` gets reply
  // data 14..16 on chip generation 2, else 1, 0, 0. A reply too short for
  // the fields asked for gives false and fills nothing.
  bool GetVersions(uint8_t* protocol, uint8_t* application, uint8_t* uploaded, uint8_t* bsp,
                   uint8_t* stack, uint8_t* phy);
  // Remote-download base steps (firmware tools give them their meaning).
  static constexpr uint16_t kMaxRdlChunk = 1020;  // data bytes of one chunk
  // op 6: u16 number, b, a, the data; 5000 ms / divisor, and when b is 0 it
  // is sent without waiting (false). True when the status is non-zero and
  // the reply repeats the number in its data bytes 0 and 1.
  bool RdlWriteChunk(const uint8_t* data, uint16_t length, uint16_t number, uint8_t a,
                     uint8_t b);
  // op 7: u16 y, u16 x; 5000 ms. True when the status is non-zero and the
  // reply data is exactly `expected` bytes (copied to `out`).
  bool RdlReadChunk(uint8_t* out, uint16_t expected, uint16_t x, uint16_t y);
  // op 8: the 3 bytes, the value, 0, four zero bytes; 5000 ms.
  bool RdlCommand8(const uint8_t* three, uint8_t value);
  bool ClearRestoreFlag();  // op 11, 5000 ms: true on status 1
  bool ClearCounters();     // op 13, 5000 ms: true on status 1
  // The 17-byte key record (counter, 16 key bytes): key type 0 as op 14,
  // any other as type 3 op 12; 20000 ms. The key is never traced.
  bool SetEncryptionKey(const uint8_t* keyRecord, uint8_t keyType);
  static constexpr uint16_t kMaxRdl15Data = 1017;  // bytes
  static constexpr uint16_t kMaxRdlWords = 511;
  // op 15: u16 index, u16 last index, the 3 version bytes, the data (see
  // RdlBlock); 5000 ms / divisor. True on a non-zero status; a block of more
  // than kMaxRdl15Data bytes is refused unsent.
  bool RdlCommand15(const RdlBlock& block);
  // op 16: second, first, the words; 5000 ms / divisor.
  bool RdlCommand16(const uint16_t* words, uint16_t count, uint8_t first, uint8_t second);
  bool RdlCommand17();  // op 17, 5000 ms / divisor
  // op 19, 5000 ms / divisor (Repeat::NewAnswer: a late reply to an earlier
  // poll answers nothing): true when a reply came whose status and data
  // fit in `record`: record[0] = status, then the reply data; the record's
  // bytes beyond them are set to 0. `dataBytes` (may be null) gets the
  // number of data bytes that came, so that a caller can refuse a reply too
  // short for the bytes it reads.
  static constexpr std::size_t kRdlStatusRecord = 3;  // bytes the download tools read
  bool RdlGetStatus(std::span<uint8_t> record, uint32_t* dataBytes = nullptr);
  // op 20: the lead byte, the words; 5000 ms / divisor.
  bool RdlCommand20(const uint16_t* words, uint16_t count, uint8_t lead);

 private:
  std::atomic<uint32_t> multi_phy_{0};

 public:

  // ===== Type 3: data link =====
  // Acknowledges a received indication (op 11, 5000 ms): true on status 1.
  bool RxAck();
  // Routing tables (RouteTable: 0 table routing, 1 source routing), 4000 ms
  // unless noted. Reads are Done only when the reply echoes the table.
  CmdStatus WriteRouteEntry(uint16_t intermediate, uint16_t finalNode);  // op 2
  CmdStatus WriteSrcRouteEntry(uint16_t station, uint16_t parent);       // op 2
  // op 3: outputs from reply data bytes 1 and 3 (data byte 0 echoes 0).
  CmdStatus ReadRouteEntry(uint16_t index, uint16_t* intermediate, uint16_t* finalNode);
  // op 3: as above with data byte 0 = 1; `age` (may be null) = data byte 5.
  CmdStatus ReadSrcRouteEntry(uint16_t index, uint16_t* station, uint16_t* parent, uint8_t* age);
  CmdStatus RemoveRouteEntry(uint8_t flag, uint16_t value);  // op 4
  // op 5: the table's maximum and current number of entries.
  CmdStatus QueryRoutingPair(uint32_t flag, uint16_t* maxSize, uint16_t* currentSize);
  CmdStatus EraseRoutes(uint8_t flag);  // op 6, 10000 ms
  CmdStatus SaveRoutes(uint8_t flag);   // op 7, 16000 ms
  // Node table (op 9, 5000 ms), keyed by NodeKey: by index, by `nodeId`, or
  // by the 16 bytes of `serial`. True on status 1 with a whole entry; then
  // the outputs (each may be null) are filled, `extra` only when the state
  // is 3. Nothing is written on false.
  bool QueryNode(uint8_t keyKind, uint16_t index, uint16_t* nodeId, uint16_t* parentId,
                 uint8_t* serial, uint8_t* state, uint8_t* extra);
  // op 10, 5000 ms: kinds 0 and 1 send the value, kind 2 the serial, any
  // other kind only its own byte (3 deletes every entry). True on status 1.
  bool DeleteNodeInfo(uint8_t keyKind, uint16_t value, const uint8_t* serial);

  // ===== Types 4 and 5: network layer =====
  // All 5000 ms unless noted; "status 1" = true only for a reply with status 1.
  // Type 4: a complete set that the network-layer tools may use.
  bool Nl4Command0();                                     // op 0
  bool Nl4Read1(uint8_t* out, uint16_t count);            // op 1: count data bytes
  bool Nl4Read2(uint8_t value, uint8_t* out, uint16_t count);  // op 2: from data byte 2
  bool Nl4Command3();                                     // op 3
  bool Nl4Command4(uint16_t value);                       // op 4
  bool Nl4Command5(uint16_t a, uint16_t b, uint8_t c, const uint8_t* block16);  // op 5
  bool Nl4Command6(uint8_t a, uint16_t b, const uint8_t* first16, const uint8_t* second16);
  // op 7: `reply` gets the whole reply whenever one came.
  bool Nl4Command7(CmdResult* reply);

  // Type 5.
  bool ClearNndTable();  // op 0, status 1
  // op 1: true when a reply came; with status 1 `count` data bytes are copied
  // (a reply with fewer counts as refused: false).
  bool ReadNnd(uint8_t* out, uint8_t count);
  bool NlCommand2();  // op 2, status 1
  // op 3: true when a reply came; with status 1 `count` data bytes go to
  // `out` and the next one to `extra`.
  bool ReadSnEntry(uint16_t index, uint8_t* out, uint32_t count, uint8_t* extra);
  bool NlCommand4(const uint8_t* data, uint8_t length);  // op 4, status 1
  bool DeleteSnEntry(uint16_t index);                    // op 5, status 1
  bool NlCommand6();  // op 6, 10 ms: true when a reply came that fast
  bool StartNetworkImprovement(uint32_t timer);  // op 7, status 1
  static constexpr uint8_t kMaxDistParams = 42;  // entries of 3 bytes
  bool SetDistParamsTable(uint8_t count, const uint8_t* entries);  // op 8, status 1
  // op 9: with status 1 `count` = data byte 0; false when it exceeds
  // `maxCount` (nothing copied), else 3 x count bytes go to `entries`.
  bool GetDistParamsTable(uint8_t* count, uint8_t* entries, uint8_t maxCount);
  bool NlCommand10(uint16_t a, uint8_t b);  // op 10, 5000 ms / divisor, status != 0
  // The statistics mode (op 0, 7000 ms). Query: request 0; a non-zero status
  // clears the simple-statistics flag, a zero status sets it. Set: request 1
  // (simple) or 2; on success the flag follows the request.
  bool QueryStatisticsMode();
  CmdStatus SetStatisticsMode(uint8_t mode);

  // ===== Legacy single-byte commands =====
  // Issued with a type above 7; only its low three bits reach the command
  // byte, so several share one (e.g. 0x20 with Reset, 0x00 with Ping).
  static constexpr uint16_t kDataLinkRecordSize = 112;  // bytes
  static constexpr uint16_t kMaxDataPacket = 1900;      // data bytes
  static constexpr uint16_t kShortDataPacket = 120;     // data bytes
  CmdStatus SetAddress(uint16_t netId, uint16_t nodeId);  // 0xA0, 40000 ms
  CmdStatus SetRxType(uint8_t mask);                      // 0xE0, 4000 ms
  CmdStatus SetRepeats(uint8_t repeats, uint8_t retries);  // 0xE0, 4000 ms
  CmdStatus SetModulation(uint8_t mode);                   // 0xC0, 4000 ms
  // 0x00, 4000 ms: on Done `record` (112 bytes) is cleared and gets the
  // reply data, `length` the number of bytes it got.
  CmdStatus ReadDataLinkParams(uint8_t* record, uint32_t* length);
  // 0xE0, 4000 ms: `length` bytes of the record (at most 112).
  CmdStatus WriteDataLinkParams(const uint8_t* record, uint32_t length);
  bool GetNetNode(uint16_t* netId, uint16_t* nodeId);  // 0xC0, 7000 ms
  // 0x20: options, net id, source, destination, then the data (1 to 1900
  // bytes; anything else is refused unsent). Up to 4 tries of 7000 ms until
  // a reply comes; true on status 0xC0. Status 1 for a packet of more than
  // 120 bytes announces a transmit-done report; no frame carries it, so the
  // packet counts as failed after (length / 120) x 6000 ms.
  bool SendDataPacket(uint16_t netId, uint16_t source, uint16_t destination, uint8_t option1,
                      uint8_t option2, uint16_t length, const uint8_t* data);
  // The same, one caller at a time (file transfers do not interleave).
  bool SendDataPacketLocked(uint16_t netId, uint16_t source, uint16_t destination,
                            uint8_t option1, uint8_t option2, uint16_t length,
                            const uint8_t* data);
  // 0x20, 7000 ms: u16 id, then `length` data bytes (at most 2048).
  bool SendDataRecord(const LegacyDataRecord& record);

 private:
  jos_lock_c data_packet_lock_;

 public:

 private:
  template <typename Fn>
  struct Slot {
    void* ctx = nullptr;
    Fn fn = nullptr;
  };
  using Clock = std::chrono::steady_clock;

  // Receive side (port reader thread).
  static void OnByte(void* ctx, uint8_t byte);
  static void OnFrame(void* ctx, JBlock* block);
  static void OnOutOfBlocks(void* ctx);
  static void OnPortLost(void* ctx, const std::string& port, const std::string& device);
  bool TryDeliverFromReader(JBlock* block);
  void SetReceiverTiming(uint32_t factor);

  // Dispatch thread.
  void Dispatch(JBlock* block);
  void OnResponse(JBlock* block);
  void OfferResponse(JBlock* block);
  void DeliverShortAck(JBlock* block);
  void StoreReplyLocked(JBlock* block);
  bool CallFrameHook(const Slot<FrameHook>& slot, JBlock* block);

  // Worker threads.
  void DispatchLoop(std::stop_token stop);
  void WatchdogLoop(std::stop_token stop);
  void TxResultLoop(std::stop_token stop);
  void TxStatusLoop(std::stop_token stop);
  void IndicationLoop(std::stop_token stop);
  void NetLayerLoop(std::stop_token stop);
  void OnDataIndication(JBlock* block);
  bool RxAckWanted() const;

  // Command side.
  bool EnterCall();
  void LeaveCall();
  // Written, Failed (the bytes may still have gone out: the caller waits as
  // usual) or NotConnected (the port could not be opened again: nothing
  // went out, and no reply can come).
  enum class WriteResult : uint8_t { Written, Failed, NotConnected };
  WriteResult WriteWithRetry(std::size_t count, const uint8_t* bytes);
  // The longest time-out (ms) of the layer's own questions on each command
  // byte; 0 where it sends none.
  static uint32_t LongestOn(uint8_t command);
  // Declares every command byte's longest question in the ledger, after the
  // factor and a test's divisor (pending_lock_ held).
  void DeclareLongestLocked();
  // Under pending_lock_: the response becomes the waiting call's reply when
  // it pays that call's try (the ledger keeps it for the retry of a try
  // that just timed out); it is released otherwise.
  void TakeLocked(JBlock* block);
  // Under pending_lock_: the response pays its try in the ledger; true when
  // that try is the waiting call's (the response is then its reply).
  bool PayLocked(const JBlock& block);
  // A try's times on the clock (after the factor, the floor and a test's
  // divisor): its wait (0: none) and the time-out its answer is owed for.
  struct TryTimes {
    uint64_t waitMs = 0;
    uint64_t owedMs = 0;
  };
  TryTimes TimesOf(Timeout ms, uint8_t command) const;
  // How one try of a request ended.
  enum class TryEnd : uint8_t {
    Reply,         // its reply came and is data (`reply` holds it)
    NoReply,       // no reply in its wait, or one that is no data: the next try may go
    Sent,          // sent without waiting (a time-out of 0)
    NotConnected,  // the port is gone: nothing went out
    Stopped,       // the caller's stop, or the object going away
  };
  using Owed = OwedRequest<jos_lock_c>;
  // One try of a request that holds its turn.
  TryEnd SendTry(Owed& request, uint8_t type, uint8_t op, uint16_t count, const uint8_t* payload,
                 CmdResult* reply, TryTimes times, uint32_t minAcceptedData);
  // The port is gone and cannot be opened again: a request fails at once.
  bool PortGone();
  // Under pending_lock_: a kept reply answers the retry of its question.
  bool AnswerFromKeptLocked(std::span<const uint8_t> kept, uint8_t command, uint32_t minAcceptedData,
                            CmdResult* reply);
  // A request has waited long for its turn on `command`: the wait-notice
  // hook hears it once per byte and horizon at the most (a start-up's first
  // wait on the byte always), and again only once a request on the byte was
  // answered within its try's wait.
  void TellLongWait(uint8_t command);
  // Under pending_lock_: a type 1 op 0 or op 4 response answers a try owed
  // on its byte (else the modem reset on its own).
  bool AnswersOwedLocked(const hostframe::FrameView& frame);
  // The count of requests written when a received frame began, and when
  // (steady clock, ns), kept in the block's reserved bytes; kUnknownStart
  // when its bytes were scanned again.
  static constexpr uint64_t kUnknownStart = ~uint64_t{0};
  static uint64_t StartStamp(const JBlock& block);
  static Clock::time_point StartTime(const JBlock& block);
  // No reply is awaited any more (pending_lock_ held).
  void EndWaitLocked();
  // Also ends (null) when the port is lost after `losses` losses were seen.
  // A try that timed out leaves `request`'s question lingering (null: no
  // request, the enter-mode acknowledge).
  JBlock* WaitForReply(Owed* request, uint64_t ms, uint32_t losses);
  bool ReplyIsData(const hostframe::FrameView& frame, uint8_t command, uint32_t minAcceptedData);
  static void FillResult(const hostframe::FrameView& frame, CmdResult* reply);
  void Free(JBlock* block) { pool_.Free(block); }

  BytePort* const port_;
  const uint32_t* const send_rx_ack_;
  const uint8_t* const chip_generation_;
  uint8_t baud_divisor_ = 1;
  std::atomic<uint32_t> timeout_factor_{1};
  std::atomic<uint32_t> test_timeout_divisor_{1};
  std::atomic<int> test_scaled_command_{-1};  // -1: every command
  std::atomic<uint8_t> simple_statistics_{1};
  std::atomic<HDebug*> owner_counters_{nullptr};

  jmem_c pool_{kPoolBlocks};
  jwtbfque_c raw_frames_;
  jwtbfque_c tx_results_;
  jwtbfque_c tx_status_;
  jwtbfque_c indications_;
  jwtbfque_c net_layer_frames_;
  hostframe::FrameReceiver receiver_;
  // Time of the last byte the receive machine took (steady clock, ns).
  std::atomic<int64_t> last_activity_ns_{0};
  // Requests written so far (counted before each write), and the count when
  // the frame in progress began (reader side, under the port's callback lock).
  std::atomic<uint64_t> writes_{0};
  uint64_t frame_writes_ = kUnknownStart;
  int64_t frame_began_ns_ = 0;
  // Frames handed to the dispatcher and not yet dispatched. While it is 0 a
  // response for the waiting call may skip the dispatcher (order is kept).
  std::atomic<uint32_t> dispatch_backlog_{0};

  // The single transmit buffer and the enter-mode request; used under
  // command_lock_.
  jos_lock_c command_lock_;
  uint8_t tx_frame_[hostframe::kMaxHostWire];
  std::array<uint8_t, kEnterModeRequestSize> enter_mode_request_{};

  // Pending-command state, under pending_lock_.
  mutable jos_lock_c pending_lock_;
  bool waiting_ = false;
  uint8_t expected_ = hostframe::kNoCommand;
  uint32_t expected_min_data_ = 0;
  uint64_t awaited_print_ = 0;  // the question of the waiting call
  uint64_t awaited_try_ = 0;    // the ledger's id of its try
  JBlock* reply_ = nullptr;
  std::atomic<bool> reply_ready_{false};  // reply_ is set; read without the lock
  // The tries owed, keyed by command byte; it keeps a late reply for the
  // retry of a try that timed out.
  AnswerLedger ledger_{kHorizonTimeouts, std::chrono::milliseconds(kHorizonTimeouts * kLineFloorMs),
                       JBlock::kDataSize};
  // The longest time-out (ms, before the factor) of a question on each
  // command byte: the layer's own (LongestOn) and those declared from above.
  std::array<uint32_t, 256> declared_ms_{};
  // Command bytes whose long turn wait was told (the wait-notice hook),
  // until a request on the byte is answered within its try's wait, and
  // when each was told last.
  std::bitset<256> wait_told_;
  std::array<Clock::time_point, 256> wait_told_at_{};
  std::atomic<uint64_t> new_answers_{0};  // Repeat::NewAnswer requests so far: each a print of its own
  jos_signal_c reply_signal_;

  // Lifetime: calls in progress, and the stop that ends their waits.
  std::stop_source stopping_;
  std::mutex calls_mutex_;
  std::condition_variable calls_done_;
  int active_calls_ = 0;
  int consumer_pushes_ = 0;  // under command_lock_ after construction

  mutable std::mutex counters_mutex_;
  Counters counters_;

  // Callback slots.
  jos_lock_c reset_hook_lock_;
  Slot<ResetIndicationHook> reset_hook_;
  jos_lock_c frame_hooks_lock_;
  Slot<FrameHook> t2op12_hook_, t2op21_hook_, t2op18_hook_, t0op18_hook_, t0op16_hook_;
  jos_lock_c listener_lock_;
  std::array<Slot<DataListener>, kMaxDataListeners> listeners_{};
  std::size_t listener_count_ = 0;
  jos_lock_c tx_result_hook_lock_;
  Slot<TxResultHook> tx_result_hook_;
  jos_lock_c tx_status_hook_lock_;
  Slot<TxStatusHook> tx_status_hook_;
  jos_lock_c net_layer_hook_lock_;
  Slot<NetLayerHook> net_layer_hook_;
  jos_lock_c wait_notice_hook_lock_;
  Slot<WaitNoticeHook> wait_notice_hook_;
  jos_lock_c port_lost_lock_;
  Slot<PortLostHook> port_lost_listener_;
  std::atomic<uint32_t> port_losses_{0};  // losses of the port seen so far

  // Declared last: stopped explicitly in the destructor before anything
  // above goes away.
  jos_thread_c dispatch_thread_;
  jos_thread_c watchdog_thread_;
  jos_thread_c tx_result_thread_;
  jos_thread_c tx_status_thread_;
  jos_thread_c indication_thread_;
  jos_thread_c net_layer_thread_;
};
