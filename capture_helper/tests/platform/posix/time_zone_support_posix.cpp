/*
 * Points TZ at a zone while a ScopedTimeZone lives, then restores or unsets it, and renders an
 * instant as local time text plus offset minutes; tzset after each change makes localtime_r follow
 * TZ.
 */
#include <stdlib.h>
#include <time.h>

#include "time_zone_support.h"

namespace dorvane::testing {

ScopedTimeZone::ScopedTimeZone(const char* zone) {
    const char* old = getenv("TZ");
    hadOld_ = old != nullptr;
    if (hadOld_) old_ = old;
    active_ = setenv("TZ", zone, 1) == 0;
    tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
    if (hadOld_) {
        setenv("TZ", old_.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

LocalReading localReadingOf(std::int64_t seconds) {
    const time_t value = static_cast<time_t>(seconds);
    tm local{};
    localtime_r(&value, &local);
    char text[32] = {};
    strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    // tm_gmtoff is seconds east of UTC, so 19800 gives 330 minutes.
    return LocalReading{text, static_cast<int>(local.tm_gmtoff / 60)};
}

}  // namespace dorvane::testing
