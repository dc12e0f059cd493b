// The simulated modem's device-tool commands and the type 2 commands that
// the parameter family leaves out.
//
//   command  request                          reply status, data
//   0x0F     noise pattern (replaced by sim_noise.cpp once the modem is built)
//            0, block                         1; block, 0, 64 samples
//            1, 0                             summary: 1; 1, 0, 8 bytes
//   0x10     sub-command in byte 0:
//            0                                1; the sub-band configuration
//            1, configuration                 1 (stored)
//            11                               controller state (0 idle, 1 running)
//            12 / 18, u16 id, u16 n, n bytes  1, or 0 when n disagrees
//            20, value, u16 id, u16 n, n      1, or 0 when n disagrees
//            0x20 + 15 bytes                  1 (the CCP test runs), 0 for another length
//            0x21, 0x22                       1 (0x22 stops the CCP test)
//            0x23                             1; u16 packets sent, 8 result bytes
//            0x24                             1; power, rate, u16 packets sent
//            other (3, 6, 10 with argument)   1
//   0x11     0                                clear the database: 1
//            1, u32 offset, u16 n             1; n bytes, or 0 beyond the end
//            2                                1; u32 free bytes
//   0x46     u16 n, ack, version, data        1; u16 n (chunk stored)
//   0x47     u16 first, u16 end               1; chunk map of (end - first) bits
//   0x48     9 bytes                          1 (image finalized)
//   0x4B     none                             1; clears start-flags bit 2
//   0x4D     none                             1 (counters cleared)
//   0x4E     counter, 16 key bytes            1, 0 for another length
//   0x4F     u16, u16, 3 bytes, data          1
//   0x50     load, sum, u16 ids               1, 0 for an odd length
//   0x51     none                             1
//   0x53     none                             download state (0 idle); 4 counter bytes
//   0x54     lead, u16 ids                    1, 0 for an even length
#include <algorithm>
#include <cstring>
#include <set>

#include "link/lebytes.h"
#include "sim/sim_cmd.h"
#include "sim/simmodem.h"

