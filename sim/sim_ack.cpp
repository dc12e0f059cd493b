// The simulated modem's receive acknowledge: type 3 op 11 (command 0x6B),
// no request data, answered with status 1 and counted.
#include "sim/simmodem.h"

namespace sim {

void RegisterRxAckHandler(SimModem& modem) {
  modem.SetHandler(hostframe::CommandByte(3, 11), [](SimCall& call) {
    ++call.state.rxAcks;
    return SimReply::Status(1);
  });
}

}  // namespace sim
