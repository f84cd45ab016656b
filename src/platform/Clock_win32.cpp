#include <time.h>

#include "platform/LocalCalendar.h"

namespace kaldra::platform {

// The 64-bit forms: the plain ones end in 2038 on some runtimes.
bool LocalCalendarOf(std::int64_t unixTime, std::tm& parts) {
    const __time64_t t = unixTime;
    return ::_localtime64_s(&parts, &t) == 0;
}

std::int64_t UnixTimeOfLocalCalendar(std::tm& parts) {
    return static_cast<std::int64_t>(::_mktime64(&parts));
}

}  // namespace kaldra::platform
