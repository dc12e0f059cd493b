// RemoteHCmd's wrappers: each builds its request payload, runs
// SendAndWait and judges the reply. Multi-byte request fields are
// little-endian.
#include <algorithm>
#include <cstring>

#include "link/hcmd_records.h"
#include "link/remotehcmd.h"

namespace {

using hcmdwire::Request;
using le::Get16;

// Types and ops of the remote commands.
constexpr uint8_t kDevice = 0;
constexpr uint8_t kConfig = 2;
constexpr uint8_t kAgent = 0;  // type of the 0xCB agent frames

// Ops 1 to 13 go out with type kConfig, while kOpCcp goes with kDevice.
constexpr uint8_t kOpSetParam = 1;
constexpr uint8_t kOpGetParam = 2;
constexpr uint8_t kOpCommit = 3;
constexpr uint8_t kOpRdlErase = 4;
constexpr uint8_t kOpVersions = 5;
constexpr uint8_t kOpRdlWriteChunk = 6;
constexpr uint8_t kOpRdlReadChunkMap = 7;
constexpr uint8_t kOpRdlFinalize = 8;
constexpr uint8_t kOpRdlSwap = 9;
constexpr uint8_t kOpRdl10 = 10;
constexpr uint8_t kOpClearCounters = 13;
constexpr uint8_t kOpCcp = 16;

// These numbers overlap the config ops: 1 is both kOpSetParam and kOpEraseParent. Since kAgent is
// also 0, like kDevice, the type alone can't tell the two apart either, so agent requests must
// also pass kAgentStart.
constexpr uint8_t kOpEraseParent = 1;
constexpr uint8_t kOpUploadParent = 2;
constexpr uint8_t kOpSwapParent = 3;
constexpr uint8_t kOpAgentState = 4;
constexpr uint8_t kOpAbort = 5;

// Agent replies: 2 = the request is done; 0 and 1 = ask the agent's state.
constexpr uint8_t kAgentDone = 2;
// States the agent reports for kOpAgentState. Each parent request passes its own one to
// ParentRequest, which takes a match as proof that the work is under way.
constexpr uint8_t kAgentErasing = 1;
constexpr uint8_t kAgentUploading = 2;
constexpr uint8_t kAgentSwapping = 3;

// Table 5 (the serial number) is written as one 16-byte block behind the
// write guard AB BA instead of an index.
constexpr uint8_t kSerialTable = 5;
constexpr uint8_t kWriteGuard[2] = {0xAB, 0xBA};
constexpr std::size_t kSerialBytes = 16;

// First payload byte of a kOpCcp request; it selects the sub-command.
constexpr uint8_t kCcpStart = 0x20;
constexpr uint8_t kCcp21 = 0x21;
constexpr uint8_t kCcp22 = 0x22;
constexpr uint8_t kCcpDb = 0x23;
constexpr uint8_t kCcpStatus = 0x24;

// The pair follows directly behind the triples, so a reply that carries both has at least 14
// bytes.
constexpr std::size_t kVersionBytes = 12;  // four triples
constexpr std::size_t kPairBytes = 2;
constexpr std::size_t kFinalizeZeros = 5;

// Appends nothing when list is null, even if count is not zero. An overflow is not reported here,
// so callers test Overflowed() before they send.
Request& U16List(Request& r, uint16_t count, const uint16_t* list) {
  for (uint16_t i = 0; i < count && list != nullptr; ++i) r.U16(list[i]);
  return r;
}

}  // namespace

// ------------------------------------------------------------ parameters

