// HCmd: the configuration commands (type 2): parameter tables, commit and
// control, versions, counters, the encryption key and the base steps of the
// remote firmware download.
//
// Parameter requests (multi-byte fields little-endian):
//   read  (op 2): table u8, index u16, count u16
//   write (op 1): table u8, index u16, then the values
// Item widths: table 5 is one block of 16 raw bytes, tables 13 and 14 carry
// 4-byte items, every other table 2-byte items. A table-5 write carries the
// write guard in place of its index: the modem refuses a write of the
// serial-number table without it.
#include <algorithm>
#include <cstring>

#include "link/hcmd.h"
#include "platform/shared.h"

namespace {

using hcmdwire::Request;
using le::Get16;
using le::Get32;

constexpr uint8_t kConfig = 2;
constexpr uint8_t kData = 3;

constexpr uint8_t kOpControl = 0;
constexpr uint8_t kOpSetParam = 1;
constexpr uint8_t kOpGetParam = 2;
constexpr uint8_t kOpCommit = 3;
constexpr uint8_t kOpVersions = 5;
constexpr uint8_t kOpRdlWrite = 6;
constexpr uint8_t kOpRdlRead = 7;
constexpr uint8_t kOpRdl8 = 8;
constexpr uint8_t kOpClearRestore = 11;
constexpr uint8_t kOpClearCounters = 13;
constexpr uint8_t kOpKey = 14;
constexpr uint8_t kOpRdl15 = 15;
constexpr uint8_t kOpRdl16 = 16;
constexpr uint8_t kOpRdl17 = 17;
constexpr uint8_t kOpRdlStatus = 19;
constexpr uint8_t kOpRdl20 = 20;
constexpr uint8_t kOpKeyOtherType = 12;  // type 3

// Time-outs, ms.
constexpr uint32_t kSetParamMs = 7000;  // divided by the baud divisor
constexpr uint32_t kCommitMs = 7000;    // divided by the baud divisor
constexpr uint32_t kControlMs = 7000;
constexpr uint32_t kVersionsMs = 5000;
constexpr uint32_t kRdlMs = 5000;       // divided by the baud divisor where marked
constexpr uint32_t kKeyMs = 20000;

// Tables with their own item widths.
constexpr uint8_t kSerialTable = 5;
constexpr std::size_t kSerialBytes = 16;
constexpr uint8_t kWideTableA = 13;  // u32 integers
constexpr uint8_t kWideTableB = 14;  // IEEE floats carried as u32
constexpr uint16_t kSerialWriteGuard = 0xBAAB;  // wire bytes AB BA

// MultiPHY mapping: tables 17 and 18 as table 6 while the flag is 0.
constexpr uint8_t kMainTable = 6;
constexpr uint8_t kPhyTableA = 17;
constexpr uint16_t kPhyTableAOffset = 140;
constexpr uint8_t kPhyTableB = 18;
constexpr uint16_t kPhyTableBOffset = 160;

// The PHY version reported for generations that do not send one.
constexpr uint8_t kNovar = 2;
constexpr uint8_t kDefaultPhyVersion[3] = {1, 0, 0};

void MapPhyTable(uint32_t multiPhy, uint8_t& table, uint16_t& index) {
  if (multiPhy != 0) return;
  if (table == kPhyTableA) {
    table = kMainTable;
    index = static_cast<uint16_t>(index + kPhyTableAOffset);
  } else if (table == kPhyTableB) {
    table = kMainTable;
    index = static_cast<uint16_t>(index + kPhyTableBOffset);
  }
}

bool IsWide(uint8_t table) { return table == kWideTableA || table == kWideTableB; }

}  // namespace

// ---------------------------------------------------------------- parameters

int16_t HCmd::GetParam(uint8_t table, uint16_t index, void* out, uint16_t count, uint32_t ms,
                       uint32_t /*unused*/, uint8_t tries) {
  if (out == nullptr) return 0;
  MapPhyTable(multi_phy_.load(), table, index);
  Request request;
  request.U8(table).U16(index).U16(count);
  CmdResult reply;
  Ask ask;
  ask.tries = tries;
  ask.accept = &StatusNonZero;
  if (!SendAndWait(kConfig, kOpGetParam, request.Size(), request.Data(), &reply, DivideByBaud(ms), ask) ||
      reply.status == 0) {
    return 0;
  }

  auto* bytes = static_cast<uint8_t*>(out);
  if (table == kSerialTable) {
    const auto n = std::min<std::size_t>(reply.length, kSerialBytes);
    std::memcpy(bytes, reply.data, n);
    return static_cast<int16_t>(n);
  }
  const std::size_t width = IsWide(table) ? 4 : 2;
  const auto items = std::min<std::size_t>(reply.length / width, count);
  for (std::size_t i = 0; i < items; ++i) {
    if (width == 4) {
      const uint32_t v = Get32(reply.data + 4 * i);
      std::memcpy(bytes + 4 * i, &v, 4);
    } else {
      const uint16_t v = Get16(reply.data + 2 * i);
      std::memcpy(bytes + 2 * i, &v, 2);
    }
  }
  return static_cast<int16_t>(items);
}

