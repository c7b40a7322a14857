// The time value for chosen readings of the system clock, in zones whose
// daylight saving time ends by repeating an hour: both readings of the
// repeated hour must give their own instant.

#include <gtest/gtest.h>

#include <cstdint>

#include "time/system_clock.h"
#include "time_zone_support.h"

namespace {

struct InstantCase {
    const char* zone;
    const char* local;     // the wall clock in that zone at the instant
    int utcOffsetMinutes;  // tells the two readings of a repeated hour apart
    std::int64_t clockMs;  // the system clock: milliseconds since 1970
};

const InstantCase kCases[] = {
    {"Europe/Berlin", "2025-07-15 12:00:00", 120, 1752573600250},
    // Summer time ends at 03:00 CEST on 2025-10-26; 02:00 to 03:00 comes twice.
    {"Europe/Berlin", "2025-10-26 02:30:00", 120, 1761438600123},
    {"Europe/Berlin", "2025-10-26 02:30:00", 60, 1761442200123},
    // Beyond 2038 the seconds wrap in their 32-bit field.
    {"Europe/Berlin", "2040-07-15 12:00:00", 120, 2225959200500},
    {"America/New_York", "2025-01-15 09:00:00", -300, 1736949600999},
    // Daylight time ends at 02:00 EDT on 2025-11-02; 01:00 to 02:00 comes twice.
    {"America/New_York", "2025-11-02 01:30:00", -240, 1762061400001},
    {"America/New_York", "2025-11-02 01:30:00", -300, 1762065000001},
};

TEST(TimeValue, EveryLocalHourGivesTheClocksInstant) {
    for (const InstantCase& c : kCases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.local + " UTC" + (c.utcOffsetMinutes < 0 ? "" : "+") +
                     std::to_string(c.utcOffsetMinutes / 60));
        const dorvane::testing::ScopedTimeZone zone(c.zone);
        if (zone.active()) {
            // The case sits where it claims to in this zone, or it shows nothing.
            const dorvane::testing::LocalReading local = dorvane::testing::localReadingOf(c.clockMs / 1000);
            ASSERT_EQ(local.text, c.local);
            ASSERT_EQ(local.utcOffsetMinutes, c.utcOffsetMinutes);
        }
        const DorvaneTimeval value = dorvane::timeValueAt(c.clockMs);
        EXPECT_EQ(value.tv_sec, static_cast<std::int32_t>(static_cast<std::uint32_t>(c.clockMs / 1000)));
        EXPECT_EQ(value.tv_usec, c.clockMs % 1000 * 1000);
    }
}

}  // namespace
