// HTx: the session thread with its three loops, the request exchanges with
// the modem, single packets for other tools and flow control.
#include <cstdio>
#include <utility>

#include "link/hcmd.h"
#include "link/htx.h"
#include "platform/dbgconsole.h"

namespace {

// Data bytes of an accepting reply after the command status: payload byte 1
// (the reply marker), the transmit status and the session id.
constexpr uint32_t kReplyDataBytes = 4;

TimeOfDay TimeOfDayOf(const TxSystemTime& t) {
  return TimeOfDay{t.hour, t.minute, t.second, t.milliseconds};
}

// A pause that a stop request ends early; no pause at all for 0 ms.
void Pause(uint32_t ms, std::stop_token stop) {
  if (ms != 0) jos_sleep(ms, stop);
}

}  // namespace

// ===== Sessions =====

bool HTx::StartSession(bool keepStatistics, bool single, bool allLengths) {
  std::lock_guard guard(session_lock_);
  if (running_.load() || cmd_ == nullptr) return false;
  // The thread of a finished session may still wait for its last results:
  // that wait ends now, before the new session changes the counters.
  session_thread_.Stop();
  keep_statistics_.store(keepStatistics);
  single_.store(single);
  all_lengths_.store(allLengths);
  running_.store(true);
  if (!session_thread_.Start([this](std::stop_token stop) { SessionThread(stop); },
                             JosPriority::Normal, "htx-session")) {
    running_.store(false);
    return false;
  }
  return true;
}

void HTx::Stop(bool keep) {
  run_.store(false);
  {
    std::lock_guard guard(session_lock_);
    session_thread_.Stop();
  }
  if (!keep) ClearStatistics();
}

void HTx::SessionThread(std::stop_token stop) {
  if (!keep_statistics_.load()) ClearStatistics();
  {
    std::lock_guard guard(data_lock_);
    profile_.SetChipGeneration(Generation());
  }
  const uint32_t resultsAtStart = Get(kTxResults);
  const uint32_t lostAtStart = Get(kTxResultLost);
  const bool single = single_.load();
  if (all_lengths_.load()) {
    RunAllLengths(stop);
  } else if (single) {
    RunSingleSession(stop);
  } else {
    RunMultiSession(stop);
  }
  RefreshSummary(single);
  running_.store(false);
  if (run_.load() && single) EndWaitForResults(stop, resultsAtStart, lostAtStart);
  std::lock_guard guard(hook_lock_);
  if (session_end_hook_.fn != nullptr) session_end_hook_.fn(session_end_hook_.ctx);
}

void HTx::EndWaitForResults(std::stop_token stop, uint32_t resultsAtStart, uint32_t lostAtStart) {
  // One wait per missing result; every result sets the answer signal. A
  // stale signal only makes the loop look at the counts once more. A packet
  // given up as lost is not waited for.
  const auto settled = [&] {
    ExpireAwaiting();
    return Get(kTxResults) - resultsAtStart + (Get(kTxResultLost) - lostAtStart);
  };
  while (settled() < packets_done_.load()) {
    if (!answer_.Wait(timeouts_.answerWaitMs, stop)) {
      if (!stop.stop_requested()) DbgPrintf("Wait for answer timeout\n");
      return;
    }
  }
}

void HTx::RunSingleSession(std::stop_token stop) {
  answer_.Reset();
  run_.store(true);
  packets_done_.store(0);
  not_accepted_in_row_ = 0;
  DbgPrintf("Transmission session V2 start\n");
  uint32_t packetCount = 0;
  for (;;) {
    PayloadResult built;
    uint16_t sessionId = 0;
    bool longTimeout = false;
    {
      std::lock_guard guard(data_lock_);
      packetCount = profile_.packetCount();
      if (packets_done_.load() >= packetCount || !Running(stop)) break;
      sessionId = CurrentSessionId();
      SessionPacketState state{sessionId, pl_counter_, counter_bytes_, packets_done_.load()};
      built = BuildSessionPayload(profile_, state, TimeOfDayOf(LocalNow()), request_);
      pl_counter_ = state.plCounter;
      longTimeout = profile_.longTimeout();
    }
    if (!built.ok()) {
      DbgPrintf("TxSV2: %s\n", PayloadStatusText(built.status));
      run_.store(false);
      break;
    }
    if (built.hasNumber) StampTimestamp(sessionId, TxStamp::kRegister, built.number);
    Add(kTxBuilt);
    RefreshTxSummary();
    StampTimestamp(sessionId, TxStamp::kSent);
    SendLoopPacket(stop, sessionId, longTimeout, true);
  }
  if (!run_.load()) {
    // The progress keeps counting the packets the modem accepted: a session
    // that stopped early does not show as complete.
    RefreshTxSummary();
    DbgPrintf("TxSV2: Quitting by RunTx flag == 0\n");
  }
}

