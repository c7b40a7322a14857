#pragma once
// The process's time zone for the tests that read the clock at chosen
// instants: entering a zone, and what local time an instant shows in it.

#include <cstdint>
#include <string>

namespace dorvane::testing {

// Puts the process's local time in `zone` (a name like "Europe/Berlin") for
// the object's lifetime where a running process may choose its zone (POSIX:
// TZ and tzset). On Windows the zone is the system's and cannot change from
// here; under Wine it follows TZ as set when the process started, so the
// zone is active when TZ names it.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

    // Whether local time now follows the zone.
    bool active() const { return active_; }

private:
    bool active_ = false;
    bool hadOld_ = false;
    std::string old_;
};

struct LocalReading {
    std::string text;      // "YYYY-MM-DD hh:mm:ss"
    int utcOffsetMinutes;  // local time minus UTC
};

// The local date and time of `seconds` since 1970 in the current zone.
LocalReading localReadingOf(std::int64_t seconds);

}  // namespace dorvane::testing
