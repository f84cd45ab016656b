/*
 * Implements the dialog-test helpers: waiting while events are processed, letting the global
 * thread pool empty out, and a gate that a worker thread blocks on until the test opens it.
 */
#include "kit/DialogKit.h"

#include <QCoreApplication>
#include <QTest>
#include <QThreadPool>
#include <chrono>

namespace kaldra::gui::kit {

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    return QTest::qWaitFor(done, timeoutMs);
}

void DrainWorkers() {
    EXPECT_TRUE(
        WaitUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }, 30000))
        << "a worker did not end";
    // Handles what the last workers posted back before the test checks it.
    QCoreApplication::processEvents();
}

void Gate::Open() {
    {
        std::lock_guard lock(m_mutex);
        // Set under the lock before notifying, so a waiter checking the flag cannot miss it.
        m_open = true;
    }
    m_cv.notify_all();
}

bool Gate::Wait(int timeoutMs) {
    std::unique_lock lock(m_mutex);
    // Marked before blocking, so the test can see that the worker got this far.
    m_reached = true;
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_open; });
}

bool Gate::Reached() const {
    std::lock_guard lock(m_mutex);
    return m_reached;
}

}  // namespace kaldra::gui::kit
