// The simulated modem's data requests: host command type 3 op 0 (command
// 0x60), the request to send one packet over the powerline, with its reply,
// its result report and its intermediate report.
//
// Frames (payload bytes; multi-byte values little-endian):
//   request (host -> modem)   the data request; bytes 5, 6 of its header are
//                             the session id
//   reply (response)          0 command status (1 taken, 0 not taken)
//                             1 = 1 (reply marker)
//                             2 transmit status: 0 accepted, 2 refused,
//                               3 destination unknown
//                             3, 4 session id (the request's)
//   result report (response)  0 success (1) or failure (0)
//                             1 = 3 (result marker)
//                             2 failure code: 2 no acknowledge, 3 reception
//                               failed, 4 blocked, 5, 6 refused, others
//                             3 routed flag; 4 count
//                             5, 6 session id
//   intermediate report       0 = 1; 1 = 2 (report marker); 2..4 = 0;
//   (response)                5, 6 session id
//
// Each request takes the next scripted answer, or the default answer when
// the script is empty. Results can also be held back and released by the
// test, to keep requests outstanding.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "sim/sim_tables.h"

namespace sim {

class SimModem;

// A data request taken apart: header (9 bytes: byte 0 addressing in its low
// three bits and the end-to-end flag 0x20, byte 1 the TTL flag 0x80, byte 8
// the port), the destination (node id: 2 bytes; serial: 16), then the TTL
// (4), the modulation fields of the later generations (7) and the end-to-end
// fields (5) when present, then the packet.
struct DataRequestView {
  uint8_t addressing = 0;
  uint8_t port = 0;
  std::span<const uint8_t> destination;  // empty for broadcast
  std::span<const uint8_t> data;         // the packet
};
// nullopt when the request is shorter than its fields.
std::optional<DataRequestView> ParseDataRequest(std::span<const uint8_t> request, Generation generation);

// How the modem answers one data request.
struct DataAnswer {
  enum class ResultTiming : uint8_t {
    kNone,   // no result report ever comes
    kNow,    // the result report follows the reply (after resultDelayMs)
    kHeld,   // the result waits until SimDataService::ReleaseResults
  };

  bool reply = true;            // false: the modem stays silent
  uint8_t commandStatus = 1;    // 0: the command was not taken
  uint8_t txStatus = 0;         // 0 accepted, 2 refused, 3 destination unknown
  ResultTiming result = ResultTiming::kNow;  // only for a request taken and accepted
  bool success = true;
  uint8_t code = 0;             // failure code when !success
  bool routed = false;
  uint8_t count = 1;
  bool intermediate = false;    // an intermediate report before the result
  std::optional<uint16_t> resultSessionId;  // the result names this id instead
  uint32_t resultDelayMs = 0;   // after the reply
  uint32_t replyDelayMs = 0;    // the reply goes out this late (the result follows it)
  uint8_t replyCopies = 1;      // 2: the reply goes out twice, the copy copyGapMs after it;
                                // 0: the reply is lost on the line (the result still comes)
  uint8_t resultCopies = 1;     // 2: the result report goes out twice, likewise
  uint32_t copyGapMs = 0;

  // Taken and accepted; a successful result follows.
  static DataAnswer Accepted() { return {}; }
  // Accepted; a failed result with `code` follows.
  static DataAnswer Failed(uint8_t failureCode) {
    DataAnswer a;
    a.success = false;
    a.code = failureCode;
    return a;
  }
  static DataAnswer NoAcknowledge() { return Failed(2); }
  // Taken but refused (transmit status 2); no result.
  static DataAnswer Refused() {
    DataAnswer a;
    a.txStatus = 2;
    return a;
  }
  // Taken, but the destination is unknown to the modem (status 3); no result.
  static DataAnswer UnknownDestination() {
    DataAnswer a;
    a.txStatus = 3;
    return a;
  }
  // Not taken (command status 0, transmit byte 0); no result.
  static DataAnswer NotTaken() {
    DataAnswer a;
    a.commandStatus = 0;
    return a;
  }
  // Accepted, and a successful result for session id `id` that no request
  // carried.
  static DataAnswer ResultForUnknownSession(uint16_t id) {
    DataAnswer a;
    a.resultSessionId = id;
    return a;
  }
  // Accepted; the result waits for ReleaseResults.
  static DataAnswer AcceptedResultHeld() {
    DataAnswer a;
    a.result = ResultTiming::kHeld;
    return a;
  }
  // Accepted; no result ever comes.
  static DataAnswer AcceptedWithoutResult() {
    DataAnswer a;
    a.result = ResultTiming::kNone;
    return a;
  }
  static DataAnswer Silent() {
    DataAnswer a;
    a.reply = false;
    return a;
  }
  // Accepted, the reply `ms` late; a successful result follows it.
  static DataAnswer LateAccept(uint32_t ms) {
    DataAnswer a;
    a.replyDelayMs = ms;
    return a;
  }
  // Accepted, but the reply is lost on the line; the result comes.
  static DataAnswer LostAccept() {
    DataAnswer a;
    a.replyCopies = 0;
    return a;
  }
  // Accepted; the reply (or the result) goes out twice, `gapMs` apart.
  static DataAnswer DoubledReply(uint32_t gapMs) {
    DataAnswer a;
    a.replyCopies = 2;
    a.copyGapMs = gapMs;
    return a;
  }
  static DataAnswer DoubledResult(uint32_t gapMs) {
    DataAnswer a;
    a.resultCopies = 2;
    a.copyGapMs = gapMs;
    return a;
  }
};

// The modem's data-request service. Safe from any thread.
class SimDataService {
 public:
  // Answers after the script (default: Accepted).
  void SetDefault(const DataAnswer& answer);
  // The next requests take these answers, in order, before the default.
  void Script(const std::vector<DataAnswer>& answers);
  // Every data request received, as its payload.
  std::vector<std::vector<uint8_t>> Requests() const;
  std::size_t RequestCount() const;
  // Sends up to `count` held results (oldest first); returns how many.
  std::size_t ReleaseResults(std::size_t count);
  std::size_t HeldResults() const;

 private:
  friend std::shared_ptr<SimDataService> AttachDataService(SimModem& modem);

  mutable std::mutex mutex_;
  SimModem* modem_ = nullptr;
  DataAnswer default_;
  std::deque<DataAnswer> script_;
  std::vector<std::vector<uint8_t>> requests_;
  std::deque<std::vector<uint8_t>> held_;  // result payloads
};

// Installs a data-request service in `modem` (replacing an earlier one) and
// returns it; it lives as long as the modem or the returned pointer.
std::shared_ptr<SimDataService> AttachDataService(SimModem& modem);
// The modem's built-in data-request family: every request accepted and
// followed by a successful result.
void RegisterDataHandlers(SimModem& modem);

// Payloads of the reports, for tests that send them on their own.
std::vector<uint8_t> DataResultPayload(bool success, uint8_t code, bool routed, uint8_t count,
                                       uint16_t sessionId);
std::vector<uint8_t> DataReportPayload(uint16_t sessionId);

}  // namespace sim
