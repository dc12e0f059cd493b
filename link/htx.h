// HTx: the transmit engine. It sends packets over the powerline through the
// local modem: whole sessions on a thread of its own (a single session of the
// profile's packet count, an all-lengths sweep over lengths and modulations,
// or a multisession over the eight rows of the MsTable), and single packets
// on behalf of other tools (SendPacket). It follows every packet from request
// to result through the modem's reports, keeps the counters and a time-stamp
// table of the last 1000 packets, and publishes a summary text, progress and
// counters through hooks.
//
// Data request exchange (host command type 3 op 0; the request is built by
// link/payload.h):
//   reply (payload byte 1 = 1), taken by SendAndWait:
//     byte 0  command status (non-zero: the command was taken)
//     byte 2  transmit status: 0 accepted, 2 refused, 3 destination unknown
//     3, 4    session id, u16
//   result report (payload byte 1 = 3, through the TxResultHook):
//     byte 0  success (non-zero)
//     byte 2  failure code: 2 no acknowledge, 3 reception failed, 4 blocked,
//             5, 6 refused, other values
//     byte 3  routed flag; byte 4 count; bytes 5, 6 session id
//   intermediate report (any other byte 1, through the TxStatusHook):
//     bytes 5, 6 session id
//
// Session ids of single sessions and SendPacket start at 1 and step after
// every accepted request; after 65534 comes 1 again (0 and 65535 are never
// used). Multisession packets carry their row's session id.
//
// Matching. A reply is taken for a request only when it echoes the
// request's session id; a reply with another id answers an earlier try and
// is dropped by the command layer while the wait goes on. A result counts once, for a
// packet the modem accepted that has no result yet: the engine notes each
// accepted packet under its session id, as a single packet (loops and
// SendPacket) or a multisession row packet, and a result goes to the
// handler of the kind it was noted as, whatever session runs. A result
// for nothing noted (late, doubled, or for an id never sent) raises
// Unmatched only. So the results of each kind never outnumber its accepted
// packets.
//
// Lost results. An accepted packet waits for its result at most the
// result horizon: kResultHorizon x answerWaitMs x the command layer's
// time-out factor (40 s with the defaults), four times as long as a
// session's end waits for one missing result. After it the packet no
// longer waits: it is counted in Lost results (and printed on the debug
// console), it stops counting towards flow control, and its result, should
// it come after all, is unmatched. So lost results never hold a session
// back for longer than the horizon.
//
// Flow control: a single session or sweep holds back while four or more
// accepted requests still wait for their result (at most ten polls per
// packet, each ending early when a result comes or a packet's horizon
// passes), unless the profile disables it.
//
// Threads. The session thread runs the loops; the command layer's result
// and status threads run OnTxResult and OnTxStatus; any thread calls the
// interface. Stop() ends the session thread cooperatively: it wakes every
// wait of the thread and joins it. A host command already on the wire still
// runs to its reply or its time-out first (the command layer's waits take no
// stop request), so the join takes at most one command time-out.
//
// Hooks run on the thread that triggers them, one at a time under the hook
// lock: once a setter returns, the previous hook no longer runs. A hook must
// return promptly and must not call a hook setter, Refresh*, Stop or
// StartSession of this engine (post the work to its own thread instead).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "link/calendartime.h"
#include "link/cmdresult.h"
#include "link/mstable.h"
#include "link/payload.h"
#include "link/txsettings.h"
#include "platform/jos.h"
#include "platform/shared.h"

class HCmd;
class HCfg;

// A local time in the time-stamp table and its file. A time not yet stamped
// holds 0xFF in every byte.
using TxSystemTime = CalendarTime;

// One packet of the time-stamp table; the layout is also the ._tx record.
//   offset  size  field
//   0       2     session id
//   2       2     reserved
//   4       4     packet number
//   8       16    local time the request was sent
//   24      16    local time the modem accepted it
//   40      16    local time of its result
//   56      16    local time of the modem's intermediate report
// Cleared records hold 0xFF in every byte. In the file every field is
// little-endian.
struct TxTimestampRecord {
  uint16_t sessionId;
  uint16_t reserved;
  uint32_t packetNumber;
  TxSystemTime sent;
  TxSystemTime accepted;
  TxSystemTime result;
  TxSystemTime report;
};
static_assert(sizeof(TxTimestampRecord) == 72);

