#include "net/RateLimiter.h"

#include <algorithm>

#include "platform/Clock.h"

namespace kaldra {
namespace {

// What the bucket holds when it is full: a tenth of a second of the rate.
// Idle lanes cannot save up more, so a run never bursts far past its cap.
constexpr double kBurstMs = 100.0;
// The longest single pause, so a stop is seen soon.
constexpr std::uint32_t kMaxPauseMs = 50;

}  // namespace

RateLimiter::RateLimiter(std::uint64_t bytesPerSecond) : m_rate(bytesPerSecond) {}

void RateLimiter::SetRate(std::uint64_t bytesPerSecond) {
    m_rate = bytesPerSecond;
}

void RateLimiter::Take(std::uint64_t bytes, const std::atomic<bool>& stop) {
    const std::uint64_t rate = m_rate;
    if (rate == 0 || bytes == 0) {
        return;
    }
    double waitMs = 0;
    {
        std::lock_guard lock(m_mutex);
        const auto now = static_cast<double>(platform::MonotonicMilliseconds());
        m_paidUntilMs = std::max(m_paidUntilMs, now - kBurstMs);
        m_paidUntilMs += static_cast<double>(bytes) * 1000.0 / static_cast<double>(rate);
        waitMs = m_paidUntilMs - now;
    }
    // Each taker waits out its own debt; a sleep that runs long is made up by
    // the next one, since the schedule, not the sleep, sets the pace.
    while (waitMs >= 1.0 && !stop.load()) {
        const auto slice = static_cast<std::uint32_t>(std::min<double>(waitMs, kMaxPauseMs));
        const std::uint64_t before = platform::MonotonicMilliseconds();
        platform::SleepMilliseconds(slice);
        waitMs -= static_cast<double>(platform::MonotonicMilliseconds() - before);
    }
}

}  // namespace kaldra
