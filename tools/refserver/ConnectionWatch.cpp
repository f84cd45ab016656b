/*
 * Maps an increasing id to each open connection's socket, phase and the time that phase began, all
 * under one mutex. An Entry adds its connection on construction, updates the phase, and removes it
 * on destruction. Other threads use the map only to shut sockets down, so that each serving thread
 * sees end of stream and leaves by itself.
 */
#include "refserver/ConnectionWatch.h"

#include <sys/socket.h>

#include <algorithm>
#include <vector>

namespace kaldra::refserver {

ConnectionWatch::Entry::Entry(ConnectionWatch& watch, int fd) : m_watch(watch) {
    std::lock_guard lock(m_watch.m_mutex);
    // Ids only grow, so a later connection never takes over an id that an older Entry still holds.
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

std::size_t ConnectionWatch::CloseLongestWaiting(std::size_t count) {
    // A request sent at once is in long before this; one still coming in
    // after it trickles.
    constexpr auto kHeadersGrace = std::chrono::milliseconds(250);
    const auto now = Clock::now();
    std::lock_guard lock(m_mutex);
    std::vector<State*> candidates;
    for (auto& [id, state] : m_open) {
        // A connection that entered Headers 100 ms ago is skipped, one at 300 ms qualifies, and a
        // Working one never does.
        const bool waits = state.phase == Phase::Idle ||
                           (state.phase == Phase::Headers && now - state.since >= kHeadersGrace);
        if (waits && !state.closing) {
            candidates.push_back(&state);
        }
    }
    std::sort(candidates.begin(), candidates.end(),
              [](const State* a, const State* b) { return a->since < b->since; });
    std::size_t closed = 0;
    for (State* state : candidates) {
        if (closed == count) {
            break;
        }
        // Its thread sees the end of the stream and lets the connection go.
        ::shutdown(state->fd, SHUT_RDWR);
        state->closing = true;
        ++closed;
    }
    return closed;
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
