#pragma once
// A token bucket that holds the sum of several downloads to one rate: every
// engine of a run takes from the same bucket after each read, and waits while
// the run has gone ahead of the rate.

#include <atomic>
#include <cstdint>
#include <mutex>

namespace kaldra {

class RateLimiter {
public:
    // bytesPerSecond 0: no cap.
    explicit RateLimiter(std::uint64_t bytesPerSecond = 0);

    // Thread-safe; takes effect with the next read.
    void SetRate(std::uint64_t bytesPerSecond);
    std::uint64_t Rate() const { return m_rate; }

    // Counts bytes just read and waits until the rate allows them. Returns
    // early once stop is set, so a cancel is not held up.
    void Take(std::uint64_t bytes, const std::atomic<bool>& stop);

private:
    std::atomic<std::uint64_t> m_rate;
    std::mutex m_mutex;
    // When the bytes taken so far are paid for at the rate (ms, monotonic).
    double m_paidUntilMs = 0;
};

}  // namespace kaldra
