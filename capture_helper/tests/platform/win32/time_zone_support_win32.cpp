/*
 * The zone is never changed here: ScopedTimeZone is active only when TZ already equals the
 * requested zone. localReadingOf turns Unix seconds into FILETIME ticks, then into UTC and local
 * SYSTEMTIME under the current system zone.
 */
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "time_zone_support.h"

namespace dorvane::testing {

namespace {

// FILETIME counts 100-nanosecond intervals since 1601-01-01 00:00:00 UTC.
constexpr std::int64_t kTicksPerSecond = 10000000;
// 11644473600 seconds between the two epochs, times kTicksPerSecond.
constexpr std::int64_t kTicksFrom1601To1970 = 116444736000000000;

std::int64_t ticksOf(const SYSTEMTIME& time) {
    FILETIME file{};
    SystemTimeToFileTime(&time, &file);
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(file.dwHighDateTime) << 32) | file.dwLowDateTime);
}

}  // namespace

ScopedTimeZone::ScopedTimeZone(const char* zone) {
    const char* tz = std::getenv("TZ");
    active_ = tz != nullptr && std::strcmp(tz, zone) == 0;
}

ScopedTimeZone::~ScopedTimeZone() = default;

LocalReading localReadingOf(std::int64_t seconds) {
    // For example, 0 seconds maps to exactly kTicksFrom1601To1970, which is 1970-01-01 00:00:00
    // UTC.
    const std::uint64_t ticks = static_cast<std::uint64_t>(seconds * kTicksPerSecond + kTicksFrom1601To1970);
    const FILETIME instant{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME utc{};
    SYSTEMTIME local{};
    FileTimeToSystemTime(&instant, &utc);
    SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local);
    char text[32] = {};
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", local.wYear, local.wMonth, local.wDay,
                  local.wHour, local.wMinute, local.wSecond);
    // ticksOf reads both times as UTC, so their difference is the local offset: 5.5 hours is
    // 198000000000 ticks, which divided by 600000000 gives 330 minutes.
    const std::int64_t offsetTicks = ticksOf(local) - ticksOf(utc);
    return LocalReading{text, static_cast<int>(offsetTicks / (60 * kTicksPerSecond))};
}

}  // namespace dorvane::testing