// A copy of the time-stamp table: all 1000 records, used or not, and how
// many are in use (0..999).
struct TxTimestampTable {
  static constexpr std::size_t kRecords = 1000;
  static constexpr std::size_t kFileSize = kRecords * sizeof(TxTimestampRecord);  // 72000 bytes
  std::array<TxTimestampRecord, kRecords> records;
  uint16_t count = 0;
};

// What a StampTimestamp call does.
enum class TxStamp : uint8_t {
  kRegister,  // note the session id with a packet number
  kSent,      // the request was written
  kAccepted,  // the modem accepted it
  kResult,    // its result report came
  kReport,    // an intermediate report came
};

// The single-session counters, in the order the file-transfer hook sees them.
enum TxCounter : uint8_t {
  kTxSuccess = 0,         // a result with non-zero status
  kTxNoAck = 1,           // a failed result with code 2
  kTxBlocked = 2,         // a failed result with code 4
  kTxAccepted = 3,        // an accepted request (loops and SendPacket)
  kTxReserved = 4,        // never changed
  kTxNoResponse = 5,      // every try that got no reply
  kTxRefused = 6,         // a request refused (status 2), a failed result with code 6
  kTxRouted = 7,          // a result whose routed flag is set
  kTxRxFailed = 8,        // a failed result with code 3
  kTxOtherCodes = 9,      // a failed result with any other code
  kTxBuilt = 10,          // every request built by a loop
  kTxAnswered = 11,       // every reply to a request
  kTxAcceptedInLoop = 12, // an accepted request (loops only)
  kTxNotAccepted = 13,    // every reply that did not accept the request
  kTxResults = 14,        // every result handled in single mode
  kTxCountSum = 15,       // the sum of the results' count bytes
  kTxCode5 = 16,          // a failed result with code 5
  kTxUnmatched = 17,      // a result for no packet that waits for one (late, doubled or
                          // for a session id nobody sent): counted here and nowhere else
  kTxResultLost = 18,     // an accepted packet whose result did not come within the result
                          // horizon: it no longer waits (single packets and row packets)
};
inline constexpr std::size_t kTxCounterCount = 19;
using TxCounterSet = std::array<uint32_t, kTxCounterCount>;

// The ten counters the counters hook receives. Single mode: Accepted, Routed,
// Success, No Ack, Rx Failed, Blocked, No response, Refused, Count sum,
// Code 5. Multisession: the table totals Accepted, Routed, Success, No Ack,
// Rx Failed, Blocked, the reserved counter at 17172, Error, count sum, code 5.
using TxSummaryCounters = std::array<uint32_t, 10>;

// Transmit status of a data-request reply (payload byte 2).
enum TxReplyStatus : uint8_t {
  kTxStatusAccepted = 0,
  kTxStatusRefused = 2,
  kTxStatusUnknownDestination = 3,
};
// Failure codes of a result report (payload byte 2 when byte 0 is 0).
enum TxResultCode : uint8_t {
  kTxCodeNoAck = 2,
  kTxCodeRxFailed = 3,
  kTxCodeBlocked = 4,
  kTxCodeFive = 5,
  kTxCodeRefused = 6,
};

// Hook types; the context comes first.
using TxSessionEndHook = void (*)(void* ctx);
using TxLedHook = void (*)(void* ctx);
using TxTextHook = void (*)(void* ctx, const char* text);
using TxProgressHook = void (*)(void* ctx, uint32_t done, uint32_t total);
using TxCountersHook = void (*)(void* ctx, const TxSummaryCounters& counters);
// `counters` points to the 17 single-session counters (TxCounter order).
using TxFileTxHook = void (*)(void* ctx, const uint32_t* counters);
using TxResultTableHook = void (*)(void* ctx, const MsTable& table);
// A message the user must see (the owner shows it as a box with an error
// icon): `text` and its `caption`.
using TxAlertHook = void (*)(void* ctx, const char* text, const char* caption);

