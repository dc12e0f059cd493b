// HCmd: the network-layer commands (types 4 and 5). Frames of type 4 op 8
// and above and of type 5 op 11 and above that the modem sends on its own
// go to the network-layer hook (see the dispatcher); these are the commands.
//
// Type 5 requests (multi-byte fields little-endian):
//   op 0  none (clear the NND table); 0 / 1 / 2 (statistics mode)
//   op 3  u16 index            -> data: the entry, one more byte
//   op 4  the caller's bytes
//   op 5  u16 index
//   op 7  u32 timer
//   op 8  count, count x 3 entry bytes (at most 42 entries)
//   op 9  none                 -> data: count, count x 3 entry bytes
//   op 10 u16, u8
#include <cstring>

#include "link/hcmd.h"

namespace {

using hcmdwire::Request;

constexpr uint8_t kNet4 = 4;
constexpr uint8_t kNet5 = 5;
constexpr uint32_t kNetMs = 5000;
// NlCommand6 alone uses this wait; it asks only whether a reply came, not what it says.
constexpr uint32_t kNlCommand6Ms = 10;
constexpr uint32_t kStatisticsMs = 7000;
// Nl4Command5 and Nl4Command6 read exactly this many bytes from each block pointer, so the
// caller's buffers must be at least that long.
constexpr std::size_t kBlock = 16;     // bytes of the serial-sized fields
constexpr std::size_t kDistEntry = 3;  // bytes of one distributable entry

constexpr uint8_t kStatsQuery = 0;
constexpr uint8_t kStatsSimple = 1;

}  // namespace

// ---------------------------------------------------------------- type 4

bool HCmd::Nl4Command0() {
  CmdResult reply;
  return SendAndWait(kNet4, 0, 0, nullptr, &reply, kNetMs) && reply.status == 1;
}

// Succeeds only on status 1 with at least `count` reply bytes; a longer reply is accepted and its
// tail ignored. With a null `out` the length is still checked but nothing is copied.
bool HCmd::Nl4Read1(uint8_t* out, uint16_t count) {
  CmdResult reply;
  if (!SendAndWait(kNet4, 1, 0, nullptr, &reply, kNetMs) || reply.status != 1 ||
      reply.length < count) {
    return false;
  }
  if (out != nullptr && count > 0) std::memcpy(out, reply.data, count);
  return true;
}

// `value` is the one-byte request. The first two reply bytes are skipped, not returned: a `count`
// of 10 needs a reply of 12 bytes and copies bytes 2 to 11.
bool HCmd::Nl4Read2(uint8_t value, uint8_t* out, uint16_t count) {
  CmdResult reply;
  if (!SendAndWait(kNet4, 2, 1, &value, &reply, kNetMs) || reply.status != 1 ||
      reply.length < uint32_t{count} + 2) {
    return false;
  }
  if (out != nullptr && count > 0) std::memcpy(out, reply.data + 2, count);
  return true;
}

bool HCmd::Nl4Command3() {
  CmdResult reply;
  return SendAndWait(kNet4, 3, 0, nullptr, &reply, kNetMs) && reply.status == 1;
}

bool HCmd::Nl4Command4(uint16_t value) {
  Request request;
  request.U16(value);
  CmdResult reply;
  return SendAndWait(kNet4, 4, request.Size(), request.Data(), &reply, kNetMs) &&
         reply.status == 1;
}

bool HCmd::Nl4Command5(uint16_t a, uint16_t b, uint8_t c, const uint8_t* block16) {
  if (block16 == nullptr) return false;
  Request request;
  // 2 + 2 + 1 + 16 = 21 bytes on the wire.
  request.U16(a).U16(b).U8(c).Bytes(block16, kBlock);
  CmdResult reply;
  return SendAndWait(kNet4, 5, request.Size(), request.Data(), &reply, kNetMs) &&
         reply.status == 1;
}

bool HCmd::Nl4Command6(uint8_t a, uint16_t b, const uint8_t* first16, const uint8_t* second16) {
  if (first16 == nullptr || second16 == nullptr) return false;
  Request request;
  request.U8(a).U16(b).Bytes(first16, kBlock).Bytes(second16, kBlock);
  CmdResult reply;
  return SendAndWait(kNet4, 6, request.Size(), request.Data(), &reply, kNetMs) &&
         reply.status == 1;
}

// `reply` may be null: a local result then takes its place, because the status has to be read
// either way.
bool HCmd::Nl4Command7(CmdResult* reply) {
  CmdResult local;
  CmdResult* r = reply != nullptr ? reply : &local;
  return SendAndWait(kNet4, 7, 0, nullptr, r, kNetMs) && r->status == 1;
}

// ---------------------------------------------------------------- type 5

bool HCmd::ClearNndTable() {
  // Op 0 with an empty payload clears the table; the same op with one byte is the statistics mode,
  // so the payload length must stay 0 here.
  CmdResult reply;
  return SendAndWait(kNet5, 0, 0, nullptr, &reply, kNetMs) && reply.status == 1;
}

