#pragma once
// The platform's part of the wall-clock functions: the system clock, the
// local breakdown of an instant, and the C runtime's conversion of a local
// broken-down time back to seconds since the epoch. Implemented once per
// platform in platform/<name>/local_clock_<name>.cpp.

#include <cstdint>
#include <ctime>

#include "dorvane/DorvaneTime.h"

namespace dorvane {

// The system clock now: whole milliseconds since 1970-01-01 00:00:00 UTC
// (the finer part is dropped).
std::int64_t readSystemClockMs();

// The local broken-down time, in the system's zone, of a count of seconds
// since 1970.
std::tm localTimeOf(std::int64_t seconds);

// Seconds since 1970 for a local broken-down time, or -1 where the runtime
// cannot represent it (its own error value).
std::int64_t localTimeToEpoch(std::tm& local);

// The portable part: the time value the library's functions give for a
// reading of the system clock (milliseconds since 1970).
DorvaneTimeval timeValueAt(std::int64_t clockMs);

// timeValueAt of one reading of the system clock.
DorvaneTimeval currentTimeValue();

// Microseconds since 1970 of one reading (seconds * 1,000,000 + microseconds
// in 64-bit arithmetic): the capture thread's time stamps.
std::int64_t currentTimeMicros();

}  // namespace dorvane
