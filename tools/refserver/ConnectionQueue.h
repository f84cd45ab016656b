#pragma once
// The server's connections each on a thread of their own, up to a ceiling:
// a fixed pool of a few threads lets a few clients that send one byte now
// and then hold every thread while everyone else waits in the queue. Beyond
// the ceiling new connections wait for a free thread, and `full` is told, so
// that a connection that only waits can make room.

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace kaldra::refserver {

class ConnectionQueue : public httplib::TaskQueue {
public:
    ConnectionQueue(std::size_t maxThreads, std::function<void()> full = {});
    ~ConnectionQueue() override;

    void enqueue(std::function<void()> fn) override;
    void shutdown() override;

private:
    // True when every thread is busy and fn waits.
    bool Enqueue(std::function<void()> fn);
    void Run(std::function<void()> fn);

    const std::size_t m_maxThreads;
    const std::function<void()> m_full;
    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_waiting;
    std::list<std::thread> m_threads;
    std::list<std::thread::id> m_finished;
    std::size_t m_running = 0;
    bool m_shutdown = false;
};

}  // namespace kaldra::refserver
