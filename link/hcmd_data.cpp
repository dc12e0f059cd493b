// HCmd: the data-link commands (type 3: routing tables, node table) and the
// legacy single-byte commands.
//
// Routing requests (multi-byte fields little-endian):
//   op 2 write   table, u16 first, u16 second  (table 0: intermediate, final;
//                                               table 1: station, parent)
//   op 3 read    table, u16 index  -> data: table, u16 first, u16 second
//                                             [, u8 age (source routing)]
//   op 4 remove  table, u16 node
//   op 5 sizes   table             -> data: u16 maximum, u16 current
//   op 6 erase, op 7 save: table
//
// Legacy data packet (issued as type 9 op 0, command byte 0x20):
//   offset  size  field
//   0       1     option byte 1
//   1       1     option byte 2
//   2       2     network id
//   4       2     source node
//   6       2     destination node
//   8       n     data, 1 to 1900 bytes
// Reply status 0xC0: sent. Status 1: not sent yet (longer packets: a
// transmit-done report would follow).
#include <algorithm>
#include <cstring>

#include "link/hcmd.h"
#include "platform/threadstop.h"

namespace {

using hcmdwire::Request;
using le::Get16;

constexpr uint8_t kData = 3;
constexpr uint8_t kOpRouteWrite = 2;
constexpr uint8_t kOpRouteRead = 3;
constexpr uint8_t kOpRouteRemove = 4;
constexpr uint8_t kOpRouteSizes = 5;
constexpr uint8_t kOpRouteErase = 6;
constexpr uint8_t kOpRouteSave = 7;
constexpr uint8_t kOpQueryNode = 9;
constexpr uint8_t kOpDeleteNode = 10;

constexpr uint32_t kRouteMs = 4000;
constexpr uint32_t kEraseMs = 10000;
constexpr uint32_t kSaveMs = 16000;
constexpr uint32_t kNodeMs = 5000;

constexpr std::size_t kSerialBytes = 16;
constexpr std::size_t kNodeEntryBytes = 21;  // node, parent, serial, state
constexpr uint8_t kStateWithExtra = 3;

// Legacy commands: the issued type (only its low three bits travel) and op 0.
constexpr uint8_t kLegacySetAddress = 13;     // 0xA0
constexpr uint8_t kLegacySetRxType = 15;      // 0xE0
constexpr uint8_t kLegacySetRepeats = 7;      // 0xE0
constexpr uint8_t kLegacySetModulation = 6;   // 0xC0
constexpr uint8_t kLegacyReadDataLink = 24;   // 0x00
constexpr uint8_t kLegacyWriteDataLink = 23;  // 0xE0
constexpr uint8_t kLegacyGetNetNode = 22;     // 0xC0
constexpr uint8_t kLegacyDataPacket = 9;      // 0x20
constexpr uint8_t kLegacyDataRecord = 33;     // 0x20

constexpr uint32_t kSetAddressMs = 40000;
constexpr uint32_t kLegacyMs = 4000;
constexpr uint32_t kNetNodeMs = 7000;
constexpr uint32_t kPacketMs = 7000;  // per try
constexpr uint8_t kPacketTries = 4;
constexpr uint32_t kPacketReportMsPerBlock = 6000;  // per 120 data bytes

constexpr uint8_t kPacketSent = 0xC0;
constexpr uint8_t kPacketPending = 1;

CmdStatus ByStatus(bool replied, const CmdResult& reply) {
  if (!replied) return CmdStatus::NoResponse;
  return reply.status != 0 ? CmdStatus::Done : CmdStatus::Refused;
}

}  // namespace

// ---------------------------------------------------------------- routing

CmdStatus HCmd::WriteRouteEntry(uint16_t intermediate, uint16_t finalNode) {
  Request request;
  request.U8(static_cast<uint8_t>(RouteTable::Table)).U16(intermediate).U16(finalNode);
  CmdResult reply;
  return ByStatus(
      SendAndWait(kData, kOpRouteWrite, request.Size(), request.Data(), &reply, kRouteMs), reply);
}