// False means no reply, or a status 1 reply shorter than `count`. Any other status returns true
// with `out` untouched, so true alone does not prove that data was copied.
bool HCmd::ReadNnd(uint8_t* out, uint8_t count) {
  CmdResult reply;
  if (!SendAndWait(kNet5, 1, 0, nullptr, &reply, kNetMs)) return false;
  if (reply.status != 1) return true;
  if (reply.length < count) return false;
  if (out != nullptr && count > 0) std::memcpy(out, reply.data, count);
  return true;
}

bool HCmd::NlCommand2() {
  CmdResult reply;
  return SendAndWait(kNet5, 2, 0, nullptr, &reply, kNetMs) && reply.status == 1;
}

// As in ReadNnd, a status other than 1 returns true and leaves `out` and `extra` as they were.
bool HCmd::ReadSnEntry(uint16_t index, uint8_t* out, uint32_t count, uint8_t* extra) {
  Request request;
  request.U16(index);
  CmdResult reply;
  if (!SendAndWait(kNet5, 3, request.Size(), request.Data(), &reply, kNetMs)) return false;
  if (reply.status != 1) return true;
  // Testing `count` first keeps `count + 1` from wrapping to 0 and the index below within
  // kMaxData. For a `count` of 20 the reply needs 21 bytes, and `extra` gets byte 20.
  if (count >= CmdResult::kMaxData || reply.length < count + 1) return false;
  if (out != nullptr && count > 0) std::memcpy(out, reply.data, count);
  if (extra != nullptr) *extra = reply.data[count];
  return true;
}

bool HCmd::NlCommand4(const uint8_t* data, uint8_t length) {
  if (data == nullptr && length != 0) return false;
  CmdResult reply;
  return SendAndWait(kNet5, 4, length, data, &reply, kNetMs) && reply.status == 1;
}

bool HCmd::DeleteSnEntry(uint16_t index) {
  Request request;
  request.U16(index);
  CmdResult reply;
  return SendAndWait(kNet5, 5, request.Size(), request.Data(), &reply, kNetMs) &&
         reply.status == 1;
}

// Any reply in time is success; the status is not examined.
bool HCmd::NlCommand6() {
  CmdResult reply;
  return SendAndWait(kNet5, 6, 0, nullptr, &reply, kNlCommand6Ms);
}

bool HCmd::StartNetworkImprovement(uint32_t timer) {
  Request request;
  // Low byte first: a timer of 300 (0x12C) goes out as 2C 01 00 00.
  request.U32(timer);
  CmdResult reply;
  return SendAndWait(kNet5, 7, request.Size(), request.Data(), &reply, kNetMs) &&
         reply.status == 1;
}

bool HCmd::SetDistParamsTable(uint8_t count, const uint8_t* entries) {
  // A null `entries` is allowed with a `count` of 0, which sends the single byte 0.
  if (count > kMaxDistParams || (entries == nullptr && count != 0)) return false;
  Request request;
  request.U8(count).Bytes(entries, kDistEntry * count);
  CmdResult reply;
  return SendAndWait(kNet5, 8, request.Size(), request.Data(), &reply, kNetMs) &&
         reply.status == 1;
}

bool HCmd::GetDistParamsTable(uint8_t* count, uint8_t* entries, uint8_t maxCount) {
  CmdResult reply;
  if (!SendAndWait(kNet5, 9, 0, nullptr, &reply, kNetMs) || reply.status != 1 ||
      reply.length < 1) {
    return false;
  }
  const uint8_t n = reply.data[0];
  // Stored before the size checks, so after a false return caused by a small `maxCount` the caller
  // still learns how many entries the modem reported.
  if (count != nullptr) *count = n;
  // Five entries need a `maxCount` of at least 5 and a reply of at least 1 + 15 = 16 bytes.
  if (n > maxCount || reply.length < 1 + kDistEntry * n) return false;
  if (entries != nullptr && n > 0) std::memcpy(entries, reply.data + 1, kDistEntry * n);
  return true;
}

bool HCmd::NlCommand10(uint16_t a, uint8_t b) {
  Request request;
  request.U16(a).U8(b);
  CmdResult reply;
  // Unlike the other type 5 commands here, the wait is scaled by the baud divisor, and any
  // non-zero status counts as success.
  return SendAndWait(kNet5, 10, request.Size(), request.Data(), &reply, DivideByBaud(kNetMs)) &&
         reply.status != 0;
}

bool HCmd::QueryStatisticsMode() {
  const uint8_t request = kStatsQuery;
  CmdResult reply;
  if (!SendAndWait(kNet5, 0, 1, &request, &reply, kStatisticsMs)) return false;
  // The status carries the answer, not success: 0 means simple statistics and stores 1, anything
  // else stores 0. Without a reply the stored mode stays as it was.
  simple_statistics_.store(reply.status != 0 ? 0 : 1);
  return true;
}

// Here a status of 0 is a refusal, the reverse of its meaning in QueryStatisticsMode, so use that
// method for mode 0. The stored mode changes only once the modem has accepted: mode 1 stores 1,
// any other stores 0.
CmdStatus HCmd::SetStatisticsMode(uint8_t mode) {
  CmdResult reply;
  if (!SendAndWait(kNet5, 0, 1, &mode, &reply, kStatisticsMs)) return CmdStatus::NoResponse;
  if (reply.status == 0) return CmdStatus::Refused;
  simple_statistics_.store(mode == kStatsSimple ? 1 : 0);
  return CmdStatus::Done;
}
