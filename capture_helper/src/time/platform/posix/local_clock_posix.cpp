// The clock and local time on POSIX systems: the real-time clock truncated to
// milliseconds, broken down in the process's time zone, and mktime back.

#include <time.h>

#include "time/local_clock.h"

namespace dorvane {

std::int64_t readSystemClockMs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::tm localTimeOf(std::int64_t seconds) {
    std::tm local{};
    const time_t value = static_cast<time_t>(seconds);
    localtime_r(&value, &local);
    return local;
}

std::int64_t localTimeToEpoch(std::tm& local) {
    return static_cast<std::int64_t>(mktime(&local));
}

}  // namespace dorvane

extern "C" DORVANE_API int dorvane_gettimeofday(struct DorvaneTimeval* tv, void* /*tz*/) {
    *tv = dorvane::currentTimeValue();
    return 0;
}
