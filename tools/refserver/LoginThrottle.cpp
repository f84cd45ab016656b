/*
 * Keeps back-off tables per address and per account, failure counts per (account, address) pair,
 * the pairs that succeeded, and registration counts per address, all behind one mutex. MayCheck
 * and MayRegister prune before deciding. Record either charges a failure to the address, the
 * account and the pair, or, on success, forgives that pair's failures and trusts it. All times
 * come from m_now.
 */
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
    // Once the table is full, unknown keys get no entry and so no back-off, while known keys keep
    // counting.
    if (table.size() >= kMaxEntries && table.find(key) == table.end()) {
        return;
    }
    Backoff& entry = table[key];
    // Quiet for a whole ceiling since the last wait ended: a fresh start.
    if (now - entry.until > std::chrono::milliseconds(ceilingMs)) {
        entry.failures = 0;
    }
    ++entry.failures;
    const int over = entry.failures - m_limits.freeFailures;
    if (over <= 0) {
        entry.until = now;
        return;
    }
    // With 3 free failures and a base of 1000, the 4th failure waits 1 s, the 5th 2 s and the 6th
    // 4 s. Doubling stops once the delay reaches the ceiling, and min clips the last step, so 16 s
    // doubled becomes 30 s.
    long long delay = m_limits.baseDelayMs;
    for (int i = 1; i < over && delay < ceilingMs; ++i) {
        delay *= 2;
    }
    delay = std::min<long long>(delay, ceilingMs);
    entry.until = now + std::chrono::milliseconds(delay);
}

void LoginThrottle::Forgive(std::map<std::string, Backoff, std::less<>>& table,
                            const std::string& key, int failures, Clock::time_point now) {
    const auto it = table.find(key);
    if (it == table.end()) {
        return;
    }
    // Only this pair's count is subtracted, clamped at 0, so failures from other pairs keep their
    // wait.
    it->second.failures = std::max(0, it->second.failures - failures);
    if (it->second.failures <= m_limits.freeFailures) {
        // What is left is free: no wait for it.
        it->second.until = std::min(it->second.until, now);
    }
}

void LoginThrottle::Prune(Clock::time_point now) {
    if (now - m_lastPrune < kPruneEvery) {
        return;
    }
    m_lastPrune = now;
    for (auto* table : {&m_addresses, &m_accounts}) {
        for (auto it = table->begin(); it != table->end();) {
            // An entry goes a day after its wait ended; a free failure sets until to now, so it
            // ages from that failure.
            it = now - it->second.until > kIdleFor ? table->erase(it) : std::next(it);
        }
    }
    // A pair whose account and address both went has nothing left to forgive.
    for (auto it = m_pairs.begin(); it != m_pairs.end();) {
        const bool gone = m_accounts.find(it->first.first) == m_accounts.end() &&
                          m_addresses.find(it->first.second) == m_addresses.end();
        it = gone ? m_pairs.erase(it) : std::next(it);
    }
    const auto window = std::chrono::milliseconds(m_limits.registrationWindowMs);
    for (auto it = m_registrations.begin(); it != m_registrations.end();) {
        it = now - it->second.first > window ? m_registrations.erase(it) : std::next(it);
    }
}

bool LoginThrottle::MayCheck(std::string_view address, std::string_view account) {
    const auto now = m_now();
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
    const auto now = m_now();
    std::lock_guard lock(m_mutex);
    std::pair<std::string, std::string> pair{std::string(account), std::string(address)};
    if (succeeded) {
        // Only this pair's own failures (the owner's typing) are forgiven.
        if (const auto it = m_pairs.find(pair); it != m_pairs.end()) {
            Forgive(m_addresses, pair.second, it->second, now);
            Forgive(m_accounts, pair.first, it->second, now);
            m_pairs.erase(it);
        }
        if (m_trusted.size() < kMaxEntries) {
            m_trusted.emplace(std::move(pair));
        }
        return;
    }
    Fail(m_addresses, pair.second, m_limits.maxAddressDelayMs, now);
    Fail(m_accounts, pair.first, m_limits.maxAccountDelayMs, now);
    // A new pair is counted only while there is room; a known pair always grows.
    if (m_pairs.size() < kMaxEntries || m_pairs.find(pair) != m_pairs.end()) {
        ++m_pairs[std::move(pair)];
    }
}

bool LoginThrottle::MayRegister(std::string_view address) {
    const auto now = m_now();
    std::lock_guard lock(m_mutex);
    Prune(now);
    const auto window = std::chrono::milliseconds(m_limits.registrationWindowMs);
    auto it = m_registrations.find(address);
    // An unknown address or an expired window starts a fresh window counting this attempt as 1; an
    // allowance of 0 still records it but refuses.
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
