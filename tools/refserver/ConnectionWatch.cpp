#include "refserver/ConnectionWatch.h"

#include <sys/socket.h>

namespace kaldra::refserver {

ConnectionWatch::Entry::Entry(ConnectionWatch& watch, int fd) : m_watch(watch) {
    std::lock_guard lock(m_watch.m_mutex);
    m_id = m_watch.m_next++;
    m_watch.m_open[m_id] = {fd, Phase::Idle, Clock::now()};
}

ConnectionWatch::Entry::~Entry() {
    std::lock_guard lock(m_watch.m_mutex);
    m_watch.m_open.erase(m_id);
}

void ConnectionWatch::Entry::SetPhase(Phase phase) {
    std::lock_guard lock(m_watch.m_mutex);
    State& state = m_watch.m_open[m_id];
    state.phase = phase;
    state.since = Clock::now();
}

bool ConnectionWatch::CloseLongestWaiting() {
    std::lock_guard lock(m_mutex);
    State* longest = nullptr;
    for (auto& [id, state] : m_open) {
        if (state.phase != Phase::Working && !state.closing &&
            (longest == nullptr || state.since < longest->since)) {
            longest = &state;
        }
    }
    if (longest == nullptr) {
        return false;
    }
    // Its thread sees the end of the stream and lets the connection go.
    ::shutdown(longest->fd, SHUT_RDWR);
    longest->closing = true;
    return true;
}

void ConnectionWatch::CloseAll() {
    std::lock_guard lock(m_mutex);
    for (const auto& [id, state] : m_open) {
        ::shutdown(state.fd, SHUT_RDWR);
    }
}

std::size_t ConnectionWatch::Count() {
    std::lock_guard lock(m_mutex);
    return m_open.size();
}

}  // namespace kaldra::refserver
