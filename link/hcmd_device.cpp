// HCmd: the device commands (type 0) and the operating-state commands
// (type 1). Each wrapper lays out its request little-endian, sends it with
// SendAndWait and reads the reply within its received data length: a reply
// too short for the fields a wrapper reads counts as refused.
#include <algorithm>
#include <cstring>

#include "link/hcmd.h"

namespace {

using hcmdwire::Request;
using le::Get16;
using le::Get32;

// The type and op given to SendAndWait together name the command; type 1 op 0, for instance,
// travels as command byte 0x20. Replies are matched to the waiting call by that byte, so
// sub-commands of one op share it.
constexpr uint8_t kDevice = 0;
constexpr uint8_t kState = 1;

// Type 0 ops.
constexpr uint8_t kOpRomVersion = 1;
constexpr uint8_t kOpFreeMemory = 2;
constexpr uint8_t kOpReadDescriptor = 3;
constexpr uint8_t kOpWriteDescriptor = 4;
constexpr uint8_t kOpReadMemory = 7;
constexpr uint8_t kOpWriteMemory = 8;
constexpr uint8_t kOpNoisePattern = 15;
constexpr uint8_t kOpSubBand = 16;
constexpr uint8_t kOpSubBandDb = 17;

// Type 0 op 16 sub-commands (payload byte 0).
constexpr uint8_t kSubRead = 0;
constexpr uint8_t kSubTestAccess = 1;
constexpr uint8_t kSubStatus = 11;
constexpr uint8_t kSubScriptAgent = 12;
constexpr uint8_t kSubScript = 18;
constexpr uint8_t kSubTestBlock20 = 20;
constexpr uint8_t kSubCcpStart = 0x20;
constexpr uint8_t kSubCcp21 = 0x21;
constexpr uint8_t kSubCcp22 = 0x22;
constexpr uint8_t kSubCcpDb = 0x23;
constexpr uint8_t kSubCcpStatus = 0x24;

// Type 0 op 17 sub-commands.
constexpr uint8_t kDbClear = 0;
constexpr uint8_t kDbRead = 1;
constexpr uint8_t kDbFree = 2;

// Type 1 ops.
constexpr uint8_t kOpReset = 0;
constexpr uint8_t kOpSingleDevice = 1;
constexpr uint8_t kOpGoOnline = 2;
constexpr uint8_t kOpGoOffline = 3;
constexpr uint8_t kOpRestart = 4;
constexpr uint8_t kOpErrorCode = 5;

// Time-outs, ms.
constexpr uint32_t kRomVersionMs = 12000;  // divided by the baud divisor
constexpr uint32_t kFreeMemoryMs = 4000;
constexpr uint32_t kDescriptorMs = 8000;
constexpr uint32_t kMemoryMs = 8000;
// Used both ways: most op 16 calls pass it through DivideByBaud, while the noise-pattern reads,
// CcpCommand22, GetCcpDb and GetCcpStatus wait the full 5000 ms.
constexpr uint32_t kTestMs = 5000;
constexpr uint32_t kSubBandDbMs = 25000;
constexpr uint32_t kResetMs = 12000;
constexpr uint32_t kStateMs = 10000;

// The reset type: table 6 index 517, non-zero = use the reset command.
constexpr uint8_t kResetTypeTable = 6;
constexpr uint16_t kResetTypeIndex = 517;
constexpr uint32_t kParamMs = 7000;
constexpr uint8_t kParamTries = 5;

// Any non-zero status counts as Done, not just 1. The reply is looked at only after an answer has
// come. Its length is not checked here, so a wrapper that reads data must test that itself before
// touching reply.data.
CmdStatus ByStatus(bool replied, const CmdResult& reply) {
  if (!replied) return CmdStatus::NoResponse;
  return reply.status != 0 ? CmdStatus::Done : CmdStatus::Refused;
}

}  // namespace

// ---------------------------------------------------------------- type 0

