#pragma once
// Time and pauses, behind one seam so tests can look at what was asked.

#include <cstdint>

namespace kaldra::platform {

void SleepMilliseconds(std::uint32_t ms);
// Monotonic milliseconds.
std::uint64_t MonotonicMilliseconds();
// Wall clock, seconds since 1970 UTC.
std::int64_t CurrentUnixTime();

// A calendar date and time of day (month 1-12, day 1-31).
struct CivilTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// The local (time-zone adjusted) calendar time of a Unix time, and back.
CivilTime ToLocalCivilTime(std::int64_t unixTime);
std::int64_t FromLocalCivilTime(const CivilTime& local);

}  // namespace kaldra::platform
