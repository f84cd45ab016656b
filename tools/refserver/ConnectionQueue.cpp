/*
 * Runs each connection task on a thread of its own while fewer than m_maxThreads are running, and
 * otherwise queues it in m_waiting. A thread whose task ends takes the next waiting task before it
 * exits, so m_running drops only when the queue is empty. Threads that exit leave their ids in
 * m_finished, and the next enqueue joins them. While tasks wait, the relieve callback is called
 * from enqueue and from a relief thread, never with m_mutex held.
 */
#include "refserver/ConnectionQueue.h"

#include <algorithm>
#include <chrono>

namespace kaldra::refserver {
namespace {

// How often room is made again while connections wait.
constexpr auto kReliefEvery = std::chrono::milliseconds(50);

}  // namespace

// A ceiling of 0 is raised to 1, so queued tasks always have a thread to run them; the relief
// thread starts only when a callback is given.
ConnectionQueue::ConnectionQueue(std::size_t maxThreads, Relieve relieve)
    : m_maxThreads(std::max<std::size_t>(maxThreads, 1)), m_relieve(std::move(relieve)) {
    if (m_relieve) {
        m_relief = std::thread([this] { ReliefLoop(); });
    }
}

ConnectionQueue::~ConnectionQueue() {
    shutdown();
}

void ConnectionQueue::enqueue(std::function<void()> fn) {
    const std::size_t waiting = Enqueue(std::move(fn));
    // Enqueue has released the mutex by now, so the callback runs with m_mutex free.
    if (waiting > 0 && m_relieve) {
        m_relieve(waiting);
    }
}

std::size_t ConnectionQueue::Enqueue(std::function<void()> fn) {
    std::list<std::thread> done;
    std::lock_guard lock(m_mutex);
    // Threads that ended are joined here, so they never pile up.
    for (const std::thread::id id : m_finished) {
        const auto it = std::find_if(m_threads.begin(), m_threads.end(),
                                     [id](const std::thread& t) { return t.get_id() == id; });
        if (it != m_threads.end()) {
            done.splice(done.end(), m_threads, it);
        }
    }
    m_finished.clear();
    for (std::thread& t : done) {
        t.join();
    }
    // With m_maxThreads 4 and 4 running, a fifth task is queued and 1 is returned.
    if (m_running >= m_maxThreads) {
        m_waiting.push_back(std::move(fn));
        m_reliefWake.notify_all();
        return m_waiting.size();
    }
    ++m_running;
    m_threads.emplace_back([this, fn = std::move(fn)]() mutable { Run(std::move(fn)); });
    return 0;
}

void ConnectionQueue::Run(std::function<void()> fn) {
    for (;;) {
        fn();
        // Checking the queue and decrementing under one lock means a task queued by Enqueue is
        // either picked up here or sees a free slot there.
        std::lock_guard lock(m_mutex);
        if (m_waiting.empty()) {
            --m_running;
            m_finished.push_back(std::this_thread::get_id());
            m_idle.notify_all();
            return;
        }
        fn = std::move(m_waiting.front());
        m_waiting.pop_front();
    }
}

void ConnectionQueue::ReliefLoop() {
    std::unique_lock lock(m_mutex);
    while (!m_reliefStop) {
        if (m_waiting.empty()) {
            m_reliefWake.wait(lock);
            continue;
        }
        m_reliefWake.wait_for(lock, kReliefEvery);
        const std::size_t waiting = m_waiting.size();
        if (waiting > 0 && !m_reliefStop) {
            // Unlocked around the callback: the connections it closes let Run threads end, and
            // they need m_mutex.
            lock.unlock();
            m_relieve(waiting);
            lock.lock();
        }
    }
}

void ConnectionQueue::shutdown() {
    std::list<std::thread> threads;
    {
        std::unique_lock lock(m_mutex);
        if (m_shutdown) {
            return;
        }
        m_shutdown = true;
        // The listener has stopped; connections still open end by their
        // read timeouts.
        m_idle.wait(lock, [this] { return m_running == 0; });
        threads.swap(m_threads);
        m_reliefStop = true;
        m_reliefWake.notify_all();
    }
    for (std::thread& t : threads) {
        t.join();
    }
    if (m_relief.joinable()) {
        m_relief.join();
    }
}

}  // namespace kaldra::refserver
