#pragma once
// The logged-in account's credentials. The login worker writes them while
// the window and the backup read them, so every access goes through the
// lock inside; the password never goes to a log or the trace.

#include <atomic>
#include <mutex>
#include <string>

namespace kaldra {

// Copies of the session credentials taken under the lock.
struct SessionCredentials {
    bool loggedIn = false;
    std::string user;
    std::string password;
};

class AccountSession {
public:
    void LogIn(std::string user, std::string password);
    void LogOut();

    SessionCredentials Read() const;
    bool LoggedIn() const;
    std::string User() const;

    // The application's end: account requests in flight give up at once
    // rather than hold the exit until their time-out.
    void Close() { m_closing = true; }
    const std::atomic<bool>& Closing() const { return m_closing; }

private:
    mutable std::mutex m_mutex;
    SessionCredentials m_credentials;
    std::atomic<bool> m_closing{false};
};

}  // namespace kaldra