uint16_t RemoteHCmd::GetParam(uint8_t table, uint16_t index, uint16_t* values, uint16_t count,
                              uint16_t node) {
  uint8_t bytes[CmdResult::kMaxData];
  // A return of 0 covers a failed exchange, a zero status and an empty reply alike.
  const uint16_t length = GetParamBytes(table, index, count, bytes, sizeof bytes, node);
  if (length == 0 || values == nullptr) return 0;
  // For the serial table the result counts bytes, not words, and the bytes are copied in memory
  // order without conversion. count does not limit this copy, so values needs room for 16 bytes.
  if (table == kSerialTable) {
    const auto n = static_cast<uint16_t>(std::min<uint32_t>(length, kSerialBytes));
    std::memcpy(values, bytes, n);
    return n;
  }
  // Whole words only, and no more than the caller asked for: a 7-byte reply with count 4 gives 3
  // words, and the odd last byte is dropped.
  const auto n = static_cast<uint16_t>(std::min<uint32_t>(length / 2, count));
  for (uint16_t i = 0; i < n; ++i) values[i] = Get16(bytes + 2 * i);
  return n;
}

uint16_t RemoteHCmd::GetParamBytes(uint8_t table, uint16_t index, uint16_t count, uint8_t* out,
                                   uint16_t capacity, uint16_t node) {
  Request r;
  r.U8(table).U16(index).U16(count);
  CmdResult reply;
  // A null out is caught first, so nothing is sent when the answer could not be stored.
  if (out == nullptr ||
      !SendAndWait(kConfig, kOpGetParam, r.Size(), r.Data(), &reply, node, timeouts_.getParamMs, nullptr) ||
      reply.status == 0) {
    return 0;
  }
  // A reply longer than capacity is cut without an error; the return value is the number of bytes
  // copied.
  const auto n = static_cast<uint16_t>(std::min<uint32_t>(reply.length, capacity));
  std::memcpy(out, reply.data, n);
  return n;
}

bool RemoteHCmd::SetParam(uint8_t table, uint16_t index, const uint16_t* values, uint16_t count,
                          uint16_t node, uint32_t ms) {
  if (values == nullptr) return false;
  Request r;
  // Here index and count play no part: 16 bytes are read from values whatever count says, and the
  // request is 1 + 2 + 16 = 19 bytes. They go out as they lie in memory, matching the raw copy in
  // GetParam.
  if (table == kSerialTable) {
    uint8_t bytes[kSerialBytes];
    std::memcpy(bytes, values, kSerialBytes);
    r.U8(table).Bytes(kWriteGuard, 2).Bytes(bytes, kSerialBytes);
  } else {
    r.U8(table).U16(index);
    for (uint16_t i = 0; i < count; ++i) r.U16(values[i]);
  }
  // The words written depend on the caller's count, so the size is checked once the payload is
  // built and before anything is sent.
  if (r.Overflowed() || r.Size() > kMaxPayload) return false;
  CmdResult reply;
  return SendAndWait(kConfig, kOpSetParam, r.Size(), r.Data(), &reply, node, ms, nullptr) &&
         reply.status != 0;
}

bool RemoteHCmd::ParamsCommit(uint8_t mode, uint16_t node, uint32_t ms) {
  CmdResult reply;
  return SendAndWait(kConfig, kOpCommit, 1, &mode, &reply, node, ms, nullptr) &&
         reply.status != 0;
}

// True means that an answer came, not that its status was good: the status is handed back for the
// caller to judge. Each output may be null, and outputs the reply is too short for keep their old
// contents, so preset them if that matters.
bool RemoteHCmd::GetVersions(uint16_t node, uint8_t* stack, uint8_t* application, uint8_t* backup,
                             uint8_t* bsp, uint8_t* pair, uint8_t* status, const uint8_t* serial) {
  CmdResult reply;
  if (!SendAndWait(kConfig, kOpVersions, 0, nullptr, &reply, node, timeouts_.versionsMs, serial)) {
    return false;
  }
  if (status != nullptr) *status = reply.status;
  // The triples are taken all together or not at all. With 12 bytes they are filled and pair stays
  // untouched; 14 bytes fill both.
  if (reply.length >= kVersionBytes) {
    uint8_t* triples[] = {stack, application, backup, bsp};
    for (std::size_t i = 0; i < 4; ++i) {
      // Triple i starts at byte 3 * i, so backup (i = 2) comes from bytes 6 to 8.
      if (triples[i] != nullptr) std::memcpy(triples[i], reply.data + 3 * i, 3);
    }
  }
  if (pair != nullptr && reply.length >= kVersionBytes + kPairBytes) {
    std::memcpy(pair, reply.data + kVersionBytes, kPairBytes);
  }
  return true;
}

