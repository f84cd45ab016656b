#pragma once
// Time and pauses, behind one seam so tests can look at what was asked.

#include <cstdint>

namespace kaldra::platform {

void SleepMilliseconds(std::uint32_t ms);
// Monotonic milliseconds.
std::uint64_t MonotonicMilliseconds();
// Wall clock, seconds since 1970 UTC.
std::int64_t CurrentUnixTime();

}  // namespace kaldra::platform