CmdStatus HCmd::GetRomVersion(uint32_t* version, uint32_t* second, uint32_t* third) {
  const uint8_t request = 0;
  CmdResult reply;
  const bool replied =
      SendAndWait(kDevice, kOpRomVersion, 1, &request, &reply, DivideByBaud(kRomVersionMs));
  CmdStatus result = ByStatus(replied, reply);
  // A good status with fewer than three data bytes is turned into Refused, so the reads of data[0]
  // to data[2] below stay within what was received. On any failure the outputs keep their old
  // values.
  if (result == CmdStatus::Done && reply.length < 3) result = CmdStatus::Refused;
  if (result != CmdStatus::Done) return result;
  if (version != nullptr) *version = reply.data[0];
  if (second != nullptr) *second = reply.data[1];
  if (third != nullptr) *third = reply.data[2];
  return result;
}

// Unlike GetRomVersion, this writes its output on failure too: *bytes becomes 0 whenever the
// result is not Done. The count is little-endian, so data bytes 00 10 00 00 give 4096.
CmdStatus HCmd::GetFreeMemory(uint32_t* bytes) {
  const uint8_t request = 0;
  CmdResult reply;
  const bool replied = SendAndWait(kDevice, kOpFreeMemory, 1, &request, &reply, kFreeMemoryMs);
  CmdStatus result = ByStatus(replied, reply);
  if (result == CmdStatus::Done && reply.length < 4) result = CmdStatus::Refused;
  if (bytes != nullptr) *bytes = result == CmdStatus::Done ? Get32(reply.data) : 0;
  return result;
}

// byIndex is the input that picks the descriptor; the other fields are filled from the reply. They
// are written only after every check has passed, so a failed read leaves the caller's structure as
// it was.
CmdStatus HCmd::ReadDescriptor(StorageDescriptor* descriptor) {
  if (descriptor == nullptr) return CmdStatus::Refused;
  const uint8_t request = descriptor->byIndex;
  CmdResult reply;
  const bool replied =
      SendAndWait(kDevice, kOpReadDescriptor, 1, &request, &reply, kDescriptorMs);
  if (!replied) return CmdStatus::NoResponse;
  // The length must match exactly: a longer reply is refused as well as a shorter one.
  if (reply.status == 0 || reply.length != StorageDescriptor::kWireSize) return CmdStatus::Refused;
  // The offsets follow the layout WriteDescriptor sends: index at 0, image size at 1, stack size
  // at 3, EEPROM address at 5, RAM address at 9, ending at byte 13. Byte 0 is not compared with
  // byIndex.
  descriptor->wImageSize = Get16(reply.data + 1);
  descriptor->wStackSize = Get16(reply.data + 3);
  descriptor->dwEEPROMAddress = Get32(reply.data + 5);
  descriptor->dwRAMAddress = Get32(reply.data + 9);
  return CmdStatus::Done;
}

CmdStatus HCmd::WriteDescriptor(const StorageDescriptor& descriptor) {
  Request request;
  // The order of these calls is the wire layout, and ReadDescriptor's fixed offsets depend on it:
  // 1 + 2 + 2 + 4 + 4 = 13 bytes.
  request.U8(descriptor.byIndex)
      .U16(descriptor.wImageSize)
      .U16(descriptor.wStackSize)
      .U32(descriptor.dwEEPROMAddress)
      .U32(descriptor.dwRAMAddress);
  CmdResult reply;
  const bool replied = SendAndWait(kDevice, kOpWriteDescriptor, request.Size(), request.Data(),
                                   &reply, kDescriptorMs);
  return ByStatus(replied, reply);
}