// Texts the engine shows or prints.
inline constexpr const char* kTxUnknownDestinationText = "Address Not Found In DB!!\nAborting Transfer";
inline constexpr const char* kTxUnknownDestinationCaption = "Error";
// The ._tx save as the owner offers it: default name, filter, and the box
// shown after a successful save.
inline constexpr const char* kTxStatsFileName = "*._tx";
inline constexpr const char* kTxStatsFileFilter = "Tx Timestamp Statistics (*._tx)|*._tx||";
inline constexpr const char* kTxStatsSavedText = "Statistics Saved";
inline constexpr const char* kTxStatsSavedCaption = "Success";

// The engine's waits, in ms. The defaults are the ones the modem is built
// for; a caller with a faster or slower link may pass others.
struct HTxTimeouts {
  uint32_t tryMs = 2000;            // first try of a loop packet
  uint32_t longTryMs = 60000;       // first try when the profile asks for the long time-out
  uint32_t tryStepMs = 2000;        // added to a loop packet's time-out after each silent try
  uint32_t rowTryMs = 4000;         // each try of a multisession packet
  uint32_t sendPacketMs = 2000;     // each try of SendPacket
  uint32_t answerWaitMs = 10000;    // per missing result at a session's end; SendOneAndWait;
                                    // kResultHorizon of them: how long a result is awaited
  uint32_t notAcceptedWaitMs = 200; // answer wait after a request that was not accepted
  uint32_t busyPollMs = 50;         // one flow-control poll
  uint32_t pauseMs = 2;             // pause after each request
};

class HTx {
 public:
  static constexpr uint32_t kLoopTries = 5;        // tries of a loop packet
  static constexpr uint32_t kSendPacketTries = 2;  // tries of SendPacket
  static constexpr uint32_t kBusyPolls = 10;       // flow-control polls per packet
  static constexpr int32_t kMaxOutstanding = 4;    // results awaited before holding back
  // An accepted packet's result is awaited this many answer waits (times
  // the command layer's time-out factor); see "Lost results" above.
  static constexpr uint32_t kResultHorizon = 4;
  // A packet the modem keeps refusing is given up after this many replies
  // in a row that did not accept it; the session then stops.
  static constexpr uint32_t kMaxNotAcceptedInRow = 100;
  static constexpr uint8_t kInitialCounterBytes = 5;  // N until a profile is loaded
  static constexpr uint16_t kFirstSessionId = 1;
  static constexpr uint16_t kLastSessionId = 65534;

  // `cmd` and `chipGeneration` (0 Kavel, 1 Mirot, 2 Novar) must outlive the
  // engine; `cfg` is kept for the tools that ask for it. Registers the result
  // and status hooks with `cmd`.
  HTx(HCmd* cmd, HCfg* cfg, const uint8_t* chipGeneration, HTxTimeouts timeouts = {});
  // Stops and joins the session thread, then unregisters from `cmd`.
  ~HTx();
  HTx(const HTx&) = delete;
  HTx& operator=(const HTx&) = delete;

  // ===== Sessions =====
  // Starts the session thread unless a session runs or there is no command
  // layer: all lengths -> sweep, else single -> single session, else
  // multisession. Without `keepStatistics` the statistics are cleared first.
  // False when nothing was started.
  bool StartSession(bool keepStatistics, bool single, bool allLengths);
  // Ends the loops; the session thread's waits wake at once and the thread
  // is joined (unless Stop runs on the thread itself). Without `keep` the
  // statistics are cleared too.
  void Stop(bool keep);
  bool IsRunning() const { return running_.load(); }
  // Four or more accepted single packets still wait for their result (and
  // their horizon has not passed).
  bool IsBusy();

