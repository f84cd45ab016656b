#pragma once
// The floor under a transfer's speed: bytes that keep trickling in (one every
// few seconds) never trip a receive time-out, so without it a stalled line
// could hold a download for ever.

#include <cstdint>

namespace kaldra {

class LowSpeedRule {
public:
    // A rate of 0 or a window of 0 switches the rule off.
    LowSpeedRule(std::uint32_t bytesPerSecond, std::uint32_t windowMs);

    // The clock starts; nothing has arrived yet.
    void Start(std::uint64_t nowMs);
    // Counts bytes that arrived by nowMs. False once a whole window has
    // passed in which fewer bytes came than the rate asks for; a window that
    // met the rate starts the next one.
    bool Received(std::uint64_t bytes, std::uint64_t nowMs);

private:
    std::uint32_t m_bytesPerSecond;
    std::uint32_t m_windowMs;
    std::uint64_t m_windowStart = 0;
    std::uint64_t m_windowBytes = 0;
};

}  // namespace kaldra
