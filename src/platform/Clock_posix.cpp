/*
 * Converts between Unix time and local calendar fields with the reentrant localtime_r and with
 * mktime, which also normalizes the fields it is given.
 */
#include <time.h>

#include "platform/LocalCalendar.h"

namespace kaldra::platform {

bool LocalCalendarOf(std::int64_t unixTime, std::tm& parts) {
    const time_t t = static_cast<time_t>(unixTime);
    return ::localtime_r(&t, &parts) != nullptr;
}

std::int64_t UnixTimeOfLocalCalendar(std::tm& parts) {
    return static_cast<std::int64_t>(::mktime(&parts));
}

}  // namespace kaldra::platform