// This wrapper folds every failure into Refused, a time-out included, so a caller cannot use
// NoResponse to detect a silent modem here. One call reads at most 255 bytes, the range of count.
CmdStatus HCmd::ReadMemory(uint32_t address, uint8_t* out, uint8_t count) {
  Request request;
  request.U32(address).U8(count);
  CmdResult reply;
  const bool replied =
      SendAndWait(kDevice, kOpReadMemory, request.Size(), request.Data(), &reply, kMemoryMs);
  // Exactly count bytes must come back; a partial read is not copied. A null out is tested only
  // here, after the command has been sent.
  if (!replied || reply.status == 0 || reply.length != count || out == nullptr) {
    return CmdStatus::Refused;
  }
  std::memcpy(out, reply.data, count);
  return CmdStatus::Done;
}

// A null data pointer selects fill mode, in which count bytes of one value are written and fill
// picks the value. With data given, fill is ignored. Each mode has its own limit, tested before
// anything is added to the request, and a count above it is refused without sending.
CmdStatus HCmd::WriteMemory(uint32_t address, const uint8_t* data, uint16_t count, uint8_t fill) {
  Request request;
  request.U32(address);
  if (data != nullptr) {
    if (count > kMaxMemoryWrite) return CmdStatus::Refused;
    request.Bytes(data, count);
  } else {
    if (count > kMaxMemoryFill) return CmdStatus::Refused;
    // Only fill == 1 gives zeros; every other value, 0 included, gives 0xFF.
    request.Fill(fill == 1 ? 0x00 : 0xFF, count);
  }
  CmdResult reply;
  const bool replied =
      SendAndWait(kDevice, kOpWriteMemory, request.Size(), request.Data(), &reply, kMemoryMs);
  return ByStatus(replied, reply);
}

namespace {

// Reply of the noise-pattern reads: status 1, two leading data bytes, then
// the block.
bool TakeNoiseBlock(bool replied, const CmdResult& reply, std::span<uint8_t> out,
                    uint16_t* length) {
  // Status must be exactly 1 here, where the other wrappers take any non-zero value. The test for
  // two leading bytes has to come before the subtraction: a length of 1 would otherwise turn into
  // 65535.
  if (!replied || reply.status != 1 || reply.length < 2) return false;
  const auto n = static_cast<uint16_t>(reply.length - 2);
  // A block that does not fit is refused whole rather than cut short, and *length stays untouched.
  // A 34-byte reply needs room for 32 bytes.
  if (n > out.size()) return false;
  if (length != nullptr) *length = n;
  // With nothing to copy, memcpy is skipped, since an empty span may hold a null pointer.
  if (n > 0) std::memcpy(out.data(), reply.data + 2, n);
  return true;
}

}  // namespace

bool HCmd::ReadNoisePattern(uint8_t block, std::span<uint8_t> out, uint16_t* length) {
  // The leading 0 asks for a numbered block; ReadNoisePatternInfo sends 1 there under the same op.
  const uint8_t request[2] = {0, block};
  CmdResult reply;
  const bool replied = SendAndWait(kDevice, kOpNoisePattern, 2, request, &reply, kTestMs);
  return TakeNoiseBlock(replied, reply, out, length);
}

bool HCmd::ReadNoisePatternInfo(std::span<uint8_t> out, uint16_t* length) {
  const uint8_t request[2] = {1, 0};
  CmdResult reply;
  const bool replied = SendAndWait(kDevice, kOpNoisePattern, 2, request, &reply, kTestMs);
  return TakeNoiseBlock(replied, reply, out, length);
}

// ---------------------------------------------------------------- type 0 op 16

bool HCmd::SubBandRead(std::span<uint8_t> out, uint16_t* length) {
  const uint8_t request = kSubRead;
  CmdResult reply;
  if (!SendAndWait(kDevice, kOpSubBand, 1, &request, &reply, DivideByBaud(kTestMs)) ||
      reply.status == 0 || reply.length > out.size()) {
    return false;
  }
  // An empty reply with a good status is a success with *length 0. The guard keeps memcpy away
  // from the possibly null pointer of an empty span.
  if (reply.length > 0) std::memcpy(out.data(), reply.data, reply.length);
  if (length != nullptr) *length = static_cast<uint16_t>(reply.length);
  return true;
}

