// The simulated Novar modem's real-time clock; see sim_clock.h.
#include "sim/sim_clock.h"

#include <time.h>

#include <array>
#include <memory>
#include <optional>

#include "link/hostframe.h"
#include "link/lebytes.h"
#include "sim/simmodem.h"

namespace sim {

namespace {

constexpr uint8_t kParamType = 2;
constexpr uint8_t kWriteOp = 1, kReadOp = 2;  // table, u16 index, then values or a u16 count
constexpr uint8_t kClockTable = 16;
constexpr uint16_t kClockBytes = 8;  // byte offsets 0..7 of the table's image

using Record = std::array<uint8_t, kClockBytes>;
using SystemClock = std::chrono::system_clock;

uint8_t ToBcd(int v) { return static_cast<uint8_t>((v / 10) * 16 + v % 10); }

Record RecordOf(SystemClock::time_point at) {
  const time_t seconds = SystemClock::to_time_t(at);
  tm local{};
  localtime_r(&seconds, &local);
  return {ToBcd(local.tm_sec),  ToBcd(local.tm_min),      ToBcd(local.tm_hour),      ToBcd(local.tm_wday),
          ToBcd(local.tm_mday), ToBcd(local.tm_mon + 1), ToBcd(local.tm_year % 100), 0};
}

// The local time a record names; nullopt when it names none.
std::optional<SystemClock::time_point> TimeOf(const Record& r) {
  int v[7];
  for (std::size_t i = 0; i < 7; ++i) {
    if ((r[i] >> 4) > 9 || (r[i] & 15) > 9) return std::nullopt;
    v[i] = (r[i] >> 4) * 10 + (r[i] & 15);
  }
  if (v[0] > 59 || v[1] > 59 || v[2] > 23 || v[3] > 6 || v[4] < 1 || v[4] > 31 || v[5] < 1 || v[5] > 12) {
    return std::nullopt;
  }
  tm local{};
  local.tm_sec = v[0];
  local.tm_min = v[1];
  local.tm_hour = v[2];
  local.tm_mday = v[4];
  local.tm_mon = v[5] - 1;
  local.tm_year = 100 + v[6];
  local.tm_isdst = -1;
  const time_t seconds = mktime(&local);
  if (seconds == static_cast<time_t>(-1)) return std::nullopt;
  return SystemClock::from_time_t(seconds);
}

// Whether a request at `p` (table, u16 index, ...) reaches the clock's bytes.
bool ReachesClock(std::span<const uint8_t> p) {
  return p.size() >= 3 && p[0] == kClockTable && le::Get16(p, 1) < kClockBytes;
}

struct Clock {
  WallClock now;
  SystemClock::duration ahead{};  // the clock's time less the wall clock's
  bool running = true;
};

}  // namespace

void AttachNovarClock(SimModem& modem, WallClock now) {
  auto clock = std::make_shared<Clock>();
  clock->now = now ? std::move(now) : WallClock([] { return SystemClock::now(); });
  // The handlers run under the modem's lock, which guards `clock` too.
  const uint8_t read = hostframe::CommandByte(kParamType, kReadOp);
  modem.SetHandler(read, [clock, below = modem.GetHandler(read)](SimCall& call) {
    if (clock->running && ReachesClock(call.request.payload)) {
      call.state.tables.Write(kClockTable, 0, RecordOf(clock->now() + clock->ahead));
    }
    return below(call);
  });
  const uint8_t write = hostframe::CommandByte(kParamType, kWriteOp);
  modem.SetHandler(write, [clock, below = modem.GetHandler(write)](SimCall& call) {
    const SimReply reply = below(call);
    if (reply.status != 1 || !ReachesClock(call.request.payload)) return reply;
    std::vector<uint8_t> bytes;
    Record record{};
    if (call.state.tables.Read(kClockTable, 0, kClockBytes / 2, bytes) && bytes.size() == kClockBytes) {
      std::copy(bytes.begin(), bytes.end(), record.begin());
    }
    const auto set = TimeOf(record);
    clock->running = set.has_value();
    if (set) clock->ahead = *set - clock->now();
    return reply;
  });
}

}  // namespace sim
