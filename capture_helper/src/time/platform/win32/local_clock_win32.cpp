// The clock and local time on Windows: the system time as a FILETIME, its
// local form in the system's zone, and the runtime's 64-bit local-time
// conversion back to the epoch.

#include <winsock2.h>
#include <windows.h>

#include <time.h>

#include "time/local_clock.h"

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

std::tm localTimeOf(std::int64_t seconds) {
    const std::uint64_t ticks = static_cast<std::uint64_t>(seconds * 1000 * kTicksPerMs + kTicksFrom1601To1970);
    FILETIME instant{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME utc{};
    SYSTEMTIME local{};
    FileTimeToSystemTime(&instant, &utc);
    SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local);
    std::tm result{};
    result.tm_year = local.wYear - 1900;
    result.tm_mon = local.wMonth - 1;
    result.tm_mday = local.wDay;
    result.tm_hour = local.wHour;
    result.tm_min = local.wMinute;
    result.tm_sec = local.wSecond;
    return result;
}

std::int64_t localTimeToEpoch(std::tm& local) {
    return static_cast<std::int64_t>(_mktime64(&local));
}

}  // namespace dorvane

extern "C" __declspec(dllexport) int gettimeofday(struct timeval* tv, void* /*tz*/) {
    const DorvaneTimeval value = dorvane::currentTimeValue();
    tv->tv_sec = value.tv_sec;
    tv->tv_usec = value.tv_usec;
    return 0;
}