void HTx::RunAllLengths(std::stop_token stop) {
  answer_.Reset();
  run_.store(true);
  not_accepted_in_row_ = 0;
  DbgPrintf("Transmission session V2 start\n");
  uint32_t startLength = 0, stopLength = 0, startModulation = 0, stopModulation = 0;
  {
    std::lock_guard guard(data_lock_);
    profile_.SetPacketCount(AllLengthsPacketCount(profile_));
    startLength = profile_.sweepStartLength();
    stopLength = profile_.sweepStopLength();
    startModulation = profile_.sweepStartModulation();
    stopModulation = profile_.sweepStopModulation();
  }
  for (uint32_t m = startModulation; m <= stopModulation && Running(stop); ++m) {
    packets_done_.store(startLength);
    while (packets_done_.load() <= stopLength && Running(stop)) {
      const auto length = static_cast<uint16_t>(packets_done_.load());
      PayloadResult built;
      uint16_t sessionId = 0;
      bool longTimeout = false;
      {
        std::lock_guard guard(data_lock_);
        sessionId = CurrentSessionId();
        SessionPacketState state{sessionId, pl_counter_, counter_bytes_, 0};
        built = BuildLengthPayload(profile_, state, length, static_cast<uint8_t>(m),
                                   TimeOfDayOf(LocalNow()), request_);
        pl_counter_ = state.plCounter;
        longTimeout = profile_.longTimeout();
      }
      if (!built.ok()) {
        DbgPrintf("TxSV2: length %u: %s\n", length, PayloadStatusText(built.status));
        if (built.status == PayloadStatus::kLengthTooShort ||
            built.status == PayloadStatus::kDoesNotFit) {
          packets_done_.fetch_add(1);  // this length cannot be sent: the next one
          continue;
        }
        run_.store(false);
        break;
      }
      StampTimestamp(sessionId, TxStamp::kRegister, built.number);
      Add(kTxBuilt);
      RefreshTxSummary();
      StampTimestamp(sessionId, TxStamp::kSent);
      SendLoopPacket(stop, sessionId, longTimeout, false);
    }
  }
  if (!run_.load()) {
    // The progress stays at the length the sweep reached.
    RefreshTxSummary();
    DbgPrintf("TxSV2: Quitting by RunTx flag == 0\n");
  }
}

HTx::PacketOutcome HTx::SendLoopPacket(std::stop_token stop, uint16_t sessionId,
                                       bool longTimeout, bool stepPlCounter) {
  const Reply reply = SendOnePkt(stop, sessionId, longTimeout);
  if (reply.Accepted()) {
    StepSessionId();
    StampTimestamp(reply.sessionId, TxStamp::kAccepted);
  }
  Pause(timeouts_.pauseMs, stop);
  if (!reply.received) {
    if (!stop.stop_requested() && run_.load()) DbgPrintf("TxSV2: no response\n");
    run_.store(false);
    return PacketOutcome::kStop;
  }
  Add(kTxAnswered);
  PacketOutcome outcome = PacketOutcome::kAccepted;
  const uint8_t status = reply.LoopStatus();
  if (status != kTxStatusAccepted) {
    Add(kTxNotAccepted);
    if (status == kTxStatusRefused) Add(kTxRefused);
    if (status == kTxStatusUnknownDestination) {
      run_.store(false);
      Alert(kTxUnknownDestinationText, kTxUnknownDestinationCaption);
    }
    answer_.Reset();
    RefreshTxSummary();
    Pause(timeouts_.pauseMs, stop);
    answer_.Wait(timeouts_.notAcceptedWaitMs, stop);
    outcome = NoteNotAccepted("TxSV2") ? PacketOutcome::kRetry : PacketOutcome::kStop;
  } else {
    not_accepted_in_row_ = 0;
    Add(kTxAcceptedInLoop);
    Add(kTxAccepted);
    EndTry(reply.slot, true);
    packets_done_.fetch_add(1);
    std::lock_guard guard(data_lock_);
    if (stepPlCounter && profile_.incrementCounter()) ++pl_counter_;
  }
  RefreshTxSummary();
  uint32_t hostDelay = 0;
  bool flowControl = true;
  {
    std::lock_guard guard(data_lock_);
    hostDelay = profile_.hostDelayMs();
    flowControl = !profile_.disableFlowControl();
  }
  Pause(hostDelay, stop);
  if (flowControl) HoldWhileBusy(stop);
  return outcome;
}