  // ===== Single packets =====
  // Sends one request built from `profile` (its addressing and service are
  // settled in place: a destination node id sends to that node with service
  // 1, otherwise addressing 4 sends to the serial number and any other value
  // becomes broadcast, both with service 0). Up to two tries. `status`
  // receives the reply's transmit status and `sessionId` (may be null) its
  // session id; without a reply neither is written. `number` other than
  // 0xFFFFFFFF is noted in the time-stamp table. Returns 0 when the modem
  // took and accepted the request, 1 otherwise. `tries` (may be null) hears
  // of each try of the request: `before` right before it is written, so
  // that what the packet may bring back is owed before it can leave; then
  // `after`, with `onAir` true when the try may have put the packet on the
  // air (the modem accepted it, or left it unanswered: it may have taken it
  // and lost only its reply) and false when the modem refused it.
  struct PacketTries {
    void* ctx = nullptr;
    void (*before)(void* ctx) = nullptr;
    void (*after)(void* ctx, bool onAir) = nullptr;
  };
  static constexpr uint32_t kNoNumber = 0xFFFFFFFFu;
  uint32_t SendPacket(TxSettings& profile, uint8_t* status, uint16_t* sessionId, uint32_t number,
                      const PacketTries* tries = nullptr);
  // Sends one packet, waits for its result, then clears the statistics.
  void SendOneAndWait(TxSettings& profile);

  // ===== Statistics and summaries =====
  void ClearStatistics();
  void RefreshSummary(bool single) { single ? RefreshTxSummary() : RefreshMultiSummary(); }
  void RefreshTxSummary();
  void RefreshMultiSummary();
  // Gives up the packets whose horizon passed first (Lost results).
  TxCounterSet GetSingleCounters();
  uint32_t GetPacketsDone() const { return packets_done_.load(); }

  // ===== Hooks (function, context) =====
  void SetSessionEndHook(TxSessionEndHook fn, void* ctx);
  void SetTxLedHook(TxLedHook fn, void* ctx);
  void SetTextHook(TxTextHook fn, void* ctx);
  void SetProgressHook(TxProgressHook fn, void* ctx);
  void SetCountersHook(TxCountersHook fn, void* ctx);
  void SetFileTxHook(TxFileTxHook fn, void* ctx);
  // Calls the new hook once with the table when both parts are set.
  void SetResultHook(TxResultTableHook fn, void* ctx);
  void SetAlertHook(TxAlertHook fn, void* ctx);

  // ===== Profile and table =====
  void GetProfile(TxSettings& out) const;
  // Replaces the profile; packets done := its packet count, N := its
  // packet-counter bytes; refreshes the summary.
  void SetProfile(const TxSettings& profile);
  void GetMultiSessionSettings(MsTable& out) const;
  // Replaces the table and recomputes its packets in all (packets done :=
  // packets in all); refreshes the multisession summary.
  void SetMultiSessionSettings(const MsTable& table);
  uint16_t GetDestinationId() const;
  uint8_t GetTxOptionA() const;  // service
  uint8_t GetTxOptionB() const;  // priority
  HCfg* GetCfg() const { return cfg_; }

  // ===== Time-stamp table =====
  // A consistent copy of the table (the result threads keep stamping it).
  TxTimestampTable GetTimestampTable() const;
  // Writes the whole table (72000 bytes, little-endian records) to `path`,
  // replacing the file only when the write succeeded.
  ImageFileResult SaveTimestampStats(const std::string& path) const;
  // Session id 0 does nothing. kRegister notes `number` for the session id;
  // the others stamp the local time into the first record in use that holds
  // the session id (none: nothing is written).
  void StampTimestamp(uint16_t sessionId, TxStamp operation, uint32_t number = 0);

  // The session id that comes after `id`: 1..65534, then 1 again.
  static uint16_t NextSessionId(uint16_t id);

 private:
  template <typename Fn>
  struct Slot {
    Fn fn = nullptr;
    void* ctx = nullptr;
  };
  // What a loop learns from one request.
  struct Reply {
    bool received = false;
    int slot = -1;  // an accepted reply's try, open until EndTry
    uint8_t commandStatus = 0;
    uint8_t txStatus = 0;
    uint16_t sessionId = 0;
    // The modem took the command and accepted the transmission.
    bool Accepted() const { return received && commandStatus != 0 && txStatus == kTxStatusAccepted; }
    // Transmit status as the loops count it: a command the modem did not
    // take counts as refused even when its transmit byte says 0.
    uint8_t LoopStatus() const {
      return commandStatus == 0 && txStatus == kTxStatusAccepted ? uint8_t{kTxStatusRefused} : txStatus;
    }
  };
  // How a loop packet ended.
  enum class PacketOutcome : uint8_t { kAccepted, kRetry, kStop };
  // Which handler an accepted packet's result goes to.
  enum class PacketKind : uint8_t { kSingle, kRow };
  // A result report as the command layer hands it over.
  struct ResultReport {
    bool success = false;
    bool routed = false;
    uint8_t code = 0;
    uint16_t sessionId = 0;
    uint8_t count = 0;
  };

