/*
 * Installs the command handlers a simulated modem needs at start-up and for the legacy commands.
 * Handlers read and change the SimState passed in the call, mostly through its parameter tables,
 * so a value set by a legacy command can be read back by the ordinary table commands. The legacy
 * data-link record is the exception: it lives outside the tables and is shared by the two handlers
 * that write and read it.
 */
#include "sim/sim_startup.h"

#include <algorithm>
#include <array>
#include <memory>

#include "link/lebytes.h"

namespace sim {

namespace {

constexpr uint8_t kOnline = 1;
constexpr uint8_t kBandNotSet = 2;
constexpr uint8_t kInvalidBand = 3;
// The receive type the legacy command sets.
constexpr uint16_t kRxTypeFlag = 263;  // table 6: receive type mask bit 0 ("Mine")
// Mask bits 0 to 5 map to flags 263 to 268.
constexpr uint16_t kRxTypeFlags = 6;

}  // namespace

void RegisterStartupHandlers(SimModem& modem) {
  modem.SetHandler(hostframe::CommandByte(1, 2), [](SimCall& call) {
    SimState& s = call.state;
    uint8_t status = s.goOnlineStatus;
    if (status == kOnline) {
      // Reached when no other status is forced, so the band word in table 6 decides the answer.
      const uint16_t band = static_cast<uint16_t>(s.tables.Get(6, kBandWord));
      status = band == kBandWordUnset  ? kBandNotSet
               : IsValidBandWord(band) ? kOnline
                                       : kInvalidBand;
    }
    // Statuses 0, 2 and 3 leave the modem offline. A forced status outside these, such as 5, still
    // counts as online.
    s.online = status != 0 && status != kBandNotSet && status != kInvalidBand;
    return SimReply::Status(status);
  });
}

void SetRomVersion(SimModem& modem, uint8_t version, uint8_t second, uint8_t third) {
  modem.WithState([&](SimState& s) {
    s.romVersion[0] = version;
    s.romVersion[1] = second;
    s.romVersion[2] = third;
    // The version key holds the first version byte alone and is set in the same state access, so
    // the two agree.
    s.tables.Set(19, 1, version);
  });
}

void MakeLegacyModem(SimModem& modem) {
  using hostframe::CommandByte;
  // The data-link record; the handlers run under the modem's lock.
  auto record = std::make_shared<std::array<uint8_t, kLegacyRecordSize>>();
  // The 0xE0 and 0x00 handlers both hold the shared pointer, so what one writes the other reads,
  // and the record outlives this function.
  for (uint16_t i = 0; i < kLegacyRecordSize; ++i) (*record)[i] = static_cast<uint8_t>(i);
  // Set address.
  modem.SetHandler(0xA0, [](SimCall& call) {
    const auto p = call.request.payload;
    if (p.size() != 4) return SimReply::Status(0);
    // Table 2 words 81 and 82 are stored as table 6 words 24 and 25, so both addresses show the
    // new values.
    call.state.tables.Set(kAddressTable, kNetIdIndex, le::Get16(p, 0));
    call.state.tables.Set(kAddressTable, kNodeIdIndex, le::Get16(p, 2));
    return SimReply::Status(1);
  });
  // Receive type, repeats and retries, data-link record write.
  modem.SetHandler(0xE0, [record](SimCall& call) {
    const auto p = call.request.payload;
    // Checked before anything is stored; the upper limit also keeps the copy below inside the
    // record.
    if (p.empty() || p.size() > record->size()) return SimReply::Status(0);
    if (p.size() == 1) {
      // Clears flags as well as setting them: 0x05 sets 263 and 265 and clears 264 and 266 to 268.
      // Bits 6 and 7 are ignored.
      for (uint16_t k = 0; k < kRxTypeFlags; ++k) call.state.tables.Set(6, kRxTypeFlag + k, (p[0] >> k) & 1u);
    } else if (p.size() == 2) {
      call.state.tables.Set(kAddressTable, kRepeatsIndex, p[0]);
      call.state.tables.Set(kAddressTable, kRetriesIndex, p[1]);
    } else {
      // Bytes of the record past the request's length keep their earlier values.
      std::copy(p.begin(), p.end(), record->begin());
    }
    return SimReply::Status(1);
  });
  // Modulation, or the network/node query: both answered with the address.
  modem.SetHandler(0xC0, [](SimCall& call) {
    // The length alone is checked; the value of the byte changes nothing.
    if (call.request.payload.size() != 1) return SimReply::Status(0);
    SimReply reply = SimReply::Status(1);
    le::Append16(reply.data, call.state.tables.Get(kAddressTable, kNetIdIndex));
    le::Append16(reply.data, call.state.tables.Get(kAddressTable, kNodeIdIndex));
    return reply;
  });
  // Ping, or (with one byte 0) the data-link record read.
  modem.SetHandler(CommandByte(0, 0), [record](SimCall& call) {
    SimReply reply = SimReply::Status(1);
    // Other payloads, an empty one included, get the status without data.
    if (call.request.payload.size() == 1 && call.request.payload[0] == 0) {
      reply.data.assign(record->begin(), record->end());
    }
    return reply;
  });
}

}  // namespace sim
