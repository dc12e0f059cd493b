// Local calendar time as the modem's time-stamp tables and the ._tx and ._rx
// files keep it: 16 bytes, eight u16 in this order (little-endian on file).
#pragma once

#include <cstdint>

struct CalendarTime {
  uint16_t year = 0;
  uint16_t month = 0;      // 1..12
  uint16_t dayOfWeek = 0;  // 0 Sunday .. 6 Saturday
  uint16_t day = 0;        // 1..31
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  uint16_t milliseconds = 0;

  // Milliseconds since midnight, 0 to 86399999.
  uint32_t MsOfDay() const {
    return hour * 3600000u + minute * 60000u + second * 1000u + milliseconds;
  }
};
static_assert(sizeof(CalendarTime) == 16);

// The system's wall clock as local time, to the millisecond.
CalendarTime LocalCalendarTime();
