#pragma once
// The system's side of the civil-time calls in Clock.h: the C runtime's
// local-time conversions, which differ in name and width per system.

#include <cstdint>
#include <ctime>

namespace kaldra::platform {

// The broken-down local time of a Unix time; false when it has none.
bool LocalCalendarOf(std::int64_t unixTime, std::tm& parts);
// The Unix time of a broken-down local time (mktime's rules).
std::int64_t UnixTimeOfLocalCalendar(std::tm& parts);

}  // namespace kaldra::platform
