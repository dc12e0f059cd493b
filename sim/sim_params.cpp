// The simulated modem's type 2 (configuration) commands.
//
//   command  request                               reply status, data
//   0x40     a, b                                  table-wide action: 1
//   0x41     table, u16 index, values              write: 1, or 0 when refused
//   0x42     table, u16 index, u16 count           read: 1 and the items, or 0
//   0x43     selector                              commit: 1
//   0x45     none                                  versions: 1; 17 bytes
// Table-wide actions: (FF, FF) loads the factory defaults into table 6;
// (2, band) and (FF, band) set the band word 95; (FF, 0) after the default
// image was written also clears the "not all parameters set" start flag.
// Every pair is recorded.
#include "link/lebytes.h"
#include "sim/simmodem.h"

namespace sim {

namespace {

constexpr uint8_t kNotAllParametersSet = 0x02;  // start-flags bit 1

}  // namespace

void RegisterParamHandlers(SimModem& modem) {
  using hostframe::CommandByte;
  modem.SetHandler(CommandByte(2, 0), [](SimCall& call) {
    const auto p = call.request.payload;
    if (p.size() < 2) return SimReply::Status(0);
    SimState& s = call.state;
    ++s.controls;
    s.lastControl[0] = p[0];
    s.lastControl[1] = p[1];
    if (p[0] == 0xFF && p[1] == 0xFF) {
      s.tables.LoadFactoryDefaults();
    } else if (p[0] == 0xFF && p[1] == 0) {
      s.tables.Set(6, kBandWord, 0);
      s.startFlags = static_cast<uint8_t>(s.startFlags & ~kNotAllParametersSet);
    } else if (p[0] == 2 || p[0] == 0xFF) {
      s.tables.Set(6, kBandWord, p[1]);
    }
    return SimReply::Status(1);
  });
  modem.SetHandler(CommandByte(2, 1), [](SimCall& call) {
    const auto p = call.request.payload;
    if (p.size() < 4) return SimReply::Status(0);
    return SimReply::Status(call.state.tables.Write(p[0], le::Get16(p, 1), p.subspan(3)) ? 1 : 0);
  });
  modem.SetHandler(CommandByte(2, 2), [](SimCall& call) {
    const auto p = call.request.payload;
    SimReply reply = SimReply::Status(1);
    if (p.size() != 5 ||
        !call.state.tables.Read(p[0], le::Get16(p, 1), le::Get16(p, 3), reply.data)) {
      return SimReply::Status(0);
    }
    return reply;
  });
  modem.SetHandler(CommandByte(2, 3), [](SimCall& call) {
    if (call.request.payload.empty()) return SimReply::Status(0);
    ++call.state.commits;
    call.state.lastCommit = call.request.payload[0];
    return SimReply::Status(1);
  });
  modem.SetHandler(CommandByte(2, 5), [](SimCall& call) {
    const uint8_t* v = call.state.versions;
    return SimReply{true, 1, std::vector<uint8_t>(v, v + sizeof call.state.versions)};
  });
}

}  // namespace sim
