/*
 * Keeps the account credentials behind one mutex. LogIn replaces all three fields at once and
 * LogOut resets them to their defaults, while every reader takes the lock and returns a copy, so
 * no reader sees a half-written login.
 */
#include "config/AccountSession.h"

#include <utility>

namespace kaldra {

void AccountSession::LogIn(std::string user, std::string password) {
    std::lock_guard lock(m_mutex);
    m_credentials = {true, std::move(user), std::move(password)};
}

void AccountSession::LogOut() {
    std::lock_guard lock(m_mutex);
    m_credentials = {};
}

SessionCredentials AccountSession::Read() const {
    std::lock_guard lock(m_mutex);
    return m_credentials;
}

bool AccountSession::LoggedIn() const {
    std::lock_guard lock(m_mutex);
    return m_credentials.loggedIn;
}

std::string AccountSession::User() const {
    std::lock_guard lock(m_mutex);
    return m_credentials.user;
}

}  // namespace kaldra