bool HCmd::SetParam(uint8_t table, uint16_t index, const void* values, uint16_t count,
                    uint32_t /*unusedMs*/, uint8_t tries) {
  if (values == nullptr) return false;
  MapPhyTable(multi_phy_.load(), table, index);
  const auto* bytes = static_cast<const uint8_t*>(values);
  Request request;
  request.U8(table);
  if (table == kSerialTable) {
    request.U16(kSerialWriteGuard).Bytes(bytes, kSerialBytes);
  } else {
    const std::size_t width = IsWide(table) ? 4 : 2;
    if (std::size_t{count} * width > kMaxParamWrite) return false;
    request.U16(index);
    for (uint16_t i = 0; i < count; ++i) {
      if (width == 4) {
        uint32_t v;
        std::memcpy(&v, bytes + 4 * i, 4);
        request.U32(v);
      } else {
        uint16_t v;
        std::memcpy(&v, bytes + 2 * i, 2);
        request.U16(v);
      }
    }
  }
  CmdResult reply;
  Ask ask;
  ask.tries = tries;
  ask.accept = &StatusNonZero;
  return SendAndWait(kConfig, kOpSetParam, request.Size(), request.Data(), &reply, DivideByBaud(kSetParamMs),
                     ask) &&
         reply.status != 0;
}

bool HCmd::ParamsCommit(uint8_t selector) {
  CmdResult reply;
  return SendAndWait(kConfig, kOpCommit, 1, &selector, &reply, DivideByBaud(kCommitMs)) &&
         reply.status != 0;
}

CmdStatus HCmd::ParamControl(uint8_t a, uint8_t b) {
  const uint8_t request[2] = {a, b};
  CmdResult reply;
  if (!SendAndWait(kConfig, kOpControl, 2, request, &reply, kControlMs)) {
    return CmdStatus::NoResponse;
  }
  return reply.status != 0 ? CmdStatus::Done : CmdStatus::Refused;
}

// ---------------------------------------------------------------- versions

bool HCmd::GetVersions(uint8_t* protocol, uint8_t* application, uint8_t* uploaded, uint8_t* bsp,
                       uint8_t* stack, uint8_t* phy) {
  CmdResult reply;
  if (!SendAndWait(kConfig, kOpVersions, 0, nullptr, &reply, kVersionsMs)) return false;
  // The status is not examined; the reply must hold every field read.
  const bool novar = chip_generation_ != nullptr && LoadShared(*chip_generation_) == kNovar;
  std::size_t needed = 12;
  if (stack != nullptr) needed = 14;
  if (novar && phy != nullptr) needed = 17;
  if (reply.length < needed) return false;
  uint8_t* const triples[4] = {protocol, application, uploaded, bsp};
  for (std::size_t i = 0; i < 4; ++i) {
    if (triples[i] != nullptr) std::memcpy(triples[i], reply.data + 3 * i, 3);
  }
  if (stack != nullptr) std::memcpy(stack, reply.data + 12, 2);
  if (phy != nullptr) std::memcpy(phy, novar ? reply.data + 14 : kDefaultPhyVersion, 3);
  return true;
}

// ---------------------------------------------------------------- counters and key

bool HCmd::ClearRestoreFlag() {
  CmdResult reply;
  return SendAndWait(kConfig, kOpClearRestore, 0, nullptr, &reply, kRdlMs) && reply.status == 1;
}

bool HCmd::ClearCounters() {
  CmdResult reply;
  return SendAndWait(kConfig, kOpClearCounters, 0, nullptr, &reply, kRdlMs) && reply.status == 1;
}

// The key bytes go to the wire only: SendAndWait traces no payload, and
// nothing here prints the record.
bool HCmd::SetEncryptionKey(const uint8_t* keyRecord, uint8_t keyType) {
  if (keyRecord == nullptr) return false;
  const uint8_t type = keyType == 0 ? kConfig : kData;
  const uint8_t op = keyType == 0 ? kOpKey : kOpKeyOtherType;
  CmdResult reply;
  const bool ok =
      SendAndWait(type, op, kKeyRecordSize, keyRecord, &reply, kKeyMs) && reply.status != 0;
  // The reply could echo key material: wipe the local copy.
  std::memset(reply.data, 0, std::min<std::size_t>(reply.length, CmdResult::kMaxData));
  return ok;
}

