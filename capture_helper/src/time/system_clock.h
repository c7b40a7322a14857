#pragma once
// The wall-clock functions: one reading of the system clock, in whole
// milliseconds since 1970, given as the library's time value. Reading the
// clock is the platform's part, in platform/<name>/system_clock_<name>.cpp;
// the rest is portable.

#include <cstdint>

#include "dorvane/DorvaneTime.h"

namespace dorvane {

// The system clock now: whole milliseconds since 1970-01-01 00:00:00 UTC
// (the finer part is dropped).
std::int64_t readSystemClockMs();

// The time value for a reading of the system clock (milliseconds since 1970).
DorvaneTimeval timeValueAt(std::int64_t clockMs);

// timeValueAt of one reading of the system clock.
DorvaneTimeval currentTimeValue();

// Microseconds since 1970 of one reading (seconds * 1,000,000 + microseconds
// in 64-bit arithmetic): the capture thread's time stamps.
std::int64_t currentTimeMicros();

}  // namespace dorvane
