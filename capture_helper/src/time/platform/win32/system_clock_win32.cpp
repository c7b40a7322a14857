// The system clock on Windows: the system time as a FILETIME, counted from
// 1970 instead of 1601 and truncated to milliseconds.

#include <winsock2.h>
#include <windows.h>

#include "time/system_clock.h"

static_assert(sizeof(timeval) == sizeof(DorvaneTimeval), "struct timeval has two 32-bit fields");
static_assert(sizeof(timeval::tv_sec) == 4 && sizeof(timeval::tv_usec) == 4, "struct timeval has two 32-bit fields");

namespace dorvane {

namespace {

// FILETIME counts 100-nanosecond intervals since 1601-01-01 00:00:00 UTC.
constexpr std::int64_t kTicksPerMs = 10000;
constexpr std::int64_t kTicksFrom1601To1970 = 116444736000000000;

}  // namespace

std::int64_t readSystemClockMs() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const std::int64_t ticks =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
    return (ticks - kTicksFrom1601To1970) / kTicksPerMs;
}

}  // namespace dorvane

extern "C" __declspec(dllexport) int gettimeofday(struct timeval* tv, void* /*tz*/) {
    const DorvaneTimeval value = dorvane::currentTimeValue();
    tv->tv_sec = value.tv_sec;
    tv->tv_usec = value.tv_usec;
    return 0;
}
