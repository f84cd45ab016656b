#include "refserver/LoginThrottle.h"

#include <algorithm>

namespace kaldra::refserver {
namespace {

// Tables are trimmed at most this often, and entries idle this long go.
constexpr auto kPruneEvery = std::chrono::minutes(1);
constexpr auto kIdleFor = std::chrono::hours(24);
// Bounds memory against an attacker who makes up names or addresses.
constexpr std::size_t kMaxEntries = 100000;

}  // namespace

bool LoginThrottle::Waiting(const std::map<std::string, Backoff, std::less<>>& table,
                            std::string_view key, Clock::time_point now) {
    const auto it = table.find(key);
    return it != table.end() && now < it->second.until;
}

void LoginThrottle::Fail(std::map<std::string, Backoff, std::less<>>& table, const std::string& key,
                         int ceilingMs, Clock::time_point now) {
    if (table.size() >= kMaxEntries && table.find(key) == table.end()) {
        return;
    }
    Backoff& entry = table[key];
    ++entry.failures;
    const int over = entry.failures - m_limits.freeFailures;
    if (over <= 0) {
        entry.until = now;
        return;
    }
    long long delay = m_limits.baseDelayMs;
    for (int i = 1; i < over && delay < ceilingMs; ++i) {
        delay *= 2;
    }
    delay = std::min<long long>(delay, ceilingMs);
    entry.until = now + std::chrono::milliseconds(delay);
}

void LoginThrottle::Prune(Clock::time_point now) {
    if (now - m_lastPrune < kPruneEvery) {
        return;
    }
    m_lastPrune = now;
    for (auto* table : {&m_addresses, &m_accounts}) {
        for (auto it = table->begin(); it != table->end();) {
            it = now - it->second.until > kIdleFor ? table->erase(it) : std::next(it);
        }
    }
    const auto window = std::chrono::milliseconds(m_limits.registrationWindowMs);
    for (auto it = m_registrations.begin(); it != m_registrations.end();) {
        it = now - it->second.first > window ? m_registrations.erase(it) : std::next(it);
    }
}

bool LoginThrottle::MayCheck(std::string_view address, std::string_view account) {
    const auto now = Clock::now();
    std::lock_guard lock(m_mutex);
    Prune(now);
    if (Waiting(m_addresses, address, now)) {
        return false;
    }
    const bool trusted =
        m_trusted.find(std::pair{std::string(account), std::string(address)}) != m_trusted.end();
    return trusted || !Waiting(m_accounts, account, now);
}

void LoginThrottle::Record(std::string_view address, std::string_view account, bool succeeded) {
    const auto now = Clock::now();
    std::lock_guard lock(m_mutex);
    if (succeeded) {
        m_addresses.erase(std::string(address));
        m_accounts.erase(std::string(account));
        if (m_trusted.size() < kMaxEntries) {
            m_trusted.emplace(std::string(account), std::string(address));
        }
        return;
    }
    Fail(m_addresses, std::string(address), m_limits.maxAddressDelayMs, now);
    Fail(m_accounts, std::string(account), m_limits.maxAccountDelayMs, now);
}

bool LoginThrottle::MayRegister(std::string_view address) {
    const auto now = Clock::now();
    std::lock_guard lock(m_mutex);
    Prune(now);
    const auto window = std::chrono::milliseconds(m_limits.registrationWindowMs);
    auto it = m_registrations.find(address);
    if (it == m_registrations.end() || now - it->second.first > window) {
        if (m_registrations.size() >= kMaxEntries && it == m_registrations.end()) {
            return false;
        }
        m_registrations[std::string(address)] = {now, 1};
        return m_limits.registrationsPerWindow > 0;
    }
    if (it->second.second >= m_limits.registrationsPerWindow) {
        return false;
    }
    ++it->second.second;
    return true;
}

}  // namespace kaldra::refserver
