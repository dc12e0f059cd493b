// The real-time clock of a simulated Novar modem: parameter table 16, index
// 0, four words = 8 bytes, each field two BCD digits (high nibble tens):
//   byte  0 seconds  1 minutes  2 hours  3 day of the week (0 Sunday)
//         4 day of the month  5 month  6 year within the century  7 pad 0
// The clock holds the local time of its wall clock from the start and runs:
// a read gives the time last set plus the time since. A write of a record
// that is no time (a nibble above 9, a field outside its range) is kept as
// written, and the clock stands until a time is written.
#pragma once

#include <chrono>
#include <functional>

namespace sim {

class SimModem;

using WallClock = std::function<std::chrono::system_clock::time_point()>;

// Puts the clock behind `modem`'s parameter reads and writes of table 16;
// it runs on `now` (empty: the system clock).
void AttachNovarClock(SimModem& modem, WallClock now);

}  // namespace sim