bool RemoteHCmd::ClearCounters(uint16_t node) {
  CmdResult reply;
  return SendAndWait(kConfig, kOpClearCounters, 0, nullptr, &reply, node,
                     timeouts_.clearCountersMs, nullptr) &&
         reply.status != 0;
}

// -------------------------------------------------------- remote download

bool RemoteHCmd::RdlErase(uint16_t node, const uint8_t* version, uint8_t flag,
                          const uint8_t* serial, uint16_t count, const uint16_t* nodeIds) {
  if (version == nullptr) return false;
  Request r;
  // Four fixed bytes, then two for each node id: three ids make a 10-byte payload.
  r.U8(flag).Bytes(version, 3);
  U16List(r, count, nodeIds);
  if (r.Overflowed()) return false;
  CmdResult reply;
  return SendAndWait(kConfig, kOpRdlErase, r.Size(), r.Data(), &reply, node, timeouts_.rdlEraseMs,
                     serial) &&
         reply.status != 0;
}

bool RemoteHCmd::RdlWriteChunk(const uint8_t* data, uint16_t length, uint16_t chunk,
                               uint16_t node, uint8_t versionByte, uint8_t ack,
                               const uint8_t* serial) {
  if (length > 0 && data == nullptr) return false;
  Request r;
  r.U16(chunk).U8(ack).U8(versionByte).Bytes(data, length);
  if (r.Overflowed()) return false;
  CmdResult reply;
  // With ack 0 the wait time is 0; the same ack byte also travels in the request.
  const uint32_t ms = ack != 0 ? timeouts_.rdlChunkMs : 0;
  // The answer repeats the chunk number.
  const uint8_t number[2] = {static_cast<uint8_t>(chunk), static_cast<uint8_t>(chunk >> 8)};
  // Low byte first, as Get16 reads it below: chunk 0x0102 gives 02 01. This ties the answer to
  // this chunk, so one for another chunk can't confirm it.
  const auto echo = AnswerLedger::Echo::Of(0, number);
  return Exchange(kConfig, kOpRdlWriteChunk, r.Size(), r.Data(), &reply, node, ms, serial, kStart,
                  echo) &&
         reply.status != 0 && reply.length >= 2 && Get16(reply.data) == chunk;
}

bool RemoteHCmd::RdlReadChunkMap(uint8_t* out, uint16_t expected, uint16_t node, uint16_t end,
                                 uint16_t first, const uint8_t* serial) {
  Request r;
  // first precedes end on the wire, the reverse of the parameter order.
  r.U16(first).U16(end);
  CmdResult reply;
  // The map fills in as chunks are written (and empties at an erase): an
  // answer to an earlier read tells an older map.
  if (!Exchange(kConfig, kOpRdlReadChunkMap, r.Size(), r.Data(), &reply, node, timeouts_.rdlChunkMs,
                serial, kStart, AnswerLedger::Echo{}, Repeat::NewAnswer) ||
      reply.status == 0 || reply.length != expected) {
    return false;
  }
  // Reached only when the reply is exactly expected bytes long, so out needs that much room and is
  // left alone on failure. A null out just checks that the map can be read.
  if (out != nullptr) std::memcpy(out, reply.data, expected);
  return true;
}

bool RemoteHCmd::RdlFinalize(uint16_t node, const uint8_t* version, uint8_t checksum,
                             const uint8_t* serial) {
  if (version == nullptr) return false;
  Request r;
  // Always 9 bytes: three of version, the checksum and five zeros.
  r.Bytes(version, 3).U8(checksum).Fill(0, kFinalizeZeros);
  CmdResult reply;
  return SendAndWait(kConfig, kOpRdlFinalize, r.Size(), r.Data(), &reply, node,
                     timeouts_.rdlFinalizeMs, serial) &&
         reply.status != 0;
}

