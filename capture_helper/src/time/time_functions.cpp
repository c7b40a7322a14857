// Wall-clock time: the system clock's own count since 1970. No time zone
// enters it; a local calendar time converted back to the epoch would name two
// instants in the hour that repeats when daylight saving time ends.

#include "time/system_clock.h"

namespace dorvane {

DorvaneTimeval timeValueAt(std::int64_t clockMs) {
    // Seconds rounded down, so that the milliseconds stay within 0..999.
    const std::int64_t seconds = clockMs >= 0 ? clockMs / 1000 : -((999 - clockMs) / 1000);
    DorvaneTimeval value{};
    // The field is 32 bits wide: later times wrap, as the layout demands.
    value.tv_sec = static_cast<std::int32_t>(static_cast<std::uint32_t>(seconds));
    value.tv_usec = static_cast<std::int32_t>(clockMs - seconds * 1000) * 1000;
    return value;
}

DorvaneTimeval currentTimeValue() {
    return timeValueAt(readSystemClockMs());
}

std::int64_t currentTimeMicros() {
    const DorvaneTimeval value = currentTimeValue();
    return static_cast<std::int64_t>(value.tv_sec) * 1000000 + value.tv_usec;
}

}  // namespace dorvane

extern "C" DORVANE_API int64_t getcurrenttimems(void) {
    const DorvaneTimeval value = dorvane::currentTimeValue();
    return static_cast<int64_t>(value.tv_sec) * 1000 + value.tv_usec / 1000;
}
