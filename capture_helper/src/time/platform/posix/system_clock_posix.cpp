// The system clock on POSIX systems: the real-time clock, truncated to
// milliseconds.

#include <time.h>

#include "time/system_clock.h"

namespace dorvane {

std::int64_t readSystemClockMs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace dorvane

extern "C" DORVANE_API int dorvane_gettimeofday(struct DorvaneTimeval* tv, void* /*tz*/) {
    *tv = dorvane::currentTimeValue();
    return 0;
}
