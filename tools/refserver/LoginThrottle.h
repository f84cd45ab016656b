#pragma once
// Back-off for password guessing and a cap on registrations. Failed checks
// are counted per address and per account; after a few free failures every
// further one doubles the wait before that address (or account) is heard
// again, up to a ceiling. A success forgives only the failures of its own
// account and address pair: the owner's login never resets the back-off an
// attacker on other addresses has earned against the account (or an
// attacker's own login the back-off his address earned against others). A
// count that has been quiet for a whole ceiling starts afresh. An address
// that logged in to an account before is not held back by that account's
// back-off, so an attacker hammering a name cannot keep its owner out.
// Turned-away attempts never reach the slow password check, so they cannot
// crowd real users out of its few slots.

#include <chrono>
#include <cstddef>
#include <functional>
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

    explicit LoginThrottle(ThrottleLimits limits = {},
                           std::function<Clock::time_point()> now = Clock::now)
        : m_limits(limits), m_now(std::move(now)) {}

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
    void Forgive(std::map<std::string, Backoff, std::less<>>& table, const std::string& key,
                 int failures, Clock::time_point now);
    static bool Waiting(const std::map<std::string, Backoff, std::less<>>& table,
                        std::string_view key, Clock::time_point now);
    void Prune(Clock::time_point now);

    ThrottleLimits m_limits;
    std::function<Clock::time_point()> m_now;
    std::mutex m_mutex;
    std::map<std::string, Backoff, std::less<>> m_addresses;
    std::map<std::string, Backoff, std::less<>> m_accounts;
    // Failures per (account, address): what a success of that pair forgives.
    std::map<std::pair<std::string, std::string>, int, std::less<>> m_pairs;
    // (account, address) pairs that logged in.
    std::set<std::pair<std::string, std::string>, std::less<>> m_trusted;
    std::map<std::string, std::pair<Clock::time_point, int>, std::less<>> m_registrations;
    Clock::time_point m_lastPrune{};
};

}  // namespace kaldra::refserver
