#pragma once
// The logged-in account's credentials. The login worker writes them while
// the window and the backup read them, so every access goes through the
// lock inside; the password never goes to a log or the trace.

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

private:
    mutable std::mutex m_mutex;
    SessionCredentials m_credentials;
};

}  // namespace kaldra