bool HCmd::SendTestAccess(uint8_t* buffer, uint16_t length) {
  // Byte 0 is the sub-command: without it there is nothing to send.
  if (buffer == nullptr || length == 0) return false;
  // The caller's own buffer is sent, so byte 0 must be left free for this value and be counted in
  // length; the caller's content starts at byte 1.
  buffer[0] = kSubTestAccess;
  CmdResult reply;
  return SendAndWait(kDevice, kOpSubBand, length, buffer, &reply, DivideByBaud(kTestMs)) &&
         reply.status != 0;
}

bool HCmd::TestCommand(uint8_t subCommand, uint8_t argument) {
  const uint8_t request[2] = {subCommand, argument};
  // Only these three sub-commands carry the argument byte. TestCommand(6, 9) sends 06 09, while
  // TestCommand(5, 9) sends just 05 and the argument is dropped.
  const bool withArgument = subCommand == 3 || subCommand == 6 || subCommand == 10;
  CmdResult reply;
  return SendAndWait(kDevice, kOpSubBand, withArgument ? 2 : 1, request, &reply,
                     DivideByBaud(kTestMs)) &&
         reply.status != 0;
}

bool HCmd::GetSubBandStatus(uint8_t* status) {
  const uint8_t request = kSubStatus;
  CmdResult reply;
  // The controller's state now: a late reply to an earlier poll is stale.
  if (!SendAndWait(kDevice, kOpSubBand, 1, &request, &reply, DivideByBaud(kTestMs), 0, ReplyEcho{},
                   Repeat::NewAnswer)) {
    return false;
  }
  // The status byte is the result itself, so 0 is passed on as a value and not taken as a refusal.
  // A true return means only that the controller answered.
  if (status != nullptr) *status = reply.status;
  return true;
}

// The head is written into the caller's buffer: the script bytes must already start at buffer + 5,
// and length counts them without the head. The first five bytes are overwritten.
bool HCmd::SendScriptBlock(uint8_t* buffer, uint16_t length, uint16_t id, uint32_t flag) {
  constexpr uint16_t kHead = 5;
  // This bound also keeps length + kHead within what one request can carry.
  if (buffer == nullptr || length > Request::kCapacity - kHead) return false;
  buffer[0] = flag > 0 ? kSubScriptAgent : kSubScript;
  // Id and length go low byte first: id 0x0102 with length 300 gives 02 01 2C 01, and 305 bytes
  // are sent in all.
  buffer[1] = static_cast<uint8_t>(id);
  buffer[2] = static_cast<uint8_t>(id >> 8);
  buffer[3] = static_cast<uint8_t>(length);
  buffer[4] = static_cast<uint8_t>(length >> 8);
  CmdResult reply;
  return SendAndWait(kDevice, kOpSubBand, static_cast<uint16_t>(length + kHead), buffer, &reply,
                     DivideByBaud(kTestMs)) &&
         reply.status != 0;
}

// Works like SendScriptBlock but with a six-byte head: value sits at byte 1 and moves id and
// length up by one, so the block must start at buffer + 6.
bool HCmd::SendTestBlock20(uint8_t* buffer, uint16_t length, uint16_t id, uint8_t value) {
  constexpr uint16_t kHead = 6;
  if (buffer == nullptr || length > Request::kCapacity - kHead) return false;
  buffer[0] = kSubTestBlock20;
  buffer[1] = value;
  buffer[2] = static_cast<uint8_t>(id);
  buffer[3] = static_cast<uint8_t>(id >> 8);
  buffer[4] = static_cast<uint8_t>(length);
  buffer[5] = static_cast<uint8_t>(length >> 8);
  CmdResult reply;
  return SendAndWait(kDevice, kOpSubBand, static_cast<uint16_t>(length + kHead), buffer, &reply,
                     DivideByBaud(kTestMs)) &&
         reply.status != 0;
}