bool HTx::NoteNotAccepted(const char* who) {
  if (++not_accepted_in_row_ < kMaxNotAcceptedInRow) return true;
  DbgPrintf("%s: packet not accepted %u times in a row, stopping\n", who, not_accepted_in_row_);
  run_.store(false);
  return false;
}

void HTx::HoldWhileBusy(std::stop_token stop) {
  // Every result sets the answer signal, so a poll ends as soon as one came,
  // or when the next packet's result horizon passes.
  for (uint32_t i = 0; i < kBusyPolls && IsBusy() && Running(stop); ++i) {
    answer_.Wait(MsToNextExpiry(timeouts_.busyPollMs), stop);
  }
}

void HTx::RunMultiSession(std::stop_token stop) {
  run_.store(true);
  answer_.Reset();
  not_accepted_in_row_ = 0;
  uint32_t cycles = 0;
  {
    std::lock_guard guard(data_lock_);
    table_.ComputePacketsInAll();
    cycles = table_.cycles();
  }
  DbgPrintf("V2MS: NumOfTx=%u\n", cycles);
  const uint8_t generation = Generation();
  for (uint32_t c = 0; c < cycles && Running(stop); ++c) {
    DbgPrintf("V2MS: TxCnt=%u\n", c);
    for (std::size_t r = 0; r < MsTable::kRows && Running(stop); ++r) {
      PayloadResult prefix;
      uint16_t packets = 0;
      uint32_t delayMs = 0;
      uint16_t rowSessionId = 0;
      {
        std::lock_guard guard(data_lock_);
        const MsRowConst row = std::as_const(table_).row(r);
        if (row.packets() == 0 || row.payloadLength() == 0) continue;
        prefix = BuildRowHeader(row, generation, request_);
        packets = row.packets();
        delayMs = row.delayMs();
        rowSessionId = row.sessionId();
      }
      if (!prefix.ok()) {
        DbgPrintf("V2MS: row %zu: %s\n", r, PayloadStatusText(prefix.status));
        run_.store(false);
        break;
      }
      for (uint32_t p = 0; p < packets && Running(stop);) {
        {
          std::lock_guard guard(data_lock_);
          StampRowPacketNumber(request_, std::as_const(table_).row(r), prefix.dataIndex, c, p);
        }
        RefreshMultiSummary();
        const Reply reply = SendRowPacket(stop, request_, rowSessionId);
        Pause(timeouts_.pauseMs, stop);
        if (!reply.received) {
          run_.store(false);
          break;
        }
        const uint8_t status = reply.LoopStatus();
        if (status == kTxStatusAccepted) {
          not_accepted_in_row_ = 0;
          {
            std::lock_guard guard(data_lock_);
            AddMsCounter(table_, static_cast<int>(r), MsCounter::kAccepted);
            table_.SetPacketsDone(table_.packetsDone() + 1);
          }
          EndTry(reply.slot, true);
          ++p;
        } else {
          if (status == kTxStatusRefused) {
            std::lock_guard guard(data_lock_);
            AddMsCounter(table_, static_cast<int>(r), MsCounter::kError);
          } else {
            RefreshMultiSummary();
            answer_.Reset();
            Pause(timeouts_.pauseMs, stop);
            answer_.Wait(timeouts_.notAcceptedWaitMs, stop);
          }
          if (!NoteNotAccepted("V2MS")) break;
        }
        RefreshMultiSummary();
        Pause(delayMs, stop);
      }
    }
  }
  const bool stopped = !run_.load();
  {
    std::lock_guard guard(data_lock_);
    // A session that stopped early keeps the count of packets accepted.
    if (!stopped) table_.SetPacketsDone(table_.packetsInAll());
    if (stopped) packets_done_.store(profile_.packetCount());
  }
  if (stopped) RefreshMultiSummary();
}

// ===== Exchanges with the modem =====