  static void OnTxResult(void* ctx, uint32_t zero, uint32_t success, uint32_t routed, uint8_t code,
                         uint16_t sessionId, uint8_t count);
  static void OnTxStatus(void* ctx, uint16_t sessionId);
  void OnFileTxResult(bool success);
  void OnSingleResult(const ResultReport& r);
  void OnMultiResult(const ResultReport& r);

  // Session thread.
  void SessionThread(std::stop_token stop);
  void RunSingleSession(std::stop_token stop);
  void RunAllLengths(std::stop_token stop);
  void RunMultiSession(std::stop_token stop);
  // Steps 2 to 5 of a loop packet whose request is in request_.
  PacketOutcome SendLoopPacket(std::stop_token stop, uint16_t sessionId, bool longTimeout,
                               bool stepPlCounter);
  Reply SendOnePkt(std::stop_token stop, uint16_t sessionId, bool longTimeout);
  Reply SendRowPacket(std::stop_token stop, const DataRequest& request, uint16_t sessionId);
  // Counts a reply that did not accept the packet; false (and run cleared)
  // once the packet has been refused too often in a row.
  bool NoteNotAccepted(const char* who);
  void HoldWhileBusy(std::stop_token stop);
  void EndWaitForResults(std::stop_token stop, uint32_t resultsAtStart, uint32_t lostAtStart);
  bool Running(std::stop_token stop) const { return run_.load() && !stop.stop_requested(); }
  // One try: sends the request (which carries `sessionId`) and takes the
  // reply that echoes it. A try that did not end accepted is closed here;
  // an accepted one stays open (reply.slot) until the caller has counted
  // it and calls EndTry.
  Reply Exchange(const DataRequest& request, PacketKind kind, uint16_t sessionId, uint32_t ms);

  enum class ResultFate : uint8_t { kTaken, kHeld, kUnmatched };
  // A try is open from just before its request is written until its reply
  // has been counted: the modem may send the packet's result before the
  // host has read its reply, so a result for an open try's id is held
  // until the try ends. Slot -1: no slot was free (nothing is held).
  int BeginTry(PacketKind kind, uint16_t sessionId);
  // Closes the try; when accepted, its packet waits for its result, and a
  // result held for it is handled now.
  void EndTry(int slot, bool accepted);
  // Takes the packet `report` answers: one that waits (single packets
  // first; `kind` tells which), else holds it for an open try.
  ResultFate TakeResult(const ResultReport& report, PacketKind& kind);
  void HandleResult(PacketKind kind, const ResultReport& report);
  void CountUnmatched(uint16_t sessionId);
  void ForgetAwaiting();
  // Gives up the packets whose result horizon has passed (see "Lost
  // results"); awaiting_lock_ held. Returns the first of them (0: none) and
  // how many in `lost`.
  uint16_t ExpireAwaitingLocked(std::chrono::steady_clock::time_point now, uint32_t& lost);
  void ExpireAwaiting();
  // Until the next packet's horizon passes; `cap` when none waits or later.
  uint32_t MsToNextExpiry(uint32_t cap);
  uint32_t ResultHorizonMs() const;
  void StepSessionId();
  uint16_t CurrentSessionId() const { return session_id_.load(); }
  uint8_t Generation() const { return chip_generation_ != nullptr ? LoadShared(*chip_generation_) : 0; }

  static TxSystemTime LocalNow() { return LocalCalendarTime(); }
  // Every change of the counters and every read of the set take
  // counters_lock_, so that a set read is one moment of the session: a
  // packet is counted Accepted before its result is counted, and a
  // snapshot never shows Success above Accepted. Get reads one counter
  // alone (a wait for its change).
  void Add(TxCounter c, uint32_t n = 1) {
    std::lock_guard guard(counters_lock_);
    counters_[c].fetch_add(n, std::memory_order_relaxed);
  }
  TxCounterSet CounterSnapshot() const;
  uint32_t Get(TxCounter c) const { return counters_[c].load(); }
  void AddMsCounter(MsTable& table, int row, MsCounter c, uint32_t n = 1);
  void Alert(const char* text, const char* caption);

