/*
 * Answers two host commands from one shared EmbeddedState: a controller command whose first
 * payload byte picks the action, and a data area that can be read, cleared and asked for its free
 * space. AttachEmbeddedApps installs both handlers and returns the state they work on, so a test
 * can set it up beforehand and inspect it afterwards. Both handlers lock the state's mutex before
 * touching it. A controller sub-command unknown here passes to the handler that was installed
 * before.
 */
#include "sim/sim_embedded.h"

#include <algorithm>

#include "link/lebytes.h"

namespace sim {

namespace {

constexpr uint8_t kSubBandCommand = 0x10;  // type 0 op 16
constexpr uint8_t kDataBaseCommand = 0x11;  // type 0 op 17
constexpr uint8_t kEventMarker = 0;         // payload byte 0 of a controller event
constexpr uint8_t kTable18 = 18;

// Events that follow a start: master training then transmitting; slave
// search, training, transmitting.
constexpr uint8_t kMasterEvents[] = {5, 8, 6, 7};
constexpr uint8_t kSlaveEvents[] = {0, 1, 4, 2, 3};

SimReply SubBand(EmbeddedState& s, SimCall& call, const SimHandler& before) {
  const auto p = call.request.payload;
  if (p.empty()) return SimReply::Status(0);
  std::lock_guard guard(s.mutex);
  // The check comes before the switch, so a refused sub-command changes nothing and does not reach
  // the earlier handler either.
  if (s.refused.count(p[0]) != 0) return SimReply::Status(0);
  // The delay grows by one per code to keep the codes in order: with eventDelayMs at 2, the codes
  // 5, 8, 6, 7 get the delays 2, 3, 4 and 5.
  auto events = [&](std::span<const uint8_t> codes) {
    uint32_t delay = s.eventDelayMs;
    for (uint8_t code : codes) {
      call.Emit(hostframe::kClassIndication, 0, 16, {kEventMarker, code}, delay++);
    }
  };
  switch (p[0]) {
    case 0:
      return SimReply{true, 1, s.config};
    case 1:
      if (p.size() - 1 > s.maxConfig) return SimReply::Status(0);
      s.config.assign(p.begin() + 1, p.end());
      return SimReply::Status(1);
    case 3:
      if (p.size() != 2) return SimReply::Status(0);
      s.subBand = p[1];
      return SimReply::Status(1);
    case 4:
      s.state = SubBandState::MasterTransmitting;
      events(kMasterEvents);
      return SimReply::Status(1);
    case 5:
      s.state = SubBandState::SlaveSearching;
      events(kSlaveEvents);
      return SimReply::Status(1);
    case 6:
      if (p.size() != 2) return SimReply::Status(0);
      s.state = SubBandState::Idle;
      s.lastStop = p[1];
      return SimReply::Status(1);
    case 7:
    case 8:
      s.transmitting = p[0] == 7;
      return SimReply::Status(1);
    case 9:
      ++s.statsCleared;
      return SimReply::Status(1);
    case 10:
      if (p.size() != 2) return SimReply::Status(0);
      s.saveTypes.push_back(p[1]);
      return SimReply::Status(1);
    case 11:
      return SimReply::Status(static_cast<uint8_t>(s.state));
    default:
      break;
  }
  // The earlier handler runs with s.mutex still held, so it must not lock this state itself.
  return before ? before(call) : SimReply::Status(0);
}

SimReply DataBase(EmbeddedState& s, std::span<const uint8_t> p) {
  std::lock_guard guard(s.mutex);
  if (p.empty() || s.refuseDb) return SimReply::Status(0);
  switch (p[0]) {
    case 0:
      s.used = 0;
      ++s.clears;
      return SimReply::Status(1);
    case 1: {
      if (p.size() != 7) return SimReply::Status(0);
      // In 64 bits address + n cannot wrap. With the defaults the area ends at 131072 + 65536 =
      // 196608, so 16 bytes at 196600 are refused.
      const uint64_t address = le::Get32(p, 1);
      const uint16_t n = le::Get16(p, 5);
      if (address < s.base || address + n > uint64_t{s.base} + s.capacity) {
        return SimReply::Status(0);
      }
      SimReply reply = SimReply::Status(1);
      for (uint64_t a = address; a < address + n; ++a) {
        const bool written = a - s.base < s.used;
        reply.data.push_back(written ? EmbeddedState::DbByte(static_cast<uint32_t>(a)) : 0xFF);
      }
      return reply;
    }
    case 2: {
      SimReply reply = SimReply::Status(1);
      // std::min keeps the subtraction from wrapping when used is set above capacity.
      const uint32_t free =
          s.freeOverride != 0xFFFFFFFF ? s.freeOverride : s.capacity - std::min(s.used, s.capacity);
      le::Append32(reply.data, free);
      return reply;
    }
    default:
      return SimReply::Status(0);
  }
}

}  // namespace

std::shared_ptr<EmbeddedState> AttachEmbeddedApps(SimModem& modem) {
  auto state = std::make_shared<EmbeddedState>();
  // Must be fetched before SetHandler replaces it, or the chain to it is lost.
  SimHandler before = modem.GetHandler(kSubBandCommand);
  modem.SetHandler(kSubBandCommand, [state, before](SimCall& call) {
    return SubBand(*state, call, before);
  });
  modem.SetHandler(kDataBaseCommand,
                   [state](SimCall& call) { return DataBase(*state, call.request.payload); });
  modem.WithState([](SimState& s) {
    for (uint16_t i = 1; i <= 22; ++i) s.tables.Set(kTable18, i, kEmbeddedDefaults[i - 1]);
    return 0;
  });
  return state;
}

}  // namespace sim