bool RemoteHCmd::RdlSwap(uint16_t node, uint32_t value, const uint8_t* serial) {
  Request r;
  r.U32(value);
  CmdResult reply;
  return SendAndWait(kConfig, kOpRdlSwap, r.Size(), r.Data(), &reply, node, timeouts_.rdlSwapMs,
                     serial) &&
         reply.status != 0;
}

bool RemoteHCmd::RdlCommand10(uint16_t node, const uint8_t* serial) {
  // No reply is collected and the wait time is 0, so the result is just what SendAndWait returns,
  // with no status behind it.
  return SendAndWait(kConfig, kOpRdl10, 0, nullptr, nullptr, node, 0, serial);
}

// ----------------------------------------------------------------- agent

bool RemoteHCmd::ParentRequest(uint8_t op, const uint8_t* payload, uint16_t count, uint32_t ms,
                               uint8_t ownState, uint16_t node, CmdResult* reply,
                               const uint8_t* serial) {
  // The status is needed below even when the caller wants no reply, hence the local stand-by.
  CmdResult local;
  CmdResult* out = reply != nullptr ? reply : &local;
  if (!SendAndWait(kAgent, op, count, payload, out, node, ms, serial, kAgentStart)) return false;
  if (out->status == kAgentDone) return true;
  // Only 0 and 1 lead on to the state poll; 3 and above are refusals.
  if (out->status > 1) return false;
  // The poll reuses out, so the caller's reply then holds the agent's state instead of the first
  // answer. For an erase answered with 1, a polled state of 1 (kAgentErasing) is success, while 2
  // (kAgentUploading) means the agent is busy with something else and gives false.
  return RequestAgent4(node, out, serial) && out->status == ownState;
}

bool RemoteHCmd::EraseParent(uint16_t node, const uint8_t* version, uint8_t flag, uint16_t count,
                             const uint16_t* sonIds, uint8_t retryA, uint8_t retryB,
                             CmdResult* reply, const uint8_t* serial) {
  if (version == nullptr) return false;
  Request r;
  // Six fixed bytes come before the son ids; the two retry bytes are what sets this apart from the
  // RdlErase payload.
  r.U8(flag).Bytes(version, 3).U8(retryA).U8(retryB);
  U16List(r, count, sonIds);
  if (r.Overflowed()) return false;
  return ParentRequest(kOpEraseParent, r.Data(), r.Size(), timeouts_.eraseParentMs, kAgentErasing,
                       node, reply, serial);
}

bool RemoteHCmd::UploadParent(uint16_t node, uint32_t delayMs, uint16_t chunkSize,
                              uint16_t chunksPerSector, uint16_t count, const uint16_t* sonIds,
                              uint8_t retryA, uint8_t retryB, CmdResult* reply,
                              const uint8_t* serial) {
  Request r;
  // Ten fixed bytes, then the ids: three sons make 16 bytes.
  r.U32(delayMs).U16(chunkSize).U16(chunksPerSector).U8(retryA).U8(retryB);
  U16List(r, count, sonIds);
  if (r.Overflowed()) return false;
  return ParentRequest(kOpUploadParent, r.Data(), r.Size(), timeouts_.agentMs, kAgentUploading,
                       node, reply, serial);
}

bool RemoteHCmd::SwapParent(uint16_t node, uint32_t delayMs, uint16_t count,
                            const uint16_t* sonIds, uint8_t retry, CmdResult* reply,
                            const uint8_t* serial) {
  Request r;
  // A constant zero byte sits between the delay and the retry count; the ids start at byte 6.
  r.U32(delayMs).U8(0).U8(retry);
  U16List(r, count, sonIds);
  if (r.Overflowed()) return false;
  return ParentRequest(kOpSwapParent, r.Data(), r.Size(), timeouts_.agentMs, kAgentSwapping, node,
                       reply, serial);
}

