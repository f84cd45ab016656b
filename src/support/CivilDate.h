#pragma once
// Calendar dates of the proleptic Gregorian calendar, counted in days from
// 1970-01-01, for the date texts our formats and peers write (UTC only, so no
// time zone and no C library state).

#include <cstdint>

namespace kaldra {

struct CivilDate {
    std::int64_t year = 1970;
    unsigned month = 1;  // 1..12
    unsigned day = 1;    // 1..31
};

// Days since 1970-01-01 (negative before it).
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day);

CivilDate CivilFromDays(std::int64_t days);

// A second count split into whole days and the second of that day (0..86399),
// also before 1970.
struct DayAndSecond {
    std::int64_t days = 0;
    std::int64_t second = 0;
};
DayAndSecond SplitUnixTime(std::int64_t unixTime);

}  // namespace kaldra