CmdStatus HCmd::WriteSrcRouteEntry(uint16_t station, uint16_t parent) {
  Request request;
  request.U8(static_cast<uint8_t>(RouteTable::Source)).U16(station).U16(parent);
  CmdResult reply;
  return ByStatus(
      SendAndWait(kData, kOpRouteWrite, request.Size(), request.Data(), &reply, kRouteMs), reply);
}

CmdStatus HCmd::ReadRouteEntry(uint16_t index, uint16_t* intermediate, uint16_t* finalNode) {
  Request request;
  const uint8_t table = static_cast<uint8_t>(RouteTable::Table);
  request.U8(table).U16(index);
  CmdResult reply;
  // The reply repeats the table it comes from.
  if (!SendAndWait(kData, kOpRouteRead, request.Size(), request.Data(), &reply, kRouteMs, 0,
                   {0, {&table, 1}})) {
    return CmdStatus::NoResponse;
  }
  if (reply.status == 0 || reply.length < 5 ||
      reply.data[0] != static_cast<uint8_t>(RouteTable::Table)) {
    return CmdStatus::Refused;
  }
  if (intermediate != nullptr) *intermediate = Get16(reply.data + 1);
  if (finalNode != nullptr) *finalNode = Get16(reply.data + 3);
  return CmdStatus::Done;
}

CmdStatus HCmd::ReadSrcRouteEntry(uint16_t index, uint16_t* station, uint16_t* parent,
                                  uint8_t* age) {
  Request request;
  const uint8_t table = static_cast<uint8_t>(RouteTable::Source);
  request.U8(table).U16(index);
  CmdResult reply;
  // The reply repeats the table it comes from.
  if (!SendAndWait(kData, kOpRouteRead, request.Size(), request.Data(), &reply, kRouteMs, 0,
                   {0, {&table, 1}})) {
    return CmdStatus::NoResponse;
  }
  const uint32_t needed = age != nullptr ? 6 : 5;
  if (reply.status == 0 || reply.length < needed ||
      reply.data[0] != static_cast<uint8_t>(RouteTable::Source)) {
    return CmdStatus::Refused;
  }
  if (station != nullptr) *station = Get16(reply.data + 1);
  if (parent != nullptr) *parent = Get16(reply.data + 3);
  if (age != nullptr) *age = reply.data[5];
  return CmdStatus::Done;
}

CmdStatus HCmd::RemoveRouteEntry(uint8_t flag, uint16_t value) {
  Request request;
  request.U8(flag).U16(value);
  CmdResult reply;
  return ByStatus(
      SendAndWait(kData, kOpRouteRemove, request.Size(), request.Data(), &reply, kRouteMs), reply);
}

CmdStatus HCmd::QueryRoutingPair(uint32_t flag, uint16_t* maxSize, uint16_t* currentSize) {
  const uint8_t request = flag != 0 ? 1 : 0;
  CmdResult reply;
  CmdStatus result = ByStatus(SendAndWait(kData, kOpRouteSizes, 1, &request, &reply, kRouteMs),
                              reply);
  if (result == CmdStatus::Done && reply.length < 4) result = CmdStatus::Refused;
  if (result != CmdStatus::Done) return result;
  if (maxSize != nullptr) *maxSize = Get16(reply.data);
  if (currentSize != nullptr) *currentSize = Get16(reply.data + 2);
  return result;
}

CmdStatus HCmd::EraseRoutes(uint8_t flag) {
  CmdResult reply;
  return ByStatus(SendAndWait(kData, kOpRouteErase, 1, &flag, &reply, kEraseMs), reply);
}

CmdStatus HCmd::SaveRoutes(uint8_t flag) {
  CmdResult reply;
  return ByStatus(SendAndWait(kData, kOpRouteSave, 1, &flag, &reply, kSaveMs), reply);
}

// ---------------------------------------------------------------- node table