// True means only that the exchange succeeded; the state is in reply->status, which ParentRequest
// compares itself.
bool RemoteHCmd::RequestAgent4(uint16_t node, CmdResult* reply, const uint8_t* serial) {
  // The agent's state now: an answer to an earlier poll is stale.
  return Exchange(kAgent, kOpAgentState, 0, nullptr, reply, node, timeouts_.agentMs, serial, kAgentStart,
                  AnswerLedger::Echo{}, Repeat::NewAnswer);
}

bool RemoteHCmd::Abort(uint16_t node, const uint8_t* serial) {
  CmdResult reply;
  // Any answer counts as success here, as the reply's status is not looked at.
  return SendAndWait(kAgent, kOpAbort, 0, nullptr, &reply, node, timeouts_.agentMs, serial,
                     kAgentStart);
}

// ------------------------------------------------------------------- CCP

bool RemoteHCmd::CcpSubCommand(uint8_t sub, uint16_t node, const uint8_t* serial,
                               CmdResult* reply, Repeat repeat) {
  // reply must not be null, since its status is read once the exchange succeeds.
  return Exchange(kDevice, kOpCcp, 1, &sub, reply, node, timeouts_.ccpMs, serial, kStart, AnswerLedger::Echo{}, repeat) &&
         reply->status != 0;
}

bool RemoteHCmd::StartCcp(uint16_t node, uint16_t testedNode, uint16_t packets,
                          uint16_t payloadSize, uint32_t rateMask, uint8_t powerMask,
                          uint32_t delayMs, const uint8_t* serial) {
  Request r;
  // The wire order differs from the parameter order: powerMask comes before rateMask, and packets
  // and payloadSize come last. The payload is 16 bytes.
  r.U8(kCcpStart).U16(testedNode).U8(powerMask).U32(rateMask).U32(delayMs).U16(packets).U16(
      payloadSize);
  CmdResult reply;
  return SendAndWait(kDevice, kOpCcp, r.Size(), r.Data(), &reply, node, timeouts_.ccpMs, serial) &&
         reply.status != 0;
}

bool RemoteHCmd::CcpCommand21(uint16_t node, const uint8_t* serial) {
  CmdResult reply;
  return CcpSubCommand(kCcp21, node, serial, &reply);
}

bool RemoteHCmd::CcpCommand22(uint16_t node, const uint8_t* serial) {
  CmdResult reply;
  return CcpSubCommand(kCcp22, node, serial, &reply);
}

bool RemoteHCmd::GetCcpDb(uint16_t node, uint8_t* head, std::span<uint8_t> db,
                          const uint8_t* serial, uint16_t* length) {
  CmdResult reply;
  // The length is tested before 2 is taken off it. A 10-byte reply holds 8 bytes of db: a span of
  // 8 accepts it, one of 7 makes the call fail with no output written.
  if (!CcpSubCommand(kCcpDb, node, serial, &reply) || reply.length < 2 ||
      reply.length - 2 > db.size()) {
    return false;
  }
  if (head != nullptr) std::memcpy(head, reply.data, 2);
  // A 2-byte reply is valid and means an empty db; the copy is skipped because an empty span may
  // have a null data pointer.
  if (reply.length > 2) std::memcpy(db.data(), reply.data + 2, reply.length - 2);
  if (length != nullptr) *length = static_cast<uint16_t>(reply.length - 2);
  return true;
}

bool RemoteHCmd::GetCcpStatus(uint16_t node, uint16_t* sent, uint8_t* power, uint8_t* rate,
                              const uint8_t* serial) {
  CmdResult reply;
  // The test's progress now: an answer to an earlier poll is stale.
  if (!CcpSubCommand(kCcpStatus, node, serial, &reply, Repeat::NewAnswer) || reply.length < 4) return false;
  // Power, rate, then the 16-bit count, low byte first: 05 03 2C 01 gives power 5, rate 3 and sent
  // 300.
  if (power != nullptr) *power = reply.data[0];
  if (rate != nullptr) *rate = reply.data[1];
  if (sent != nullptr) *sent = Get16(reply.data + 2);
  return true;
}