// ---------------------------------------------------------------- remote download steps

bool HCmd::RdlWriteChunk(const uint8_t* data, uint16_t length, uint16_t number, uint8_t a,
                         uint8_t b) {
  if (length > kMaxRdlChunk || (data == nullptr && length != 0)) return false;
  Request request;
  request.U16(number).U8(b).U8(a).Bytes(data, length);
  // Without an acknowledge (b = 0) nobody waits for the chunk's reply;
  // the modem sends it all the same, and it is owed.
  const Timeout ms = b == 0 ? Timeout{0, kRdlMs} : DivideByBaud(kRdlMs);
  // The reply repeats the chunk number.
  const uint8_t echo[2] = {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8)};
  CmdResult reply;
  return SendAndWait(kConfig, kOpRdlWrite, request.Size(), request.Data(), &reply, ms, 0,
                     {0, echo}) &&
         reply.status != 0 && reply.length >= 2 && Get16(reply.data) == number;
}

bool HCmd::RdlReadChunk(uint8_t* out, uint16_t expected, uint16_t x, uint16_t y) {
  Request request;
  request.U16(y).U16(x);
  CmdResult reply;
  if (!SendAndWait(kConfig, kOpRdlRead, request.Size(), request.Data(), &reply, kRdlMs) ||
      reply.status == 0 || reply.length != expected) {
    return false;
  }
  if (out != nullptr && expected > 0) std::memcpy(out, reply.data, expected);
  return true;
}

bool HCmd::RdlCommand8(const uint8_t* three, uint8_t value) {
  if (three == nullptr) return false;
  Request request;
  request.Bytes(three, 3).U8(value).U8(0).Fill(0, 4);
  CmdResult reply;
  return SendAndWait(kConfig, kOpRdl8, request.Size(), request.Data(), &reply, kRdlMs) &&
         reply.status != 0;
}

bool HCmd::RdlCommand15(const RdlBlock& block) {
  if (block.data.size() > kMaxRdl15Data) return false;
  Request request;
  request.U16(block.index)
      .U16(block.lastIndex)
      .Bytes(block.version.data(), block.version.size())
      .Bytes(block.data.data(), block.data.size());
  CmdResult reply;
  return SendAndWait(kConfig, kOpRdl15, request.Size(), request.Data(), &reply,
                     DivideByBaud(kRdlMs)) &&
         reply.status != 0;
}

bool HCmd::RdlCommand16(const uint16_t* words, uint16_t count, uint8_t first, uint8_t second) {
  if (count > kMaxRdlWords || (words == nullptr && count != 0)) return false;
  Request request;
  request.U8(second).U8(first);
  for (uint16_t i = 0; i < count; ++i) request.U16(words[i]);
  CmdResult reply;
  return SendAndWait(kConfig, kOpRdl16, request.Size(), request.Data(), &reply,
                     DivideByBaud(kRdlMs)) &&
         reply.status != 0;
}

bool HCmd::RdlCommand17() {
  CmdResult reply;
  return SendAndWait(kConfig, kOpRdl17, 0, nullptr, &reply, DivideByBaud(kRdlMs)) &&
         reply.status != 0;
}

bool HCmd::RdlGetStatus(std::span<uint8_t> record, uint32_t* dataBytes) {
  if (dataBytes != nullptr) *dataBytes = 0;
  CmdResult reply;
  // The manager's state as it is now: a late reply to an earlier poll is stale.
  if (!SendAndWait(kConfig, kOpRdlStatus, 0, nullptr, &reply, DivideByBaud(kRdlMs), 0, ReplyEcho{},
                   Repeat::NewAnswer) ||
      record.empty() || reply.length > record.size() - 1) {
    return false;
  }
  std::fill(record.begin(), record.end(), uint8_t{0});
  record[0] = reply.status;
  if (reply.length > 0) std::memcpy(record.data() + 1, reply.data, reply.length);
  if (dataBytes != nullptr) *dataBytes = reply.length;
  return true;
}

bool HCmd::RdlCommand20(const uint16_t* words, uint16_t count, uint8_t lead) {
  if (count > kMaxRdlWords || (words == nullptr && count != 0)) return false;
  Request request;
  request.U8(lead);
  for (uint16_t i = 0; i < count; ++i) request.U16(words[i]);
  CmdResult reply;
  return SendAndWait(kConfig, kOpRdl20, request.Size(), request.Data(), &reply,
                     DivideByBaud(kRdlMs)) &&
         reply.status != 0;
}
