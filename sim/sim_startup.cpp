#include "link/lebytes.h"
#include "sim/sim_startup.h"

namespace sim {

namespace {

constexpr uint8_t kOnline = 1;
constexpr uint8_t kBandNotSet = 2;
constexpr uint8_t kInvalidBand = 3;
constexpr uint16_t kAribStored = 0x80;
constexpr uint16_t kNovarCenelec = 2;  // band word

}  // namespace

bool IsValidBandWord(uint16_t word) { return word <= 5 || word == kAribStored; }

void RegisterStartupHandlers(SimModem& modem) {
  modem.SetHandler(hostframe::CommandByte(1, 2), [](SimCall& call) {
    SimState& s = call.state;
    uint8_t status = s.goOnlineStatus;
    if (status == kOnline) {
      const uint16_t band = static_cast<uint16_t>(s.tables.Get(6, kBandWord));
      status = band == kBandWordUnset  ? kBandNotSet
               : IsValidBandWord(band) ? kOnline
                                       : kInvalidBand;
    }
    s.online = status != 0 && status != kBandNotSet && status != kInvalidBand;
    if (s.online && s.generation == Generation::Novar) {
      // Novar runs its PHY on the band of table 13: CENELEC as the CA band.
      const uint16_t band = static_cast<uint16_t>(s.tables.Get(6, kBandWord));
      s.tables.Set(13, kNovarBandIndex, band == kNovarCenelec ? 1 : 0);
    }
    return SimReply::Status(status);
  });
}

void SetRomVersion(SimModem& modem, uint8_t version, uint8_t second, uint8_t third) {
  modem.WithState([&](SimState& s) {
    s.romVersion[0] = version;
    s.romVersion[1] = second;
    s.romVersion[2] = third;
    s.tables.Set(19, 1, version);
  });
}

void MakeLegacyModem(SimModem& modem) {
  using hostframe::CommandByte;
  // Set address.
  modem.SetHandler(0xA0, [](SimCall& call) {
    const auto p = call.request.payload;
    if (p.size() != 4) return SimReply::Status(0);
    call.state.tables.Set(2, 81, le::Get16(p, 0));
    call.state.tables.Set(2, 82, le::Get16(p, 2));
    return SimReply::Status(1);
  });
  // Receive type, repeats and retries, data-link record write.
  modem.SetHandler(0xE0, [](SimCall& call) {
    const auto p = call.request.payload;
    if (p.empty()) return SimReply::Status(0);
    if (p.size() == 2) {
      call.state.tables.Set(2, 84, p[0]);
      call.state.tables.Set(2, 85, p[1]);
    }
    return SimReply::Status(1);
  });
  // Modulation, or the network/node query: both answered with the address.
  modem.SetHandler(0xC0, [](SimCall& call) {
    if (call.request.payload.size() != 1) return SimReply::Status(0);
    SimReply reply = SimReply::Status(1);
    le::Append16(reply.data, call.state.tables.Get(2, 81));
    le::Append16(reply.data, call.state.tables.Get(2, 82));
    return reply;
  });
  // Ping, or (with one byte 0) the data-link record read.
  modem.SetHandler(CommandByte(0, 0), [](SimCall& call) {
    SimReply reply = SimReply::Status(1);
    if (call.request.payload.size() == 1 && call.request.payload[0] == 0) {
      for (uint16_t i = 0; i < kLegacyRecordSize; ++i)
        reply.data.push_back(static_cast<uint8_t>(i));
    }
    return reply;
  });
}

}  // namespace sim