HTx::Reply HTx::Exchange(const DataRequest& request, PacketKind kind, uint16_t sessionId,
                         uint32_t ms) {
  CmdResult result;
  Reply reply;
  const int slot = BeginTry(kind, sessionId);
  // A reply that the modem took echoes the request's session id (data bytes
  // 2, 3); one with another id is the late reply of an earlier request, and
  // the wait goes on without it.
  const uint8_t echo[2] = {static_cast<uint8_t>(sessionId), static_cast<uint8_t>(sessionId >> 8)};
  if (!cmd_->SendAndWait(kDataRequestType, kDataRequestOp, static_cast<uint16_t>(request.size),
                         request.bytes.data(), &result, ms, kReplyDataBytes, HCmd::ReplyEcho{2, echo})) {
    EndTry(slot, false);
    return reply;
  }
  // data[0] is payload byte 1 (the reply marker), then status and id.
  reply.received = true;
  reply.commandStatus = result.status;
  reply.txStatus = result.length >= 2 ? result.data[1] : 0;
  reply.sessionId = sessionId;
  if (reply.Accepted()) {
    reply.slot = slot;
  } else {
    EndTry(slot, false);
  }
  return reply;
}

HTx::Reply HTx::SendOnePkt(std::stop_token stop, uint16_t sessionId, bool longTimeout) {
  {
    std::lock_guard guard(hook_lock_);
    if (led_hook_.fn != nullptr) led_hook_.fn(led_hook_.ctx);
  }
  uint32_t ms = longTimeout ? timeouts_.longTryMs : timeouts_.tryMs;
  for (uint32_t attempt = 0; attempt < kLoopTries && Running(stop); ++attempt) {
    const Reply reply = Exchange(request_, PacketKind::kSingle, sessionId, ms);
    if (reply.received) return reply;
    Add(kTxNoResponse);
    ms += timeouts_.tryStepMs;
    RefreshTxSummary();
    DbgPrintf("SendOnePkt: Timeout %u\n", Get(kTxNoResponse));
  }
  return {};
}

HTx::Reply HTx::SendRowPacket(std::stop_token stop, const DataRequest& request,
                              uint16_t sessionId) {
  {
    std::lock_guard guard(hook_lock_);
    if (led_hook_.fn != nullptr) led_hook_.fn(led_hook_.ctx);
  }
  for (uint32_t attempt = 0; attempt < kLoopTries && Running(stop); ++attempt) {
    const Reply reply = Exchange(request, PacketKind::kRow, sessionId, timeouts_.rowTryMs);
    if (reply.received) return reply;
    Add(kTxNoResponse);
  }
  return {};
}

void HTx::StepSessionId() {
  uint16_t id = session_id_.load();
  while (!session_id_.compare_exchange_weak(id, NextSessionId(id))) {
  }
}

// ===== Single packets =====

uint32_t HTx::SendPacket(TxSettings& profile, uint8_t* status, uint16_t* sessionId,
                         uint32_t number, const PacketTries* tries) {
  if (cmd_ == nullptr) return 1;
  DataRequest request;
  const uint16_t id = CurrentSessionId();
  const PayloadResult built = BuildSinglePacketPayload(profile, id, Generation(), request);
  if (!built.ok()) {
    DbgPrintf("SendPacket: %s\n", PayloadStatusText(built.status));
    return 1;
  }
  if (number != kNoNumber) StampTimestamp(id, TxStamp::kRegister, number);
  Reply reply;
  for (uint32_t attempt = 0; attempt < kSendPacketTries && !reply.received; ++attempt) {
    StampTimestamp(id, TxStamp::kSent);
    if (tries != nullptr && tries->before != nullptr) tries->before(tries->ctx);
    reply = Exchange(request, PacketKind::kSingle, id, timeouts_.sendPacketMs);
    if (tries != nullptr && tries->after != nullptr) tries->after(tries->ctx, !reply.received || reply.Accepted());
  }
  if (reply.received) {
    if (status != nullptr) *status = reply.txStatus;
    if (sessionId != nullptr) *sessionId = reply.sessionId;
  }
  // Only a request the modem took and accepted counts as sent. When both
  // tries went out, the modem may have taken both: its second result for
  // the id is then unmatched, and the second reply, echoing this id, is
  // dropped by whatever request it meets.
  if (reply.Accepted()) {
    Add(kTxAccepted);
    EndTry(reply.slot, true);
    StepSessionId();
    StampTimestamp(reply.sessionId, TxStamp::kAccepted);
    RefreshTxSummary();
    return 0;
  }
  answer_.Reset();
  Pause(timeouts_.pauseMs, life_.get_token());
  return 1;
}

void HTx::SendOneAndWait(TxSettings& profile) {
  answer_.Reset();
  uint8_t status = 0;
  SendPacket(profile, &status, nullptr, kNoNumber);
  answer_.Wait(timeouts_.answerWaitMs, life_.get_token());
  ClearStatistics();
  RefreshTxSummary();
}
