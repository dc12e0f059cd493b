/*
 * Reads typed parameter requests back out of the modem's frame log, and makes the modem refuse
 * such requests from a chosen one on. The decoder checks payload lengths itself and leaves out
 * what it cannot read; the refusal wraps the handlers already installed for the same command
 * bytes. Both regard the type 1 state commands only when asked to.
 */
#include "sim/sim_catalogue.h"

#include <atomic>
#include <memory>

#include "link/lebytes.h"

namespace sim {

namespace {

constexpr uint8_t kConfigType = 2;
constexpr uint8_t kOps = 4;  // ops 0..3: control, write, read, commit
constexpr uint8_t kStateType = 1;
constexpr uint8_t kGoOnline = 2;
constexpr uint8_t kGoOffline = 3;

}  // namespace

std::string ToString(const ParamRequest& r) {
  const auto range = [&] {
    return std::to_string(r.table) + ":" + std::to_string(r.index) + "+" + std::to_string(r.count);
  };
  switch (r.kind) {
    case ParamRequest::Kind::Control:
      return "control " + std::to_string(r.a) + "," + std::to_string(r.b);
    case ParamRequest::Kind::Write:
      return "write " + range();
    case ParamRequest::Kind::Read:
      return "read " + range();
    case ParamRequest::Kind::Commit:
      return "commit " + std::to_string(r.a);
    case ParamRequest::Kind::Offline:
      return "offline";
    case ParamRequest::Kind::Online:
      return "online";
  }
  return "?";
}

void PrintTo(const ParamRequest& request, std::ostream* os) { *os << ToString(request); }

std::vector<ParamRequest> ParamRequests(const SimModem& modem, bool withOnline) {
  std::vector<ParamRequest> out;
  for (const LoggedFrame& f : modem.Log()) {
    // Without the size check the payload length computed below would wrap around on a short frame.
    if (f.direction != Direction::HostToModem || f.bytes.size() < hostframe::kHeaderSize + 1 ||
        f.bytes[0] != hostframe::kStart) {
      continue;
    }
    const uint8_t command = f.bytes[4];
    if (withOnline && command == hostframe::CommandByte(kStateType, kGoOffline)) {
      out.push_back(ParamRequest::Offline());
      continue;
    }
    if (withOnline && command == hostframe::CommandByte(kStateType, kGoOnline)) {
      out.push_back(ParamRequest::Online());
      continue;
    }
    // The type sits in the top three bits and the op in the low five: 0x42 is type 2, op 2, a
    // read. Ops from 4 up stop here, so the default case below can only be op 3.
    if ((command >> 5) != kConfigType || (command & 31) >= kOps) continue;
    // Payload: after the header, before the sum.
    const std::span<const uint8_t> p(f.bytes.data() + hostframe::kHeaderSize,
                                     f.bytes.size() - hostframe::kHeaderSize - 1);
    ParamRequest r;
    switch (command & 31) {
      case 0:
        // This continue goes on to the next frame, so a payload too short for its op adds no
        // entry.
        if (p.size() < 2) continue;
        r = ParamRequest::Control(p[0], p[1]);
        break;
      case 1: {
        if (p.size() < 3) continue;
        const uint8_t width = ParamTables::ItemWidth(p[0]);
        const std::size_t values = p.size() - 3;
        // Three bytes precede the values: 11 payload bytes at width 2 give 4 items, and a trailing
        // partial item is not counted.
        r = ParamRequest::Write(p[0], le::Get16(p, 1),
                                static_cast<uint16_t>(p[0] == 5 ? 1 : values / width));
        break;
      }
      case 2:
        if (p.size() < 5) continue;
        r = ParamRequest::Read(p[0], le::Get16(p, 1), le::Get16(p, 3));
        break;
      default:
        if (p.empty()) continue;
        r = ParamRequest::Commit(p[0]);
        break;
    }
    out.push_back(r);
  }
  return out;
}

void RefuseParamRequestsFrom(SimModem& modem, uint32_t nth, bool withOnline) {
  // One count for all wrapped commands, owned by the handlers because they outlive this call.
  auto seen = std::make_shared<std::atomic<uint32_t>>(0);
  std::vector<uint8_t> commands;
  for (uint8_t op = 0; op < kOps; ++op) commands.push_back(hostframe::CommandByte(kConfigType, op));
  if (withOnline) {
    commands.push_back(hostframe::CommandByte(kStateType, kGoOnline));
    commands.push_back(hostframe::CommandByte(kStateType, kGoOffline));
  }
  for (uint8_t command : commands) {
    SimHandler inner = modem.GetHandler(command);
    modem.SetHandler(command, [seen, nth, inner](SimCall& call) {
      // The count rises before the comparison, so nth 1 already refuses the next request. A
      // refused request never reaches the inner handler.
      if (++*seen >= nth || !inner) return SimReply::Status(0);
      return inner(call);
    });
  }
}

}  // namespace sim
