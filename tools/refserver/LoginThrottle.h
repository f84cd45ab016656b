#pragma once
// Back-off for password guessing and a cap on registrations. Failed checks
// are counted per address and per account; after a few free failures every
// further one doubles the wait before that address (or account) is heard
// again, up to a ceiling, and a success clears it. An address that logged in
// to an account before is not held back by that account's back-off, so an
// attacker hammering a name cannot keep its owner out. Turned-away attempts
// never reach the slow password check, so they cannot crowd real users out
// of its few slots.

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace kaldra::refserver {

struct ThrottleLimits {
    int freeFailures = 3;            // failures before any wait
    int baseDelayMs = 1000;          // the first wait, doubled per failure
    int maxAccountDelayMs = 30000;   // ceiling per account
    int maxAddressDelayMs = 300000;  // ceiling per address
    int registrationsPerWindow = 5;  // per address
    int registrationWindowMs = 3600000;
};

class LoginThrottle {
public:
    using Clock = std::chrono::steady_clock;

    explicit LoginThrottle(ThrottleLimits limits = {}) : m_limits(limits) {}

    // True when a password check for this account from this address may run
    // now.
    bool MayCheck(std::string_view address, std::string_view account);
    // The outcome of a check that ran.
    void Record(std::string_view address, std::string_view account, bool succeeded);

    // True (and counted) when this address may register one more account.
    bool MayRegister(std::string_view address);

private:
    struct Backoff {
        int failures = 0;
        Clock::time_point until{};
    };
    void Fail(std::map<std::string, Backoff, std::less<>>& table, const std::string& key,
              int ceilingMs, Clock::time_point now);
    static bool Waiting(const std::map<std::string, Backoff, std::less<>>& table,
                        std::string_view key, Clock::time_point now);
    void Prune(Clock::time_point now);

    ThrottleLimits m_limits;
    std::mutex m_mutex;
    std::map<std::string, Backoff, std::less<>> m_addresses;
    std::map<std::string, Backoff, std::less<>> m_accounts;
    // (account, address) pairs that logged in.
    std::set<std::pair<std::string, std::string>, std::less<>> m_trusted;
    std::map<std::string, std::pair<Clock::time_point, int>, std::less<>> m_registrations;
    Clock::time_point m_lastPrune{};
};

}  // namespace kaldra::refserver