bool HCmd::QueryNode(uint8_t keyKind, uint16_t index, uint16_t* nodeId, uint16_t* parentId,
                     uint8_t* serial, uint8_t* state, uint8_t* extra) {
  Request request;
  request.U8(keyKind);
  switch (static_cast<NodeKey>(keyKind)) {
    case NodeKey::ByIndex:
      request.U16(index);
      break;
    case NodeKey::ByNodeId:
      if (nodeId == nullptr) return false;
      request.U16(*nodeId);
      break;
    case NodeKey::BySerial:
      if (serial == nullptr) return false;
      request.Bytes(serial, kSerialBytes);
      break;
    default:
      return false;  // no such key
  }
  // A reply to a query by node id or serial number repeats the key: node id
  // at data byte 0, serial number at data byte 4 (one by index has no echo).
  HCmd::ReplyEcho echo;
  uint8_t idKey[2] = {};
  if (static_cast<NodeKey>(keyKind) == NodeKey::ByNodeId) {
    idKey[0] = static_cast<uint8_t>(*nodeId);
    idKey[1] = static_cast<uint8_t>(*nodeId >> 8);
    echo = {0, idKey};
  } else if (static_cast<NodeKey>(keyKind) == NodeKey::BySerial) {
    echo = {4, {serial, kSerialBytes}};
  }
  CmdResult reply;
  if (!SendAndWait(kData, kOpQueryNode, request.Size(), request.Data(), &reply, kNodeMs, 0, echo) ||
      reply.status != 1 || reply.length < kNodeEntryBytes) {
    return false;
  }
  const uint8_t entryState = reply.data[20];
  const bool withExtra = entryState == kStateWithExtra && extra != nullptr;
  if (withExtra && reply.length < kNodeEntryBytes + 1) return false;
  if (nodeId != nullptr) *nodeId = Get16(reply.data);
  if (parentId != nullptr) *parentId = Get16(reply.data + 2);
  if (serial != nullptr) std::memcpy(serial, reply.data + 4, kSerialBytes);
  if (state != nullptr) *state = entryState;
  if (withExtra) *extra = reply.data[21];
  return true;
}

bool HCmd::DeleteNodeInfo(uint8_t keyKind, uint16_t value, const uint8_t* serial) {
  Request request;
  request.U8(keyKind);
  if (keyKind == static_cast<uint8_t>(NodeKey::ByIndex) ||
      keyKind == static_cast<uint8_t>(NodeKey::ByNodeId)) {
    request.U16(value);
  } else if (keyKind == static_cast<uint8_t>(NodeKey::BySerial)) {
    if (serial == nullptr) return false;
    request.Bytes(serial, kSerialBytes);
  }
  CmdResult reply;
  return SendAndWait(kData, kOpDeleteNode, request.Size(), request.Data(), &reply, kNodeMs) &&
         reply.status == 1;
}

// ---------------------------------------------------------------- legacy

CmdStatus HCmd::SetAddress(uint16_t netId, uint16_t nodeId) {
  Request request;
  request.U16(netId).U16(nodeId);
  CmdResult reply;
  return ByStatus(SendAndWait(kLegacySetAddress, 0, request.Size(), request.Data(), &reply,
                              kSetAddressMs),
                  reply);
}

CmdStatus HCmd::SetRxType(uint8_t mask) {
  CmdResult reply;
  return ByStatus(SendAndWait(kLegacySetRxType, 0, 1, &mask, &reply, kLegacyMs), reply);
}

CmdStatus HCmd::SetRepeats(uint8_t repeats, uint8_t retries) {
  const uint8_t request[2] = {repeats, retries};
  CmdResult reply;
  return ByStatus(SendAndWait(kLegacySetRepeats, 0, 2, request, &reply, kLegacyMs), reply);
}

CmdStatus HCmd::SetModulation(uint8_t mode) {
  CmdResult reply;
  return ByStatus(SendAndWait(kLegacySetModulation, 0, 1, &mode, &reply, kLegacyMs), reply);
}

CmdStatus HCmd::ReadDataLinkParams(uint8_t* record, uint32_t* length) {
  const uint8_t request = 0;
  CmdResult reply;
  const CmdStatus result =
      ByStatus(SendAndWait(kLegacyReadDataLink, 0, 1, &request, &reply, kLegacyMs), reply);
  if (result != CmdStatus::Done) return result;
  // Never more than the record holds; the length says what it got.
  const uint32_t n = std::min<uint32_t>(reply.length, kDataLinkRecordSize);
  if (record != nullptr) {
    std::memset(record, 0, kDataLinkRecordSize);
    std::memcpy(record, reply.data, n);
  }
  if (length != nullptr) *length = n;
  return result;
}

