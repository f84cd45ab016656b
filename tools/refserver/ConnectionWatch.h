#pragma once
// The server's open connections and what each is doing. A connection that
// waits for a request, or for the rest of its headers, holds a thread while
// giving nothing; when every thread is taken, the one that has waited
// longest is closed so that a new client gets its turn, and Stop closes all
// at once.

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>

namespace kaldra::refserver {

class ConnectionWatch {
public:
    using Clock = std::chrono::steady_clock;

    enum class Phase {
        Idle,     // waiting for the first byte of a request (kept alive)
        Headers,  // reading the request line and headers
        Working,  // reading a body, running the handler, answering
    };

    // One connection's entry, for as long as its thread serves it. The
    // socket is shut down (never closed) from other threads, and only while
    // the entry lives: the serving thread closes it after the entry is gone.
    class Entry {
    public:
        Entry(ConnectionWatch& watch, int fd);
        ~Entry();
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;

        void SetPhase(Phase phase);

    private:
        ConnectionWatch& m_watch;
        std::uint64_t m_id;
    };

    // Closes up to `count` connections, those that have waited longest
    // first: idle ones, and ones whose headers have been coming in for
    // longer than a client that sends them at once would take. Returns how
    // many it closed.
    std::size_t CloseLongestWaiting(std::size_t count);
    void CloseAll();
    std::size_t Count();

private:
    struct State {
        int fd = -1;
        Phase phase = Phase::Idle;
        Clock::time_point since;
        bool closing = false;  // shut down, its thread is on the way out
    };

    std::mutex m_mutex;
    std::map<std::uint64_t, State> m_open;
    std::uint64_t m_next = 0;
};

}  // namespace kaldra::refserver
