/*
 * Converts between day counts since 1970-01-01 and proleptic Gregorian dates, and splits signed
 * second counts into days and seconds, all in integer arithmetic.
 */
#include "support/CivilDate.h"

namespace kaldra {

// Eras of 400 years repeat exactly (146097 days), so both directions work
// within an era counted from 0000-03-01.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // January and February count as months 11 and 12 of the previous year. Trace 1970-01-01: year
    // 1969, era 4, yoe 369, doy 306, doe 135080; 4 * 146097 + 135080 = 719468, so the result is 0.
    year -= month <= 2 ? 1 : 0;
    // Subtracting 399 makes the division round down for negative years: year -1 gives era -1 and
    // yoe 399.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yoe = static_cast<unsigned>(year - era * 400);
    const unsigned doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

CivilDate CivilFromDays(std::int64_t days) {
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Removes the leap days counted so far, which gives the year within the era.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0);
    return {y, m, d};
}

DayAndSecond SplitUnixTime(std::int64_t unixTime) {
    // Division truncates toward zero, so -1 gives days 0 and second -1; the correction turns that
    // into day -1, second 86399.
    DayAndSecond out{unixTime / 86400, unixTime % 86400};
    if (out.second < 0) {
        out.second += 86400;
        --out.days;
    }
    return out;
}

}  // namespace kaldra