CmdStatus HCmd::WriteDataLinkParams(const uint8_t* record, uint32_t length) {
  if (record == nullptr || length > kDataLinkRecordSize) return CmdStatus::Refused;
  CmdResult reply;
  return ByStatus(SendAndWait(kLegacyWriteDataLink, 0, static_cast<uint16_t>(length), record,
                              &reply, kLegacyMs),
                  reply);
}

bool HCmd::GetNetNode(uint16_t* netId, uint16_t* nodeId) {
  const uint8_t request = 0;
  CmdResult reply;
  if (!SendAndWait(kLegacyGetNetNode, 0, 1, &request, &reply, kNetNodeMs) || reply.status == 0 ||
      reply.length < 4) {
    return false;
  }
  if (netId != nullptr) *netId = Get16(reply.data);
  if (nodeId != nullptr) *nodeId = Get16(reply.data + 2);
  return true;
}

namespace {

// Keeps HCmd's destructor waiting while a wrapper still runs after its last
// exchange (the long-packet wait, the late-answer bookkeeping).
template <typename Enter, typename Leave>
class CallGuard {
 public:
  CallGuard(Enter enter, Leave leave) : leave_(leave), entered_(enter()) {}
  ~CallGuard() {
    if (entered_) leave_();
  }
  bool entered() const { return entered_; }

 private:
  Leave leave_;
  bool entered_;
};

}  // namespace

bool HCmd::SendDataPacket(uint16_t netId, uint16_t source, uint16_t destination,
                          uint8_t option1, uint8_t option2, uint16_t length,
                          const uint8_t* data) {
  if (length == 0 || length > kMaxDataPacket || data == nullptr) return false;
  // Nothing is sent from the dispatch thread, so no late answer can come.
  if (dispatch_thread_.IsCurrent()) return false;
  CallGuard guard([this] { return EnterCall(); }, [this] { LeaveCall(); });
  if (!guard.entered()) return false;

  Request request;
  request.U8(option1).U8(option2).U16(netId).U16(source).U16(destination).Bytes(data, length);
  CmdResult reply;
  Ask ask;
  ask.tries = kPacketTries;
  if (!SendAndWait(kLegacyDataPacket, 0, request.Size(), request.Data(), &reply, kPacketMs, ask)) return false;
  if (reply.status == kPacketSent) return true;
  if (reply.status == kPacketPending && length > kShortDataPacket) {
    // A transmit-done report would decide; no received frame carries it, so
    // the packet counts as failed once the report's time has passed.
    const uint32_t ms = static_cast<uint32_t>(length / kShortDataPacket) * kPacketReportMsPerBlock;
    const CallStop stop(stopping_.get_token());
    jos_sleep(ms, stop.Token());
  }
  return false;
}

bool HCmd::SendDataPacketLocked(uint16_t netId, uint16_t source, uint16_t destination,
                                uint8_t option1, uint8_t option2, uint16_t length,
                                const uint8_t* data) {
  CallGuard guard([this] { return EnterCall(); }, [this] { LeaveCall(); });
  if (!guard.entered()) return false;
  const CallStop stop(stopping_.get_token());
  if (!data_packet_lock_.lock(stop.Token())) return false;  // stopped while another packet went out
  std::lock_guard one_at_a_time(data_packet_lock_, std::adopt_lock);
  return SendDataPacket(netId, source, destination, option1, option2, length, data);
}

bool HCmd::SendDataRecord(const LegacyDataRecord& record) {
  if (record.length > LegacyDataRecord::kMaxData || dispatch_thread_.IsCurrent()) return false;
  CallGuard guard([this] { return EnterCall(); }, [this] { LeaveCall(); });
  if (!guard.entered()) return false;
  Request request;
  request.U16(record.id).Bytes(record.data, record.length);
  CmdResult reply;
  const bool replied =
      SendAndWait(kLegacyDataRecord, 0, request.Size(), request.Data(), &reply, kPacketMs);
  return replied && reply.status != 0;
}

