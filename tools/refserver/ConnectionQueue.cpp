#include "refserver/ConnectionQueue.h"

#include <algorithm>

namespace kaldra::refserver {

ConnectionQueue::ConnectionQueue(std::size_t maxThreads, std::function<void()> full)
    : m_maxThreads(std::max<std::size_t>(maxThreads, 1)), m_full(std::move(full)) {}

ConnectionQueue::~ConnectionQueue() {
    shutdown();
}

void ConnectionQueue::enqueue(std::function<void()> fn) {
    if (Enqueue(std::move(fn)) && m_full) {
        m_full();
    }
}

bool ConnectionQueue::Enqueue(std::function<void()> fn) {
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
    if (m_running >= m_maxThreads) {
        m_waiting.push_back(std::move(fn));
        return true;
    }
    ++m_running;
    m_threads.emplace_back([this, fn = std::move(fn)]() mutable { Run(std::move(fn)); });
    return false;
}

void ConnectionQueue::Run(std::function<void()> fn) {
    for (;;) {
        fn();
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
    }
    for (std::thread& t : threads) {
        t.join();
    }
}

}  // namespace kaldra::refserver
