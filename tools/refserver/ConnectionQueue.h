#pragma once
// The server's connections each on a thread of their own, up to a ceiling:
// a fixed pool of a few threads lets a few clients that send one byte now
// and then hold every thread while everyone else waits in the queue. Beyond
// the ceiling new connections wait for a free thread; while any wait,
// `relieve` is asked (at once, and again every few dozen milliseconds) to
// make room for that many by closing connections that only wait.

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
    using Relieve = std::function<void(std::size_t waiting)>;

    explicit ConnectionQueue(std::size_t maxThreads, Relieve relieve = {});
    ~ConnectionQueue() override;

    void enqueue(std::function<void()> fn) override;
    void shutdown() override;

private:
    // How many wait once fn is queued (0: it got a thread).
    std::size_t Enqueue(std::function<void()> fn);
    void Run(std::function<void()> fn);
    void ReliefLoop();

    const std::size_t m_maxThreads;
    const Relieve m_relieve;
    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::condition_variable m_reliefWake;
    std::deque<std::function<void()>> m_waiting;
    std::list<std::thread> m_threads;
    std::list<std::thread::id> m_finished;
    std::size_t m_running = 0;
    bool m_shutdown = false;
    bool m_reliefStop = false;
    std::thread m_relief;
};

}  // namespace kaldra::refserver
