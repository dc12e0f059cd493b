// The simulated modem's data-request family (type 3 op 0); see sim_data.h.
#include "sim/sim_data.h"

#include <algorithm>

#include "sim/simmodem.h"

namespace sim {

namespace {

constexpr uint8_t kDataType = 3;
constexpr uint8_t kDataOp = 0;
// All three kinds of frame share one class, type and op; the byte after the status tells them
// apart.
constexpr uint8_t kReplyMarker = 1;
constexpr uint8_t kResultMarker = 3;
constexpr uint8_t kReportMarker = 2;
constexpr std::size_t kSessionIdOffset = 5;  // in the request's header

// Low byte first: 0x34, 0x12 at offsets 5 and 6 give 0x1234. A request too short to hold the id
// yields 0.
uint16_t RequestSessionId(std::span<const uint8_t> payload) {
  if (payload.size() < kSessionIdOffset + 2) return 0;
  return static_cast<uint16_t>(payload[kSessionIdOffset] | (payload[kSessionIdOffset + 1] << 8));
}

}  // namespace

std::vector<uint8_t> DataResultPayload(bool success, uint8_t code, bool routed, uint8_t count,
                                       uint16_t sessionId) {
  return {static_cast<uint8_t>(success ? 1 : 0),
          kResultMarker,
          code,
          static_cast<uint8_t>(routed ? 1 : 0),
          count,
          static_cast<uint8_t>(sessionId),
          static_cast<uint8_t>(sessionId >> 8)};
}

// Same seven-byte layout as a result, with the session id in the last two bytes.
std::vector<uint8_t> DataReportPayload(uint16_t sessionId) {
  return {1, kReportMarker, 0, 0, 0, static_cast<uint8_t>(sessionId),
          static_cast<uint8_t>(sessionId >> 8)};
}

void SimDataService::SetDefault(const DataAnswer& answer) {
  std::lock_guard guard(mutex_);
  default_ = answer;
}

// Appends to what is still queued; each request uses up one answer, and the default applies once
// the queue is empty.
void SimDataService::Script(const std::vector<DataAnswer>& answers) {
  std::lock_guard guard(mutex_);
  script_.insert(script_.end(), answers.begin(), answers.end());
}

std::vector<std::vector<uint8_t>> SimDataService::Requests() const {
  std::lock_guard guard(mutex_);
  return requests_;
}

std::size_t SimDataService::RequestCount() const {
  std::lock_guard guard(mutex_);
  return requests_.size();
}

std::size_t SimDataService::HeldResults() const {
  std::lock_guard guard(mutex_);
  return held_.size();
}

// Sends the oldest held results first and returns how many went out, which is fewer than `count`
// when the queue runs dry. The frames are taken out under the lock and sent after it is released.
std::size_t SimDataService::ReleaseResults(std::size_t count) {
  std::vector<std::vector<uint8_t>> due;
  SimModem* modem = nullptr;
  {
    std::lock_guard guard(mutex_);
    modem = modem_;
    while (due.size() < count && !held_.empty()) {
      due.push_back(std::move(held_.front()));
      held_.pop_front();
    }
  }
  if (modem == nullptr) return 0;
  for (const auto& payload : due) {
    modem->SendFrame(hostframe::kClassResponse, kDataType, kDataOp, payload);
  }
  return due.size();
}

std::shared_ptr<SimDataService> AttachDataService(SimModem& modem) {
  auto service = std::make_shared<SimDataService>();
  // A bare pointer: ReleaseResults must not be called once the modem is gone.
  service->modem_ = &modem;
  modem.SetHandler(hostframe::CommandByte(kDataType, kDataOp), [service](SimCall& call) {
    const uint16_t sessionId = RequestSessionId(call.request.payload);
    DataAnswer answer;
    {
      std::lock_guard guard(service->mutex_);
      // Recorded before the answer is acted on, so requests left unanswered count too.
      service->requests_.emplace_back(call.request.payload.begin(), call.request.payload.end());
      if (!service->script_.empty()) {
        answer = service->script_.front();
        service->script_.pop_front();
      } else {
        answer = service->default_;
      }
    }
    // No reply means no report or result either, though a scripted answer has been used up.
    if (!answer.reply) return SimReply::Silent();
    SimReply reply;
    reply.status = answer.commandStatus;
    reply.data = {kReplyMarker, answer.txStatus, static_cast<uint8_t>(sessionId),
                  static_cast<uint8_t>(sessionId >> 8)};
    // A late or doubled reply goes out as a frame of its own.
    const bool replyApart = answer.replyDelayMs != 0 || answer.replyCopies != 1;
    if (replyApart) {
      // An emitted frame carries its status as the first payload byte, so it is put in front of
      // the data here.
      std::vector<uint8_t> payload{reply.status};
      payload.insert(payload.end(), reply.data.begin(), reply.data.end());
      // With delay 100, gap 20 and 3 copies the replies go out at 100, 120 and 140 ms. With 0
      // copies none goes out, yet a result can still follow.
      for (uint8_t i = 0; i < answer.replyCopies; ++i) {
        call.Emit(hostframe::kClassResponse, kDataType, kDataOp, payload,
                  answer.replyDelayMs + i * answer.copyGapMs);
      }
    }
    // A report or result follows only a request that was taken: command status nonzero and
    // transmit status 0.
    const bool accepted = answer.commandStatus != 0 && answer.txStatus == 0;
    if (!accepted || answer.result == DataAnswer::ResultTiming::kNone) {
      return replyApart ? SimReply::Silent() : reply;
    }
    // The answer may name another session id, so a result can be made not to match its request.
    const uint16_t resultId = answer.resultSessionId.value_or(sessionId);
    if (answer.intermediate) {
      call.Emit(hostframe::kClassResponse, kDataType, kDataOp, DataReportPayload(resultId),
                answer.replyDelayMs);
    }
    std::vector<uint8_t> result =
        DataResultPayload(answer.success, answer.code, answer.routed, answer.count, resultId);
    // Held results wait for ReleaseResults; the result delay and copy count do not apply to them.
    if (answer.result == DataAnswer::ResultTiming::kHeld) {
      std::lock_guard guard(service->mutex_);
      service->held_.push_back(std::move(result));
    } else {
      // At least one result goes out even for 0 copies. Delays add up: reply delay 100, result
      // delay 500 and gap 20 put two copies at 600 and 620 ms.
      for (uint8_t i = 0; i < std::max<uint8_t>(answer.resultCopies, 1); ++i) {
        call.Emit(hostframe::kClassResponse, kDataType, kDataOp, result,
                  answer.replyDelayMs + answer.resultDelayMs + i * answer.copyGapMs);
      }
    }
    // The reply has already been emitted above, so returning it would send it once more.
    if (replyApart) return SimReply::Silent();
    return reply;
  });
  return service;
}

// The returned pointer can be dropped because the installed handler holds its own share of the
// service.
void RegisterDataHandlers(SimModem& modem) { AttachDataService(modem); }

// Walks the header, the destination and the optional fields to find where the data starts. With
// p[0] 0x21, p[1] 0x80 and a generation other than Kavel that is 9 + 2 + 4 + 7 + 5 = 27. The view
// points into `p`, so those bytes must outlive it.
std::optional<DataRequestView> ParseDataRequest(std::span<const uint8_t> p, Generation generation) {
  constexpr std::size_t kHeaderSize = 9, kPortAt = 8;
  if (p.size() < kHeaderSize) return std::nullopt;
  DataRequestView view;
  view.addressing = p[0] & 0x07;
  view.port = p[kPortAt];
  const std::size_t destinationSize =
      view.addressing == 1 ? 2 : (view.addressing == 2 || view.addressing == 4) ? 16 : 0;
  std::size_t pos = kHeaderSize;
  // Checked before subspan, which is undefined beyond the end.
  if (pos + destinationSize > p.size()) return std::nullopt;
  view.destination = p.subspan(pos, destinationSize);
  pos += destinationSize;
  if ((p[1] & 0x80) != 0) pos += 4;                 // TTL
  if (generation != Generation::Kavel) pos += 7;    // modulation fields
  if ((p[0] & 0x20) != 0) pos += 5;                 // end-to-end fields
  // Optional fields that overrun the request reject it; ending exactly at its end gives empty
  // data.
  if (pos > p.size()) return std::nullopt;
  view.data = p.subspan(pos);
  return view;
}

}  // namespace sim
