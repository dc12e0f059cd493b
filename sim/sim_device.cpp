// The simulated modem's type 0 (device) and type 1 (operating state)
// commands.
//
//   command  request     reply status, data
//   0x00     none        ping: 1
//   0x01     one byte 0  ROM version: 1; 3 bytes (version, two more)
//   0x02     one byte 0  free memory: 1; u32 bytes
//   0x20     none        reset: the reset status (6; 66 in safe mode); offline,
//                        and starts again (ParamTables::Start)
//   0x21     one byte 0  start as single device: 1
//   0x22     none        go online: the go-online status (1 online; 0 failure,
//                        2 band not set, 3 invalid band)
//   0x23     none        go offline: 1
//   0x24     none        restart: the start flags; offline, and starts again
//   0x25     none        error code: the error code (0 means refused)
#include "link/lebytes.h"
#include "sim/simmodem.h"

namespace sim {

void RegisterDeviceHandlers(SimModem& modem) {
  using hostframe::CommandByte;
  modem.SetHandler(CommandByte(0, 0), [](SimCall&) { return SimReply::Status(1); });
  modem.SetHandler(CommandByte(0, 1), [](SimCall& call) {
    const uint8_t* rom = call.state.romVersion;
    return SimReply{true, 1, {rom[0], rom[1], rom[2]}};
  });
  modem.SetHandler(CommandByte(0, 2), [](SimCall& call) {
    SimReply reply = SimReply::Status(1);
    le::Append32(reply.data, call.state.freeMemory);
    return reply;
  });
  modem.SetHandler(CommandByte(1, 0), [](SimCall& call) {
    ++call.state.resets;
    call.state.online = false;
    call.state.tables.Start();
    return SimReply::Status(call.state.resetStatus);
  });
  modem.SetHandler(CommandByte(1, 1), [](SimCall&) { return SimReply::Status(1); });
  modem.SetHandler(CommandByte(1, 2), [](SimCall& call) {
    const uint8_t status = call.state.goOnlineStatus;
    call.state.online = status != 0 && status != 2 && status != 3;
    return SimReply::Status(status);
  });
  modem.SetHandler(CommandByte(1, 3), [](SimCall& call) {
    call.state.online = false;
    return SimReply::Status(1);
  });
  modem.SetHandler(CommandByte(1, 4), [](SimCall& call) {
    ++call.state.restarts;
    call.state.online = false;
    call.state.tables.Start();
    return SimReply::Status(call.state.startFlags);
  });
  modem.SetHandler(CommandByte(1, 5),
                   [](SimCall& call) { return SimReply::Status(call.state.errorCode); });
}

}  // namespace sim