  HCmd* const cmd_;
  HCfg* const cfg_;
  const uint8_t* const chip_generation_;
  const HTxTimeouts timeouts_;

  // Profile and table, under data_lock_. Lock order: hook_lock_ before
  // data_lock_; hooks are never called while data_lock_ is held.
  mutable std::mutex data_lock_;
  TxSettings profile_;
  MsTable table_;
  uint8_t counter_bytes_ = kInitialCounterBytes;  // N
  uint32_t pl_counter_ = 0;

  std::atomic<uint16_t> session_id_{kFirstSessionId};
  std::atomic<uint32_t> packets_done_{0};
  mutable std::mutex counters_lock_;  // see Add; taken alone, never while calling out
  std::array<std::atomic<uint32_t>, kTxCounterCount> counters_{};

  std::atomic<bool> running_{false};
  std::atomic<bool> run_{false};
  std::atomic<bool> keep_statistics_{false};
  std::atomic<bool> single_{false};
  std::atomic<bool> all_lengths_{false};
  jos_signal_c answer_;

  // Accepted packets without a result, per session id and kind (counts;
  // several row packets share their row's id), the open tries and the
  // results held for them; all under awaiting_lock_.
  static constexpr std::size_t kSessionIds = 65536;
  static constexpr std::size_t kTrySlots = 4;     // tries open at once (callers of the engine)
  static constexpr std::size_t kHeldResults = 8;  // results held for open tries
  struct OpenTry {
    bool open = false;
    PacketKind kind = PacketKind::kSingle;
    uint16_t sessionId = 0;
  };
  // Each accepted packet is also queued with the time its horizon passes,
  // in the order accepted (the times never decrease along the queue);
  // queued_* count the entries per id. An entry whose id has fewer packets
  // awaiting than entries queued had its result: it leaves the queue
  // without further ado when it reaches the front. The queue and the counts
  // are trimmed by the readers too (IsBusy, GetSingleCounters).
  struct Awaited {
    uint16_t sessionId;
    PacketKind kind;
    std::chrono::steady_clock::time_point due;
  };
  mutable std::mutex awaiting_lock_;
  std::vector<uint16_t> awaiting_single_;
  std::vector<uint16_t> awaiting_rows_;
  std::vector<uint16_t> queued_single_;
  std::vector<uint16_t> queued_rows_;
  std::deque<Awaited> awaited_;
  uint32_t outstanding_single_ = 0;  // the sum of awaiting_single_
  std::array<OpenTry, kTrySlots> open_tries_{};
  std::array<ResultReport, kHeldResults> held_results_{};
  std::size_t held_count_ = 0;

  // Session thread only: its request buffer (SendPacket builds its own) and
  // the replies in a row that did not accept the current packet.
  DataRequest request_;
  uint32_t not_accepted_in_row_ = 0;

  // Time-stamp table.
  mutable std::mutex ts_lock_;
  std::array<TxTimestampRecord, TxTimestampTable::kRecords> records_;
  uint16_t record_count_ = 0;

  // Hook slots; each hook call and each summary build runs under hook_lock_.
  std::mutex hook_lock_;
  Slot<TxSessionEndHook> session_end_hook_;
  Slot<TxLedHook> led_hook_;
  Slot<TxTextHook> text_hook_;
  Slot<TxProgressHook> progress_hook_;
  Slot<TxCountersHook> counters_hook_;
  Slot<TxFileTxHook> file_tx_hook_;
  Slot<TxResultTableHook> result_hook_;
  Slot<TxAlertHook> alert_hook_;
  std::string summary_;  // the single summary text, under hook_lock_
  MsTable table_view_;   // the copy handed to the result hook, under hook_lock_

  // Ends waits made outside the session thread (SendOneAndWait) when the
  // engine goes away.
  std::stop_source life_;
  std::mutex session_lock_;  // StartSession and Stop, one at a time
  // Declared last: joined before anything above goes away.
  jos_thread_c session_thread_;
};
