#include "net/LowSpeedRule.h"

namespace kaldra {

LowSpeedRule::LowSpeedRule(std::uint32_t bytesPerSecond, std::uint32_t windowMs)
    : m_bytesPerSecond(bytesPerSecond), m_windowMs(windowMs) {}

void LowSpeedRule::Start(std::uint64_t nowMs) {
    m_windowStart = nowMs;
    m_windowBytes = 0;
}

bool LowSpeedRule::Received(std::uint64_t bytes, std::uint64_t nowMs) {
    if (m_bytesPerSecond == 0 || m_windowMs == 0) {
        return true;
    }
    m_windowBytes += bytes;
    const std::uint64_t elapsed = nowMs > m_windowStart ? nowMs - m_windowStart : 0;
    if (elapsed < m_windowMs) {
        return true;
    }
    // The rate over the time that really passed: a long wait for one piece
    // is not excused by the window's length.
    if (m_windowBytes * 1000 < static_cast<std::uint64_t>(m_bytesPerSecond) * elapsed) {
        return false;
    }
    m_windowStart = nowMs;
    m_windowBytes = 0;
    return true;
}

}  // namespace kaldra