bool HCmd::StartCcp(uint16_t testedNode, uint16_t packets, uint16_t payloadSize,
                    uint32_t rateMask, uint8_t powerMask, uint32_t delayMs) {
  Request request;
  // The wire order differs from the parameter order: the power mask comes before the rate mask,
  // and the packet count and payload size come last. The request is 16 bytes. A true return means
  // the start was accepted; progress is polled with GetCcpStatus.
  request.U8(kSubCcpStart)
      .U16(testedNode)
      .U8(powerMask)
      .U32(rateMask)
      .U32(delayMs)
      .U16(packets)
      .U16(payloadSize);
  CmdResult reply;
  return SendAndWait(kDevice, kOpSubBand, request.Size(), request.Data(), &reply,
                     DivideByBaud(kTestMs)) &&
         reply.status != 0;
}

bool HCmd::CcpCommand21() {
  const uint8_t request = kSubCcp21;
  CmdResult reply;
  return SendAndWait(kDevice, kOpSubBand, 1, &request, &reply, DivideByBaud(kTestMs)) &&
         reply.status != 0;
}

bool HCmd::CcpCommand22() {
  const uint8_t request = kSubCcp22;
  CmdResult reply;
  return SendAndWait(kDevice, kOpSubBand, 1, &request, &reply, kTestMs) && reply.status != 0;
}

bool HCmd::GetCcpDb(uint16_t* head, std::span<uint8_t> db, uint16_t* length) {
  const uint8_t request = kSubCcpDb;
  CmdResult reply;
  // The two-byte head must be known to be there before length - 2 is compared with the room in db.
  // A reply of just the head is a success with *length 0.
  if (!SendAndWait(kDevice, kOpSubBand, 1, &request, &reply, kTestMs) || reply.status == 0 ||
      reply.length < 2 || reply.length - 2 > db.size()) {
    return false;
  }
  if (head != nullptr) *head = Get16(reply.data);
  if (reply.length > 2) std::memcpy(db.data(), reply.data + 2, reply.length - 2);
  if (length != nullptr) *length = static_cast<uint16_t>(reply.length - 2);
  return true;
}

bool HCmd::GetCcpStatus(uint16_t* sent, uint8_t* power, uint8_t* rate) {
  const uint8_t request = kSubCcpStatus;
  CmdResult reply;
  // The test's progress now: a late reply to an earlier poll is stale.
  if (!SendAndWait(kDevice, kOpSubBand, 1, &request, &reply, kTestMs, 0, ReplyEcho{}, Repeat::NewAnswer) ||
      reply.status == 0 || reply.length < 4) {
    return false;
  }
  // Reply layout: power at byte 0, rate at byte 1, the sent count at bytes 2 and 3, low byte
  // first. Unlike GetSubBandStatus, a zero status is a failure here and leaves the outputs
  // unchanged.
  if (power != nullptr) *power = reply.data[0];
  if (rate != nullptr) *rate = reply.data[1];
  if (sent != nullptr) *sent = Get16(reply.data + 2);
  return true;
}

// ---------------------------------------------------------------- type 0 op 17

bool HCmd::ClearSubBandDb() {
  const uint8_t request = kDbClear;
  CmdResult reply;
  return SendAndWait(kDevice, kOpSubBandDb, 1, &request, &reply, kSubBandDbMs) &&
         reply.status != 0;
}

bool HCmd::ReadSubBandDb(uint32_t offset, uint16_t length, uint8_t* out, uint16_t* got) {
  Request request;
  request.U8(kDbRead).U32(offset).U16(length);
  // Cleared before the exchange, so that after a time-out or refusal *got reads 0 and not a count
  // from an earlier call.
  if (got != nullptr) *got = 0;
  CmdResult reply;
  if (!SendAndWait(kDevice, kOpSubBandDb, request.Size(), request.Data(), &reply, kSubBandDbMs) ||
      reply.status == 0) {
    return false;
  }
  // The caller's buffer holds what it asked for; more is not copied.
  const auto n = static_cast<uint16_t>(std::min<uint32_t>(reply.length, length));
  if (out != nullptr && n > 0) std::memcpy(out, reply.data, n);
  if (got != nullptr) *got = n;
  // A short reply is still copied and counted, but returns false: asking for 512 and receiving 200
  // leaves 200 bytes in out and *got at 200. A 600-byte reply is cut to 512 and returns true.
  return n == length;
}