namespace sim {

namespace {

constexpr uint8_t kRestoreOccurred = 0x04;  // start-flags bit 2
constexpr std::size_t kSubBandDbSize = 4096;  // bytes
constexpr std::size_t kNoiseSamples = 64;

// What the test tools leave in the modem.
struct ToolState {
  std::mutex mutex;
  std::vector<uint8_t> subBandConfig = {0x01, 0x10, 0x20};
  bool ccpRunning = false;
  uint16_t ccpSent = 0;
  std::vector<uint8_t> database = std::vector<uint8_t>(kSubBandDbSize, 0xFF);
  std::set<uint16_t> chunks;  // remote-download chunks received
};

SimReply SubBand(ToolState& tools, std::span<const uint8_t> p) {
  if (p.empty()) return SimReply::Status(0);
  std::lock_guard guard(tools.mutex);
  switch (p[0]) {
    case 0:
      return SimReply{true, 1, tools.subBandConfig};
    case 1:
      tools.subBandConfig.assign(p.begin() + 1, p.end());
      return SimReply::Status(1);
    case 11:
      return SimReply::Status(tools.ccpRunning ? 1 : 0);
    case 12:
    case 18:
      return SimReply::Status(p.size() >= 5 && le::Get16(p, 3) == p.size() - 5 ? 1 : 0);
    case 20:
      return SimReply::Status(p.size() >= 6 && le::Get16(p, 4) == p.size() - 6 ? 1 : 0);
    case 0x20:
      if (p.size() != 16) return SimReply::Status(0);
      tools.ccpRunning = true;
      tools.ccpSent = le::Get16(p, 12);
      return SimReply::Status(1);
    case 0x22:
      tools.ccpRunning = false;
      return SimReply::Status(1);
    case 0x23: {
      SimReply reply = SimReply::Status(1);
      le::Append16(reply.data, tools.ccpSent);
      for (uint8_t i = 0; i < 8; ++i) reply.data.push_back(static_cast<uint8_t>(0x30 + i));
      return reply;
    }
    case 0x24: {
      SimReply reply{true, 1, {0x70, 0xF0}};
      le::Append16(reply.data, tools.ccpSent);
      return reply;
    }
    default:
      return SimReply::Status(1);
  }
}

SimReply SubBandDb(ToolState& tools, std::span<const uint8_t> p) {
  if (p.empty()) return SimReply::Status(0);
  std::lock_guard guard(tools.mutex);
  switch (p[0]) {
    case 0:
      std::fill(tools.database.begin(), tools.database.end(), 0xFF);
      return SimReply::Status(1);
    case 1: {
      if (p.size() != 7) return SimReply::Status(0);
      const uint32_t offset = le::Get32(p, 1);
      const uint16_t n = le::Get16(p, 5);
      if (offset > tools.database.size() || n > tools.database.size() - offset) {
        return SimReply::Status(0);
      }
      return SimReply{true, 1,
                      std::vector<uint8_t>(tools.database.begin() + offset,
                                           tools.database.begin() + offset + n)};
    }
    case 2: {
      const auto used = static_cast<uint32_t>(std::count_if(
          tools.database.begin(), tools.database.end(), [](uint8_t b) { return b != 0xFF; }));
      const uint32_t free = static_cast<uint32_t>(tools.database.size()) - used;
      return SimReply{true, 1,
                      {static_cast<uint8_t>(free), static_cast<uint8_t>(free >> 8),
                       static_cast<uint8_t>(free >> 16), static_cast<uint8_t>(free >> 24)}};
    }
    default:
      return SimReply::Status(0);
  }
}

SimReply NoisePattern(std::span<const uint8_t> p) {
  if (p.size() != 2) return SimReply::Status(0);
  SimReply reply{true, 1, {p[1], 0}};
  if (p[0] == 0) {
    for (std::size_t i = 0; i < kNoiseSamples; ++i) {
      reply.data.push_back(static_cast<uint8_t>(p[1] * 16 + i));
    }
  } else {
    reply.data[0] = 1;
    for (uint8_t i = 0; i < 8; ++i) reply.data.push_back(i);
  }
  return reply;
}

}  // namespace

void RegisterToolHandlers(SimModem& modem, std::shared_ptr<SimNetwork> network) {
  using hostframe::CommandByte;
  auto tools = std::make_shared<ToolState>();

  modem.SetHandler(CommandByte(0, 15),
                   [](SimCall& call) { return NoisePattern(call.request.payload); });
  modem.SetHandler(CommandByte(0, 16),
                   [tools](SimCall& call) { return SubBand(*tools, call.request.payload); });
  modem.SetHandler(CommandByte(0, 17),
                   [tools](SimCall& call) { return SubBandDb(*tools, call.request.payload); });

  modem.SetHandler(CommandByte(2, 6), [tools](SimCall& call) {
    const auto p = call.request.payload;
    if (p.size() < 4) return SimReply::Status(0);
    std::lock_guard guard(tools->mutex);
    tools->chunks.insert(le::Get16(p, 0));
    return SimReply{true, 1, {p[0], p[1]}};
  });
  modem.SetHandler(CommandByte(2, 7), [tools](SimCall& call) {
    const auto p = call.request.payload;
    if (p.size() != 4 || le::Get16(p, 2) < le::Get16(p, 0)) return SimReply::Status(0);
    const uint16_t first = le::Get16(p, 0);
    const uint16_t end = le::Get16(p, 2);
    SimReply reply{true, 1, std::vector<uint8_t>((end - first + 7) / 8, 0)};
    std::lock_guard guard(tools->mutex);
    for (uint16_t c = first; c < end; ++c) {
      if (tools->chunks.count(c) != 0) {
        reply.data[(c - first) / 8] = static_cast<uint8_t>(reply.data[(c - first) / 8] |
                                                          (1u << ((c - first) % 8)));
      }
    }
    return reply;
  });
  modem.SetHandler(CommandByte(2, 8), [](SimCall& call) {
    return SimReply::Status(call.request.payload.size() == 9 ? 1 : 0);
  });
  modem.SetHandler(CommandByte(2, 11), [](SimCall& call) {
    call.state.startFlags = static_cast<uint8_t>(call.state.startFlags & ~kRestoreOccurred);
    return SimReply::Status(1);
  });
  modem.SetHandler(CommandByte(2, 13), [network](SimCall&) {
    std::lock_guard guard(network->mutex);
    ++network->counterClears;
    return SimReply::Status(1);
  });
  const auto key = [network](uint8_t keyType) {
    return [network, keyType](SimCall& call) {
      const auto p = call.request.payload;
      if (p.size() != network->lastKey.size()) return SimReply::Status(0);
      std::lock_guard guard(network->mutex);
      std::copy(p.begin(), p.end(), network->lastKey.begin());
      network->lastKeyType = keyType;
      ++network->keyWrites;
      return SimReply::Status(1);
    };
  };
  modem.SetHandler(CommandByte(2, 14), key(0));
  modem.SetHandler(CommandByte(3, 12), key(1));
  modem.SetHandler(CommandByte(2, 15), [](SimCall& call) {
    return SimReply::Status(call.request.payload.size() >= 7 ? 1 : 0);
  });
  modem.SetHandler(CommandByte(2, 16), [](SimCall& call) {
    const auto n = call.request.payload.size();
    return SimReply::Status(n >= 2 && n % 2 == 0 ? 1 : 0);
  });
  modem.SetHandler(CommandByte(2, 17), [](SimCall&) { return SimReply::Status(1); });
  modem.SetHandler(CommandByte(2, 19), [tools](SimCall&) {
    std::lock_guard guard(tools->mutex);
    const auto n = static_cast<uint16_t>(tools->chunks.size());
    SimReply reply{true, 0, {}};
    le::Append16(reply.data, n);
    le::Append16(reply.data, 0);
    return reply;
  });
  modem.SetHandler(CommandByte(2, 20), [](SimCall& call) {
    const auto n = call.request.payload.size();
    return SimReply::Status(n >= 1 && n % 2 == 1 ? 1 : 0);
  });
}

std::shared_ptr<SimNetwork> RegisterWrapperHandlers(SimModem& modem) {
  auto network = std::make_shared<SimNetwork>();
  RegisterToolHandlers(modem, network);
  RegisterNetHandlers(modem, network);
  return network;
}

}  // namespace sim
