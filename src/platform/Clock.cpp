/*
 * Wraps std::chrono for pauses and for monotonic and wall-clock readings. It also converts Unix
 * times to and from local calendar fields through the per-system pair LocalCalendarOf and
 * UnixTimeOfLocalCalendar.
 */
#include "platform/Clock.h"

#include <chrono>
#include <ctime>
#include <thread>

#include "platform/LocalCalendar.h"

namespace kaldra::platform {

void SleepMilliseconds(std::uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::uint64_t MonotonicMilliseconds() {
    using namespace std::chrono;
    // The epoch of steady_clock is unspecified, so only the difference between two readings means
    // anything.
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::int64_t CurrentUnixTime() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

CivilTime ToLocalCivilTime(std::int64_t unixTime) {
    std::tm parts{};
    CivilTime out;
    // When the system cannot convert the time, the default-constructed CivilTime comes back
    // unchanged.
    if (!LocalCalendarOf(unixTime, parts)) {
        return out;
    }
    // std::tm counts years from 1900 and months from 0, hence these shifts; FromLocalCivilTime
    // undoes them.
    out.year = parts.tm_year + 1900;
    out.month = parts.tm_mon + 1;
    out.day = parts.tm_mday;
    out.hour = parts.tm_hour;
    out.minute = parts.tm_min;
    out.second = parts.tm_sec;
    return out;
}

std::int64_t FromLocalCivilTime(const CivilTime& local) {
    std::tm parts{};
    parts.tm_year = local.year - 1900;
    parts.tm_mon = local.month - 1;
    parts.tm_mday = local.day;
    parts.tm_hour = local.hour;
    parts.tm_min = local.minute;
    parts.tm_sec = local.second;
    parts.tm_isdst = -1;  // let the zone rules decide
    // mktime folds out-of-range fields into range, so a month of 13 lands in January of the
    // following year.
    return UnixTimeOfLocalCalendar(parts);
}

}  // namespace kaldra::platform