bool HCmd::GetSubBandData(uint32_t* freeBytes) {
  const uint8_t request = kDbFree;
  CmdResult reply;
  // The reply must be exactly the four-byte count; extra bytes are refused too.
  if (!SendAndWait(kDevice, kOpSubBandDb, 1, &request, &reply, DivideByBaud(kTestMs)) ||
      reply.status == 0 || reply.length != sizeof(uint32_t)) {
    return false;
  }
  if (freeBytes != nullptr) *freeBytes = Get32(reply.data);
  return true;
}

// ---------------------------------------------------------------- type 1

uint8_t HCmd::Reset() {
  CmdResult reply;
  // 1 means no reply in time, 2 a reply whose status is not a reset status. A type 1 op 0 response
  // that no request is owed does not end up here: OnResponse reports it to the reset hook as the
  // modem's own reset.
  if (!SendAndWait(kState, kOpReset, 0, nullptr, &reply, kResetMs)) return 1;
  if (!IsResetStatus(reply.status)) return 2;
  return reply.status == kResetStatusSafeMode ? kResetSafeMode : kResetDone;
}

CmdStatus HCmd::StartSingleDevice() {
  const uint8_t request = 0;
  CmdResult reply;
  return ByStatus(SendAndWait(kState, kOpSingleDevice, 1, &request, &reply, kStateMs), reply);
}

uint8_t HCmd::GoOnline() {
  CmdResult reply;
  if (!SendAndWait(kState, kOpGoOnline, 0, nullptr, &reply, kStateMs)) return kOnlineNoResponse;
  // Only 0, 2 and 3 are told apart as failures; 1 and every other status count as online.
  switch (reply.status) {
    case 0:
      return kOnlineFailed;
    case 2:
      return kOnlineBandNotSet;
    case 3:
      return kOnlineBadBand;
    default:
      return kOnlineDone;
  }
}

CmdStatus HCmd::GoOffline() {
  CmdResult reply;
  return ByStatus(SendAndWait(kState, kOpGoOffline, 0, nullptr, &reply, kStateMs), reply);
}

// Returns the modem's status byte untranslated, so a caller has to judge the value itself;
// kRestartNoReply stands for a time-out.
uint8_t HCmd::Restart() {
  CmdResult reply;
  if (!SendAndWait(kState, kOpRestart, 0, nullptr, &reply, kResetMs)) return kRestartNoReply;
  return reply.status;
}

CmdStatus HCmd::GetErrorCode(uint8_t* code) {
  CmdResult reply;
  const CmdStatus result =
      ByStatus(SendAndWait(kState, kOpErrorCode, 0, nullptr, &reply, kStateMs), reply);
  // The code is the status byte itself, which ByStatus has already judged: a status of 0 returns
  // Refused and leaves *code untouched.
  if (result == CmdStatus::Done && code != nullptr) *code = reply.status;
  return result;
}

uint8_t HCmd::ResetModem() {
  uint16_t resetType = 0;
  // Only a return of 1 counts as a successful read. Otherwise the type is put back to 0, whatever
  // the call left in it, so a modem whose parameter cannot be read gets Restart.
  if (GetParam(kResetTypeTable, kResetTypeIndex, &resetType, 1, kParamMs, 0, kParamTries) != 1) {
    resetType = 0;
  }
  // The result is that of the command chosen: Reset returns its own result codes, Restart the raw
  // status or kRestartNoReply.
  return resetType != 0 ? Reset() : Restart();
}
